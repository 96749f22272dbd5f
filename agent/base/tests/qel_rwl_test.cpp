// Read-write lock with real threads: readers re-enter while a writer waits, a writer waits for
// every reader, and a releasing writer hands over to a waiting writer before waiting readers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "qel_rwl.h"

namespace {

// Reads the lock's counters under its own mutex.
struct Counts {
  int activeReaders, writerActive, waitingReaders, waitingWriters;
};
Counts counts(Rwl l) {
  pthread_mutex_lock(&l->mutex);
  Counts c{l->activeReaders, l->writerActive, l->waitingReaders, l->waitingWriters};
  pthread_mutex_unlock(&l->mutex);
  return c;
}

// Polls until the condition holds or 10 seconds pass.
bool eventually(const std::function<bool()> &condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class RwlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initRwl(&lock_), 0); }
  void TearDown() override { EXPECT_EQ(freeRwl(lock_), 0); }
  Rwl lock_ = nullptr;
};

TEST(Rwl, NullLockGivesOne) {
  EXPECT_EQ(readLock(nullptr), 1);
  EXPECT_EQ(writeLock(nullptr), 1);
  EXPECT_EQ(releaseLock(nullptr), 1);
  EXPECT_EQ(freeRwl(nullptr), 1);
  EXPECT_EQ(initRwl(nullptr), 1);
}

TEST_F(RwlTest, WriterWaitsForBothReadersAndAReaderMayTakeItAgain) {
  std::atomic<bool> secondHolds{false}, releaseSecond{false}, writerIn{false};
  ASSERT_EQ(readLock(lock_), 0);
  std::thread reader([&] {
    EXPECT_EQ(readLock(lock_), 0);
    secondHolds = true;
    while (!releaseSecond) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(releaseLock(lock_), 0);
  });
  ASSERT_TRUE(eventually([&] { return secondHolds.load(); }));
  std::thread writer([&] {
    EXPECT_EQ(writeLock(lock_), 0);
    writerIn = true;
    EXPECT_EQ(releaseLock(lock_), 0);
  });
  ASSERT_TRUE(eventually([&] { return counts(lock_).waitingWriters == 1; }));
  // A waiting writer does not keep a reader out: the read side is taken again at once.
  EXPECT_EQ(readLock(lock_), 0);
  EXPECT_EQ(counts(lock_).activeReaders, 3);
  EXPECT_EQ(releaseLock(lock_), 0);
  EXPECT_EQ(releaseLock(lock_), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(writerIn);  // one reader still holds it
  releaseSecond = true;
  reader.join();
  writer.join();
  EXPECT_TRUE(writerIn);
  const Counts after = counts(lock_);
  EXPECT_EQ(after.activeReaders, 0);
  EXPECT_EQ(after.writerActive, 0);
}

TEST_F(RwlTest, ReleasingWriterAdmitsTheWaitingWriterBeforeReaders) {
  std::atomic<int> readersIn{0};
  std::atomic<bool> secondWriterHolds{false}, releaseSecondWriter{false};
  ASSERT_EQ(writeLock(lock_), 0);
  std::thread writer([&] {
    EXPECT_EQ(writeLock(lock_), 0);
    secondWriterHolds = true;
    while (!releaseSecondWriter) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(releaseLock(lock_), 0);
  });
  auto readerBody = [&] {
    EXPECT_EQ(readLock(lock_), 0);
    ++readersIn;
    EXPECT_EQ(releaseLock(lock_), 0);
  };
  std::thread reader1(readerBody), reader2(readerBody);
  ASSERT_TRUE(eventually([&] {
    const Counts c = counts(lock_);
    return c.waitingWriters == 1 && c.waitingReaders == 2;
  }));
  EXPECT_EQ(releaseLock(lock_), 0);
  ASSERT_TRUE(eventually([&] { return secondWriterHolds.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readersIn, 0);
  EXPECT_EQ(counts(lock_).waitingReaders, 2);
  releaseSecondWriter = true;
  writer.join();
  reader1.join();
  reader2.join();
  EXPECT_EQ(readersIn, 2);
}

}  // namespace

// Plain and time-out mutexes: the time-out mutex's whole-second deadline and hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qel_mutex.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test does not distort the
// measured wait.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(QelMutex, PlainLockUnlock) {
  Mutex m = createMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(lockMutex(m), 0);
  EXPECT_EQ(unlockMutex(m), 0);
  deleteMutex(m);
  EXPECT_EQ(lockMutex(nullptr), 1);
}

TEST(QelTOMutex, FreeIsTakenAtOnceAndHeldTimesOutAtOnceWithZeroSeconds) {
  TOMutex m = createTOMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(lockMutexTimeout(m, 5), 0);
  const auto start = Clock::now();
  EXPECT_EQ(lockMutexTimeout(m, 0), 2);  // the deadline, this second's start, has passed
  EXPECT_LT(secondsSince(start), 0.5);
  EXPECT_EQ(unlockTOMutex(m), 0);
  // The timed-out attempt must leave nothing behind: once released, the mutex is taken even with
  // zero seconds, so a passed deadline matters only while it is held.
  EXPECT_EQ(lockMutexTimeout(m, 0), 0);
  EXPECT_EQ(unlockTOMutex(m), 0);
  deleteTOMutex(m);
}

// Locking with one second at 10.7 gives the deadline 11.0, a wait of about 0.3 seconds. That is
// why only an upper bound is checked.
TEST(QelTOMutex, DeadlineIsTheNextWholeSecond) {
  TOMutex m = createTOMutex();
  ASSERT_EQ(lockMutexTimeout(m, 0), 0);
  int result = -1;
  double waited = 0;
  std::thread other([&] {
    const auto start = Clock::now();
    result = lockMutexTimeout(m, 1);
    waited = secondsSince(start);
  });
  // The join also orders the accesses: result and waited are plain variables and may be read only
  // after it.
  other.join();
  EXPECT_EQ(result, 2);
  EXPECT_LE(waited, 1.5);  // at most one second: the deadline counts from the current second
  unlockTOMutex(m);
  deleteTOMutex(m);
}

TEST(QelTOMutex, ReleaseBeforeTheDeadlineHandsItOver) {
  TOMutex m = createTOMutex();
  ASSERT_EQ(lockMutexTimeout(m, 0), 0);
  int result = -1;
  double waited = 0;
  std::thread other([&] {
    const auto start = Clock::now();
    result = lockMutexTimeout(m, 30);
    waited = secondsSince(start);
  });
  // Gives the other thread time to start waiting. Should it start later, it finds the mutex free
  // and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(unlockTOMutex(m), 0);
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(waited, 10);
  EXPECT_EQ(m->locked, 1);  // now held by the other thread's acquisition
  // Released by a thread that did not take it: the lock is not tied to its taker.
  EXPECT_EQ(unlockTOMutex(m), 0);
  deleteTOMutex(m);
}

}  // namespace

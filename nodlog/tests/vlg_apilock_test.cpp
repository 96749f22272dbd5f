// The API lock: serialises threads, refuses a nested public call with an error instead of
// deadlocking, and is created again after it was destroyed.
#include "vlg_apilock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vlg_instances.h"
#include "vlg_level.h"
#include "vlg_selflog_intl.h"

namespace {

std::vector<std::string> gTexts;

void record(const char *, int level, int key, const char *text, VlgParmList) {
  if (level == VLG_LEVEL_WARN && key == 0) gTexts.emplace_back(text);
}

class ApiLock : public ::testing::Test {
 protected:
  void SetUp() override {
    gTexts.clear();
    previous_ = vlgIntlSetSelfLogSink(record);
  }
  void TearDown() override {
    vlgAPIMutexDestroy();
    vlgIntlSetSelfLogSink(previous_);
  }

 private:
  VlgSelfLogSink previous_ = nullptr;
};

}  // namespace

TEST_F(ApiLock, NestedPublicCallGetsItsEmptyResult) {
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(VLG_TK_API_MUTEX_EXISTS, 1);
  VlgStringGroup g = vlgIntlAllocStringGroup();
  EXPECT_EQ(VlgStringGroupAdd(g, "x"), 0);  // would deadlock on a plain mutex
  EXPECT_EQ(VlgAllocStringGroup(), nullptr);
  EXPECT_EQ(vlgIntlStringGroupAdd(g, "x"), 1);  // the internal form needs no lock
  vlgAPIMutexUnlock();
  ASSERT_EQ(gTexts.size(), 2u);
  EXPECT_EQ(gTexts[0], std::strerror(EDEADLK));

  // The lock is free again: the public form works.
  EXPECT_EQ(VlgStringGroupAdd(g, "y"), 1);
  VlgFreeStringGroup(g);
}

TEST_F(ApiLock, UnlockWithoutHoldingIsReported) {
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  vlgAPIMutexUnlock();
  EXPECT_TRUE(gTexts.empty());
  vlgAPIMutexUnlock();
  ASSERT_EQ(gTexts.size(), 1u);
  EXPECT_EQ(gTexts[0], std::strerror(EPERM));
}

TEST_F(ApiLock, AnotherThreadWaitsForTheHolder) {
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  std::atomic<int> state{0};
  std::thread other([&] {
    state = 1;
    if (vlgAPIMutexLock() == 1) {
      state = 2;
      vlgAPIMutexUnlock();
    }
  });
  while (state.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(state.load(), 1);
  vlgAPIMutexUnlock();
  other.join();
  EXPECT_EQ(state.load(), 2);
  EXPECT_TRUE(gTexts.empty());
}

TEST_F(ApiLock, DestroyedLockIsCreatedAgainByTheNextCall) {
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  vlgAPIMutexUnlock();
  vlgAPIMutexDestroy();
  EXPECT_EQ(VLG_TK_API_MUTEX_EXISTS, 0);
  EXPECT_EQ(VLG_TK_API_MUTEX, nullptr);
  vlgAPIMutexUnlock();  // no lock: nothing to do, nothing reported
  vlgAPIMutexDestroy();
  EXPECT_TRUE(gTexts.empty());
  ASSERT_EQ(vlgAPIMutexLock(), 1);
  EXPECT_EQ(VLG_TK_API_MUTEX_EXISTS, 1);
  vlgAPIMutexUnlock();
}

// Threads: create, join, ids and the whole-second sleep.
#include "cx_thread.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs on the new thread and writes through arg, so the variable behind it must outlive that
// thread.
void *recordId(void *arg) {
  *static_cast<uint64_t *>(arg) = CxThreadGetCurrentID();
  return nullptr;
}

// The steady clock is used because a change of the wall clock cannot distort the measured time.
double secondsOf(uint32_t ms) {
  auto t0 = std::chrono::steady_clock::now();
  CxThreadSleep(ms);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(CxThread, CreateJoinAndIds) {
  EXPECT_EQ(CxHasThreadSupport(), 1);
  EXPECT_EQ(CxThreadGetCurrentID(), static_cast<uint64_t>(::getpid())) << "main thread";
  for (size_t stack : {size_t{0}, size_t{256 * 1024}}) {
    uint64_t id = 0;
    CxThread t;
    ASSERT_EQ(CxThreadCreate(&t, stack, recordId, &id).kind, '-');
    // Joining first makes the thread's write to id visible here and keeps id in scope until the
    // thread is done.
    ASSERT_EQ(CxThreadJoin(&t).kind, '-');
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, CxThreadGetCurrentID());
  }
}

TEST(CxThread, FailuresStoreNothing) {
  CxThread t = 0;
  uint64_t id = 0;
  CxStatus st = CxThreadCreate(&t, 1, recordId, &id);  // below the minimum stack
  EXPECT_EQ(st.kind, 'p');
  EXPECT_EQ(st.code, EINVAL);
  // The initial 0 is still there, so the failed create did not write to the handle.
  EXPECT_EQ(t, CxThread{0});
  EXPECT_EQ(CxThreadCreate(nullptr, 0, recordId, &id).code, EINVAL);
  EXPECT_EQ(CxThreadCreate(&t, 0, nullptr, &id).code, EINVAL);
  EXPECT_EQ(CxThreadJoin(nullptr).code, EINVAL);
}

TEST(CxThread, SleepRoundsToWholeSeconds) {
  EXPECT_LT(secondsOf(0), 0.2);
  // 499 ms rounds down to no sleep at all, while 500 ms rounds up to a full second.
  EXPECT_LT(secondsOf(499), 0.2);
  double one = secondsOf(500);
  EXPECT_GE(one, 1.0);
  EXPECT_LT(one, 1.5);
  CxThreadYield();
}

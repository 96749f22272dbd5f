// Absolute time through a clock seam (the machine's clock is never touched): the saved offset
// at start-up, alignment with the server, a wall-clock jump that does not disturb it, counter
// failures, the offset saved at shutdown, cache failures, the time-zone conversions, and
// readers that never see a half-done update.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "qel_abstime.h"
#include "qel_abstime_cache.h"
#include "zel_envguard.h"

namespace {

std::atomic<AgentTime> gWall{1000000000};
std::atomic<uint64_t> gCounter{5000};
std::atomic<bool> gCounterFails{false};
AgentTime wall() { return gWall; }
int counter(uint64_t *seconds) {
  if (gCounterFails) return -1;
  *seconds = gCounter;
  return 0;
}

qel_int64 gCached = -1;
bool gCacheFails = false;
int fakeCache(bool store, qel_int64 *value) {
  if (gCacheFails) return 1;
  if (store) gCached = *value; else *value = gCached;
  return 0;
}

struct AbsTime : ::testing::Test {
  zeltest::EnvGuard env_;
  void SetUp() override {
    gWall = 1000000000;
    gCounter = 5000;
    gCounterFails = false;
    gCached = -1;
    gCacheFails = false;
    qelSetTimeSources(wall, counter);
    setAbsTimeOffsetCache(fakeCache);
    env_.set("TZ", "UTC0");
    tzset();
  }
  void TearDown() override {
    qelSetTimeSources(nullptr, nullptr);
    setAbsTimeOffsetCache(nullptr);
    env_.restore();
    tzset();
  }
  static void setZone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static AgentTime abs(AgentTime offset, int *valid) { return getQelAbsTimeWithOffset(offset, valid); }
};

TEST_F(AbsTime, StartsFromTheSavedOffsetNotValid) {
  ASSERT_EQ(initQelAbsTime(), 0);  // the cache's default offset -1
  int valid = -1;
  EXPECT_EQ(abs(0, &valid), gWall - 1);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(isValidTime(), 0);
  gCounter += 30;
  EXPECT_EQ(abs(0, &valid), gWall - 1 + 30);
  EXPECT_EQ(abs(10, &valid), gWall - 1 + 30 + 10);
  EXPECT_EQ(abs(0, nullptr), gWall - 1 + 30);

  gCacheFails = true;
  EXPECT_EQ(initQelAbsTime(), 1);
}

TEST_F(AbsTime, FollowsTheServerAcrossAWallClockJump) {
  ASSERT_EQ(initQelAbsTime(), 0);
  const AgentTime server = gWall + 120;
  ASSERT_EQ(adjustQelAbsTime(server), 0);
  EXPECT_EQ(isValidTime(), 1);
  gWall -= 3600;  // the machine's clock is set back an hour
  gCounter += 7;
  int valid = 0;
  EXPECT_EQ(abs(0, &valid), server + 7);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(abs(10, &valid) - abs(0, &valid), 10);

  // Not valid any more, but still on the server's clock.
  EXPECT_EQ(setValidTimeStatus(0), 0);
  EXPECT_EQ(isValidTime(), 0);
  EXPECT_EQ(abs(0, &valid), server + 7);
  EXPECT_EQ(valid, 0);

  // The offset of the adjustment, then at shutdown the one of that moment.
  ASSERT_EQ(saveTimeOffset(), 0);
  EXPECT_EQ(gCached, 120);
  ASSERT_EQ(disposeAbsoluteTime(), 0);
  EXPECT_EQ(gCached, 120 + 3600 + 7);
  gCacheFails = true;
  EXPECT_EQ(saveTimeOffset(), 1);
  EXPECT_EQ(disposeAbsoluteTime(), 1);
}

TEST_F(AbsTime, DisposeRightAfterAnAdjustmentStoresItsOffset) {
  ASSERT_EQ(initQelAbsTime(), 0);
  ASSERT_EQ(adjustQelAbsTime(gWall + 120), 0);
  ASSERT_EQ(disposeAbsoluteTime(), 0);
  EXPECT_EQ(gCached, 120);
  // The next start uses it.
  gWall += 50;
  ASSERT_EQ(initQelAbsTime(), 0);
  EXPECT_EQ(abs(0, nullptr), gWall + 120);
  EXPECT_EQ(isValidTime(), 0);
}

TEST_F(AbsTime, WithoutACounterTheWallClockServes) {
  gCounterFails = true;
  ASSERT_EQ(initQelAbsTime(), 0);
  int valid = -1;
  EXPECT_EQ(abs(0, &valid), gWall);  // the saved offset is not applied then
  EXPECT_EQ(abs(10, &valid), gWall + 10);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(adjustQelAbsTime(gWall + 5), 1);
  EXPECT_EQ(isValidTime(), 0);

  // A counter that fails only while reading.
  gCounterFails = false;
  ASSERT_EQ(initQelAbsTime(), 0);
  ASSERT_EQ(adjustQelAbsTime(gWall + 300), 0);
  gCounterFails = true;
  EXPECT_EQ(abs(0, &valid), gWall);
  EXPECT_EQ(valid, 0);
}

TEST_F(AbsTime, ServerAndAgentMillisecondsInEveryZone) {
  ASSERT_EQ(initQelAbsTime(), 0);
  ASSERT_EQ(adjustQelAbsTime(gWall), 0);  // offset 0
  const qel_int64 x = INT64_C(1735732800123);
  EXPECT_EQ(agentTimeFromServerTime(x), x);
  EXPECT_EQ(serverTimeFromAgentTime(x), x);
  struct Case { const char *tz; AgentTime wall; qel_int64 delta; };
  const Case kCases[] = {{"Asia/Kolkata", 1735732800, 19800}, {"America/New_York", 1735732800, -18000},
                         {"America/New_York", 1751371200, -14400}};
  for (const auto &c : kCases) {
    setZone(c.tz);
    gWall = c.wall;
    ASSERT_EQ(adjustQelAbsTime(c.wall + 60), 0);  // offset 60
    EXPECT_EQ(agentTimeFromServerTime(x), x + (c.delta - 60) * 1000) << c.tz;
    EXPECT_EQ(serverTimeFromAgentTime(agentTimeFromServerTime(x)), x) << c.tz;
  }
}

TEST_F(AbsTime, ReadersNeverSeeAHalfDoneUpdate) {
  ASSERT_EQ(initQelAbsTime(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  const AgentTime a = 2000000000, b = 3000000000;
  adjustQelAbsTime(a);
  std::thread reader([&] {
    while (!stop) {
      int valid = 0;
      AgentTime t = abs(0, &valid);
      if ((t != a && t != b) || valid != 1) ++bad;
    }
  });
  for (int i = 0; i < 20000; ++i) adjustQelAbsTime(i % 2 ? a : b);
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace

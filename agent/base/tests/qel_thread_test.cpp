// Agent threads: the status protocol between a sleeping body and other threads, and the
// results and timing of a stop (prompt for a body that listens, a cancel after ~3 s otherwise).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include "qel_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool eventually(const std::function<bool()> &condition) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The run callback gets no argument, so the bodies find their object and counters here.
QelThread *gThread = nullptr;
std::atomic<int> gReloads{0}, gStops{0}, gCleans{0}, gSleepResult{-9};
std::atomic<bool> gStarted{false}, gLeft{false};
int gCleanRefuses = 0;

void resetGlobals() {
  gThread = nullptr;
  gReloads = 0;
  gStops = 0;
  gCleans = 0;
  gSleepResult = -9;
  gStarted = false;
  gLeft = false;
  gCleanRefuses = 0;
}

// A body that follows the model: sleep, look at the status, leave on 1, reload on 2.
void *listeningBody(void *) {
  gStarted = true;
  for (;;) {
    sleepQelThread(gThread, 60);
    int status = -1;
    getQelThreadStatus(gThread, &status);
    if (status == QEL_THREAD_STOP) {
      gLeft = true;
      return nullptr;
    }
    if (status == QEL_THREAD_UPDATE) {
      ++gReloads;
      setQelThreadStatus(gThread, QEL_THREAD_RUNNING);
    }
  }
}

// A body that never looks at its status; only a cancel ends it.
void *deafBody(void *) {
  gStarted = true;
  for (;;) usleep(10000);
}

// A body that records one sleep's result and then waits for its stop.
void *oneSleepBody(void *) {
  gStarted = true;
  gSleepResult = sleepQelThread(gThread, -1);
  for (;;) {
    int status = -1;
    getQelThreadStatus(gThread, &status);
    if (status == QEL_THREAD_STOP) return nullptr;
    usleep(1000);
  }
}

void onStop() { ++gStops; }
int onClean() {
  ++gCleans;
  return gCleanRefuses;
}
int failingInit() { return 1; }

class QelThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { resetGlobals(); }
  void TearDown() override { resetGlobals(); }
};

TEST_F(QelThreadTest, CreateRefusesMissingRunAndFailingInit) {
  EXPECT_EQ(createQelThread(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(createQelThread(failingInit, listeningBody, nullptr, nullptr), nullptr);  // leaks show under ASan
  EXPECT_EQ(startQelThread(nullptr), -1);
  EXPECT_EQ(stopQelThread(nullptr), -1);
  EXPECT_EQ(cleanQelThread(nullptr), -1);
}

TEST_F(QelThreadTest, UpdateWakesTheSleeperAndStopEndsItPromptly) {
  gThread = createQelThread(nullptr, listeningBody, onStop, onClean);
  ASSERT_NE(gThread, nullptr);
  int status = -1;
  ASSERT_EQ(getQelThreadStatus(gThread, &status), 0);
  EXPECT_EQ(status, QEL_THREAD_STOP);
  EXPECT_EQ(getQelThreadStatus(gThread, nullptr), -1);
  ASSERT_EQ(startQelThread(gThread), 0);
  EXPECT_EQ(startQelThread(gThread), -1);  // already running
  ASSERT_TRUE(eventually([] { return gStarted.load(); }));

  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_UPDATE), 0);
  ASSERT_TRUE(eventually([] { return gReloads.load() == 1; }));
  ASSERT_TRUE(eventually([] {
    int s = -1;
    getQelThreadStatus(gThread, &s);
    return s == QEL_THREAD_RUNNING;
  }));
  EXPECT_EQ(cleanQelThread(gThread), -1);  // running: nothing changes
  EXPECT_EQ(gCleans, 0);

  const auto start = Clock::now();
  EXPECT_EQ(stopQelThread(gThread), 0);
  EXPECT_LT(secondsSince(start), 2.5);  // found ended within the first probes
  EXPECT_EQ(gStops, 1);
  EXPECT_EQ(cleanQelThread(gThread), 0);
  EXPECT_EQ(gCleans, 1);
}

TEST_F(QelThreadTest, StoppedThreadStartsAgainAndCleanMayBeRefused) {
  gThread = createQelThread(nullptr, listeningBody, nullptr, onClean);
  ASSERT_NE(gThread, nullptr);
  for (int round = 0; round < 2; ++round) {
    gStarted = false;
    ASSERT_EQ(startQelThread(gThread), 0);
    ASSERT_TRUE(eventually([] { return gStarted.load(); }));
    EXPECT_EQ(stopQelThread(gThread), 0);
  }
  gCleanRefuses = 1;
  EXPECT_EQ(cleanQelThread(gThread), -1);
  gCleanRefuses = 0;
  EXPECT_EQ(cleanQelThread(gThread), 0);
}

TEST_F(QelThreadTest, ThreadThatLeftOnItsOwnCanBeStartedAgain) {
  gThread = createQelThread(nullptr, listeningBody, nullptr, nullptr);
  ASSERT_NE(gThread, nullptr);
  ASSERT_EQ(startQelThread(gThread), 0);
  ASSERT_TRUE(eventually([] { return gStarted.load(); }));
  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_STOP), 0);  // the body leaves; no stop call
  ASSERT_TRUE(eventually([] { return gLeft.load(); }));
  gStarted = false;
  ASSERT_EQ(startQelThread(gThread), 0);
  ASSERT_TRUE(eventually([] { return gStarted.load(); }));
  EXPECT_EQ(stopQelThread(gThread), 0);
  EXPECT_EQ(cleanQelThread(gThread), 0);
}

TEST_F(QelThreadTest, ThreadThatIgnoresItsStopIsCancelledAfterAboutThreeSeconds) {
  gThread = createQelThread(nullptr, deafBody, onStop, nullptr);
  ASSERT_NE(gThread, nullptr);
  ASSERT_EQ(startQelThread(gThread), 0);
  ASSERT_TRUE(eventually([] { return gStarted.load(); }));
  const auto start = Clock::now();
  EXPECT_EQ(stopQelThread(gThread), 1);
  const double took = secondsSince(start);
  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(gStops, 1);
  EXPECT_FALSE(gThread->os->recorded.load());
  EXPECT_EQ(stopOSThread(gThread->os), -1);  // nothing recorded any more
  EXPECT_EQ(cleanQelThread(gThread), 0);
}

TEST_F(QelThreadTest, PendingRequestIsSeenWithoutSleepingAndOnlyTheThreadClearsIt) {
  gThread = createQelThread(nullptr, oneSleepBody, nullptr, nullptr);
  ASSERT_NE(gThread, nullptr);
  ASSERT_EQ(startQelThread(gThread), 0);
  ASSERT_TRUE(eventually([] { return gStarted.load(); }));
  // The update wakes the sleep (or is seen before it begins): either way the result is 1.
  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_UPDATE), 0);
  ASSERT_TRUE(eventually([] { return gSleepResult.load() != -9; }));
  EXPECT_EQ(gSleepResult, 1);
  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_RUNNING), -1);  // not the thread itself
  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_STOP), -1);
  int status = -1;
  getQelThreadStatus(gThread, &status);
  EXPECT_EQ(status, QEL_THREAD_UPDATE);
  EXPECT_EQ(stopQelThread(gThread), 0);
  EXPECT_EQ(cleanQelThread(gThread), 0);
}

TEST_F(QelThreadTest, SleepWithARequestPendingReturnsAtOnce) {
  // No thread is recorded: the creating thread may sleep on the object and store 0.
  gThread = createQelThread(nullptr, listeningBody, nullptr, nullptr);
  ASSERT_NE(gThread, nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(sleepQelThread(gThread, 30), 1);  // status 1 after creation
  enterCriticalQelThread(gThread->os);
  forceSetQelThreadStatus(gThread, QEL_THREAD_UPDATE);
  exitCriticalQelThread(gThread->os);
  EXPECT_EQ(sleepQelThread(gThread, 30), 1);
  EXPECT_LT(secondsSince(start), 1.0);
  EXPECT_EQ(setQelThreadStatus(gThread, QEL_THREAD_RUNNING), 0);
  EXPECT_EQ(sleepQelThread(gThread, 0), 0);  // running, nobody signals: time-out
  enterCriticalQelThread(gThread->os);
  gThread->status = 7;
  exitCriticalQelThread(gThread->os);
  EXPECT_EQ(sleepQelThread(gThread, 0), -1);
  gThread->status = QEL_THREAD_STOP;
  EXPECT_EQ(cleanQelThread(gThread), 0);
}

TEST(OSThread, SleepWithoutLimitWaitsUntilWokenAndOthersMayNotSleepOnIt) {
  OSThread *os = createOSThread();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(isItMe(os), -1);
  EXPECT_EQ(wakeOSThread(os), -1);  // nothing recorded
  EXPECT_EQ(stopOSThread(os), -1);
  std::atomic<int> result{-9};
  std::atomic<bool> sleeping{false};
  struct Arg {
    OSThread *os;
    std::atomic<int> *result;
    std::atomic<bool> *sleeping;
  } arg{os, &result, &sleeping};
  auto body = [](void *p) -> void * {
    Arg *a = static_cast<Arg *>(p);
    EXPECT_EQ(isItMe(a->os), 1);
    enterCriticalQelThread(a->os);
    *a->sleeping = true;
    *a->result = sleepOSThread(a->os, -1);
    exitCriticalQelThread(a->os);
    return nullptr;
  };
  ASSERT_EQ(startOSThread(os, body, &arg), 0);
  ASSERT_TRUE(eventually([&] { return sleeping.load(); }));
  EXPECT_EQ(isItMe(os), 0);
  enterCriticalQelThread(os);  // taken once the sleeper waits and gives the mutex up
  EXPECT_EQ(sleepOSThread(os, 0), -1);  // a thread is recorded and it is not us
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result, -9);
  EXPECT_EQ(wakeOSThread(os), 0);
  exitCriticalQelThread(os);
  EXPECT_EQ(stopOSThread(os), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(cleanOSThread(os), 0);
}

TEST(OSThread, CancelDuringASleepGivesTheMutexBack) {
  OSThread *os = createOSThread();
  ASSERT_NE(os, nullptr);
  static std::atomic<bool> sleeping, unwound;
  sleeping = false;
  unwound = false;
  // Destroyed while the cancel unwinds the body, after the sleep's own clean-up has run.
  struct Witness {
    ~Witness() { unwound = true; }
  };
  auto body = [](void *p) -> void * {
    OSThread *self = static_cast<OSThread *>(p);
    Witness witness;
    enterCriticalQelThread(self);
    sleeping = true;
    for (;;) sleepOSThread(self, -1);  // never leaves: only the cancel ends it
  };
  ASSERT_EQ(startOSThread(os, body, os), 0);
  ASSERT_TRUE(eventually([] { return sleeping.load(); }));
  EXPECT_EQ(stopOSThread(os), 1);
  ASSERT_TRUE(eventually([] { return unwound.load(); }));
  // Had the cancelled wait kept the mutex, the ended thread would hold it for ever.
  ASSERT_EQ(pthread_mutex_trylock(&os->mutex), 0);
  pthread_mutex_unlock(&os->mutex);
  EXPECT_EQ(cleanOSThread(os), 0);
}

// A stop returns as soon as the thread has ended, not at the next of its one-second probes.
TEST(OSThread, StopReturnsSoonAfterTheThreadEnds) {
  const int kEndsAfterMs[] = {0, 150, 1200};
  for (int delay : kEndsAfterMs) {
    SCOPED_TRACE(delay);
    OSThread *os = createOSThread();
    ASSERT_NE(os, nullptr);
    static std::atomic<bool> go;
    static std::atomic<int> after;
    go = false;
    after = delay;
    auto body = [](void *) -> void * {
      while (!go) usleep(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(after.load()));
      return nullptr;
    };
    ASSERT_EQ(startOSThread(os, body, nullptr), 0);
    const auto start = Clock::now();
    go = true;
    EXPECT_EQ(stopOSThread(os), 0);
    const double took = secondsSince(start);
    EXPECT_GE(took, delay / 1000.0);
    EXPECT_LT(took, delay / 1000.0 + 0.25);
    EXPECT_EQ(cleanOSThread(os), 0);
  }
}

TEST(OSThread, StartAndCleanRefuseBadArguments) {
  OSThread *os = createOSThread();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(startOSThread(os, nullptr, nullptr), -1);
  EXPECT_EQ(startOSThread(nullptr, [](void *) -> void * { return nullptr; }, nullptr), -1);
  EXPECT_EQ(cleanOSThread(nullptr), -1);
  EXPECT_EQ(setOSThreadStackSize(), 0);
  EXPECT_EQ(setQelThreadStackSize(), 0);
  EXPECT_EQ(cleanOSThread(os), 0);
}

}  // namespace

// The task-conflict manager with real threads: which task may start beside which, time-outs,
// the busy answer of a single try, the release of waiters at shutdown and the refusal of a
// thread that would wait for itself.
#include "qel_taskmgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "agent_startup.h"
#include "qel_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds a task on its own thread until released.
class Holder {
 public:
  explicit Holder(int task) : task_(task) {
    std::promise<int> got;
    std::future<int> result = got.get_future();
    thread_ = std::thread([this, &got] {
      got.set_value(acquire_task_permissions(task_, 5));
      release_.get_future().wait();
      release_task_permissions(task_);
    });
    acquired_ = result.get();
  }
  ~Holder() { release(); }
  void release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }
  int acquired() const { return acquired_; }

 private:
  int task_;
  int acquired_ = -1;
  std::promise<void> release_;
  std::thread thread_;
};

class TaskMgr : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(init_taskmgr(), 0); }
  void TearDown() override {
    stopping_agent = 0;
    close_taskmgr();
  }
};

}  // namespace

TEST_F(TaskMgr, WhichTaskMayStartBesideWhich) {
  struct Pair {
    int running, requested;
    bool mayStart;
  };
  const Pair kPairs[] = {
      {2, 3, false},  // an upload waits for a software scan
      {3, 1, false},  // a hardware scan waits for an upload
      {1, 3, true},   // but an upload starts beside a hardware scan
      {0, 0, false}, {1, 0, false},  {0, 1, false},  {4, 1, false}, {2, 4, false}, {9, 4, false}, {6, 3, false},
      {9, 3, false}, {8, 5, false},  {5, 8, false},  {9, 5, false}, {5, 9, false}, {7, 9, false}, {9, 7, false},
      {6, 7, false}, {7, 7, true},   {3, 6, false},  {2, 6, true},  {2, 10, true}, {10, 2, true}, {10, 10, false},
      {2, 11, true}, {11, 11, true}, {12, 12, true}, {11, 3, true},
  };
  for (const Pair &p : kPairs) {
    Holder holder(p.running);
    ASSERT_EQ(holder.acquired(), 0) << p.running;
    EXPECT_EQ(is_running(p.running), 1);
    int r = try_acquire_task_permissions(p.requested);
    EXPECT_EQ(r, p.mayStart ? TASKMGR_OK : TASKMGR_BUSY) << p.running << " then " << p.requested;
    if (r == TASKMGR_OK) release_task_permissions(p.requested);
  }
  // Every task from 0 to 10 except 7 excludes a second instance of itself.
  for (int t = 0; t <= 10; t++) {
    Holder holder(t);
    int r = try_acquire_task_permissions(t);
    EXPECT_EQ(r, t == 7 ? TASKMGR_OK : TASKMGR_BUSY) << t;
    if (r == TASKMGR_OK) release_task_permissions(t);
  }
}

TEST_F(TaskMgr, WaitsEndInGrantOrTimeOut) {
  {
    Holder scan(TASK_SW_SCAN);
    auto start = Clock::now();
    EXPECT_EQ(acquire_task_permissions(TASK_UPLOAD, 1), TASKMGR_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
    EXPECT_EQ(is_running(TASK_UPLOAD), 0);
  }
  // A waiter gets the task as soon as the conflicting one is released.
  auto scan = std::make_unique<Holder>(TASK_SW_SCAN);
  std::future<int> waiter = std::async(std::launch::async, [] {
    int r = acquire_task_permissions(TASK_UPLOAD, 30);
    if (r == 0) release_task_permissions(TASK_UPLOAD);
    return r;
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  scan.reset();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), TASKMGR_OK);
  EXPECT_EQ(acquire_task_permissions(42, 1), TASKMGR_ERROR);
  EXPECT_EQ(try_acquire_task_permissions(-1), TASKMGR_ERROR);
}

TEST_F(TaskMgr, StopReleasesWaitersAndGrantsNothing) {
  Holder scan(TASK_SW_SCAN);
  std::future<int> waiter = std::async(std::launch::async, [] { return acquire_task_permissions(TASK_UPLOAD, 3600); });
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  auto stopped = Clock::now();
  stopping_agent = 1;
  stop_taskmgr();
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), TASKMGR_STOPPING);
  EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(100));
  // Free tasks are not granted either, so no handler runs during shutdown.
  EXPECT_EQ(acquire_task_permissions(TASK_DEPENDENCY_SCAN, 300), TASKMGR_STOPPING);
  EXPECT_EQ(try_acquire_task_permissions(TASK_SELF_UPDATE), TASKMGR_STOPPING);
  EXPECT_EQ(is_running(TASK_UPLOAD), 0);
  EXPECT_EQ(is_running(TASK_DEPENDENCY_SCAN), 0);
}

namespace {
std::atomic<int> serializedRuns{0};
int countRun(CommandRequest *, const char *) { return ++serializedRuns, 1; }
}  // namespace

TEST_F(TaskMgr, ThreadWaitingForItselfIsRefusedAtOnce) {
  ASSERT_EQ(acquire_task_permissions(TASK_SW_SCAN, 5), TASKMGR_OK);
  auto start = Clock::now();
  EXPECT_EQ(acquire_task_permissions(TASK_UPLOAD, 300), TASKMGR_SELF_CONFLICT);
  EXPECT_EQ(try_acquire_task_permissions(TASK_SW_SCAN), TASKMGR_SELF_CONFLICT);
  serializedRuns = 0;
  EXPECT_EQ(executeSerializedCommand(TASK_UPLOAD, countRun, nullptr), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(serializedRuns, 0);
  // A task whose row names nothing it holds is granted to the same thread.
  EXPECT_EQ(executeSerializedCommand(TASK_DEPENDENCY_SCAN, countRun, nullptr), 1);
  EXPECT_EQ(executeSerializedCommand(TASK_SELF_UPDATE, countRun, nullptr), 1);
  EXPECT_EQ(serializedRuns, 2);
  EXPECT_EQ(is_running(TASK_SW_SCAN), 1);
  ASSERT_EQ(release_task_permissions(TASK_SW_SCAN), 0);
  // Another thread's hold is waited for, not refused.
  {
    Holder other(TASK_SW_SCAN);
    EXPECT_EQ(try_acquire_task_permissions(TASK_UPLOAD), TASKMGR_BUSY);
  }
  EXPECT_EQ(executeSerializedCommand(TASK_UPLOAD, countRun, nullptr), 1);
}

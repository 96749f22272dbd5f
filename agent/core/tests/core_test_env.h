// Test environment of the scheduler tests: both caches in a fresh temporary directory, the task
// manager, a fake wall clock, recording command handlers with scripted results, and a fake ping
// service. Everything the fixture sets is put back in TearDown.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "agent_signals.h"
#include "agent_startup.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_dirs.h"
#include "qel_scheduler.h"
#include "qel_taskmgr.h"
#include "zel_tempdir.h"

namespace coretest {

inline AgentTime fakeNow = 0;
inline AgentTime fakeClock() { return fakeNow; }

struct Call {
  int id;
  AgentTime at;
};
// Calls of the recording handlers, the result each CommandId gives and an optional action run
// inside the handler (e.g. to move the clock or change the agent state).
inline std::vector<Call> calls;
inline std::mutex callsMutex;  // the commands thread records while a test reads
inline int results[defCommandsNum];
inline void (*during[defCommandsNum])();

inline int recorder(CommandRequest *request, const char *) {
  int id = request != nullptr ? getCommandID(request->handler) : -1;
  {
    std::lock_guard<std::mutex> hold(callsMutex);
    calls.push_back({id, fakeNow});
  }
  if (id < 0) return 0;
  if (during[id] != nullptr) during[id]();
  return results[id];
}

struct Ping {
  int needed;
  int timeout;
};
inline std::vector<Ping> pings;
inline int pingResult = 0;
inline int fakePing(int needed, int timeout) {
  pings.push_back({needed, timeout});
  return pingResult;
}

using zeltest::readFile;
using zeltest::writeFile;

// The value of key in a properties text, "" when absent.
inline std::string propValue(const std::string &text, const std::string &key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

class CoreTest : public ::testing::Test {
 protected:
  static constexpr AgentTime kT = 1700000000;

  void SetUp() override {
    tmp_ = std::make_unique<zeltest::TempDir>("qelcore");
    ASSERT_TRUE(tmp_->ok());
    dir_ = tmp_->path();
    std::snprintf(cacheDir, sizeof cacheDir, "%s", dir_.c_str());
    fakeNow = kT;
    qelSetTimeSources(fakeClock, nullptr);
    ASSERT_EQ(initAgentCache(), 0);
    ASSERT_EQ(initCmdsCache(), 0);
    ASSERT_EQ(init_taskmgr(), 0);
    calls.clear();
    pings.clear();
    pingResult = 0;
    for (int id = 0; id < defCommandsNum; id++) {
      results[id] = 1;
      during[id] = nullptr;
      schedulerSetCommandRunner(id, recorder);
    }
    schedulerSetPingService(fakePing);
    startup = 0;
    for (int id = 0; id < defCommandsNum; id++) masks_[id] = defCommands[id].allowedMask;
  }

  void TearDown() override {
    for (int id = 0; id < defCommandsNum; id++) defCommands[id].allowedMask = masks_[id];
    for (int id = 0; id < defCommandsNum; id++) schedulerSetCommandRunner(id, nullptr);
    schedulerSetPingService(nullptr);
    // A command-line run's saved schedule would otherwise outlive the test that queued it.
    if (commandQueue.lock != nullptr)
      for (int id = 0; id < defCommandsNum; id++) restoreCMDstatus(defCommands[id].handler);
    deleteMutex(commandQueue.lock);
    commandQueue.lock = nullptr;
    close_taskmgr();
    closeCmdsCache();
    closeAgentCache();
    qelSetTimeSources(nullptr, nullptr);
    stopping_agent = 0;
    tmp_.reset();
  }

  std::string cmdsFile() const { return dir_ + "/cmds.properties"; }

  // A new agent's queue, built at fakeNow.
  void newQueue() { ASSERT_EQ(qelAgentInitCommands(), 0); }

  // One pass at the given time; its result, the wait in *wait.
  int passAt(AgentTime t, int *wait = nullptr) {
    fakeNow = t;
    int w = -1;
    int r = scheduleCommands(&w);
    if (wait != nullptr) *wait = w;
    return r;
  }

  std::vector<int> calledIds() const {
    std::vector<int> ids;
    for (const Call &c : calls) ids.push_back(c.id);
    return ids;
  }

  static QueuedCommand &rec(int id) { return commandQueue.commands[id]; }

  static void setAgentState(qel_int64 v) { setAgentCacheIntValue(AGENT_CACHE_agentState, v); }

  size_t callCount() const {
    std::lock_guard<std::mutex> hold(callsMutex);
    return calls.size();
  }

  std::unique_ptr<zeltest::TempDir> tmp_;
  std::string dir_;
  int masks_[defCommandsNum];
};

}  // namespace coretest

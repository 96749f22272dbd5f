// The cache reset against a real stand-in program at the base directory, the inventory scan
// queued through the real command queue and its cache, and the process id text.
#include "qel_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core_test_env.h"
#include "qel_system.h"

using coretest::CoreTest;
using coretest::propValue;
using coretest::readFile;

namespace {

class Recovery : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(qel_system_init(), 0);
    std::snprintf(savedBase_, sizeof savedBase_, "%s", baseDir);
  }
  void TearDown() override {
    qel_system_shutdown();
    std::snprintf(baseDir, sizeof baseDir, "%s", savedBase_);
    CoreTest::TearDown();
  }

  // What the stand-in logged, once it has (up to five seconds).
  static std::string waitForLog(const std::string &log) {
    for (int i = 0; i < 100; ++i) {
      const std::string text = readFile(log);
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return readFile(log);
  }

  char savedBase_[kQelPathSize];
};

}  // namespace

TEST_F(Recovery, ResetCacheStartsTheAgentDetachedAndIsDoneEitherWay) {
  // A blank in the base directory stays inside the one argument.
  const std::string base = dir_ + "/agent base";
  const std::string log = dir_ + "/reset.log";
  std::filesystem::create_directories(base);
  ASSERT_TRUE(coretest::writeFile(base + "/zelagent",
                                  "#!/bin/sh\nsid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                                  "for a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done >> '" + log + "'\n"
                                  "[ \"$sid\" = \"$$\" ] && echo ' own session' >> '" + log + "'\n"));
  ASSERT_EQ(chmod((base + "/zelagent").c_str(), 0755), 0);

  // With or without its final "/", the base directory names the same program.
  for (const std::string &given : {base, base + "/"}) {
    std::snprintf(baseDir, sizeof baseDir, "%s", given.c_str());
    EXPECT_EQ(qelAgentResetCacheCommand(nullptr, nullptr), 2);
    EXPECT_EQ(waitForLog(log), "[" + base + "/zelagent][-resetcache] own session\n") << given;
    std::filesystem::remove(log);
  }

  std::filesystem::remove(base + "/zelagent");
  std::filesystem::remove(log);
  EXPECT_EQ(qelAgentResetCacheCommand(nullptr, nullptr), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(Recovery, InventoryScanIsQueuedWithItsDelayAsPeriod) {
  newQueue();
  const QueuedCommand before = rec(CMD_INVENTORY_SCAN);
  ASSERT_EQ(before.Active, 0);
  EXPECT_EQ(scheduleInventoryScan(45), 0);
  const QueuedCommand &after = rec(CMD_INVENTORY_SCAN);
  EXPECT_EQ(after.Active, 1);
  EXPECT_EQ(after.Start, kT + 45);
  EXPECT_EQ(after.End, 0);
  EXPECT_EQ(after.Period, 45);
  EXPECT_EQ(propValue(readFile(cmdsFile()), "InventoryScan.Start"), std::to_string(kT + 45));

  // Without a queue there is nothing to push to.
  deleteMutex(commandQueue.lock);
  commandQueue.lock = nullptr;
  EXPECT_EQ(scheduleInventoryScan(45), -1);
}

TEST(AgentPid, IsThisProcessInDecimal) {
  char buffer[16] = "unchanged";
  EXPECT_EQ(getAgentPid(buffer), buffer);
  EXPECT_EQ(std::string(buffer), std::to_string(getpid()));
}

// A cache rewritten in a loop by a child process that is killed with SIGKILL at random moments:
// every load afterwards must find one complete state, old or new, never a torn or empty file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "qel_agentcache.h"
#include "zel_tempdir.h"
#include "qel_dirs.h"

namespace {

// Writes states 1, 2, 3 ...: every integer parameter and the server id carry the state number.
[[noreturn]] void rewriteForever() {
  for (qel_int64 state = 1;; state++) {
    for (int id = kAgentCacheFirstId; id < kAgentCacheFirstCharId; id++) setAgentCacheIntValue(id, state);
    setAgentCacheCharValue(AGENT_CACHE_serverGUID, ("state-" + std::to_string(state)).c_str());
    if (writeAllToAgentCache() != 0) _exit(3);
  }
}

}  // namespace

TEST(QelCacheCrash, SigkillDuringRewritesLeavesACompleteState) {
  zeltest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::snprintf(cacheDir, sizeof cacheDir, "%s", dir.path().c_str());
  ASSERT_EQ(initAgentCache(), 0);
  for (int id = kAgentCacheFirstId; id < kAgentCacheFirstCharId; id++) ASSERT_EQ(setAgentCacheIntValue(id, 0), 0);
  ASSERT_EQ(setAgentCacheCharValue(AGENT_CACHE_serverGUID, "state-0"), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delayMicros(0, 4000);
  constexpr int kKills = 200;
  int torn = 0;
  for (int round = 0; round < kKills; round++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) rewriteForever();
    usleep(static_cast<useconds_t>(delayMicros(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    ASSERT_EQ(readAllFromAgentCache(), 0) << "round " << round;
    qel_int64 first = 0;
    ASSERT_EQ(getAgentCacheIntValue(kAgentCacheFirstId, &first), 0);
    bool whole = true;
    for (int id = kAgentCacheFirstId; id < kAgentCacheFirstCharId; id++) {
      qel_int64 v = -1;
      ASSERT_EQ(getAgentCacheIntValue(id, &v), 0);
      whole = whole && v == first;
    }
    char guid[kAgentCacheValueSize];
    ASSERT_EQ(getAgentCacheCharValue(AGENT_CACHE_serverGUID, guid, sizeof guid), 0);
    whole = whole && std::string(guid) == "state-" + std::to_string(first);
    torn += whole ? 0 : 1;
  }
  EXPECT_EQ(torn, 0);
  closeAgentCache();
}

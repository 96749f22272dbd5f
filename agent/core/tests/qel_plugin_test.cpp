// Plug-in: the properties of the request in their order, the table of server answers with what
// each does to the agent state, the queue and the connection, and the one re-plug per
// unknown-agent episode.
#include <gtest/gtest.h>

#include "qel_catalog.h"
#include "qel_config.h"
#include "qel_hostname.h"
#include "qel_plugin.h"
#include "qel_scanfiles.h"
#include "scan_test_env.h"

namespace coretest {
namespace {

class Plugin : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    ASSERT_EQ(qel_conf_init(dir_.c_str()), 1);
    deleteConfigurationVariables();
    const std::string ini = dir_ + "/zelagent.ini";
    zeltest::writeFile(ini,
                       "agent_version=7.5.0.111\nagentid=1234567890123\nscan_group=Group A\norganization=Org\n"
                       "server=127.0.0.1\nport=9988\npath=/zel\nsecurity_level=1\nsecure_port=9999\n"
                       "client_auth_secure_port=9977\nfips_enabled=n\nuse_proxy=n\nproxy=none\nproxy_port=3128\n"
                       "trace_level=MIN\ntrace_size=1048576\ntrace_files=6\nmsglog_size=1048576\nmsglog_files=6\n"
                       "agent_base_dir=/opt/zel\nagent_base_data_dir=/var/zel\norvane_common_dir=/var/common\n"
                       "agent_temp_dir=/tmp/zel\nuserdata2=rack 7 = left\n");
    // Any result above -2 is accepted, so -1 does not stop the test either.
    ASSERT_GT(loadConfFile(ini.c_str(), 0, 3), -2);
    newQueue();
    qelAgentInitPolling();
    // This is a global that would otherwise carry a reason over from an earlier test; -1 stands
    // for no reason recorded.
    lastInvalidCatalogReason = -1;
  }
  void TearDown() override {
    deleteConfigurationVariables();
    ScanTest::TearDown();
  }
};

TEST_F(Plugin, PropertiesGoInTheirOrderWithUserDataOnlyWhenSet) {
  setAgentCacheIntValue(AGENT_CACHE_catalogMajorVersionSolaris, 12);
  setAgentCacheIntValue(AGENT_CACHE_catalogMinorVersionSolaris, 3);
  setAgentCacheIntValue(AGENT_CACHE_catalogHashSolaris, -42);
  char host[129] = {};
  ASSERT_EQ(qel_get_hostname(host, 128), 0);
  char dsd[8] = {};
  // The ini text above sets no such value, so the test asks the configuration whether one exists
  // and expects the property only then.
  const bool dsdSet = getConfigurationValue(CONF_dsd_enabled, dsd, sizeof dsd) == 1;
  for (qel_int64 state : {1, 0}) {
    setAgentState(state);
    serviceCalls.clear();
    // With answer 18 the command returns 0 and leaves the agent state alone, so each round sees
    // the state set just above.
    serviceAnswers = {18};
    EXPECT_EQ(qelAgentGetNodeCommand(nullptr, nullptr), 0);
    ASSERT_EQ(serviceCalls.size(), 1u);
    EXPECT_EQ(serviceCalls[0].serviceId, 2);
    // The comparison is between vectors of pairs, so order counts as much as content.
    // forceDeniedPlugin is "true" only in the round with state 1.
    std::vector<std::pair<std::string, std::string>> want = {
        {"agentVersion", "7.5.0.111"}, {"osName", "Solaris_SPARC32"},  {"securityLevel", "1"},
        {"scanGroupName", "Group A"},  {"catalogMajorVersion", "12"},  {"catalogMinorVersion", "3"},
        {"catalogHash", "-42"},        {"forceDeniedPlugin", state == 1 ? "true" : "false"},
        {"userdata2", "rack 7 = left"}};
    // When present, dsdEnabled belongs between userdata2 and hostname, which stays last.
    if (dsdSet) want.emplace_back("dsdEnabled", dsd);
    want.emplace_back("hostname", host);
    EXPECT_EQ(serviceCalls[0].props, want);
  }
}

TEST_F(Plugin, ServerAnswersDecideStateQueueAndResult) {
  struct Case {
    int serviceResult, commandResult;
    qel_int64 stateAfter;  // from 0; -1 unchanged
    bool connectionUp, uploadQueued;
    qel_int64 catalogReason;
  };
  // Answers 0 and 17 both count as accepted: state 1, an upload queued, result 2. Answer 19 alone
  // sets the state to 0. Answers 1 and 99 leave the connection down, and 20 to 22 are stored as
  // their own catalog reason.
  const Case cases[] = {
      {0, 2, 1, true, true, -1},    {17, 2, 1, true, true, -1},   {1, 3, 5, false, false, -1},
      {8, 7, 5, true, false, -1},   {18, 0, 5, true, false, -1},  {19, 0, 0, true, false, -1},
      {20, 6, 5, true, false, 20},  {21, 6, 5, true, false, 21},  {22, 12, 5, true, false, 22},
      {99, 0, 5, false, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("ServiceResult " + std::to_string(c.serviceResult));
    // Every row starts from state 5, which no answer sets, so a 5 in stateAfter means the answer
    // did not touch the state.
    setAgentState(5);
    // The connection starts down, so finding it up can only come from the answer.
    commandQueue.conn = 0;
    lastInvalidCatalogReason = -1;
    // The upload is taken out and a cache reset put in, so that an accepted plug-in has to change
    // both: it queues the upload and removes the reset. For the other answers both stay as
    // prepared here.
    dequeueCommand(qelAgentUploadDataCommand, nullptr);
    CommandRequest reset{qelAgentResetCacheCommand, kT + 100, 0, 0};
    ASSERT_EQ(pushCommand(&reset, 0), 0);
    serviceAnswers = {c.serviceResult};
    serviceCalls.clear();
    EXPECT_EQ(qelAgentGetNodeCommand(nullptr, nullptr), c.commandResult);
    EXPECT_EQ(cacheInt(AGENT_CACHE_agentState), c.stateAfter);
    EXPECT_EQ(commandQueue.conn != 0, c.connectionUp);
    EXPECT_EQ(isCommandScheduled(qelAgentUploadDataCommand), c.uploadQueued ? 1 : 0);
    EXPECT_EQ(isCommandScheduled(qelAgentResetCacheCommand), c.uploadQueued ? 0 : 1);
    EXPECT_EQ(lastInvalidCatalogReason, c.catalogReason);
    // The upload is due five seconds after the fake clock's kT.
    if (c.uploadQueued) { EXPECT_EQ(rec(getCommandID(qelAgentUploadDataCommand)).Start, kT + 5); }
  }
}

TEST_F(Plugin, UnknownAgentQueuesOnePlugInPerEpisode) {
  // A new queue already holds a plug-in, which would make the check for a queued one pass without
  // pluginUnknownAgent doing anything.
  dequeueCommand(qelAgentGetNodeCommand, nullptr);
  setAgentState(1);
  pluginUnknownAgent();
  EXPECT_EQ(cacheInt(AGENT_CACHE_agentState), 0);
  ASSERT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 1);
  const QueuedCommand &r = rec(getCommandID(qelAgentGetNodeCommand));
  EXPECT_EQ(r.Start, kT + 3);
  EXPECT_EQ(r.End, kT + 3);
  EXPECT_EQ(r.Period, 180);
  // Further answers in the same episode queue nothing, even once the plug-in has left the queue.
  dequeueCommand(qelAgentGetNodeCommand, nullptr);
  // The state goes back to 1 so that a repeated answer that still reset it would show; it is
  // expected to stay 1.
  setAgentState(1);
  pluginUnknownAgent();
  pluginUnknownAgent();
  EXPECT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 0);
  EXPECT_EQ(cacheInt(AGENT_CACHE_agentState), 1);
  // An accepted plug-in ends the episode.
  serviceAnswers = {0};
  EXPECT_EQ(qelAgentGetNodeCommand(nullptr, nullptr), 2);
  // The same call that queued nothing a moment ago queues a plug-in again, because the accepted
  // answer in between closed the episode.
  pluginUnknownAgent();
  EXPECT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 1);

  // A plug-in is still queued at this point; scheduling again succeeds and gives the record the
  // new start, kT + 5.
  EXPECT_EQ(schedulePlugin(5), 0);
  EXPECT_EQ(rec(getCommandID(qelAgentGetNodeCommand)).Start, kT + 5);
}

}  // namespace
}  // namespace coretest

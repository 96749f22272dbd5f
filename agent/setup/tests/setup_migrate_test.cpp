// Migration of an older configuration: zelagent.ini files of each earlier format, written from
// the configuration key table with each format's agent_version, the values carried over, a file
// of no known format, no file at all, and the logger settings of an older logging file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "qel_config.h"
#include "setup_migrate.h"
#include "setup_test_env.h"

using namespace setuptest;

namespace {

// A valid previous value for every key of the configuration tool's table.
const std::map<std::string, std::string> kOldValues = {
    {"agentid", "1234567890123"},     {"scan_group", "G1"},          {"organization", "ORG"},
    {"server", "srv.old"},            {"port", "9100"},              {"path", "/old/path"},
    {"security_level", "1"},          {"secure_port", "9443"},       {"client_auth_secure_port", "9444"},
    {"fips_enabled", "y"},            {"use_proxy", "y"},            {"proxy", "px.old"},
    {"proxy_port", "3129"},           {"trace_level", "MAX"},        {"trace_size", "200000"},
    {"trace_files", "5"},             {"msglog_size", "300000"},     {"msglog_files", "3"},
    {"agent_base_dir", "/opt/old/"},  {"agent_base_data_dir", "/var/old/"}, {"orvane_common_dir", "/var/common"},
    {"agent_temp_dir", "/var/tmp/old"}, {"scan_exclude_dirs", "/a;/b;"}, {"assume_auto_fs", "local"},
    {"userdata1", "u1"},              {"userdata2", "u2"},           {"userdata3", "u3"},
    {"dsd_enabled", "y"},             {"division", "DIV"},           {"private_bex_path", "/opt/pb"},
};

// The keys a format does not know: versions 1 and 2 keep the scan group as "division" and have
// no agent version; version 1 has no client-authentication port; up to 5 no data directory.
std::set<int> absentIn(int version) {
  // Versions 1 and 2 are tested before the range check, because both also satisfy version <= 5 and
  // would there lose their division key and gain a scan_group.
  if (version == 1) return {CONF_agent_version, CONF_scan_group, CONF_client_auth_secure_port,
                            CONF_agent_base_data_dir, CONF_dsd_enabled, CONF_private_bex_path};
  if (version == 2) return {CONF_agent_version, CONF_scan_group, CONF_agent_base_data_dir, CONF_dsd_enabled,
                            CONF_private_bex_path};
  if (version <= 5) return {CONF_agent_base_data_dir, CONF_dsd_enabled, CONF_division, CONF_private_bex_path};
  // Formats 6, 9 and 11 share this set, so files built for them differ by the agent_version text
  // alone; that is why the tests expect format 11 for all three.
  return {CONF_dsd_enabled, CONF_division, CONF_private_bex_path};
}

// Walks the key table and writes a key=value line for each key the format knows. An entry in
// changes replaces the standard value, and "-" leaves the line out; a change for a key the format
// lacks has no effect. For example, {"server", "-"} with format 11 gives a file complete except
// for server.
std::string oldFile(int version, const char *agentVersionText,
                    const std::map<std::string, std::string> &changes = {}) {
  const std::set<int> absent = absentIn(version);
  std::string text = "# previous configuration\n";
  for (int i = 0; i < QEL_CONF_KEYS; i++) {
    if (absent.count(i) != 0) continue;
    char key[64] = {};
    getConfigurationKey(i, key, sizeof key);
    // agent_version has no entry in kOldValues and comes from the caller. For other keys at()
    // throws when no value is found, so a key added to the configuration table needs a value there
    // or a place in absentIn.
    std::string value = i == CONF_agent_version ? agentVersionText : kOldValues.at(key);
    if (auto c = changes.find(key); c != changes.end()) value = c->second;
    if (value != "-") text += std::string(key) + "=" + value + "\n";
  }
  return text;
}

struct SetupMigration : ::testing::Test {
  TempDir dir;
  // resetTool zeroes inst_params, so the defaults have to be set after it. It also points confdir
  // at the temporary directory, where ini() places the file to be loaded.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(qel_conf_init("/tmp/uvor"), 1);
    resetTool(dir.path() + "/");
    setDefaultInstParams("/opt/new", "/var/new/");
  }
  std::string ini() const { return dir / "zelagent.ini"; }
};

TEST_F(SetupMigration, EachFormatIsRecognised) {
  struct Case {
    int written;
    const char *version;
    int devised;
  };
  // A format's file that holds every key of a later one loads under the later format first.
  const Case kCases[] = {
      {11, "7.5.0.10", 11}, {11, "7.5.0.111", 11}, {9, "7.5.0.0", 11}, {6, "7.2.2.1", 11}, {5, "7.2.2.0", 5},
      {4, "7.2.1.0", 4},    {3, "7.2", 3},         {2, "", 2},         {1, "", 1},
  };
  // Setting the defaults again puts localhost back in the server field, so the check for srv.old
  // cannot pass on what the previous round loaded.
  for (const Case &c : kCases) {
    setDefaultInstParams("/opt/new", "/var/new/");
    writeFile(ini(), oldFile(c.written, c.version));
    EXPECT_EQ(loadOldConfigurationFile(), 1) << c.written;
    EXPECT_EQ(devisedAgentVersion, c.devised) << c.written;
    EXPECT_STREQ(agentVersion, "7.5.0.111");
    EXPECT_EQ(agentID, 1234567890123);
    EXPECT_STREQ(inst_params.server, "srv.old");
    // Files of formats 1 and 2 carry division=DIV and no scan_group, so the division must end up
    // as the scan group.
    EXPECT_STREQ(inst_params.scanGroup, c.written <= 2 ? "DIV" : "G1") << c.written;
    char value[16];
    EXPECT_EQ(getConfigurationValue(CONF_server, value, sizeof value), -6);  // the table is cleared after
  }
}

TEST_F(SetupMigration, PreviousValuesWinOverTheResponseFile) {
  writeFile(ini(), oldFile(11, "7.5.0.10"));
  // Plays the part of a value read from a response file. It is set before the load, so finding
  // srv.old afterwards shows that the load overwrites it.
  std::snprintf(inst_params.server, sizeof inst_params.server, "from.response");
  ASSERT_EQ(loadOldConfigurationFile(), 1);
  const InstParams &p = inst_params;
  EXPECT_STREQ(p.server, "srv.old");
  EXPECT_EQ(p.port, 9100);
  EXPECT_EQ(p.securePort, 9443);
  EXPECT_EQ(p.clientAuthSecurePort, 9444);
  EXPECT_EQ(p.securityLevel, 1);
  EXPECT_EQ(p.proxyPort, 3129);
  EXPECT_STREQ(p.organization, "ORG");
  EXPECT_STREQ(p.servletPath, "/old/path");
  EXPECT_STREQ(p.fipsEnabled, "y");
  EXPECT_STREQ(p.useProxy, "y");
  EXPECT_STREQ(p.proxyName, "px.old");
  EXPECT_STREQ(p.agentTempDir, "/var/tmp/old");
  EXPECT_STREQ(p.dsd, "n");  // format 11 does not carry dsd_enabled: its default
  EXPECT_STREQ(traceLevel, "MAX");
  EXPECT_EQ(traceSize, 200000);
  EXPECT_EQ(traceFiles, 5);
  EXPECT_EQ(msglogSize, 300000);
  EXPECT_EQ(msglogFiles, 3);
  EXPECT_STREQ(excludedDirs, "/a;/b;");
  EXPECT_STREQ(usrdt1, "u1");
  EXPECT_STREQ(usrdt2, "u2");
  EXPECT_STREQ(usrdt3, "u3");
  EXPECT_STREQ(assumeAutoFS, "local");
  // The paths come from the command line, never from the previous file.
  EXPECT_STREQ(p.installPath, "/opt/new/");
  EXPECT_STREQ(p.dataPath, "/var/new/");
}

// Format 1 has no client_auth_secure_port, so with security level 2 its secure_port 9443 must land
// in clientAuthSecurePort in place of the default 9977. The file also holds organization=ORG and
// path=/old/path, yet neither is taken from this format: the organization set beforehand and the
// default servlet path remain.
TEST_F(SetupMigration, FormatOneWithClientAuthenticationTakesTheSecurePort) {
  writeFile(ini(), oldFile(1, "", {{"security_level", "2"}, {"secure_port", "9443"}}));
  std::snprintf(inst_params.organization, sizeof inst_params.organization, "RESPONSE_ORG");
  ASSERT_EQ(loadOldConfigurationFile(), 1);
  EXPECT_EQ(devisedAgentVersion, 1);
  EXPECT_EQ(inst_params.clientAuthSecurePort, 9443);
  EXPECT_STREQ(inst_params.organization, "RESPONSE_ORG");
  EXPECT_STREQ(inst_params.servletPath, "/msghandler/service");
  EXPECT_STREQ(inst_params.scanGroup, "DIV");
}

TEST_F(SetupMigration, UnknownFormatsAndNoFile) {
  // Three ways to match no format: a needed key left out, no known key at all, and a port above
  // 65535.
  for (const std::string &text : {oldFile(11, "7.5.0.10", {{"server", "-"}}), std::string("garbage=1\n"),
                                  oldFile(3, "7.2", {{"port", "70000"}})}) {
    writeFile(ini(), text);
    EXPECT_EQ(loadOldConfigurationFile(), -6) << text;
    EXPECT_EQ(devisedAgentVersion, 0);
  }
  // The loop leaves its last file behind, so it is removed to reach the case without one. That
  // case returns 1 and not -6, though devisedAgentVersion is 0 in both.
  std::remove(ini().c_str());
  std::snprintf(inst_params.server, sizeof inst_params.server, "from.response");
  ASSERT_EQ(loadOldConfigurationFile(), 1);
  EXPECT_EQ(devisedAgentVersion, 0);
  EXPECT_GT(agentID, 0);
  EXPECT_STREQ(agentVersion, "7.5.0.111");
  EXPECT_STREQ(inst_params.server, "from.response");
  EXPECT_STREQ(traceLevel, "MIN");
  EXPECT_EQ(traceSize, 1000000);
  EXPECT_EQ(traceFiles, 10);
  EXPECT_EQ(msglogSize, 1000000);
  EXPECT_EQ(msglogFiles, 4);
  EXPECT_STREQ(usrdt1, "");
  EXPECT_STREQ(excludedDirs, "");
}

TEST_F(SetupMigration, OlderLoggerSettingsAreTakenOver) {
  // The argument comes back unchanged here and again after a file is read, so the enabled flags,
  // not the return value, show whether settings were taken over.
  ASSERT_EQ(loadOldLogFilters(7), 7);  // no file: nothing changes
  for (const NodLogFilterEntry &e : nodlogFilters) EXPECT_EQ(e.enabled, 0);
  EXPECT_STREQ(nodlogFilters[0].key, "agentLogger.agentTraceLogger.3RDPARTY.description");
  EXPECT_STREQ(nodlogFilters[0].value, "logger for 3RDPARTY component");
  EXPECT_STREQ(nodlogFilters[3].value, "logger for NETWORK agent component");
  EXPECT_STREQ(nodlogFilters[35].key, "agentLogger.agentTraceLogger.INSTALL.level");
  EXPECT_STREQ(nodlogFilters[34].value, "true");
  EXPECT_STREQ(nodlogFilters[35].value, "DEBUG_MAX");

  writeFile(dir / "zellog.properties",
            "agentLogger.agentTraceLogger.CORE.level=DEBUG_MIN\nagentLogger.other=1\n");
  EXPECT_EQ(loadOldLogFilters(3), 3);
  for (int i = 0; i < kNodlogFilters; i++) {
    const bool core = std::string(nodlogFilters[i].key) == "agentLogger.agentTraceLogger.CORE.level";
    EXPECT_EQ(nodlogFilters[i].enabled, core ? 1 : 0) << nodlogFilters[i].key;
    // Comparing two truth values covers both directions: the CORE level must have become
    // DEBUG_MIN, and no other entry may hold that value.
    EXPECT_EQ(std::string(nodlogFilters[i].value) == "DEBUG_MIN", core) << nodlogFilters[i].key;
  }
}

}  // namespace

// The configuration table: loading variants as one table, reloads, copies out of the table and
// key names. Built twice: against the agent's 30-key table and the configuration tool's 31-key
// table (QEL_SETUP_BUILD).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zel_tempdir.h"
#include "qel_config.h"

namespace {

// A file whose checked values are all present and valid for format version 3.
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"agent_version", "7.5.0.10"}, {"agentid", "1234567890123"}, {"scan_group", "Group A"},
    {"organization", "Org"},       {"server", "srv.example"},    {"port", "9988"},
    {"path", "/zel"},              {"security_level", "1"},      {"secure_port", "9999"},
    {"client_auth_secure_port", "9977"}, {"fips_enabled", "n"},  {"use_proxy", "n"},
    {"proxy", "none"},             {"proxy_port", "3128"},       {"trace_level", "MIN"},
    {"trace_size", "1048576"},     {"trace_files", "6"},         {"msglog_size", "1048576"},
    {"msglog_files", "6"},         {"agent_base_dir", "/opt/zel"}, {"agent_base_data_dir", "/var/zel"},
    {"orvane_common_dir", "/var/common"}, {"agent_temp_dir", "/tmp/zel"},
    {"division", "Old group"},  // only the configuration tool's table knows this key
};

// Builds a configuration file from the base keys. An empty drop leaves nothing out, as no key is
// empty. The extra text comes last and so overrides base lines; it must bring its own line ends,
// because eol applies to the base part alone.
std::string fileText(const std::string &drop, const std::string &extra, const char *eol = "\n") {
  std::string text = "# zelagent configuration" + std::string(eol) + eol;
  for (const auto &kv : kBase)
    if (kv.first != drop) text += kv.first + " = " + kv.second + eol;
  return text + extra;
}

// Gives each test a cleared table and a private file. The table is shared by the whole process, so
// values left by one test would otherwise be seen by the next.
class QelConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory given here is the fallback for agent_temp_dir; the relative temp dir case
    // below expects to get it back.
    ASSERT_EQ(qel_conf_init("/var/tmp/default"), 1);
    deleteConfigurationVariables();
    path_ = dir_.file("zelagent.ini");
  }
  void TearDown() override { deleteConfigurationVariables(); }

  // Passes on the loader's result: 1 if the checked values are fine, -12 if an optional one was
  // missing or invalid, -2 if a mandatory one was, -1 if there is no file.
  int load(const std::string &text, int reload = 0, int version = 3) {
    zeltest::writeFile(path_, text);
    return loadConfFile(path_.c_str(), reload, version);
  }
  // The value, or "<none>" when the key has none.
  static std::string value(int index) {
    char buf[256];
    int rc = getConfigurationValue(index, buf, sizeof buf);
    return rc == 1 ? std::string(buf) : rc == -6 ? std::string("<none>") : "<rc " + std::to_string(rc) + ">";
  }

  zeltest::TempDir dir_;
  std::string path_;
};

// One row is the base file with one key left out or some lines added, read as a given format
// version. It checks the result code and the value of a single key.
struct LoadCase {
  const char *name;
  const char *drop;   // key left out of the base file
  const char *extra;  // lines added at the end (a later line wins)
  int version;
  int rc;
  int index;
  const char *want;
};

}  // namespace

// An invalid optional value is replaced by its default, as security_level 5 by 0, but an invalid
// mandatory one stays in the table as written and is reported by -2. The agent id
// 18446744073709551616 is 2 to the 64th and would wrap to 0 in 64 bits; it is refused although 00
// passes. The format version decides what is checked: agent_base_data_dir becomes mandatory with
// 6, and version 1 does not ask for scan_group.
TEST_F(QelConfig, LoadVariants) {
  const LoadCase kCases[] = {
      {"base", "", "", 3, 1, CONF_port, "9988"},
      {"blanks around", "", "   port   =   9988   \n", 3, 1, CONF_port, "9988"},
      {"trailing note is value", "", "port = 9988 # note\n", 3, -2, CONF_port, "9988 # note"},
      {"key case matters", "", "Port = 1\n", 3, 1, CONF_port, "9988"},
      {"last occurrence wins", "", "port=1\nport=2\n", 3, 1, CONF_port, "2"},
      {"empty keeps previous", "", "port=\n", 3, 1, CONF_port, "9988"},
      {"optional out of range", "", "security_level=5\n", 3, -12, CONF_security_level, "0"},
      {"optional missing", "security_level", "", 3, -12, CONF_security_level, "0"},
      {"quiet default", "", "", 3, 1, CONF_scan_exclude_dirs, ""},
      {"missing without default", "orvane_common_dir", "", 3, -12, CONF_orvane_common_dir, "<none>"},
      {"agent id placeholder", "", "agentid=%agent_id\n", 3, 1, CONF_agentid, "%agent_id"},
      {"agent id zeros", "", "agentid=00\n", 3, 1, CONF_agentid, "00"},
      {"agent id wrapping to 0", "", "agentid=18446744073709551616\n", 3, -2, CONF_agentid, "18446744073709551616"},
      {"agent id letters", "", "agentid=12a\n", 3, -2, CONF_agentid, "12a"},
      {"trace size too small", "", "trace_size=65535\n", 3, -2, CONF_trace_size, "65535"},
      {"trace size lowest", "", "trace_size=65536\n", 3, 1, CONF_trace_size, "65536"},
      {"trace size highest", "", "trace_size=16777216\n", 3, 1, CONF_trace_size, "16777216"},
      {"proxy word exact", "", "use_proxy=yes\n", 3, -2, CONF_use_proxy, "yes"},
      {"relative temp dir", "", "agent_temp_dir=tmp\n", 3, -12, CONF_agent_temp_dir, "/var/tmp/default"},
      {"unchecked in version 3", "", "", 3, 1, CONF_dsd_enabled, "<none>"},
      {"data dir unchecked before 6", "agent_base_data_dir", "", 3, 1, CONF_agent_base_data_dir, "<none>"},
      {"data dir mandatory from 6", "agent_base_data_dir", "", 6, -2, CONF_agent_base_data_dir, "<none>"},
      {"format 4 version text", "", "agent_version=7.2.1.0\n", 4, 1, CONF_agent_version, "7.2.1.0"},
      {"format 4 wrong version", "", "", 4, -2, CONF_agent_version, "7.5.0.10"},
      {"format 1 skips scan group", "scan_group", "", 1, 1, CONF_scan_group, "<none>"},
      {"corrupted file", "", "\x01\x02 junk\n====\n#x=1\nsecure_port=abc\n", 3, -12, CONF_secure_port, "9999"},
      {"mandatory missing", "server", "", 3, -2, CONF_server, "<none>"},
  };
  for (const LoadCase &c : kCases) {
    deleteConfigurationVariables();
    EXPECT_EQ(load(fileText(c.drop, c.extra), 0, c.version), c.rc) << c.name;
    EXPECT_EQ(value(c.index), c.want) << c.name;
  }
}

TEST_F(QelConfig, CrLfLinesAndAMissingFile) {
  // The carriage return must not end up in the value: 1234 has to come back without it.
  EXPECT_EQ(load(fileText("", "port = 1234\r\n", "\r\n")), 1);
  EXPECT_EQ(value(CONF_port), "1234");
  EXPECT_EQ(value(CONF_agent_base_dir), "/opt/zel");
  EXPECT_EQ(loadConfFile(dir_.file("absent.ini").c_str(), 0, 3), -1);
  EXPECT_EQ(value(CONF_port), "1234");  // a missing file leaves the table as it was
}

// A NUL byte makes its line damaged: it is ignored and never runs on into the next line.
TEST_F(QelConfig, ALineWithANulByteIsIgnoredAndEndsAtItsOwnNewline) {
  // The length 42 is given because a plain C string would end at the first NUL byte; it takes in
  // the last NUL after port=12. The 77 is added separately, as "\077" would be read as one octal
  // escape. The port line is dropped whole, so neither 12 nor 1277 replaces 9988.
  EXPECT_EQ(load(fileText("", std::string("scan_group=G\0H\norganization=Other\nport=12\0", 42) + "77\n")), 1);
  EXPECT_EQ(value(CONF_scan_group), "Group A");
  EXPECT_EQ(value(CONF_organization), "Other");
  EXPECT_EQ(value(CONF_port), "9988");
}

TEST_F(QelConfig, ReloadChangesOnlyReloadableKeys) {
  ASSERT_EQ(load(fileText("", "userdata1=u1\n")), 1);
  // The server change is ignored, while trace_files is taken over. The empty userdata1 replaces
  // u1, unlike an empty value in a first load, which leaves an earlier one standing.
  EXPECT_EQ(load(fileText("", "server=other\ntrace_level=MAX\ntrace_files=3\nuserdata1=\n"), 1), 1);
  EXPECT_EQ(value(CONF_server), "srv.example");
  EXPECT_EQ(value(CONF_trace_level), "MAX");
  EXPECT_EQ(value(CONF_trace_files), "3");
  EXPECT_EQ(value(CONF_userdata1), "");  // an empty value in a reload restores the default

  // An invalid new value of a mandatory key keeps the old valid one, and the reload says so.
  EXPECT_EQ(load(fileText("", "trace_level=LOUD\n"), 1), -2);
  // The table held MAX before this reload, and the file gives MIN in its base part and LOUD after
  // it. The result is MIN, not MAX.
  EXPECT_EQ(value(CONF_trace_level), "MIN");
}

TEST_F(QelConfig, CopiesKeyNamesAndLookups) {
  ASSERT_EQ(load(fileText("", "path=/0123456789abcdefghi\n")), 1);
  char small[8];
  EXPECT_EQ(getConfigurationValue(CONF_path, small, sizeof small), 1);
  // Eight bytes hold 7 characters and the terminating NUL. The cut is not reported: the result is
  // 1 as for a full copy.
  EXPECT_STREQ(small, "/012345");
  char buf[64];
  EXPECT_EQ(getConfigurationValue(QEL_CONF_KEYS, buf, sizeof buf), -4);
  EXPECT_EQ(getConfigurationValue(-1, buf, sizeof buf), -4);
  EXPECT_EQ(getConfigurationKey(CONF_userdata2, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "userdata2");
  // The index 26 holds in both builds, because the extra key of the configuration tool's table
  // comes later, at 29.
  EXPECT_EQ(keyFromString("userdata2"), 26);
  // An unknown name gives one more than the number of keys, not the number itself, so a caller has
  // to compare with QEL_CONF_KEYS + 1.
  EXPECT_EQ(keyFromString("Userdata2"), QEL_CONF_KEYS + 1);
  EXPECT_EQ(agentUseProxy(), 0);
  ASSERT_EQ(load(fileText("", "use_proxy=Y\n")), 1);
  EXPECT_EQ(agentUseProxy(), 1);
}

#ifdef QEL_SETUP_BUILD
// The division key sits at 29 and moves private_bex_path from 29 to 30, so a numeric index from
// one build must not be used in the other.
TEST_F(QelConfig, SetupBuildHasTheDivisionKey) {
  EXPECT_EQ(QEL_CONF_KEYS, 31);
  EXPECT_EQ(CONF_division, 29);
  EXPECT_EQ(CONF_private_bex_path, 30);
  EXPECT_EQ(keyFromString("no_such_key"), 32);
  EXPECT_EQ(keyFromString("private_bex_path"), 30);
  // The oldest formats check division; newer ones do not.
  EXPECT_EQ(load(fileText("division", ""), 0, 2), -2);
  deleteConfigurationVariables();
  EXPECT_EQ(load(fileText("", ""), 0, 2), 1);
  EXPECT_EQ(value(CONF_division), "Old group");
  deleteConfigurationVariables();
  // The same file without division that fails in version 2 loads cleanly in version 3, and the key
  // simply has no value.
  EXPECT_EQ(load(fileText("division", ""), 0, 3), 1);
  EXPECT_EQ(value(CONF_division), "<none>");
}
#else
// Here division is an unknown name and gives 31, like any other name outside the table.
TEST_F(QelConfig, AgentBuildHasThirtyKeys) {
  EXPECT_EQ(QEL_CONF_KEYS, 30);
  EXPECT_EQ(CONF_private_bex_path, 29);
  EXPECT_EQ(keyFromString("no_such_key"), 31);
  EXPECT_EQ(keyFromString("division"), 31);
}
#endif

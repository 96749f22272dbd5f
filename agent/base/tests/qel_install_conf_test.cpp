// The installation's configuration writers: zelagent.ini compared byte for byte with a
// hand-written file, read back by the configuration module, replaced in one step (a failed write
// keeps the old file); and the layout of the component filtering section of zellog.properties.
#include <fstream>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zel_namespaces.h"
#include "qel_config.h"
#include "qel_fileutil_testdir.h"
#include "qel_install_conf.h"

namespace {

// The source directory comes from the build, so the test finds its data whatever directory it is
// started in.
const std::string kExpectedIni = std::string(ZEL_SOURCE_DIR) + "/agent/base/tests/data/qel_install_zelagent.ini";

template <size_t N>
void set(char (&field)[N], const char *text) {
  // N is taken from the array itself, so text that is too long is cut to N - 1 characters and
  // still terminated. A plain pointer would not compile here.
  std::snprintf(field, N, "%s", text);
}

// The record the expected file was written for; every optional key is present.
std::unique_ptr<MainConfValues> fullRecord() {
  auto v = std::make_unique<MainConfValues>();
  // Fields not set below are zero or empty text, so the written file does not depend on leftover
  // memory.
  std::memset(v.get(), 0, sizeof *v);
  set(v->agent_version, "7.5.0.10");
  // This is 2^62 + 1: a detour through a 32-bit integer or a double would change the number.
  v->agentid = 4611686018427387905LL;
  set(v->scan_group, "DEFAULT");
  set(v->server, "localhost");
  v->port = 9988;
  v->secure_port = 9999;
  v->client_auth_secure_port = 9977;
  v->security_level = 1;
  set(v->fips_enabled, "y");
  set(v->path, "/msghandler/service");
  set(v->organization, "DEFAULT_CUSTOMER");
  set(v->use_proxy, "n");
  set(v->proxy, "none");
  v->proxy_port = 3128;
  set(v->orvane_common_dir, "/var/kdn");
  v->trace_size = 1048576;
  set(v->trace_level, "MIN");
  v->trace_files = 6;
  v->msglog_size = 524288;
  v->msglog_files = 3;
  set(v->agent_base_dir, "/opt/agent/bin/..");
  set(v->agent_base_data_dir, "/opt/agent/data/cache/..");
  set(v->agent_temp_dir, "/tmp/uvor");
  set(v->scan_exclude_dirs, "/proc;/dev;");
  set(v->userdata1, "u1");
  set(v->userdata2, "u2 two");
  set(v->userdata3, "u3");
  set(v->assume_auto_fs, "none");
  set(v->dsd_enabled, "n");
  set(v->private_bex_path, "/opt/agent/bex");
  return v;
}

// The hand-written zelagent.ini of fullRecord.
std::string expectedIni() {
  // Binary mode, since the comparison is byte for byte. A file that cannot be opened gives an
  // empty text, which the first test checks for.
  std::ifstream in(kExpectedIni, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes one block of the expected text, which must be there.
void cut(std::string &text, const std::string &block) {
  const size_t at = text.find(block);
  // A failed ASSERT leaves just this helper and not the calling test, which then also fails at its
  // final comparison.
  ASSERT_NE(at, std::string::npos) << block;
  text.erase(at, block.size());
}

// Temporary files the replacement may have left in the directory.
int leftovers(const std::string &dir) {
  int n = 0;
  // Looks at this one directory and not below it, so a file reached through a link needs a second
  // call for its own directory.
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) n++;
  return n;
}

using QelInstallConf = qel_test::TempDir;

TEST_F(QelInstallConf, FullRecordGivesTheExpectedFile) {
  auto v = fullRecord();
  EXPECT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);
  const std::string want = expectedIni();
  ASSERT_FALSE(want.empty()) << kExpectedIni;
  EXPECT_EQ(get("zelagent.ini"), want);
  EXPECT_EQ(leftovers(dir_), 0);
}

TEST_F(QelInstallConf, EmptyOptionalKeysAreLeftOutWithTheirComments) {
  auto v = fullRecord();
  // An empty first character is what marks a key as not set; the rest of the field keeps its old
  // bytes.
  for (char *field : {v->scan_exclude_dirs, v->userdata1, v->userdata2, v->userdata3}) field[0] = '\0';
  v->assume_auto_fs[0] = '\0';
  v->private_bex_path[0] = '\0';
  ASSERT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);

  // The expected text is the full file minus whole blocks: comment, key line and the empty line
  // after it. A comment left without its key or a doubled empty line would fail the comparison.
  std::string want = expectedIni();
  cut(want,
      "# Directories to be excluded from software scan (dir_name1;dir_name2;...;)\n# (Reloadable: Yes)\n"
      "scan_exclude_dirs = /proc;/dev;\n\n");
  cut(want, "# Assume all auto fs to be of this type (none, local, remote)\n# (Reloadable: Yes)\nassume_auto_fs = none\n\n");
  cut(want, "# Custom user data \n# (Reloadable: Yes)\nuserdata1 = u1\n\n");
  cut(want, "# Custom user data \n# (Reloadable: Yes)\nuserdata2 = u2 two\n\n");
  cut(want, "# Custom user data \n# (Reloadable: Yes)\nuserdata3 = u3\n\n");
  cut(want,
      "# Location of private BEX instance.\n# Please do not modify this parameter!\n# (Reloadable: No)\n"
      "private_bex_path = /opt/agent/bex\n\n");
  EXPECT_EQ(get("zelagent.ini"), want);
}

TEST_F(QelInstallConf, TheWrittenFileLoadsAsAValidConfiguration) {
  auto v = fullRecord();
  // Base directories far past 127 characters are written whole, resolved.
  const std::string longDir = "/opt/" + std::string(300, 'a') + "/" + std::string(200, 'b');
  set(v->agent_base_dir, (longDir + "/bin/..").c_str());
  set(v->agent_base_data_dir, "./relative/../data");  // cannot be resolved: written as given
  ASSERT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);

  // The configuration module is used without a handle, so its variables are shared by the whole
  // test program. They are cleared before the load and again after the checks.
  ASSERT_EQ(qel_conf_init("/tmp/uvor"), 1);
  deleteConfigurationVariables();
  EXPECT_EQ(loadConfFile(at("zelagent.ini").c_str(), 0, 11), 1);
  struct KeyCase {
    int index;
    std::string want;
  };
  // Index 19 shows the resolved form: "/bin/.." is taken off and a slash is added, although the
  // test never creates that directory. Index 20 shows the relative path unchanged.
  const KeyCase kKeys[] = {{0, "7.5.0.10"},    {1, "4611686018427387905"},    {5, "9988"}, {14, "MIN"},
                           {19, longDir + "/"}, {20, "./relative/../data"}, {23, "/proc;/dev;"},
                           {26, "u2 two"},      {29, "/opt/agent/bex"}};
  for (const auto &k : kKeys) {
    // Has to hold the path of more than 500 characters that index 19 returns.
    char value[2048];
    EXPECT_EQ(getConfigurationValue(k.index, value, sizeof value), 1) << k.index;
    EXPECT_EQ(std::string(value), k.want) << k.index;
  }
  deleteConfigurationVariables();
}

TEST_F(QelInstallConf, TextThatFillsItsFieldIsWrittenWhole) {
  auto v = fullRecord();
  // Copies exactly as many bytes as the field has, so the terminator of the literal is left out.
  // The writer must stop at the field's size, or it would run on into the next field.
  std::memcpy(v->fips_enabled, "yyyyy", sizeof v->fips_enabled);  // no terminator
  std::memcpy(v->trace_level, "MAXMAXMA", sizeof v->trace_level);
  ASSERT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);
  const std::string text = get("zelagent.ini");
  // The line breaks on both sides pin down the whole line, so stray characters after the value
  // would be noticed.
  EXPECT_NE(text.find("\nfips_enabled = yyyyy\n"), std::string::npos);
  EXPECT_NE(text.find("\ntrace_level = MAXMAXMA\n"), std::string::npos);
}

TEST_F(QelInstallConf, MissingDirectoryIsCreated) {
  auto v = fullRecord();
  EXPECT_EQ(writeMainConfFile(at("etc/agent/").c_str(), v.get()), 1);
  // Both missing levels are created, and each is open to the owner only.
  EXPECT_EQ(mode("etc"), 0700);
  EXPECT_EQ(mode("etc/agent"), 0700);
  EXPECT_TRUE(exists("etc/agent/zelagent.ini"));

  put("plain", "a file");
  // "plain" is a file, so no directory can be made below it. This and the two null arguments give
  // 0.
  EXPECT_EQ(writeMainConfFile(at("plain/sub/").c_str(), v.get()), 0);
  EXPECT_EQ(writeMainConfFile(nullptr, v.get()), 0);
  EXPECT_EQ(writeMainConfFile((dir_ + "/").c_str(), nullptr), 0);
}

TEST_F(QelInstallConf, AnOldFileIsReplacedKeepingItsMode) {
  // If any of these 40001 old bytes stayed behind the new text, the comparison below would fail.
  put("zelagent.ini", std::string(40000, '#') + "\n");
  ASSERT_EQ(chmod(at("zelagent.ini").c_str(), 0640), 0);
  auto v = fullRecord();
  ASSERT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);
  EXPECT_EQ(get("zelagent.ini"), expectedIni());
  // A replacement is a new file with bits of its own, so the old 0640 has to be carried over.
  EXPECT_EQ(mode("zelagent.ini"), 0640);
  EXPECT_EQ(leftovers(dir_), 0);
  // Linked to a file kept elsewhere: that file is replaced, keeping its mode, and the link stays.
  std::filesystem::create_directory(at("kept"));
  put("kept/agent.ini", "old\n");
  ASSERT_EQ(chmod(at("kept/agent.ini").c_str(), 0600), 0);
  ASSERT_EQ(unlink(at("zelagent.ini").c_str()), 0);
  // The link's text is relative and is resolved from the directory that holds the link. Renaming a
  // new file over the link would leave a plain file here and the old text in kept, so the writer
  // has to follow the link first.
  ASSERT_EQ(symlink("kept/agent.ini", at("zelagent.ini").c_str()), 0);
  ASSERT_EQ(writeMainConfFile((dir_ + "/").c_str(), v.get()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(at("zelagent.ini")));
  EXPECT_EQ(get("kept/agent.ini"), expectedIni());
  EXPECT_EQ(mode("kept/agent.ini"), 0600);
  EXPECT_EQ(leftovers(dir_ + "/kept"), 0);
}

// In a test's child: sends standard output to file; false when that fails.
bool stdoutTo(const std::string &file) {
  // Meant for a child process, because the redirection is not undone. The copy on descriptor 1
  // stays open when the first descriptor is closed.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool ok = fd >= 0 && dup2(fd, 1) == 1;
  if (fd >= 0) close(fd);
  return ok;
}

TEST_F(QelInstallConf, AWriteErrorKeepsTheOldFile) {
  const std::string old = "agent_version = 7.5.0.0\n";
  put("zelagent.ini", old);
  auto v = fullRecord();
  const std::string dir = dir_ + "/";
  const std::string shown = at("stdout");
  // A file-size limit makes every write past 1000 bytes fail (EFBIG); it is set in a child
  // process (no new namespaces) so that the test program keeps its own limit.
  RUN_IN_NAMESPACES(0, [&](NsReport &r) {
    NS_EXPECT(r, stdoutTo(shown));
    // By default this signal ends the process at the first write past the limit; once it is
    // ignored, the write returns an error that the writer can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, and an unprivileged process cannot raise it again.
    rlimit limit{1000, 1000};
    NS_EXPECT(r, setrlimit(RLIMIT_FSIZE, &limit) == 0);
    NS_EQ(r, writeMainConfFile(dir.c_str(), v.get()), 0);
    // Output to a file is buffered in blocks, so the message has to be flushed before the child
    // ends.
    std::fflush(stdout);
  });
  EXPECT_EQ(get("zelagent.ini"), old);
  EXPECT_EQ(leftovers(dir_), 0);
  // 27 is EFBIG. The limit applies to this output file as well, which is no problem for a single
  // line far below 1000 bytes.
  EXPECT_EQ(get("stdout"), "Cannot write configuration file " + dir + "zelagent.ini (errno=27); the old file is kept.\n");
}

TEST_F(QelInstallConf, AFileThatCannotBeCreatedIsReported) {
  auto v = fullRecord();
  const std::string dir = at("ro") + "/";
  ASSERT_EQ(mkdir(at("ro").c_str(), 0700), 0);
  const std::string shown = at("stdout");
  // A read-only bind mount refuses the file also to a privileged user.
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    // Binding the directory onto itself makes it a mount point of its own, whose flags can then be
    // changed without affecting the rest of the file system.
    NS_EXPECT(r, nsBindOver(at("ro"), at("ro").c_str()));
    // Linux ignores the read-only flag on the first bind, so it takes this second call to set it.
    NS_EXPECT(r, mount(nullptr, at("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
    // The output file lies next to "ro" and not in it, so it can still be written.
    NS_EXPECT(r, stdoutTo(shown));
    NS_EQ(r, writeMainConfFile(dir.c_str(), v.get()), 0);
    std::fflush(stdout);
  });
  EXPECT_FALSE(exists("ro/zelagent.ini"));
  // 30 is EROFS, the error for a read-only file system.
  EXPECT_EQ(get("stdout"), "Cannot create configuration file, fopen failed with errno=30 on " + dir + "zelagent.ini.\n");
}

// The component filtering section for the given entries, written out by hand.
std::string filterSection(const std::string &entryLines) {
  // The frame around the title uses 80 signs and the later rules 79; the comparison is exact, so
  // the two must not be mixed up.
  const std::string r79(79, '#'), r80(80, '#');
  return "\n\n" + r80 + "\n# -COMPONENT FILTERING-\n" + r80 +
         "\n"
         "#  This section can be modified by the user to enable Agent component filtering.\n"
         "#  If a specific trace level must be set for a component the related section\n"
         "#  has to be uncommented and the desired level has to be specified.\n"
         "#  The values that can be used are DEBUG_MIN for MIN level, DEBUG_MID for MID\n"
         "#  level and DEBUG_MAX for MAX level.\n"
         "#  The description and isInherited settings are for internal use and don't have\n"
         "#  to be changed.\n" +
         r79 + "\n\n" + entryLines + r79 + "\n#  End of Agent component filtering section\n" + r79 + "\n\n";
}

// The configuration tool's table: three entries for each of the twelve component loggers.
std::vector<NodLogFilterEntry> toolTable(std::string *lines) {
  // Builds the table and, in lines, the text it should produce, in the same order. Each component
  // gives three entries and then an empty line, so the order of the rows matters as much as their
  // content.
  const char *kComponents[] = {"3RDPARTY", "NETWORK",   "SERVICES", "START_STOP", "CATALOG",   "LICENSE",
                               "INVENTORY", "SYSTEM", "CORE",     "MESSAGE",    "AGENT_CLI", "INSTALL"};
  std::vector<NodLogFilterEntry> table;
  for (const char *c : kComponents) {
    const std::string base = std::string("agentLogger.agentTraceLogger.") + c;
    // An enabled entry is written as it is, a disabled one behind a '#':
    // "agentLogger.agentTraceLogger.CORE.level=DEBUG_MAX" against
    // "#agentLogger.agentTraceLogger.NETWORK.level=DEBUG_MAX".
    const bool taken = std::strcmp(c, "CORE") == 0;  // one component carried over from an old file
    const std::string rows[3][2] = {{base + ".description", std::string("logger for ") + c + " agent component"},
                                    {base + ".isInherited", "true"},
                                    {base + ".level", "DEBUG_MAX"}};
    for (const auto &row : rows) {
      NodLogFilterEntry e{};
      set(e.key, row[0].c_str());
      set(e.value, row[1].c_str());
      e.enabled = taken ? 1 : 0;
      table.push_back(e);
      *lines += (taken ? "" : "#") + row[0] + "=" + row[1] + "\n";
    }
    *lines += "\n";
  }
  return table;
}

TEST_F(QelInstallConf, FilterSectionIsAppendedInGroupsOfThree) {
  const std::string before = "agentLogger.level=INFO\n";
  put("zellog.properties", before);
  std::string lines;
  const auto table = toolTable(&lines);
  // Twelve components with three entries each. The same number is passed to the writer, which
  // cannot tell the length from the pointer.
  ASSERT_EQ(table.size(), 36u);
  EXPECT_EQ(writeNodLogConfFile((dir_ + "/").c_str(), table.data(), 36), 1);
  EXPECT_EQ(get("zellog.properties"), before + filterSection(lines));
}

TEST_F(QelInstallConf, FilterSectionEdges) {
  // A missing file is created; no entries leave only the frame; a group that is not full gets
  // no empty line after it.
  EXPECT_EQ(writeNodLogConfFile((dir_ + "/").c_str(), nullptr, 0), 1);
  EXPECT_EQ(get("zellog.properties"), filterSection(""));

  // The braces clear both entries, so the second one stays disabled and gets its '#'.
  NodLogFilterEntry two[2] = {};
  set(two[0].key, "a.level");
  set(two[0].value, "DEBUG_MIN");
  two[0].enabled = 1;
  set(two[1].key, "b.level");
  set(two[1].value, "DEBUG_MID");
  EXPECT_EQ(writeNodLogConfFile(at("sub").c_str(), two, 2), 1);  // the name is appended as given
  EXPECT_EQ(get("subzellog.properties"), filterSection("a.level=DEBUG_MIN\n#b.level=DEBUG_MID\n"));

  // Unlike the writer of zelagent.ini, this one does not create a missing directory. Null entries
  // are refused when the count is not 0, while null with a count of 0 was fine above.
  EXPECT_EQ(writeNodLogConfFile(at("missing/").c_str(), two, 2), 0);
  EXPECT_EQ(writeNodLogConfFile((dir_ + "/").c_str(), nullptr, 2), 0);
}

TEST_F(QelInstallConf, AFailedAppendIsCutOffAgain) {
  // With the line break the file has 901 bytes, which leaves 1099 below the limit of 2000. The 36
  // entries alone need at least 50 bytes each, 1800 in all, so the append fails partway through.
  const std::string before(900, '#');
  put("zellog.properties", before + "\n");
  std::string lines;
  const auto table = toolTable(&lines);
  const std::string dir = dir_ + "/";
  RUN_IN_NAMESPACES(0, [&](NsReport &r) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2000, 2000};
    NS_EXPECT(r, setrlimit(RLIMIT_FSIZE, &limit) == 0);
    NS_EQ(r, writeNodLogConfFile(dir.c_str(), table.data(), 36), 0);
  });
  // The section is appended to the file itself and not to a copy, so after the failure the writer
  // has to cut it back to its old length of 901 bytes.
  EXPECT_EQ(get("zellog.properties"), before + "\n");
}

}  // namespace

// Run-time configuration changes: the set option's name and value tables, the rewrite of
// zelagent.ini as one table of files compared byte for byte (the table following the file, and
// both unchanged after a failure), modes and owners kept, unwritable files, and a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zel_namespaces.h"
#include "zel_tempdir.h"
#include "qel_confchange.h"
#include "qel_config.h"

namespace {

// Follows a run-time configuration change through its steps: a name becomes a table index, the
// value is checked for that index, setConfigurationValue updates file and table together, and some
// keys then need a reload. The first tests cover the name and value rules without a file. The
// fixture's tests load a small zelagent.ini first, because the loader also remembers which file
// later changes rewrite. Table and remembered path outlive a single call, so tests clear the table
// between cases. Results are checked twice, in the file's bytes and in the table.
struct NameCase {
  const char *name;
  int want;
};

// An accepted name gives its table index and 0 means refused. Names are compared exactly,
// including case and trailing blanks, except that anything starting with userdata leads to
// CONF_userdata1, even userdata3. The short names afs and dsd give the same index as their long
// forms.
TEST(QelConfChange, SetOptionNames) {
  const NameCase kCases[] = {
      {"scan_group", CONF_scan_group},   {"trace_size", CONF_trace_size},
      {"trace_level", CONF_trace_level}, {"trace_files", CONF_trace_files},
      {"msglog_size", CONF_msglog_size}, {"msglog_files", CONF_msglog_files},
      {"orvane_common_dir", CONF_orvane_common_dir}, {"server", CONF_server},
      {"port", CONF_port},               {"use_proxy", CONF_use_proxy},
      {"proxy", CONF_proxy},             {"proxy_port", CONF_proxy_port},
      {"secure_port", CONF_secure_port}, {"client_auth_secure_port", CONF_client_auth_secure_port},
      {"security_level", CONF_security_level}, {"fips_enabled", CONF_fips_enabled},
      {"userdata", CONF_userdata1},      {"userdata3", CONF_userdata1}, {"userdataX", CONF_userdata1},
      {"afs", CONF_assume_auto_fs},      {"assume_auto_fs", CONF_assume_auto_fs},
      {"dsd", CONF_dsd_enabled},         {"dsd_enabled", CONF_dsd_enabled},
      {"agent_version", 0},              {"agentid", 0}, {"path", 0}, {"agent_temp_dir", 0},
      {"Server", 0},                     {"server ", 0}, {"user", 0}, {"", 0}, {nullptr, 0},
  };
  for (const auto &c : kCases) EXPECT_EQ(discardAllButUnsupported(c.name), c.want) << (c.name ? c.name : "NULL");
}

struct ValueCase {
  int index;
  const char *value;
  int want;
};

// Shows the limits from both sides: ports 1 to 65535, sizes 65536 to 16777216, file counts 1 to
// 10, security level 0 to 2. Yes/no keys take a single letter in either case, while trace levels
// and assume_auto_fs words must match in case. Line breaks are refused even for free text, since
// "a\nport = 1" would put a second setting into the file.
TEST(QelConfChange, RunTimeValues) {
  const ValueCase kCases[] = {
      {CONF_server, "any text at all", 1}, {CONF_server, "", 1}, {CONF_agent_version, "x", 1},
      {CONF_scan_group, "Group A", 1},     {CONF_proxy, "p", 1}, {CONF_orvane_common_dir, "/c", 1},
      {CONF_scan_exclude_dirs, "/a /b", 1}, {CONF_userdata1, "u", 1}, {CONF_userdata3, "u", 1},
      {CONF_private_bex_path, "/p", 1},
      {CONF_port, "1", 1},                 {CONF_port, "65535", 1}, {CONF_port, "0", 0}, {CONF_port, "65536", 0},
      {CONF_port, "80x", 0},               {CONF_secure_port, "443", 1}, {CONF_client_auth_secure_port, "9977", 1},
      {CONF_proxy_port, "99999", 0},
      {CONF_security_level, "0", 1},       {CONF_security_level, "2", 1}, {CONF_security_level, "3", 0},
      {CONF_fips_enabled, "y", 1},         {CONF_fips_enabled, "N", 1}, {CONF_fips_enabled, "yes", 0},
      {CONF_use_proxy, "Y", 1},            {CONF_dsd_enabled, "n", 1}, {CONF_dsd_enabled, "no", 0},
      {CONF_trace_level, "MAX", 1},        {CONF_trace_level, "Min", 0},
      {CONF_trace_size, "65536", 1},       {CONF_trace_size, "16777216", 1}, {CONF_trace_size, "65535", 0},
      {CONF_msglog_size, "16777217", 0},
      {CONF_trace_files, "1", 1},          {CONF_msglog_files, "10", 1}, {CONF_msglog_files, "11", 0},
      {CONF_assume_auto_fs, "remote", 1},  {CONF_assume_auto_fs, "Local", 0},
      // Not changeable at run time.
      {CONF_agentid, "1", 0}, {CONF_organization, "o", 0}, {CONF_path, "/p", 0},
      {CONF_agent_base_dir, "/b", 0}, {CONF_agent_base_data_dir, "/d", 0}, {CONF_agent_temp_dir, "/t", 0},
      // Outside the table, no value, line breaks.
      {QEL_CONF_KEYS, "x", 0}, {-1, "x", 0}, {CONF_server, nullptr, 0},
      {CONF_server, "a\nport = 1", 0}, {CONF_server, "a\r", 0}, {CONF_userdata1, "\n", 0},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(acceptReloadableVal(c.value, c.index), c.want) << c.index << " " << (c.value ? c.value : "NULL");
}

// Being changeable and being reloadable are separate questions: server and port pass
// acceptReloadableVal but are not in this list, so a change to them is not followed by a reload.
TEST(QelConfChange, ReloadableKeys) {
  const int kReload[] = {CONF_agent_version, CONF_trace_level,  CONF_trace_size, CONF_msglog_size,
                         CONF_scan_exclude_dirs, CONF_assume_auto_fs, CONF_userdata1, CONF_userdata2,
                         CONF_userdata3, CONF_dsd_enabled};
  // The sweep starts one below the table and ends one above it, so both outside indexes must give
  // 0 as well.
  for (int index = -1; index <= QEL_CONF_KEYS; index++) {
    bool want = std::find(std::begin(kReload), std::end(kReload), index) != std::end(kReload);
    EXPECT_EQ(isKeyReloadable(index), want ? 1 : 0) << index;
  }
  EXPECT_EQ(isKeyReloadable(CONF_trace_files), 0);
}

class QelConfChangeFile : public ::testing::Test {
 protected:
  // The table is cleared after the initialisation, so a test sees just the values its own file
  // brings.
  void SetUp() override {
    ASSERT_EQ(qel_conf_init("/var/tmp/default"), 1);
    deleteConfigurationVariables();
    path_ = dir_.file("zelagent.ini");
  }
  void TearDown() override { deleteConfigurationVariables(); }

  // Besides filling the table, loading sets the file that setConfigurationValue and the two file
  // steps work on. Without a load they return -2.
  void load(const std::string &text) {
    zeltest::writeFile(path_, text);
    loadConfFile(path_.c_str(), 0, 3);  // the result tells about missing keys, not needed here
  }
  // Gives failures as text, so a missing value can be compared like any other: a key without a
  // value reads "<rc -6>".
  static std::string value(int index) {
    char buf[256];
    int rc = getConfigurationValue(index, buf, sizeof buf);
    return rc == 1 ? std::string(buf) : "<rc " + std::to_string(rc) + ">";
  }

  zeltest::TempDir dir_;
  std::string path_;
};

// A row is one file, one change and the expected bytes. With rc 1 the table must hold the new
// value; with any other rc both file and table must be as before, and after is not used.
struct RewriteCase {
  const char *name;
  std::string before;
  int index;
  const char *value;
  int rc;
  std::string after;  // the file afterwards; empty: unchanged
};

// A rewritten value is padded with blanks to the old width, so 9999 becomes "80  " and the line
// keeps its length; a longer value lengthens the line. The old value reaches to the line's end, so
// "9999 # old" (10 characters) becomes 80 and 8 blanks. Without a blank after the equals sign one
// is put in, and it counts towards the width. A key that is absent or commented out is appended
// after a line feed, which shows as an empty line if the file already ended with one.
TEST_F(QelConfChangeFile, RewriteTable) {
  const RewriteCase kCases[] = {
      {"shrink", "server = s\nsecure_port = 9999\nport = 1\n", CONF_secure_port, "80", 1,
       "server = s\nsecure_port = 80  \nport = 1\n"},
      {"grow", "server = s\nsecure_port = 9999\nport = 1\n", CONF_secure_port, "12345", 1,
       "server = s\nsecure_port = 12345\nport = 1\n"},
      {"no blanks", "secure_port=9999\n", CONF_secure_port, "80", 1, "secure_port= 80 \n"},
      {"same length", "secure_port = 9999\n", CONF_secure_port, "1234", 1, "secure_port = 1234\n"},
      {"crlf shrink", "server = s\r\nsecure_port = 9999\r\nport = 1\r\n", CONF_secure_port, "80", 1,
       "server = s\r\nsecure_port = 80  \r\nport = 1\r\n"},
      {"crlf grow", "server = s\r\nsecure_port = 9999\r\nport = 1\r\n", CONF_secure_port, "12345", 1,
       "server = s\r\nsecure_port = 12345\r\nport = 1\r\n"},
      {"commented key appended", "#secure_port = 9999\nserver = s\n", CONF_secure_port, "80", 1,
       "#secure_port = 9999\nserver = s\n\nsecure_port = 80\n"},
      {"duplicate: the last one", "secure_port = 1111\nserver = s\nsecure_port = 2222\n", CONF_secure_port, "80", 1,
       "secure_port = 1111\nserver = s\nsecure_port = 80  \n"},
      {"leading empty line", "\nsecure_port = 9999\n", CONF_secure_port, "80", 1, "\nsecure_port = 80  \n"},
      {"no final line end", "server = s\nsecure_port = 9999", CONF_secure_port, "80", 1,
       "server = s\nsecure_port = 80  "},
      {"spacing kept", "  secure_port\t= 9999 # old\nx = 1\n", CONF_secure_port, "80", 1,
       "  secure_port\t= 80        \nx = 1\n"},
      {"empty value", "secure_port =\nport = 1\n", CONF_secure_port, "80", 1, "secure_port = 80\nport = 1\n"},
      {"key prefix is another key", "secure_port_old = 1\n", CONF_secure_port, "80", 1,
       "secure_port_old = 1\n\nsecure_port = 80\n"},
      {"longer key holding the name", "client_auth_secure_port = 9977\n", CONF_secure_port, "80", 1,
       "client_auth_secure_port = 9977\n\nsecure_port = 80\n"},
      {"agentid with its comment", "server = s\n", CONF_agentid, "1234567890123", 1,
       "server = s\n\n\n\n# Agent Identifier\nagentid = 1234567890123\n"},
      {"append without final line end", "server = s", CONF_port, "9988", 1, "server = s\nport = 9988\n"},
      // Failures: the file and the table stay as they were.
      {"empty file", "", CONF_secure_port, "80", -2, ""},
      {"empty key first", " = x\nsecure_port = 9999\n", CONF_secure_port, "80", -2, ""},
      {"line feed in value", "secure_port = 9999\n", CONF_secure_port, "80\nport = 1", -2, ""},
      {"carriage return in value", "secure_port = 9999\n", CONF_secure_port, "80\r", -2, ""},
      {"no value", "secure_port = 9999\n", CONF_secure_port, nullptr, -2, ""},
  };
  for (const auto &c : kCases) {
    load(c.before);
    // Read before the change, since a failed change must leave exactly this in the table, be it a
    // value or "<rc -6>".
    const std::string old = value(c.index);
    EXPECT_EQ(setConfigurationValue(c.index, c.value), c.rc) << c.name;
    const std::string &want = c.rc == 1 ? c.after : c.before;
    EXPECT_EQ(zeltest::readFile(path_), want) << c.name;
    // The string is built from c.value just when the change succeeded. The row without a value
    // holds a null pointer, which must not reach the std::string constructor.
    EXPECT_EQ(value(c.index), c.rc == 1 ? std::string(c.value) : old) << c.name;
    if (c.rc == 1) {
      // The loader reads back what was set.
      deleteConfigurationVariables();
      // The table was emptied first, so the value compared next can come from the file alone and
      // not from what setConfigurationValue stored in memory.
      loadConfFile(path_.c_str(), 0, 3);
      EXPECT_EQ(value(c.index), c.value) << c.name;
    }
    // Clears the table for the next row, so that its old value comes from its own file.
    deleteConfigurationVariables();
  }
}

// Runs the two file operations without the table update that setConfigurationValue adds. Modifying
// an absent key gives -3 and changes nothing, which sets it apart from -2 for refused input; after
// the append the same call succeeds.
TEST_F(QelConfChangeFile, FileStepsAlone) {
  load("server = s\n");
  EXPECT_EQ(qel_modify_param_in_file(CONF_port, "1"), -3);
  EXPECT_EQ(zeltest::readFile(path_), "server = s\n");
  EXPECT_EQ(qel_add_param_to_file(CONF_port, "1"), 1);
  EXPECT_EQ(qel_modify_param_in_file(CONF_port, "22"), 1);
  EXPECT_EQ(zeltest::readFile(path_), "server = s\n\nport = 22\n");
  EXPECT_EQ(qel_add_param_to_file(CONF_port, "a\nb"), -2);
  // The file steps answer a bad index with -2, while setConfigurationValue gives -4 for it.
  EXPECT_EQ(qel_modify_param_in_file(-1, "1"), -2);
  EXPECT_EQ(zeltest::readFile(path_), "server = s\n\nport = 22\n");
  EXPECT_EQ(value(CONF_server), "s");
  EXPECT_EQ(value(CONF_port), "<rc -6>");  // the file steps alone leave the table alone
}

TEST_F(QelConfChangeFile, NoFileOrIndexOutside) {
  EXPECT_EQ(setConfigurationValue(CONF_server, "s"), -2);  // no file loaded
  EXPECT_EQ(qel_modify_param_in_file(CONF_server, "s"), -2);
  EXPECT_EQ(qel_add_param_to_file(CONF_server, "s"), -2);
  load("server = s\n");
  EXPECT_EQ(setConfigurationValue(QEL_CONF_KEYS, "s"), -4);
  EXPECT_EQ(setConfigurationValue(-1, "s"), -4);
  // The remembered file gone: unreadable.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  // The change needs the present contents of the file, so with the file gone it fails, and the
  // table must not run ahead of it.
  EXPECT_EQ(setConfigurationValue(CONF_server, "t"), -2);
  EXPECT_EQ(value(CONF_server), "s");
}

// A change puts a new file in the place of the old one. A new file would normally get the mode and
// owner of the process that creates it, so both have to be carried over, by the rewrite as well as
// by the append.
TEST_F(QelConfChangeFile, ModeAndOwnerKept) {
  load("server = s\nsecure_port = 9999\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  // Giving a file to another owner needs privileges, so the owner is checked just when the test
  // runs as root. The mode is checked in either case.
  if (root) {
    ASSERT_EQ(chown(path_.c_str(), 1234, 2345), 0);
  }
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  EXPECT_EQ(setConfigurationValue(CONF_secure_port, "123456"), 1);
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  // A different inode number shows that the name now leads to another file.
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
  EXPECT_EQ(setConfigurationValue(CONF_port, "1"), 1);  // appended
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {  // both replacements
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 2345u);
  }
  EXPECT_EQ(zeltest::readFile(path_), "server = s\nsecure_port = 123456\n\nport = 1\n");
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir_.path())) {
    (void)e;
    entries++;
  }
  // The directory held one file before both changes and must hold one after them; a leftover
  // temporary file would make it two.
  EXPECT_EQ(entries, 1);
}

// zelagent.ini a link to the file an administrator keeps elsewhere: that file is replaced, in
// its own directory and with its mode, and the links stay as they were.
TEST_F(QelConfChangeFile, LinkedFileIsRewrittenAtItsTarget) {
  namespace fs = std::filesystem;
  // Describes a chain of links starting at zelagent.ini. Relative targets count from the directory
  // of the link, not from the working directory of the test.
  struct LinkCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in the directory), its target
  };
  const std::string managed = dir_.file("managed/agent.conf");
  const LinkCase kCases[] = {
      {"relative", {{"zelagent.ini", "managed/agent.conf"}}},
      {"absolute", {{"zelagent.ini", managed}}},
      {"chain", {{"zelagent.ini", "hop.ini"}, {"hop.ini", "managed/../managed/agent.conf"}}},
  };
  for (const auto &c : kCases) {
    // The managed directory goes first, because fs::remove in the next line cannot delete a
    // directory that still has files in it. What then remains are the links of the previous case.
    fs::remove_all(dir_.path() + "/managed");
    for (const auto &e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
    fs::create_directory(dir_.path() + "/managed");
    zeltest::writeFile(managed, "server = s\nsecure_port = 9999\n");
    ASSERT_EQ(chmod(managed.c_str(), 0640), 0);
    // The target is the first argument of symlink. It need not exist yet, so in the chain case
    // zelagent.ini can point to hop.ini before that link is made.
    for (const auto &[link, to] : c.links) ASSERT_EQ(symlink(to.c_str(), dir_.file(link).c_str()), 0) << c.name;
    // Loads through the link and writes nothing: the contents were already put at the target.
    loadConfFile(path_.c_str(), 0, 3);
    EXPECT_EQ(setConfigurationValue(CONF_secure_port, "123456"), 1) << c.name;  // rewritten
    EXPECT_EQ(setConfigurationValue(CONF_port, "1"), 1) << c.name;              // appended
    EXPECT_EQ(zeltest::readFile(managed), "server = s\nsecure_port = 123456\n\nport = 1\n") << c.name;
    struct stat st;
    ASSERT_EQ(stat(managed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    for (const auto &[link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_.file(link))) << c.name << " " << link;
      // The link text must be unchanged to the letter, so the unusual "managed/../managed" path
      // may not be tidied up.
      EXPECT_EQ(fs::read_symlink(dir_.file(link)).string(), to) << c.name;
    }
    // No temporary file is left in either directory.
    size_t entries = 0;
    // Counts everything but directories, at all depths: the links and the one managed file, so 3
    // for the chain case. A temporary file in either directory would raise the count.
    for (const auto &e : fs::recursive_directory_iterator(dir_.path())) entries += !e.is_directory();
    EXPECT_EQ(entries, c.links.size() + 1) << c.name;
    deleteConfigurationVariables();
  }
}

// The file cannot be opened for writing: a rewrite gives -2, an append -1; file and table stay.
TEST_F(QelConfChangeFile, UnwritableFile) {
  const std::string text = "server = s\nsecure_port = 9999\n";
  load(text);
  // Collects mismatches in a report instead of using the test macros, so the same checks serve the
  // unprivileged run and the run inside a mount namespace. A rewrite comes first and an append
  // second, as the two fail with different codes.
  auto check = [&](NsReport &r) {
    NS_EQ(r, setConfigurationValue(CONF_secure_port, "80"), -2);
    NS_EQ(r, setConfigurationValue(CONF_port, "1"), -1);
    NS_EQ(r, zeltest::readFile(path_), text);
    NS_EQ(r, value(CONF_secure_port), std::string("9999"));
    NS_EQ(r, value(CONF_port), std::string("<rc -6>"));
  };
  if (geteuid() != 0) {
    // Without privileges the file's own bits forbid writing (its directory stays writable, so
    // a rename alone would have replaced it).
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    NsReport report;
    check(report);
    // An empty report means that no check failed; otherwise its text shows up in the failure
    // message.
    EXPECT_EQ(report.text(), "");
    return;
  }
  // Root writes any file whatever its bits: a read-only mount of the directory stands in.
  const std::string dir = dir_.path();
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    // Two calls are needed: a bind mount turns the directory into a mount point of its own, and
    // only a remount can then make that mount read-only, since Linux ignores the read-only flag on
    // the first bind.
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      // A mount that cannot be set up counts as a failure. Going on would let root write the file
      // and the checks would mean nothing.
      r.expect(false, "read-only bind mount failed", __LINE__);
      return;
    }
    check(r);
  });
  // Reads the file once more outside the namespace, where the read-only mount is not in the way.
  EXPECT_EQ(zeltest::readFile(path_), text);
}

// Holds a valid value for each key checked in format version 3, so loading it returns 1. The
// division line is not in the agent's table, which lets the test see that a rewrite keeps lines it
// does not know.
const char kValidFile[] =
    "# zelagent configuration\n\nagent_version = 7.5.0.10\nagentid = 1234567890123\nscan_group = Group A\n"
    "organization = Org\nserver = srv.example\nport = 9988\npath = /zel\nsecurity_level = 1\n"
    "secure_port = 9999\nclient_auth_secure_port = 9977\nfips_enabled = n\nuse_proxy = n\nproxy = none\n"
    "proxy_port = 3128\ntrace_level = MIN\ntrace_size = 1048576\ntrace_files = 6\nmsglog_size = 1048576\n"
    "msglog_files = 6\nagent_base_dir = /opt/zel\nagent_base_data_dir = /var/zel\n"
    "orvane_common_dir = /var/common\nagent_temp_dir = /tmp/zel\ndivision = Old group\n";

// The set option's road: name, value, file and table, then a reload for the keys that need one.
TEST_F(QelConfChangeFile, ChangeThenReload) {
  zeltest::writeFile(path_, kValidFile);
  // Unlike the fixture's load, this checks the result: the reload below can return 1 only if the
  // file is complete.
  ASSERT_EQ(loadConfFile(path_.c_str(), 0, 3), 1);
  int index = discardAllButUnsupported("trace_level");
  ASSERT_EQ(index, CONF_trace_level);
  ASSERT_EQ(acceptReloadableVal("MAX", index), 1);
  ASSERT_EQ(setConfigurationValue(index, "MAX"), 1);
  EXPECT_EQ(isKeyReloadable(index), 1);
  // The second argument 1 makes this a reload. It comes after the file was changed, so it reads
  // MAX back and does not undo the change.
  EXPECT_EQ(loadConfFile(path_.c_str(), 1, 3), 1);
  EXPECT_EQ(value(CONF_trace_level), "MAX");

  // A new number of files is stored without a reload.
  ASSERT_EQ(setConfigurationValue(CONF_trace_files, "3"), 1);
  EXPECT_EQ(isKeyReloadable(CONF_trace_files), 0);
  EXPECT_EQ(value(CONF_trace_files), "3");
  std::string want = kValidFile;
  // The lengths 17 and 15 cover the whole old settings. The new values are as long as the old
  // ones, so no padding appears.
  want.replace(want.find("trace_level = MIN"), 17, "trace_level = MAX");
  want.replace(want.find("trace_files = 6"), 15, "trace_files = 3");
  EXPECT_EQ(zeltest::readFile(path_), want);
}

}  // namespace

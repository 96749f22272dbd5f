// Configuration writer: zelagent.ini byte for byte from the record, the logging link (also over
// an existing file), the certificate copies into fresh key database directories, the staging
// slots, the older writer and copies, and the administrator test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "setup_conffiles.h"
#include "setup_migrate.h"
#include "setup_test_env.h"

using namespace setuptest;

namespace {

// The fixture gives each test a fresh temporary tree and resets the tool's global state, with the
// configuration directory pointed at etc/ inside that tree. The tests then fill the global record
// and the source slots, call a writer or copy routine, and read the results back from disk. Source
// and destination slots pair by index, so inst_destfiles has to be filled, by setFilesToCopy, by
// setDirectories or by hand, before a copy runs. The writers report success as 1 and the copy
// routines as 0, with negative numbers for failures.
struct SetupWriter : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    // The final "/" matters, because file names are appended directly to this directory.
    resetTool(dir.path() + "/etc/");
    setDefaultInstParams("/opt/agent/", "/var/agent/");
  }
  // The values every field of the record can show.
  void fillEverything() {
    // These values must agree with tests/data/zelagent.ini, which two tests compare byte for byte
    // with what the writers produce. A change to one needs the same change to the other.
    InstParams &p = inst_params;
    std::snprintf(agentVersion, sizeof agentVersion, "7.5.0.111");
    // This is 2^62 + 1. It needs a 64-bit integer, and a double could not hold it exactly, so a
    // detour through a narrower or floating type would show up in the written digits.
    agentID = 4611686018427387905;
    std::snprintf(p.scanGroup, sizeof p.scanGroup, "Lab 7");
    std::snprintf(p.server, sizeof p.server, "srv.example");
    p.port = 9100;
    p.securePort = 9443;
    p.clientAuthSecurePort = 9444;
    p.securityLevel = 1;
    std::snprintf(p.fipsEnabled, sizeof p.fipsEnabled, "y");
    std::snprintf(p.servletPath, sizeof p.servletPath, "/svc");
    std::snprintf(p.organization, sizeof p.organization, "ACME Corp");
    std::snprintf(p.useProxy, sizeof p.useProxy, "y");
    std::snprintf(p.proxyName, sizeof p.proxyName, "px.example");
    p.proxyPort = 3129;
    std::snprintf(setupCommonDir, sizeof setupCommonDir, "/var/common");
    traceSize = 200000;
    std::snprintf(traceLevel, sizeof traceLevel, "MAX");
    traceFiles = 5;
    msglogSize = 300000;
    msglogFiles = 3;
    std::snprintf(p.agentTempDir, sizeof p.agentTempDir, "/var/tmp/agent");
    std::snprintf(excludedDirs, sizeof excludedDirs, "/a;/b;");
    std::snprintf(usrdt1, sizeof usrdt1, "u1");
    std::snprintf(usrdt2, sizeof usrdt2, "u2");
    std::snprintf(usrdt3, sizeof usrdt3, "u3");
    std::snprintf(assumeAutoFS, sizeof assumeAutoFS, "local");
    std::snprintf(p.dsd, sizeof p.dsd, "y");
    std::snprintf(p.bexDestinationDir, sizeof p.bexDestinationDir, "/opt/bex");
    std::snprintf(p.bexPrivateInstance, sizeof p.bexPrivateInstance, "y");
  }
};

TEST_F(SetupWriter, ConfigurationFileHoldsTheRecordByteForByte) {
  fillEverything();
  // No file is made at this path. A symbolic link may name a target that does not exist, so the
  // writer still succeeds.
  std::snprintf(inst_srcfiles[kSlotLogProps], kInstFieldSize, "%s", (dir / "stage/zellog.properties").c_str());
  ASSERT_EQ(writeNewConfigurationFiles(), 1);  // the directory is made
  EXPECT_EQ(readFile(dir / "etc/zelagent.ini"), readFile(ZEL_SOURCE_DIR "/agent/setup/tests/data/zelagent.ini"));

  // Without a private instance the component path is not written; nor are empty user data.
  for (const char *privateInstance : {"n", ""}) {
    // The destination directory stays "/opt/bex" in both rounds, so the missing path line depends
    // on this switch alone. The empty text counts as "n" does.
    std::snprintf(inst_params.bexPrivateInstance, sizeof inst_params.bexPrivateInstance, "%s", privateInstance);
    usrdt2[0] = '\0';
    ASSERT_EQ(writeNewConfigurationFiles(), 1);
    // Each call replaces the whole file, so the userdata2 line of the first write must be gone
    // here.
    const std::string written = readFile(dir / "etc/zelagent.ini");
    EXPECT_EQ(written.find("private_bex_path"), std::string::npos);
    EXPECT_EQ(written.find("userdata2"), std::string::npos);
    EXPECT_NE(written.find("\nuserdata1 = u1\n"), std::string::npos);
  }
}

TEST_F(SetupWriter, TheLoggingLinkPointsAtTheShippedFile) {
  const std::string shipped = dir / "stage/zellog.properties";
  writeFile(shipped, "shipped=1\n");
  std::snprintf(inst_srcfiles[kSlotLogProps], kInstFieldSize, "%s", shipped.c_str());
  const std::string link = dir / "etc/zellog.properties";
  // The link's place is already taken by a regular file, which the writer has to replace, since a
  // symbolic link cannot be created over an existing name.
  writeFile(link, "an older regular file\n");
  ASSERT_EQ(writeNewConfigurationFiles(), 1);
  EXPECT_STREQ(logLinkPath(), link.c_str());
  // readlink does not terminate its result. The zeroed array and the byte held back from the size
  // keep it a valid C string.
  char target[1024] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(target, shipped);
  EXPECT_EQ(readFile(link), "shipped=1\n");

  // A source path with blanks and shell characters is linked as it stands.
  const std::string odd = dir / "st age/$(touch x);zellog.properties";
  writeFile(odd, "odd=1\n");
  std::snprintf(inst_srcfiles[kSlotLogProps], kInstFieldSize, "%s", odd.c_str());
  // If the path went through a shell, "$(touch x)" would create x in the working directory and ";"
  // would end the command. The check for x below would then fail.
  ASSERT_EQ(writeNewConfigurationFiles(), 1);
  EXPECT_EQ(readFile(link), "odd=1\n");
  EXPECT_FALSE(exists("x"));

  // Something that cannot be replaced but is there lets the run go on.
  std::remove(link.c_str());
  // A directory with a file in it cannot be removed by a plain unlink or rmdir. The old link is
  // removed first so that the directory can take its name.
  writeFile(dir / "etc/zellog.properties/keep", "");
  EXPECT_EQ(writeNewConfigurationFiles(), 1);

  // No directory to write into.
  writeFile(dir / "blocked", "");
  // A regular file stands where a directory is needed, so creation fails even for root, which a
  // permission bit would not achieve.
  std::snprintf(confdir, sizeof confdir, "%s/", (dir / "blocked").c_str());
  EXPECT_EQ(writeNewConfigurationFiles(), -3);
}

TEST_F(SetupWriter, CertificatesLandInFreshKeyDatabaseDirectories) {
  const std::string data = dir / "data/";
  setDefaultInstParams("/opt/agent/", data.c_str());
  const std::string server = dir / "in/cacert.arm", agent = dir / "in/agent.kdb";
  // The sources are readable by everyone on purpose: the 0600 found on the copies below then comes
  // from the copying and is not inherited.
  writeFile(server, "server certificate", 0644);
  writeFile(agent, "client database", 0644);
  std::snprintf(inst_srcfiles[kSlotServerCert], kInstFieldSize, "%s", server.c_str());
  std::snprintf(inst_srcfiles[kSlotPrivateCert], kInstFieldSize, "%s", agent.c_str());
  ASSERT_EQ(setFilesToCopy(), 1);
  // setFilesToCopy has moved confdir from the test's own etc/ to the real "/etc/". Calling a
  // configuration writer after this point would aim at the machine's files.
  EXPECT_STREQ(confdir, "/etc/");
  EXPECT_STREQ(inst_destfiles[kSlotServerCert], (data + "keydb/cacert.arm").c_str());
  EXPECT_STREQ(inst_destfiles[kSlotPrivateCert], (data + "keydb/private/agent.kdb").c_str());
  EXPECT_STREQ(inst_destfiles[kSlotAgentIni], "/etc/zelagent.ini");
  EXPECT_STREQ(inst_destfiles[kSlotLogProps], "/etc/zellog.properties");

  ASSERT_EQ(copyAgentFilesNew(), 0);
  EXPECT_EQ(modeOf(data + "keydb"), 0700u);
  EXPECT_EQ(modeOf(data + "keydb/private"), 0700u);
  EXPECT_EQ(readFile(data + "keydb/cacert.arm"), "server certificate");
  EXPECT_EQ(readFile(data + "keydb/private/agent.kdb"), "client database");
  EXPECT_EQ(modeOf(data + "keydb/cacert.arm"), 0600u);
  EXPECT_EQ(modeOf(data + "keydb/private/agent.kdb"), 0600u);
  // The copy is really a move: once the destinations are in place the sources are gone.
  EXPECT_FALSE(exists(server));
  EXPECT_FALSE(exists(agent));
}

TEST_F(SetupWriter, CertificateCopyFailures) {
  const std::string data = dir / "data/";
  setDefaultInstParams("/opt/agent/", data.c_str());
  // Nothing requested: nothing made.
  ASSERT_EQ(setFilesToCopy(), 1);
  EXPECT_EQ(copyAgentFilesNew(), 0);
  EXPECT_FALSE(exists(data));

  // A bare file name has no destination.
  std::snprintf(inst_srcfiles[kSlotServerCert], kInstFieldSize, "cacert.arm");
  ASSERT_EQ(setFilesToCopy(), 1);
  EXPECT_STREQ(inst_destfiles[kSlotServerCert], "");
  EXPECT_EQ(copyAgentFilesNew(), -4);

  // The private database is copied before a server certificate that is missing: it stays.
  const std::string agent = dir / "in/agent.kdb";
  writeFile(agent, "client database");
  std::snprintf(inst_srcfiles[kSlotPrivateCert], kInstFieldSize, "%s", agent.c_str());
  std::snprintf(inst_srcfiles[kSlotServerCert], kInstFieldSize, "%s", (dir / "in/missing.arm").c_str());
  ASSERT_EQ(setFilesToCopy(), 1);
  // There is no rollback. The failure is reported for the server certificate, while the private
  // database has already moved and its source no longer exists.
  EXPECT_EQ(copyAgentFilesNew(), -4);
  EXPECT_EQ(readFile(data + "keydb/private/agent.kdb"), "client database");
  EXPECT_FALSE(exists(agent));
}

TEST_F(SetupWriter, StagingSlotsOfTheOlderOperations) {
  // Each slot gets its own file name, so a destination in the wrong place shows which slot it came
  // from.
  for (int slot = 0; slot < kInstFileSlots; slot++)
    std::snprintf(inst_srcfiles[slot], kInstFieldSize, "/src/file%d", slot);
  std::snprintf(inst_srcfiles[6], kInstFieldSize, "%s", "");
  std::snprintf(inst_srcfiles[8], kInstFieldSize, "%s", "bare");
  ASSERT_EQ(setDirectories("/opt/agent/"), 1);
  EXPECT_STREQ(destdir, "/opt/agent/");
  EXPECT_STREQ(uninstdir, "/opt/agent/");
  EXPECT_STREQ(certdir, "/opt/agent/keydb/");
  EXPECT_STREQ(privatedir, "/opt/agent/keydb/private/");
  EXPECT_STREQ(kpddir, "/opt/agent/utilities");
  // Slots 0 and 1 gain a "new_" prefix, and slot 7 gets the fixed name zelagent.ini whatever its
  // source is called. Slot 6 has no source and slot 8 has a source without a "/", so both
  // destinations stay empty.
  const char *const kWant[kInstFileSlots] = {
      "/opt/agent/utilities/new_file0", "/opt/agent/utilities/new_file1", "/opt/agent/keydb/file2",
      "/etc/file3",                     "/opt/agent/utilities/file4",     "/opt/agent/file5",
      "",                               "/etc/zelagent.ini",              "",
      "/opt/agent/keydb/private/file9", "/opt/agent/file10"};
  for (int slot = 0; slot < kInstFileSlots; slot++) EXPECT_STREQ(inst_destfiles[slot], kWant[slot]) << slot;
}

TEST_F(SetupWriter, OlderWriterAndCopies) {
  fillEverything();
  const std::string stage = dir / "stage/";
  std::snprintf(inst_params.stagingDir, kInstFieldSize, "%s", stage.c_str());
  // The older writer adds to this file instead of linking to it, so it must exist in the staging
  // directory beforehand.
  writeFile(stage + "zellog.properties", "shipped=1\n");
  nodlogFilters[26].enabled = 1;  // the CORE level
  ASSERT_EQ(writeConfigurationFiles(), 1);
  EXPECT_EQ(readFile(stage + "zelagent.ini"), readFile(ZEL_SOURCE_DIR "/agent/setup/tests/data/zelagent.ini"));
  const std::string logging = readFile(stage + "zellog.properties");
  // A reverse search from position 0 can match only at the start, so this tests that the shipped
  // text still comes first.
  EXPECT_EQ(logging.rfind("shipped=1\n", 0), 0u);
  EXPECT_NE(logging.find("\nagentLogger.agentTraceLogger.CORE.level=DEBUG_MAX\n"), std::string::npos);
  EXPECT_NE(logging.find("\n#agentLogger.agentTraceLogger.CORE.isInherited=true\n"), std::string::npos);

  std::snprintf(confdir, sizeof confdir, "%s", (dir / "etc/").c_str());
  writeFile(dir / "etc/keep", "");
  ASSERT_EQ(copyAgentIniFile(), 0);
  EXPECT_EQ(readFile(dir / "etc/zelagent.ini"), readFile(stage + "zelagent.ini"));
  std::snprintf(inst_params.stagingDir, kInstFieldSize, "%s", (dir / "nowhere/").c_str());
  EXPECT_EQ(copyAgentIniFile(), -4);

  // Empty sources are skipped, so clearing the table leaves slot 1 as the one copy to make.
  std::memset(inst_srcfiles, 0, sizeof inst_srcfiles);
  writeFile(dir / "a", "A");
  std::snprintf(inst_srcfiles[1], kInstFieldSize, "%s", (dir / "a").c_str());
  std::snprintf(inst_destfiles[1], kInstFieldSize, "%s", (dir / "etc/a").c_str());
  EXPECT_EQ(copyAgentFiles(), 0);
  EXPECT_EQ(readFile(dir / "etc/a"), "A");
  std::snprintf(inst_srcfiles[4], kInstFieldSize, "%s", (dir / "missing").c_str());
  std::snprintf(inst_destfiles[4], kInstFieldSize, "%s", (dir / "etc/b").c_str());
  EXPECT_EQ(copyAgentFiles(), -4);
}

TEST(SetupAdmin, OnlyTheRealUserCounts) {
  if (getuid() != 0) {
    EXPECT_EQ(isUserAdmin(), 0);
    GTEST_SKIP() << "the effective-root case needs root";
  }
  EXPECT_EQ(isUserAdmin(), 1);
  // The user change happens in a child, so the test process keeps its own root identity for the
  // tests that follow.
  const pid_t child = fork();
  if (child == 0) {
    // Real user nobody, effective user still root.
    if (setresuid(65534, 0, 0) != 0 || geteuid() != 0) _exit(2);
    // Status 2 means the identities could not be set up, 1 a wrong answer and 0 the right one.
    // _exit leaves without running the parent's exit handlers a second time.
    _exit(isUserAdmin() == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

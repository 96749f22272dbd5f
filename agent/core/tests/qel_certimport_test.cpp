// Certificate import and polling on the real toolkit stand-in (bound by its file names through
// the library search path) with key databases made by the openssl command
// (data/make_certimport_pki.sh), the configuration in a zelagent.ini of the test's own and the
// communication manager started for the settings change of the reload.
#include "qel_certimport.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "agent_comm.h"
#include "core_test_env.h"
#include "qel_command_handlers.h"
#include "qel_commands.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_keystore.h"
#include "vallox_loader.h"
#include "vallox_ssl_handles.h"
#include "zel_namespaces.h"

using coretest::readFile;

namespace {

const std::string kPki = CERTIMPORT_TEST_PKI_DIR;
std::string pki(const std::string &name) { return kPki + "/" + name; }

bool exists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool copyTo(const std::string &from, const std::string &to, mode_t mode = 0600) {
  return coretest::writeFile(to, readFile(from)) && ::chmod(to.c_str(), mode) == 0;
}

std::string configured(int key) {
  char value[256] = "";
  getConfigurationValue(key, value, sizeof value);
  return value;
}

class CertImport : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    char version[256];
    ASSERT_EQ(loadVallox((std::string(ZEL_BINARY_DIR) + "/vallox").c_str(), version, sizeof version), 0)
        << "the toolkit stand-in is bound by its file names: run with LD_LIBRARY_PATH set";
    data_ = dir_ + "/data";
    keydb_ = data_ + "/keydb";
    std::snprintf(keyDir, sizeof keyDir, "%s/", keydb_.c_str());
    std::snprintf(confDir, sizeof confDir, "%s", dir_.c_str());
  }
  void TearDown() override {
    closeSsl();
    closeSslHandlesLock();
    closeCommunication();
    deleteConfigurationVariables();
    unloadVallox();
    keyDir[0] = confDir[0] = '\0';
    CoreTest::TearDown();
  }

  // zelagent.ini with the organization of the test certificates; 1 when loaded.
  int configure(const char *agentId, const char *level = "1") {
    const std::string ini = std::string("agent_version=7.5.0.111\nagentid=") + agentId +
                            "\nscan_group=g\norganization=Zel Org\nserver=127.0.0.1\nport=8080"
                            "\npath=/servlet/ktp\nsecurity_level=" + level +
                            "\nsecure_port=9443\nclient_auth_secure_port=9444\nfips_enabled=n\nuse_proxy=n"
                            "\nproxy=none\nproxy_port=4\ntrace_level=MIN\ntrace_size=65536\ntrace_files=2"
                            "\nmsglog_size=65536\nmsglog_files=2\nagent_base_dir=" + dir_ +
                            "\nagent_base_data_dir=" + data_ + "\norvane_common_dir=" + dir_ +
                            "\nagent_temp_dir=" + dir_ + "\n";
    coretest::writeFile(ini_(), ini);
    if (qel_conf_init(dir_.c_str()) != 1) return -1;
    return loadConfFile(ini_().c_str(), 0, 3);
  }
  std::string ini_() const { return dir_ + "/zelagent.ini"; }

  // key.kdb: a copy of a test database (none: a new, empty one; a ".pem" file: a new one with this
  // CA certificate alone, delivered as cert.arm), then the keystore set up and the TLS handles
  // built on it, as a running daemon has them (an import reloads them).
  void ownDatabase(const char *source) {
    ASSERT_EQ(::mkdir(data_.c_str(), 0700), 0);
    if (source != nullptr) {
      ASSERT_EQ(::mkdir(keydb_.c_str(), 0700), 0);
      const bool ca = std::string(source).ends_with(".pem");
      ASSERT_TRUE(copyTo(pki(source), keydb_ + (ca ? "/cert.arm" : "/key.kdb")));
    }
    ASSERT_EQ(setupKeystore(data_.c_str()), 0);
    if (ssl_handles_lock == nullptr) { ASSERT_EQ(initSslHandlesLock(), 0); }
    ASSERT_EQ(setupSsl(getKeyRingFileName(), getStashFileName(), 0, 0, "uvor agent certificate"), 0);
  }

  // Whether key.kdb holds a CA certificate.
  bool holdsCa() {
    int found = 0;
    qel_int64 start = 0, end = 0;
    return extractServerCertificateInfo(&found, &start, &end) == 0 && found == 1;
  }

  // The client certificate of key.kdb: found, start year (0 when none).
  int clientStartYear() {
    int found = 0;
    qel_int64 id = 0, start = 0, end = 0;
    char org[256];
    if (extractClientCertificateInfo(&found, &id, org, sizeof org, &start, &end) != 0 || !found) return 0;
    const time_t t = static_cast<time_t>(start);
    struct tm parts {};
    gmtime_r(&t, &parts);
    return parts.tm_year + 1900;
  }

  std::string data_, keydb_;
};

TEST_F(CertImport, ChecksAndImportTable) {
  struct Case {
    const char *name, *own, *offered, *password, *agentId;
    int rc;
    int startYear;  // of key.kdb's client certificate afterwards, 0 none
    const char *arm = nullptr;  // a CA certificate delivered as cert.arm before the import
  };
  const Case kCases[] = {
      {"wrong password", "older.p12", "newer.p12", "wrong", "12345", 7, 2020},
      {"valid only from 2099", "older.p12", "future.p12", "fendrix", "12345", 8, 2020},
      {"same start, later end", "older.p12", "client.p12", "fendrix", "12345", 10, 2020},
      {"older than the current one", "newer.p12", "older.p12", "fendrix", "12345", 10, 2021},
      {"another organization", "older.p12", "other_org.p12", "fendrix", "12345", 2, 2020},
      {"another agent id", "older.p12", "other_id.p12", "fendrix", "12345", 3, 2020},
      {"expired chain", "older.p12", "expired.p12", "fendrix", "12345", 12, 2020},
      {"not a key database", "older.p12", "garbage.arm", "fendrix", "12345", 1, 2020},
      {"no client certificate", "older.p12", "letter.p12", "fendrix", "12345", 6, 2020},
      {"replaces the current one", "older.p12", "newer.p12", "fendrix", "12345", 0, 2021},
      // The chain must verify up to a CA certificate key.kdb holds; the offered file's own CAs
      // are intermediates at most. With none held, a waiting cert.arm is taken in first.
      {"into a database without one", nullptr, "newer.p12", "fendrix", "12345", 0, 2021, "root.pem"},
      {"no CA held, none waiting", nullptr, "newer.p12", "fendrix", "12345", 12, 0},
      {"a foreign CA of the same names", "older.p12", "foreign.p12", "fendrix", "12345", 12, 2020},
      {"foreign, a CA of key.kdb waiting", "older.p12", "foreign.p12", "fendrix", "12345", 12, 2020, "foreign/root.pem"},
      {"via the intermediate to the held root", "root.pem", "newer_inter.p12", "fendrix", "12345", 0, 2021},
      {"whole chain to the held root", "root.pem", "newer.p12", "fendrix", "12345", 0, 2021},
      {"the intermediate held alone", "inter.pem", "newer.p12", "fendrix", "12345", 0, 2021},
      {"id 0 accepts any id", "older.p12", "other_id.p12", "fendrix", "0", 0, 2021},
      // The import itself fails (no chain; or the label taken by an entry that is no client
      // certificate): key.kdb comes back byte for byte in both branches.
      {"failing import after removal", "older.p12", "newer_nochain.p12", "fendrix", "12345", 4, 2020},
      {"failing import, no current one", "letter.p12", "newer.p12", "fendrix", "12345", 4, 0},
      {"failing import, empty database", nullptr, "newer_nochain.p12", "fendrix", "12345", 4, 0, "inter.pem"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(configure(c.agentId), 1);
    ownDatabase(c.own);
    const std::string offered = dir_ + "/offered.kdb";
    ASSERT_TRUE(copyTo(pki(c.offered), offered));
    const std::string arm = keydb_ + "/cert.arm";
    if (c.arm != nullptr) { ASSERT_TRUE(copyTo(pki(c.arm), arm)); }
    const std::string before = readFile(keydb_ + "/key.kdb");
    EXPECT_EQ(impCert(offered.c_str(), c.password), c.rc);
    EXPECT_EQ(clientStartYear(), c.startYear);
    EXPECT_FALSE(exists(keydb_ + "/key.kdb.bck")) << "a backup left behind";
    EXPECT_EQ(exists(offered), c.rc != 0) << "the offered file is deleted only after an import";
    // A waiting cert.arm is taken in only where key.kdb held no CA certificate; otherwise it
    // waits for the next start.
    const bool armTaken = c.arm != nullptr && c.own == nullptr;
    if (c.arm != nullptr) { EXPECT_EQ(exists(arm), !armTaken) << "cert.arm"; }
    if (armTaken) { EXPECT_TRUE(holdsCa()); }
    if (c.rc != 0 && !armTaken) { EXPECT_EQ(readFile(keydb_ + "/key.kdb"), before) << "key.kdb changed by a refused import"; }
    EXPECT_TRUE(std::filesystem::is_empty(keydb_ + "/private")) << "a scratch file left in keydb/private";
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(keydb_)) entries += e.path().filename() != "private";
    EXPECT_EQ(entries, 2u + (c.arm != nullptr && !armTaken)) << "key.kdb and key.sth, and nothing left by the check";
  }
}

TEST_F(CertImport, FileThatCannotBeDeletedStillImports) {
  ASSERT_EQ(configure("12345"), 1);
  ownDatabase("older.p12");
  const std::string drop = dir_ + "/drop";
  ASSERT_EQ(::mkdir(drop.c_str(), 0700), 0);
  ASSERT_TRUE(copyTo(pki("newer.p12"), drop + "/offered.kdb"));
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    const bool ro = ::mount(drop.c_str(), drop.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, drop.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    NS_EXPECT(r, ro);
    if (!ro) return;
    NS_EQ(r, impCert((drop + "/offered.kdb").c_str(), "fendrix"), 9);
    NS_EQ(r, clientStartYear(), 2021);
    NS_EXPECT(r, exists(drop + "/offered.kdb"));
    NS_EXPECT(r, !exists(keydb_ + "/key.kdb.bck"));
  });
}

TEST_F(CertImport, FrontEndResultsOfTheInnerImport) {
  ASSERT_EQ(configure("12345"), 1);
  ownDatabase("older.p12");
  std::snprintf(valloxDir, sizeof valloxDir, "%s/vallox", ZEL_BINARY_DIR);
  std::snprintf(baseDataDir, sizeof baseDataDir, "%s", data_.c_str());
  struct Case {
    const char *name, *offered, *password;
    int result;
  } const kCases[] = {
      {"absent file", nullptr, "fendrix", 34},
      {"wrong password", "newer.p12", "wrong", 32},
      {"another id", "other_id.p12", "fendrix", 30},
      {"a foreign CA", "foreign.p12", "fendrix", 55},
      {"imported", "newer.p12", "fendrix", 0},
      {"now at least as recent", "newer.p12", "fendrix", 37},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    char args[2][kCliParmSize] = {};
    std::snprintf(args[0], kCliParmSize, "%s/offered.kdb", dir_.c_str());
    if (c.offered != nullptr) { ASSERT_TRUE(copyTo(pki(c.offered), args[0])); }
    std::snprintf(args[1], kCliParmSize, "%s", c.password);
    EXPECT_EQ(innerImportCertificate(args, 2), c.result);
    EXPECT_EQ(args[1][0], '\0') << "the password is cleared after use";
    ::unlink(args[0]);
  }
  valloxDir[0] = baseDataDir[0] = '\0';
}

TEST(CertImportArgs, ThePasswordStaysOffTheCommandLine) {
  const char *argv[5];
  innerImportArgv("/opt/agent/zelagent", "/x/renewed.kdb", argv);
  EXPECT_STREQ(argv[0], "/opt/agent/zelagent");
  EXPECT_STREQ(argv[1], "-innerimpcert");
  EXPECT_STREQ(argv[2], "/x/renewed.kdb");
  EXPECT_STREQ(argv[3], "-");
  EXPECT_EQ(argv[4], nullptr);
  // Lines of standard input: up to 511 bytes, the line feed dropped, nothing past it read.
  struct Case {
    std::string input;
    int rc;
    std::string password, rest;
  } const kCases[] = {
      {"s3cret\nnext", 0, "s3cret", "next"},
      {"no line feed", 0, "no line feed", ""},
      {"\n", 0, "", ""},
      {std::string(511, 'p') + "\n", 0, std::string(511, 'p'), ""},
      {std::string(512, 'p') + "\n", -1, "", ""},
      {"", -1, "", ""},
  };
  for (const Case &c : kCases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::close(fds[1]);
    char buffer[kCertPasswordMax + 1];
    EXPECT_EQ(readPasswordLine(fds[0], buffer), c.rc) << c.input.size();
    if (c.rc == 0) { EXPECT_EQ(std::string(buffer), c.password); }
    if (c.rc == 0) {
      char rest[64] = "";
      const ssize_t n = ::read(fds[0], rest, sizeof rest - 1);
      EXPECT_EQ(std::string(rest, n > 0 ? n : 0), c.rest);
    }
    ::close(fds[0]);
  }
}

TEST_F(CertImport, ReloadResults) {
  struct Case {
    const char *name, *own, *level, *agentId;
    int rc;
    const char *levelAfter, *idAfter;
  } const kCases[] = {
      {"plain HTTP", "older.p12", "0", "12345", 21, "0", "12345"},
      {"no client certificate", "letter.p12", "1", "12345", 6, "1", "12345"},
      {"raises the level", "older.p12", "1", "12345", 0, "2", "12345"},
      {"fills in a missing id", "older.p12", "1", "0", 0, "2", "12345"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(configure(c.agentId, c.level), 1);
    int polling = 0;
    ASSERT_EQ(initCommunication(&polling), 0);
    ownDatabase(c.own);
    EXPECT_EQ(reloadConfiguration(), c.rc);
    EXPECT_EQ(configured(CONF_security_level), c.levelAfter);
    EXPECT_EQ(configured(CONF_agentid), c.idAfter);
    // What the daemon reads at its next start.
    ASSERT_EQ(loadConfFile(ini_().c_str(), 1, 3), 1);
    EXPECT_EQ(configured(CONF_security_level), c.levelAfter);
    EXPECT_EQ(configured(CONF_agentid), c.idAfter);
  }
  char none[1][kCliParmSize] = {};
  EXPECT_EQ(SSLReload(none, 0), 0);  // the last case's database, level 2 now
}

TEST_F(CertImport, PollingTakesTheFirstDatabaseThatImports) {
  ASSERT_EQ(configure("12345"), 1);
  int polling = 0;
  ASSERT_EQ(initCommunication(&polling), 0);
  ownDatabase("older.p12");
  newQueue();
  const CommandRequest request{qelCertificatePollingCommand, kT + 2, 0, 3600};
  ASSERT_EQ(pushCommand(&request, 0), 0);
  const std::string drop = keydb_ + "/private/";

  // Nothing delivered.
  EXPECT_EQ(qelCertificatePollingCommand(nullptr, nullptr), 1);
  EXPECT_EQ(isCommandScheduled(qelCertificatePollingCommand), 1);

  // Refused entries count as handled and stay as they are: a group-writable file, a link to a
  // good database, another user's file; then ones that fail the checks (one of them a chain from
  // a CA key.kdb does not hold).
  ASSERT_TRUE(copyTo(pki("newer.p12"), drop + "a_groupwritable.kdb", 0620));
  ASSERT_TRUE(copyTo(pki("newer.p12"), dir_ + "/target.kdb"));
  ASSERT_EQ(::symlink((dir_ + "/target.kdb").c_str(), (drop + "b_link.kdb").c_str()), 0);
  ASSERT_TRUE(copyTo(pki("newer.p12"), drop + "c_other.kdb"));
  ASSERT_EQ(::chown((drop + "c_other.kdb").c_str(), 4242, 4242), 0);
  ASSERT_TRUE(copyTo(pki("other_org.p12"), drop + "d_other_org.kdb"));
  ASSERT_TRUE(copyTo(pki("foreign.p12"), drop + "d_foreign.kdb"));
  const std::string before = readFile(keydb_ + "/key.kdb");
  EXPECT_EQ(qelCertificatePollingCommand(nullptr, nullptr), 1);
  EXPECT_EQ(clientStartYear(), 2020);
  EXPECT_EQ(readFile(keydb_ + "/key.kdb"), before);
  EXPECT_EQ(isCommandScheduled(qelCertificatePollingCommand), 1);
  for (const char *f : {"a_groupwritable.kdb", "b_link.kdb", "c_other.kdb", "d_other_org.kdb", "d_foreign.kdb"})
    EXPECT_TRUE(exists(drop + f)) << f;

  // A good database in a private/ that others may write is left alone too.
  ASSERT_TRUE(copyTo(pki("newer.p12"), drop + "e_newer.kdb"));
  ASSERT_EQ(::chmod(drop.c_str(), 0770), 0);
  EXPECT_EQ(qelCertificatePollingCommand(nullptr, nullptr), 1);
  EXPECT_EQ(clientStartYear(), 2020);
  EXPECT_TRUE(exists(drop + "e_newer.kdb"));

  // ... and so is a private/ that is a link, even to a directory that would do.
  ASSERT_EQ(::chmod(drop.c_str(), 0700), 0);
  const std::string real = keydb_ + "/delivered";
  ASSERT_EQ(::rename((keydb_ + "/private").c_str(), real.c_str()), 0);
  ASSERT_EQ(::symlink(real.c_str(), (keydb_ + "/private").c_str()), 0);
  EXPECT_EQ(qelCertificatePollingCommand(nullptr, nullptr), 1);
  EXPECT_EQ(clientStartYear(), 2020);
  EXPECT_TRUE(exists(real + "/e_newer.kdb"));
  ASSERT_EQ(::unlink((keydb_ + "/private").c_str()), 0);
  ASSERT_EQ(::rename(real.c_str(), (keydb_ + "/private").c_str()), 0);

  // Put right: the failing ones first, then the good one is imported, the configuration
  // reloaded and the command dequeued.
  EXPECT_EQ(qelCertificatePollingCommand(nullptr, nullptr), 1);
  EXPECT_EQ(clientStartYear(), 2021);
  EXPECT_FALSE(exists(drop + "e_newer.kdb"));
  EXPECT_TRUE(exists(drop + "d_other_org.kdb"));
  EXPECT_EQ(isCommandScheduled(qelCertificatePollingCommand), 0);
  EXPECT_EQ(configured(CONF_security_level), "2");
}

}  // namespace

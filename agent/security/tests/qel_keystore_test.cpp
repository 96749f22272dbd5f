// The agent keystore on the real toolkit stand-in (bound by loadVallox through the library
// search path), in temporary data directories, with certificates and key databases made by the
// openssl command (data/make_keystore_pki.sh) and results read back with it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qel_keystore.h"
#include "security_trace.h"
#include "vallox_loader.h"
#include "zel_run.h"
#include "zel_tempdir.h"

namespace {

using zeltest::readFile;

const std::string kPki = KEYSTORE_TEST_PKI_DIR;
const std::string kToolkitDir = std::string(ZEL_BINARY_DIR) + "/vallox";

std::string pki(const std::string &name) { return kPki + "/" + name; }

int64_t utc(int year, int month, int day) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return static_cast<int64_t>(timegm(&t));
}

mode_t modeOf(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool exists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool copyTo(const std::string &from, const std::string &to, mode_t mode = 0600) {
  return zeltest::writeFile(to, readFile(from)) && ::chmod(to.c_str(), mode) == 0;
}

// The openssl command with the arguments: its exit status and what it printed.
zeltest::ProgramRun openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/openssl");
  return zeltest::runProgram(args);
}

// The names in a directory, sorted, each followed by a blank.
std::string entriesOf(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(path.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += n + " ";
  return out;
}

class Keystore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(trace.ok());
    char version[256];
    ASSERT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), 0)
        << "the toolkit stand-in is bound by its file names: run with LD_LIBRARY_PATH=" << kToolkitDir << "/lib\n"
        << trace.text();
    data = dir.file("data");
    keydb = data + "/keydb";
  }
  void TearDown() override { unloadVallox(); }

  // A data directory whose keydb/ holds key.kdb copied from a database of the test PKI.
  void ownDatabase(const std::string &source) {
    ASSERT_FALSE(dir.mkdir("data/keydb").empty());
    ASSERT_TRUE(copyTo(pki(source), keydb + "/key.kdb"));
  }

  zeltest::TempDir dir;
  sectest::NetworkTrace trace;
  std::string data, keydb;
};

TEST_F(Keystore, FreshSetUpCreatesTheDatabaseAndItsStash) {
  ASSERT_EQ(setupKeystore(data.c_str()), 0) << trace.text();
  EXPECT_STREQ(getKeyRingFileName(), (keydb + "/key.kdb").c_str());
  EXPECT_STREQ(getStashFileName(), (keydb + "/key.sth").c_str());
  EXPECT_STREQ(qel_keyRingBackupFile, (keydb + "/key.kdb.bck").c_str());
  EXPECT_STREQ(qel_cert_file, (keydb + "/cert.arm").c_str());
  EXPECT_STREQ(qel_keyRingPasswd, "fendrix");
  EXPECT_STREQ(getDefaultKeyRingPassword(), "fendrix");
  EXPECT_EQ(modeOf(keydb), 0700u);
  EXPECT_EQ(modeOf(keydb + "/private"), 0700u);
  EXPECT_EQ(modeOf(keydb + "/key.kdb"), 0600u);
  EXPECT_EQ(modeOf(keydb + "/key.sth"), 0600u);
  // The stash: 129 bytes that unmask to the default password.
  std::string stash = readFile(keydb + "/key.sth");
  ASSERT_EQ(stash.size(), 129u);
  std::string unmasked;
  for (char c : stash) unmasked.push_back(static_cast<char>(static_cast<unsigned char>(c) ^ VLXKM_STASH_MASK));
  EXPECT_STREQ(unmasked.c_str(), "fendrix");
  // The openssl command opens the new, empty database with the default password.
  EXPECT_EQ(openssl({"pkcs12", "-info", "-noout", "-in", keydb + "/key.kdb", "-passin", "pass:fendrix"}).status, 0);
  // Set up again: opened, not created; the stash gives the password.
  ASSERT_EQ(setupKeystore(data.c_str()), 0) << trace.text();
  EXPECT_EQ(backupKeystore(), 0);
  EXPECT_EQ(modeOf(keydb + "/key.kdb.bck"), 0600u);
  EXPECT_EQ(readFile(keydb + "/key.kdb.bck"), readFile(keydb + "/key.kdb"));
  removeBackup();
  EXPECT_FALSE(exists(keydb + "/key.kdb.bck"));
}

TEST_F(Keystore, StashFiles) {
  ASSERT_FALSE(dir.mkdir("data/keydb").empty());
  const std::string stash = keydb + "/key.sth";
  // A 128-byte stash fails both starts.
  ASSERT_TRUE(zeltest::writeFile(stash, std::string(128, static_cast<char>(VLXKM_STASH_MASK))));
  EXPECT_EQ(setupKeystore(data.c_str()), -2);
  EXPECT_EQ(initKeystoreManager(data.c_str()), -2);
  EXPECT_TRUE(trace.has("ERROR - The stahsed password was NOT recovered"));
  EXPECT_FALSE(exists(keydb + "/key.kdb"));
  // The toolkit's stash of a 25-character password comes back cut to 19 characters.
  ASSERT_EQ(vlxkm_stash_key_db_pwd((keydb + "/key.kdb").c_str(), "abcdefghijklmnopqrstuvwxy"), 0);
  ASSERT_EQ(initKeystoreManager(data.c_str()), 0);
  EXPECT_STREQ(qel_keyRingPasswd, "abcdefghijklmnopqrs");
  char small[4];
  ASSERT_EQ(recoverStashPassword(stash.c_str(), small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(recoverStashPassword((keydb + "/absent.sth").c_str(), small, sizeof small), -1);
  // Without a stash the default password is taken, and the database is not touched.
  ASSERT_EQ(::unlink(stash.c_str()), 0);
  ASSERT_EQ(initKeystoreManager(data.c_str()), 0);
  EXPECT_STREQ(qel_keyRingPasswd, "fendrix");
  EXPECT_FALSE(exists(keydb + "/key.kdb"));
}

TEST_F(Keystore, PathsThatDoNotFitWriteNothing) {
  // "<data>/keydb/key.kdb.bck" and its zero need 1025 bytes: the longest name misfits.
  std::string longData = dir.path() + "/";
  longData += std::string(1024 - std::strlen("/keydb/key.kdb.bck") - longData.size(), 'd');
  ASSERT_EQ(longData.size() + std::strlen("/keydb/key.kdb.bck"), 1024u);
  std::strcpy(qel_keyRingFile, "untouched");
  EXPECT_EQ(setupKeystore(longData.c_str()), -2);
  EXPECT_EQ(initKeystoreManager(longData.c_str()), -2);
  EXPECT_TRUE(trace.has("Couldn't build keystore info"));
  EXPECT_STREQ(qel_keyRingFile, "untouched");
  EXPECT_FALSE(exists(longData));
  // One character less fits.
  char a[1024], b[1024], c[1024], d[1024], pw[20];
  const std::string fits(1024 - 1 - std::strlen("/key.kdb.bck"), 'k');
  EXPECT_EQ(initKeystoreInfo(fits.c_str(), a, 1024, b, 1024, c, 1024, pw, 20, d, 1024), 0);
  EXPECT_EQ(std::strlen(b), 1023u);
  EXPECT_EQ(initKeystoreInfo(fits.c_str(), a, 1024, b, 1023, c, 1024, pw, 20, d, 1024), -1);
  EXPECT_EQ(initKeystoreInfo("/k", a, 1024, b, 1024, c, 1024, pw, 7, d, 1024), -1);  // "fendrix" needs 8
}

TEST_F(Keystore, DeliveredCaCertificate) {
  const struct {
    const char *name;
    std::string file;  // what cert.arm is made from; "link" makes it a symbolic link
    mode_t mode;
    int rc;
    bool consumed;
    const char *traced;
  } cases[] = {
      {"taken in", pki("ca2040.pem"), 0600, 0, true, nullptr},
      {"refused by the database", pki("garbage.arm"), 0600, -2, false, "hasn't been added to db"},
      {"group-writable", pki("ca2040.pem"), 0620, 0, false, "is not a regular file of the agent's user"},
      {"a link", "link", 0600, 0, false, "is not a regular file of the agent's user"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zeltest::TempDir d;
    const std::string certArm = d.file("keydb/cert.arm");
    ASSERT_FALSE(d.mkdir("keydb").empty());
    if (c.file == "link")
      ASSERT_EQ(::symlink(pki("ca2040.pem").c_str(), certArm.c_str()), 0);
    else
      ASSERT_TRUE(copyTo(c.file, certArm, c.mode));
    trace.clear();
    EXPECT_EQ(setupKeystore(d.path().c_str()), c.rc) << trace.text();
    EXPECT_EQ(exists(certArm), !c.consumed);
    if (c.traced != nullptr) {
      EXPECT_TRUE(trace.has(c.traced)) << trace.text();
    }
    int found = -1;
    qel_int64 start = -1, end = -1;
    if (c.consumed) {
      // A CA certificate valid past 2038 keeps its end date.
      ASSERT_EQ(extractServerCertificateInfo(&found, &start, &end), 0) << trace.text();
      EXPECT_EQ(found, 1);
      EXPECT_EQ(start, utc(2020, 1, 1));
      EXPECT_EQ(end, utc(2040, 1, 1));
      std::string labels = openssl({"pkcs12", "-nokeys", "-in", d.file("keydb/key.kdb"), "-passin", "pass:fendrix"}).output;
      EXPECT_NE(labels.find("friendlyName: UVOR_Certificate_"), std::string::npos) << labels;
    } else if (c.rc == 0) {
      // Set-up went on without it: an empty database.
      EXPECT_EQ(extractServerCertificateInfo(&found, &start, &end), -2);
    }
  }
}

TEST_F(Keystore, ClientCertificates) {
  const struct {
    const char *file, *password;
    int rc, found;
    qel_int64 id;
    const char *org;
    int64_t start, end;
  } cases[] = {
      {"client.p12", "fendrix", 0, 1, 12345, "Zel Org", utc(2020, 1, 1), utc(2099, 12, 31)},
      {"future.p12", "fendrix", 0, 1, 12345, "Zel Org", utc(2099, 1, 1), utc(2099, 12, 31)},
      {"letter.p12", "fendrix", 0, 0, 0, "", utc(2020, 1, 1), utc(2099, 12, 31)},
      {"ou_uvor.p12", "fendrix", 0, 0, 0, "", utc(2020, 1, 1), utc(2099, 12, 31)},
      {"ou_none.p12", "fendrix", 0, 0, 0, "", utc(2020, 1, 1), utc(2099, 12, 31)},
      {"client.p12", "wrong", -3, 0, 0, "", 0, 0},
      {"expired.p12", "fendrix", -4, 0, 0, "", utc(2020, 1, 1), utc(2021, 1, 1)},
      {"absent.p12", "fendrix", -2, 0, 0, "", 0, 0},
  };
  char version[256];
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.password);
    // The process's first key database operation: the call initialises the library itself.
    unloadVallox();
    ASSERT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), 0);
    int found = -1;
    qel_int64 id = -1, start = -1, end = -1;
    char org[8];
    std::strcpy(org, "stale");
    EXPECT_EQ(extractClientCertificateInfoFromFile(pki(c.file).c_str(), c.password, &found, &id, org, sizeof org, &start, &end),
              c.rc);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(id, c.id);
    EXPECT_STREQ(org, c.org);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  EXPECT_TRUE(trace.has("ERROR - The password provided is incorrect"));
  EXPECT_TRUE(trace.has("Private certificate cn is not a long=(12a45)"));
  EXPECT_TRUE(trace.has("Private certificate ou not correct=(UVOR)"));
  EXPECT_TRUE(trace.has("Private certificate ou not correct=()"));
  EXPECT_EQ(trace.text().find("fendrix"), std::string::npos) << "a password in the trace";
  // On the own database: no client certificate there is found 0.
  ASSERT_EQ(setupKeystore(data.c_str()), 0);
  int found = -1;
  qel_int64 id = -1, start = -1, end = -1;
  char org[256];
  EXPECT_EQ(extractClientCertificateInfo(&found, &id, org, sizeof org, &start, &end), 0);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(trace.has("Private certificate with label (uvor agent certificate) not found"));
}

TEST_F(Keystore, ServerCertificateOfADatabaseWithoutCa) {
  ownDatabase("client_only.p12");
  ASSERT_EQ(setupKeystore(data.c_str()), 0) << trace.text();
  int found = -1;
  qel_int64 start = -1, end = -1;
  EXPECT_EQ(extractServerCertificateInfo(&found, &start, &end), 0) << trace.text();
  EXPECT_EQ(found, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(trace.has("WARNING - No UVOR CA certificate in db"));
  // Nothing left behind: key.kdb, key.sth and private/ only.
  EXPECT_EQ(entriesOf(keydb), "key.kdb key.sth private ");
  // An empty database: no entry at all is a failure.
  ASSERT_EQ(::unlink((keydb + "/key.kdb").c_str()), 0);
  ASSERT_EQ(setupKeystore(data.c_str()), 0);
  EXPECT_EQ(extractServerCertificateInfo(&found, &start, &end), -2);
  EXPECT_TRUE(trace.has("ERROR - Couldn't extract the UVOR certificate"));
  EXPECT_EQ(entriesOf(keydb), "key.kdb key.sth private ");
}

TEST_F(Keystore, ImportAcrossPasswordsThenRemove) {
  // The own database's password comes from a stash of its own.
  ASSERT_FALSE(dir.mkdir("data/keydb").empty());
  ASSERT_EQ(vlxkm_stash_key_db_pwd((keydb + "/key.kdb").c_str(), "agent-pw"), 0);
  ASSERT_EQ(setupKeystore(data.c_str()), 0) << trace.text();
  ASSERT_STREQ(qel_keyRingPasswd, "agent-pw");
  ASSERT_EQ(importClientCertificate(pki("renewal.p12").c_str(), "renewal-pw"), 0) << trace.text();
  const std::string kdb = keydb + "/key.kdb";
  // The openssl command opens the result, key included, with the destination password.
  zeltest::ProgramRun read = openssl({"pkcs12", "-info", "-nodes", "-in", kdb, "-passin", "pass:agent-pw"});
  EXPECT_EQ(read.status, 0) << read.output;
  const std::string &listing = read.output;
  EXPECT_NE(listing.find("friendlyName: uvor agent certificate"), std::string::npos) << listing;
  EXPECT_NE(listing.find("friendlyName: UVOR_Certificate_"), std::string::npos) << listing;
  EXPECT_NE(listing.find("_1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("PRIVATE KEY"), std::string::npos);
  int found = -1;
  qel_int64 id = -1, start = -1, end = -1;
  char org[256];
  ASSERT_EQ(extractClientCertificateInfo(&found, &id, org, sizeof org, &start, &end), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(id, 12345);
  // The newest CA is the one the import labelled; a cert.arm delivered meanwhile waits untouched
  // for the next start, and the export leaves nothing behind.
  ASSERT_TRUE(copyTo(pki("ca2040.pem"), keydb + "/cert.arm"));
  EXPECT_EQ(extractServerCertificateInfo(&found, &start, &end), 0);
  EXPECT_EQ(found, 1);
  EXPECT_GT(end, start);
  EXPECT_EQ(readFile(keydb + "/cert.arm"), readFile(pki("ca2040.pem")));
  EXPECT_EQ(entriesOf(keydb), "cert.arm key.kdb key.sth private ");
  EXPECT_EQ(removeClientCertificate(), 0);
  EXPECT_EQ(extractClientCertificateInfo(&found, &id, org, sizeof org, &start, &end), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(removeClientCertificate(), -2);
  EXPECT_TRUE(trace.has("Couldn't delete certificate"));
  EXPECT_EQ(importClientCertificate(pki("renewal.p12").c_str(), "wrong"), -2);
  EXPECT_EQ(trace.text().find("renewal-pw"), std::string::npos) << "a password in the trace";
  EXPECT_EQ(trace.text().find("agent-pw"), std::string::npos) << "a password in the trace";
}

TEST_F(Keystore, FailedImportThenRestoreLeavesTheDatabaseAsItWas) {
  // The own database holds the client certificate already: the import puts the chain in and
  // then fails on the entry.
  ownDatabase("client_only.p12");
  ASSERT_EQ(setupKeystore(data.c_str()), 0) << trace.text();
  const std::string kdb = keydb + "/key.kdb";
  const std::string before = readFile(kdb);
  ASSERT_EQ(backupKeystore(), 0);
  EXPECT_EQ(importClientCertificate(pki("client.p12").c_str(), "fendrix"), -2);
  EXPECT_TRUE(trace.has("ERROR - Failed to import certificate"));
  EXPECT_NE(readFile(kdb), before) << "the chain went in before the failure";
  restoreKeystore();
  EXPECT_EQ(readFile(kdb), before);
  EXPECT_FALSE(exists(keydb + "/key.kdb.bck"));
  // Without a backup the rename fails and key.kdb stays.
  restoreKeystore();
  EXPECT_TRUE(trace.has("rename failed"));
  EXPECT_EQ(readFile(kdb), before);
}

}  // namespace

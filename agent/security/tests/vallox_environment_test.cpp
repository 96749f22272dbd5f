// The TLS environment on the toolkit stand-in with a key database made by the toolkit's own
// key-management calls; the keystore's answers (CA and client certificate found or not, their
// dates, a failing set-up) come from the test through valloxKeystoreCalls.
#include "vallox_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "security_trace.h"
#include "vallox_keystore_use.h"
#include "vallox_loader.h"
#include "vallox_ssl_handles.h"
#include "zel_tempdir.h"

namespace {

// Drives the start, reload and close of the TLS environment through a fixture that swaps the
// keystore function table for fakes reading one shared answers record. A test changes that record,
// calls initValloxEnvironment() or reloadSslEnvironment(), and checks the outcome through the
// getters, the global handles and the traced text. The fixture saves the table first and puts it
// back after closing the environment, so the last test, which does not use the fixture, runs on
// the functions the table held before.
const std::string kToolkitDir = std::string(ZEL_BINARY_DIR) + "/vallox";
const std::string kPki = VALLOX_TEST_PKI_DIR;

// What the test's keystore answers.
struct KeystoreAnswers {
  int setupRc = 0;
  int caFound = 1;
  qel_int64 caStart = 1000, caEnd = 4102444800;  // 2100: past 2038
  // The return code and the found flag are separate answers: a call may succeed with 0 and still
  // report no certificate, which leaves the start working, while a negative code makes it fail.
  int clientRc = 0, clientFound = 1;
  qel_int64 agentId = 12345, start = 0, end = 0;
  std::string db, stash;
  int clientCalls = 0;
};
// The fakes are plain functions without a context argument, so what they answer has to live at
// namespace level.
KeystoreAnswers answers;

int fakeSetup(const char *) { return answers.setupRc; }
int fakeServer(int *found, qel_int64 *start, qel_int64 *end) {
  *found = answers.caFound;
  *start = answers.caFound ? answers.caStart : 0;
  *end = answers.caFound ? answers.caEnd : 0;
  return 0;
}
// Fills in its outputs even when nothing is found or the call fails, so a test can tell whether
// the environment wrongly takes data that came with a found flag of 0.
int fakeClient(int *found, qel_int64 *agentId, char *org, int orgLength, qel_int64 *start, qel_int64 *end) {
  ++answers.clientCalls;
  *found = answers.clientFound;
  *agentId = answers.agentId;
  std::snprintf(org, static_cast<size_t>(orgLength), "%s", "Zel Org");
  *start = answers.start;
  *end = answers.end;
  return answers.clientRc;
}
// The pointer comes from the string itself and is good only until answers.db is assigned again.
const char *fakeKeyRing() { return answers.db.c_str(); }
const char *fakeStash() { return answers.stash.c_str(); }

class TlsEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = valloxKeystoreCalls;
    valloxKeystoreCalls = {fakeSetup, fakeServer, fakeClient, fakeKeyRing, fakeStash};
    // The reset has to come before the dates and makeKeyDb(), which fill fields that it would
    // wipe.
    answers = {};
    time_t now = std::time(nullptr);
    answers.start = now - 3600;
    answers.end = now + 3600;
    makeKeyDb();
  }
  void TearDown() override {
    // Runs while the fakes are still in the table. After a test that closed the environment itself
    // this is a second close, which the code under test has to accept.
    closeValloxEnvironment();
    valloxKeystoreCalls = saved;
  }
  // The agent's key database with the test root and the client's private entry.
  void makeKeyDb() {
    char version[256];
    // The vlxkm_ calls go through pointers that the loader binds, so the toolkit is loaded just
    // for this work and unloaded at the end; the test's own start then begins with nothing loaded.
    // A failing ASSERT leaves only this function, but gtest then skips the test body.
    ASSERT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), 0);
    ASSERT_EQ(vlxkm_init(), 0);
    answers.db = dir / "key.kdb";
    answers.stash = dir / "key.sth";
    VLXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(vlxkm_create_new_key_db(answers.db.c_str(), "fendrix", 0, &h), 0);
    ASSERT_EQ(vlxkm_import_keys(h, (kPki + "/client.p12").c_str(), "fendrix"), 0);
    ASSERT_EQ(vlxkm_close_key_db(h), 0);
    // The stash keeps the password in a file, because the fakes hand the environment only the two
    // file names.
    ASSERT_EQ(vlxkm_stash_key_db_pwd(answers.db.c_str(), "fendrix"), 0);
    unloadVallox();
  }
  // Whether the current handle carries the client certificate.
  bool handlesUseClientCertificate() {
    VlxCertInfoElement *list = nullptr;
    // The null check comes first, since after a failed start there may be no handle to ask.
    return current_env_handle != nullptr && vlx_attr_get_cert_info(current_env_handle, VLX_OWN_CERT_INFO, &list) == 0;
  }
  ValloxKeystoreCalls saved{};
  zeltest::TempDir dir;
};

TEST_F(TlsEnvironment, StatusAndClientCertificateByWhatTheKeystoreHolds) {
  // Taken once for the whole table. The certificate that ended a second earlier stays expired
  // however slowly the loop runs, and the hour on either side keeps the valid ones valid.
  time_t now = std::time(nullptr);
  struct Case {
    const char *what;
    int caFound, clientFound;
    qel_int64 start, end;
    int status, present;
    bool label;
    const char *trace;
  };
  // The CA alone decides the status, 1 with it and 3 without, while the client dates decide
  // whether the handle carries the certificate. The one that expired a second ago therefore gives
  // status 1 and present 1, but no label.
  const Case cases[] = {
      {"CA and a valid client certificate", 1, 1, now - 3600, now + 3600, 1, 1, true, "The client certificate validity range is ok !"},
      {"no CA", 0, 1, now - 3600, now + 3600, 3, 1, true, "No UVOR CA certificate file in the keyring db"},
      {"expired a second ago", 1, 1, now - 3600, now - 1, 1, 1, false, "ERROR: the client certificate is expired !"},
      {"valid from tomorrow", 0, 1, now + 86400, now + 2 * 86400, 3, 1, false,
       "ERROR: the client certificate starts its validity in the future ..."},
      {"no client certificate", 1, 0, 0, 0, 1, 0, false, "No UVOR private certificate file in the keyring db"},
  };
  sectest::NetworkTrace trace;
  ASSERT_TRUE(trace.ok());
  for (const Case &c : cases) {
    // Without this, a line traced by an earlier case could satisfy a later one.
    trace.clear();
    answers.caFound = c.caFound;
    answers.clientFound = c.clientFound;
    answers.start = c.start;
    answers.end = c.end;
    EXPECT_EQ(initValloxEnvironment(kToolkitDir.c_str(), dir.path().c_str(), 0), c.status) << c.what;
    EXPECT_EQ(getValloxStatus(), c.status) << c.what;
    EXPECT_EQ(handlesUseClientCertificate(), c.label) << c.what;
    EXPECT_TRUE(trace.has(c.trace)) << c.what << "\n" << trace.text();
    // Starts at a value that no case expects, so a getter that writes nothing is noticed.
    int present = -1;
    qel_int64 id = 0, start = 0, end = 0;
    // Room for three characters and the terminator, so "Zel Org" has to arrive cut to "Zel".
    char org[4];
    getClientCertInfo(&present, &id, org, sizeof org, &start, &end);
    EXPECT_EQ(present, c.present) << c.what;
    if (c.present) {
      EXPECT_EQ(id, 12345);
      EXPECT_STREQ(org, "Zel");
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
    ValloxStatus status = -1;
    char version[256];
    qel_int64 caStart = -1, caEnd = -1;
    getValloxInfo(&status, version, sizeof version, &caStart, &caEnd);
    EXPECT_STREQ(version, "7.0.0.1");
    EXPECT_EQ(caStart, c.caFound ? 1000 : 0);
    EXPECT_EQ(caEnd, c.caFound ? 4102444800 : 0);  // a date past 2038 keeps its value
    closeValloxEnvironment();
    EXPECT_EQ(getValloxStatus(), 0);
    EXPECT_EQ(hVlxLibInst, nullptr);
    EXPECT_EQ(ssl_handles_lock, nullptr);
  }
}

TEST_F(TlsEnvironment, AFailedStartUndoesEverything) {
  struct Case {
    const char *what;
    int setupRc, clientRc;
  };
  const Case cases[] = {{"keystore set-up", -2, 0}, {"client certificate", 0, -2}};
  for (const Case &c : cases) {
    // Both codes are set in each case, which also clears the failure of the case before.
    answers.setupRc = c.setupRc;
    answers.clientRc = c.clientRc;
    EXPECT_EQ(initValloxEnvironment(kToolkitDir.c_str(), dir.path().c_str(), 0), 0) << c.what;
    EXPECT_EQ(getValloxStatus(), 0);
    EXPECT_EQ(ssl_handles_lock, nullptr) << c.what;
    EXPECT_EQ(hVlxLibInst, nullptr) << c.what;
    EXPECT_EQ(vlx_env_open, nullptr) << c.what;
  }
  // The key database cannot be read: the handles are not built.
  answers = KeystoreAnswers{};
  // The reset above removed the -2 of the last case, so it is the missing files that make this
  // start fail.
  answers.db = dir / "missing.kdb";
  answers.stash = dir / "missing.sth";
  EXPECT_EQ(initValloxEnvironment(kToolkitDir.c_str(), dir.path().c_str(), 0), 0);
  EXPECT_EQ(hVlxLibInst, nullptr);
  // The toolkit cannot be loaded (its library directory would not fit): the version stays "-1".
  EXPECT_EQ(initValloxEnvironment(std::string(1020, 'd').c_str(), dir.path().c_str(), 0), 0);
  // Filled with other text first, so that "-1" can only come from the getter.
  char version[4] = "xyz";
  ValloxStatus status = -1;
  getValloxInfo(&status, version, sizeof version, nullptr, nullptr);
  EXPECT_STREQ(version, "-1");
  EXPECT_EQ(status, 0);
}

TEST_F(TlsEnvironment, ReloadAndCloseWithoutAStart) {
  EXPECT_EQ(reloadSslEnvironment(), -1);
  closeValloxEnvironment();
  EXPECT_EQ(getValloxStatus(), 0);
  // No call was counted, so a reload without a start gives up before it asks the keystore.
  EXPECT_EQ(answers.clientCalls, 0);
}

TEST_F(TlsEnvironment, ReloadRebuildsTheHandlesWithTheLabelAndRefreshesTheClientData) {
  // Starts without the client certificate, so the label seen later can only come from the reload.
  answers.clientFound = 0;
  ASSERT_EQ(initValloxEnvironment(kToolkitDir.c_str(), dir.path().c_str(), 0), 1);
  EXPECT_FALSE(handlesUseClientCertificate());
  vlx_handle before = current_env_handle;
  answers.clientFound = 1;
  answers.agentId = 777;
  ASSERT_EQ(reloadSslEnvironment(), 0);
  EXPECT_NE(current_env_handle, before);
  EXPECT_TRUE(handlesUseClientCertificate());
  int present = 0;
  qel_int64 id = 0;
  getClientCertInfo(&present, &id, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(id, 777);
  EXPECT_EQ(getValloxStatus(), 1);
  // Not found on a reload: the earlier data stays.
  answers.clientFound = 0;
  // Offered together with a found flag of 0: a reload that took the data regardless would change
  // the id from 777 to 1.
  answers.agentId = 1;
  ASSERT_EQ(reloadSslEnvironment(), 0);
  getClientCertInfo(&present, &id, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(id, 777);
  // A failed extraction after the new handles: -1, the handles stay the new ones.
  answers.clientRc = -2;
  // Read again, because the reload just before has already replaced the handle.
  before = current_env_handle;
  EXPECT_EQ(reloadSslEnvironment(), -1);
  EXPECT_NE(current_env_handle, before);
}

TEST(TlsStatusText, KnownAndUnknownStatuses) {
  struct Case {
    int status;
    const char *text;
  };
  // The values 4 and -1 lie on either side of the known range and must share one text. Texts are
  // compared character by character, so a change of wording has to be made here too.
  const Case cases[] = {
      {0, "The VALLOX is not installed or is not correctly working."},
      {1, "The VALLOX is installed and is working correclty."},
      {2, "The VALLOX is installed,but a reboot is needed to be working."},
      {3, "The VALLOX is installed and is roking correctly, but the ZEL CA certificate is not present."},
      {4, "The VALLOX status is unknown."},
      {-1, "The VALLOX status is unknown."},
  };
  for (const Case &c : cases) EXPECT_STREQ(getVlxStatusMessage(c.status), c.text) << c.status;
}

// The whole start on the real keystore: a first start creates the key database and takes in a
// delivered CA certificate; TLS then reaches a server under that CA.
TEST(TlsEnvironmentKeystore, FirstStartTakesInTheDeliveredCaCertificate) {
  zeltest::TempDir data;
  ASSERT_TRUE(data.write("keydb/cert.arm", zeltest::readFile(kPki + "/root.pem")));
  ASSERT_EQ(::chmod(data.file("keydb/cert.arm").c_str(), 0600), 0);
  ASSERT_EQ(initValloxEnvironment(kToolkitDir.c_str(), data.path().c_str(), 0), 1);
  EXPECT_FALSE(std::filesystem::exists(data.file("keydb/cert.arm")));
  EXPECT_TRUE(std::filesystem::exists(data.file("keydb/key.kdb")));
  ValloxStatus status = 0;
  qel_int64 caStart = 0, caEnd = 0;
  getValloxInfo(&status, nullptr, 0, &caStart, &caEnd);
  EXPECT_EQ(status, 1);
  EXPECT_GT(caEnd, caStart);
  EXPECT_GT(caStart, 0);
  EXPECT_NE(current_env_handle, nullptr);
  closeValloxEnvironment();
  // The second start finds the database and its stash.
  EXPECT_EQ(initValloxEnvironment(kToolkitDir.c_str(), data.path().c_str(), 1), 1);
  // The delivered file is gone by now, so status 1 rests on the CA that the first start stored.
  // The last argument, 0 before and 1 here, makes the FIPS handle the current one.
  EXPECT_EQ(current_env_handle, env_handle_fips);
  closeValloxEnvironment();
}

}  // namespace

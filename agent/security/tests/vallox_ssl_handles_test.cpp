// The TLS environment handles against the recording fake toolkit: the configuration sequence of
// each handle kind, every failing step, the V3 cipher edit, the handle pair, reloads under
// concurrent connection opens, and the peer id cache.
#include "vallox_ssl_handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vallox_fake_toolkit.h"
#include "security_trace.h"
#include "vallox_loader.h"

namespace {

using fakevlx::Call;
using fakevlx::Failure;

// The paths need not exist, because the fake only records them; they come back as text in the
// expected calls.
const char *kKeyDb = "/k/key.kdb";
const char *kStash = "/k/key.sth";
const char *kLabel = "uvor agent certificate";

// Turns a recorded call into one comparable line, such as "set_enum 411 536" or "set_buffer 201
// /k/key.kdb". Reads show the attribute without a value, and calls with a negative attribute, such
// as env_init, show the name alone.
std::string describe(const Call &c) {
  std::string out = c.fn;
  if (c.attribute >= 0) out += " " + std::to_string(c.attribute);
  if (c.fn == "set_buffer") out += " " + c.text;
  else if (c.fn == "set_enum" || c.fn == "set_number" || c.fn == "set_callback") out += " " + std::to_string(c.value);
  return out;
}

// The calls that configure a handle: everything up to the initialisation, and the certificate
// query at the end.
std::vector<std::string> configuration() {
  std::vector<std::string> out;
  bool initialised = false;
  for (const Call &c : fakevlx::calls()) {
    // The flag is raised after this test, so env_init itself is still listed. From then on only
    // cert_info gets through.
    if (!initialised || c.fn == "cert_info") out.push_back(describe(c));
    if (c.fn == "env_init") initialised = true;
  }
  return out;
}

// Fixture for the handle layer alone. The environment handles and the peer id cache are globals,
// so TearDown closes them while the lock still exists and before the fake is unbound.
class SslHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevlx::bind();
    ASSERT_EQ(initSslHandlesLock(), 0);
  }
  void TearDown() override {
    closeSsl();
    closeSslHandlesLock();
    fakevlx::unbind();
  }
  fakevlx::State &fake() { return fakevlx::state(); }
};

TEST_F(SslHandles, EachHandleKindIsConfiguredInOrder) {
  struct Case {
    int fips, useCert;
    std::vector<std::string> want;
  };
  // These three calls open every handle kind; the rows below hold what follows. The label is set
  // only with a certificate. FIPS rows set provider, mode and DES switch, while the others read
  // the V3 switch and cipher list and write the list back edited.
  const std::vector<std::string> head = {"env_open", "set_enum 411 536", "set_buffer 201 /k/key.kdb"};
  const Case cases[] = {
      {1, 1, {"set_buffer 203 uvor agent certificate", "set_buffer 204 /k/key.sth", "set_enum 416 547", "set_enum 415 544",
              "set_enum 432 1", "set_callback 800 1", "set_number 304 8", "set_number 305 8", "env_init", "cert_info 701"}},
      {1, 0, {"set_buffer 204 /k/key.sth", "set_enum 416 547", "set_enum 415 544", "set_enum 432 1", "set_callback 800 1",
              "set_number 304 8", "set_number 305 8", "env_init", "cert_info 701"}},
      {0, 1, {"set_buffer 203 uvor agent certificate", "set_buffer 204 /k/key.sth", "get_enum 404", "get_buffer 206",
              "set_buffer 206 0A0905", "set_callback 800 1", "set_number 304 8", "set_number 305 8", "env_init", "cert_info 701"}},
      {0, 0, {"set_buffer 204 /k/key.sth", "get_enum 404", "get_buffer 206", "set_buffer 206 0A0905", "set_callback 800 1",
              "set_number 304 8", "set_number 305 8", "env_init", "cert_info 701"}},
  };
  for (const Case &c : cases) {
    // Binding again starts a new recording, so each row is compared with the calls of its own
    // handle only.
    fakevlx::bind();
    vlx_handle h = nullptr;
    ASSERT_EQ(initSslHandle(&h, kKeyDb, kStash, c.fips, c.useCert, kLabel), 0);
    EXPECT_NE(h, nullptr);
    std::vector<std::string> want = head;
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(configuration(), want) << "fips " << c.fips << " cert " << c.useCert;
    EXPECT_EQ(fakevlx::callsOf("env_close").size(), 0u);
  }
}

TEST_F(SslHandles, AFailingStepClosesTheHandle) {
  struct Case {
    const char *step;
    int fips;
    Failure failure;
  };
  // The fips column selects the branch that contains the step: provider, mode and DES exist only
  // with 1, the cipher steps only with 0. The certificate is always requested, otherwise the label
  // row would never reach its failure.
  const Case cases[] = {
      {"close option", 0, {"set_enum", VLX_CLOSE_OPTION, 405}},
      {"key database", 0, {"set_buffer", VLX_KEYRING_FILE, 408}},
      {"label", 0, {"set_buffer", VLX_KEYRING_LABEL, 401}},
      {"stash", 0, {"set_buffer", VLX_KEYRING_STASH_FILE, 409}},
      {"provider", 1, {"set_enum", VLX_CRYPTO_PROVIDER, 405}},
      {"fips mode", 1, {"set_enum", VLX_FIPS_MODE, 405}},
      {"des", 1, {"set_enum", VLX_DES_DEPRECATED, 405}},
      {"v3 switch read", 0, {"get_enum", VLX_CIPHER_V3, 404}},
      {"v3 list set", 0, {"set_buffer", VLX_V3_CIPHER_SPECS, 405}},
      {"callbacks", 0, {"set_callback", VLX_IO_CALLBACK, 405}},
      {"v2 cache", 0, {"set_number", VLX_V2_SID_CACHE_SIZE, 405}},
      {"v3 cache", 0, {"set_number", VLX_V3_SID_CACHE_SIZE, 405}},
      {"init", 0, {"env_init", -1, 408}},
      {"certificate query", 0, {"cert_info", VLX_OWN_CERT_INFO, 416}},
  };
  for (const Case &c : cases) {
    fakevlx::bind();
    fake().failures.push_back(c.failure);
    vlx_handle h = nullptr;
    EXPECT_EQ(initSslHandle(&h, kKeyDb, kStash, c.fips, 1, kLabel), -1) << c.step;
    // The caller's pointer has to be null after a failure, or it would name a handle that has
    // already been closed. This also holds for the last row, which fails after env_init has
    // succeeded.
    EXPECT_EQ(h, nullptr) << c.step;
    EXPECT_TRUE(fake().openEnvs.empty()) << c.step;
    EXPECT_EQ(fakevlx::callsOf("env_close").size(), 1u) << c.step;
  }
  // A failed open leaves nothing to close.
  fakevlx::bind();
  fake().failures.push_back({"env_open", -1, 402});
  vlx_handle h = nullptr;
  EXPECT_EQ(initSslHandle(&h, kKeyDb, kStash, 0, 1, kLabel), -1);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(fakevlx::callsOf("env_close").empty());
}

TEST_F(SslHandles, V3CipherListLosesTheSuitesWithoutEncryption) {
  struct Case {
    int v3;
    const char *list;
    int rc;
    const char *set;  // null: nothing set
  };
  // The list is read in pairs of characters, and the suites 00, 01 and 02 are dropped: 0A 00 01 09
  // 02 05 leaves 0A 09 05. "2F3500A" has seven characters, cannot be split into pairs and gives -1
  // with nothing set. With V3 off the list is not touched.
  const Case cases[] = {
      {VLX_CIPHER_V3_ON, "0A0001090205", 0, "0A0905"},
      {VLX_CIPHER_V3_ON, "2F3500A", -1, nullptr},
      {VLX_CIPHER_V3_OFF, "0A0001", 0, nullptr},
      {VLX_CIPHER_V3_ON, "", 0, nullptr},
      {VLX_CIPHER_V3_ON, "000102", 0, ""},
  };
  for (const Case &c : cases) {
    fakevlx::bind();
    fake().cipherV3 = c.v3;
    fake().v3Specs = c.list;
    vlx_handle h = nullptr;
    // Opens a bare handle without initSslHandle, so a set_buffer call in the recording can only
    // come from setV3CipherSpecs.
    ASSERT_EQ(vlx_env_open(&h), 0);
    EXPECT_EQ(setV3CipherSpecs(h), c.rc) << c.list;
    std::vector<Call> sets = fakevlx::callsOf("set_buffer");
    if (c.set == nullptr) {
      EXPECT_TRUE(sets.empty()) << c.list;
    } else {
      ASSERT_EQ(sets.size(), 1u) << c.list;
      EXPECT_EQ(sets[0].attribute, VLX_V3_CIPHER_SPECS);
      EXPECT_EQ(sets[0].text, c.set);
    }
    // In a handle build the odd list stops the handle; FIPS handles never edit the list.
    fakevlx::bind();
    fake().v3Specs = c.list;
    vlx_handle built = nullptr;
    EXPECT_EQ(initSslHandle(&built, kKeyDb, kStash, 0, 0, kLabel), c.rc) << c.list;
    fakevlx::bind();
    fake().v3Specs = c.list;
    // Even the odd list that stops a non-FIPS build gives 0 here, because this branch does not
    // parse it.
    EXPECT_EQ(initSslHandle(&built, kKeyDb, kStash, 1, 0, kLabel), 0) << c.list;
    // Only the FIPS build has been recorded since the last bind, so a cipher list set found here
    // would be its own.
    for (const Call &call : fakevlx::calls()) EXPECT_NE(call.attribute == VLX_V3_CIPHER_SPECS && call.fn == "set_buffer", true);
  }
}

TEST_F(SslHandles, NoClientCertificateIsNoFailure) {
  sectest::NetworkTrace trace;
  ASSERT_TRUE(trace.ok());
  // This one code from the certificate query is logged and accepted. Other errors from the same
  // query, such as 416 in the table of failing steps, close the handle.
  fake().certInfoRc = VLX_ERR_NO_CERTIFICATE;
  vlx_handle h = nullptr;
  EXPECT_EQ(initSslHandle(&h, kKeyDb, kStash, 0, 1, kLabel), 0);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(fakevlx::callsOf("env_close").empty());
  EXPECT_TRUE(trace.has("There is no client certificate")) << trace.text();
}

// In FIPS mode there is one handle and it is the current one. Otherwise both kinds are built and
// the non-FIPS handle becomes current.
TEST_F(SslHandles, SetupBuildsOneHandleInFipsModeAndTwoWithout) {
  ASSERT_EQ(setupSsl(kKeyDb, kStash, 1, 1, kLabel), 0);
  EXPECT_NE(env_handle_fips, nullptr);
  EXPECT_EQ(env_handle_not_fips, nullptr);
  EXPECT_EQ(current_env_handle, env_handle_fips);
  EXPECT_EQ(fake().openEnvs.size(), 1u);
  // Closing in between empties the globals and the fake's set of open handles, so the counts after
  // the second setup are its own.
  ASSERT_EQ(closeSsl(), 0);
  EXPECT_EQ(current_env_handle, nullptr);
  EXPECT_TRUE(fake().openEnvs.empty());

  ASSERT_EQ(setupSsl(kKeyDb, kStash, 0, 1, kLabel), 0);
  EXPECT_NE(env_handle_fips, nullptr);
  EXPECT_NE(env_handle_not_fips, nullptr);
  EXPECT_EQ(current_env_handle, env_handle_not_fips);
  EXPECT_EQ(fake().openEnvs.size(), 2u);
}

TEST_F(SslHandles, SetupFailureOfTheSecondHandleClosesTheFirst) {
  sectest::NetworkTrace trace;
  ASSERT_TRUE(trace.ok());
  // The last number picks the second env_init. The FIPS handle is built first and succeeds, so the
  // failure hits the non-FIPS handle, and setup has to take back a finished one.
  fake().failures.push_back({"env_init", -1, 408, 2});
  EXPECT_EQ(setupSsl(kKeyDb, kStash, 0, 1, kLabel), -1);
  EXPECT_EQ(env_handle_fips, nullptr);
  EXPECT_EQ(env_handle_not_fips, nullptr);
  EXPECT_EQ(current_env_handle, nullptr);
  EXPECT_TRUE(fake().openEnvs.empty());
  EXPECT_TRUE(trace.has("Error initializing NOT FIPS ssl handle, rc=-1")) << trace.text();
}

TEST_F(SslHandles, ReloadReplacesThePairOrKeepsItWhole) {
  ASSERT_EQ(setupSsl(kKeyDb, kStash, 0, 0, kLabel), 0);
  ASSERT_EQ(updatePeerId("abcd", 4), 0);
  // Keeps the old pointers so the test can tell whether the globals were exchanged or left alone.
  vlx_handle oldFips = env_handle_fips, oldNotFips = env_handle_not_fips;

  // The new non-FIPS handle fails: the old pair and the peer id stay, the new FIPS handle goes.
  fake().failures.push_back({"env_init", -1, 408, 2});
  // reloadSsl takes no FIPS argument: it builds the same pair that setupSsl made. The 1 asks for
  // the certificate, which the setup above did not.
  EXPECT_EQ(reloadSsl(kKeyDb, kStash, 1, kLabel), -1);
  EXPECT_EQ(env_handle_fips, oldFips);
  EXPECT_EQ(env_handle_not_fips, oldNotFips);
  EXPECT_EQ(current_env_handle, oldNotFips);
  EXPECT_EQ(fake().openEnvs, (std::set<void *>{oldFips, oldNotFips}));
  // Both closed handles are new ones: the non-FIPS handle closed by its own failing step, and the
  // finished FIPS handle discarded with it. The old pair is still in the open set.
  EXPECT_EQ(fake().closedEnvs.size(), 2u);
  ASSERT_NE(peerId, nullptr);
  EXPECT_STREQ(peerId, "abcd");

  // A reload that works: fresh handles with the label, the old ones closed, the peer id gone.
  fake().calls.clear();
  // The injected failure was spent on the previous reload, so both env_init calls succeed now.
  ASSERT_EQ(reloadSsl(kKeyDb, kStash, 1, kLabel), 0);
  EXPECT_NE(env_handle_fips, oldFips);
  EXPECT_NE(env_handle_not_fips, oldNotFips);
  EXPECT_EQ(current_env_handle, env_handle_not_fips);
  EXPECT_EQ(fake().openEnvs, (std::set<void *>{env_handle_fips, env_handle_not_fips}));
  EXPECT_EQ(peerId, nullptr);
  EXPECT_EQ(peerIdLen, 0);
  int labels = 0;
  for (const Call &c : fakevlx::callsOf("set_buffer")) labels += c.attribute == VLX_KEYRING_LABEL;
  // One label for each new handle shows that the certificate choice of the reload reaches both,
  // not just the current one.
  EXPECT_EQ(labels, 2);
}

TEST_F(SslHandles, ConnectionsBeforeSetupAndWithoutTheLock) {
  // Starts as a non-null dummy, so the null found afterwards must have been written by the call.
  vlx_handle conn = reinterpret_cast<vlx_handle>(1);
  char *copy = nullptr;
  int length = 0;
  // Success with a null handle means that no environment exists yet. Callers have to check the
  // handle as well as the return code.
  EXPECT_EQ(getNewSslConnectionHandle(&conn, &copy, &length), 0);
  EXPECT_EQ(conn, nullptr);
  EXPECT_TRUE(fakevlx::callsOf("soc_open").empty());

  // Without the lock every entry point tried here returns -1, and no environment is opened on the
  // way.
  closeSslHandlesLock();
  EXPECT_EQ(getNewSslConnectionHandle(&conn, &copy, &length), -1);
  EXPECT_EQ(setupSsl(kKeyDb, kStash, 0, 0, kLabel), -1);
  EXPECT_EQ(reloadSsl(kKeyDb, kStash, 0, kLabel), -1);
  EXPECT_EQ(updatePeerId("ab", 2), -1);
  EXPECT_EQ(closeSsl(), -1);
  EXPECT_TRUE(fakevlx::callsOf("env_open").empty());
  // TearDown closes the handles and the lock, so the lock has to be there again.
  ASSERT_EQ(initSslHandlesLock(), 0);
}

TEST_F(SslHandles, PeerIdCacheIsCopiedAndReplacedOnlyWhenItDiffers) {
  ASSERT_EQ(setupSsl(kKeyDb, kStash, 0, 0, kLabel), 0);
  ASSERT_EQ(updatePeerId("abcd", 4), 0);
  char *before = peerId;
  ASSERT_EQ(updatePeerId("abcd", 4), 0);
  EXPECT_EQ(peerId, before);  // the same id: nothing replaced
  ASSERT_EQ(updatePeerId("abcdef", 6), 0);
  EXPECT_STREQ(peerId, "abcdef");
  EXPECT_EQ(peerIdLen, 6);

  vlx_handle conn = nullptr;
  char *copy = nullptr;
  int length = 0;
  ASSERT_EQ(getNewSslConnectionHandle(&conn, &copy, &length), 0);
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(copy, nullptr);
  // The caller gets its own copy, made with the connection, because an update or reload may
  // replace the cached string at any time afterwards. The caller releases it with free.
  EXPECT_NE(copy, peerId);
  EXPECT_STREQ(copy, "abcdef");
  EXPECT_EQ(length, 6);
  std::free(copy);
  // The connection is opened on the current handle, which outside FIPS mode is the non-FIPS one.
  EXPECT_EQ(fakevlx::callsOf("soc_open")[0].handle, env_handle_not_fips);
}

// Four threads open and close connections while the main thread keeps exchanging the handle pair.
// The fake counts opens on a handle that is already closed, which would happen if a reload closed
// the old pair between an opener's reading of the current handle and its use.
TEST_F(SslHandles, ConnectionsOpenWhileAReloadRuns) {
  ASSERT_EQ(setupSsl(kKeyDb, kStash, 0, 0, kLabel), 0);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!done) {
        vlx_handle conn = nullptr;
        char *copy = nullptr;
        int length = 0;
        if (getNewSslConnectionHandle(&conn, &copy, &length) != 0 || conn == nullptr) ++failures;
        // Freed without a check, since the copy stays null when no peer id is cached, as just
        // after a reload, and free accepts null.
        std::free(copy);
        if (conn != nullptr) vlx_sec_soc_close(&conn);
        ++opened;
      }
    });
  }
  // Reloads go on until the openers have made a good number of connections among them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs at least 20 reloads and goes on until 400 connections were opened. The deadline bounds
  // the loop, so stalled openers show up as a failed count below and not as a hanging test.
  for (int i = 0; (i < 20 || opened < 400) && std::chrono::steady_clock::now() < deadline; ++i) {
    EXPECT_EQ(reloadSsl(kKeyDb, kStash, 0, kLabel), 0);
    // A reload empties the cache, so it is filled again each time to keep the copying of the peer
    // id part of the contest.
    EXPECT_EQ(updatePeerId("peer", 4), 0);
  }
  done = true;
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GE(opened, 400);
  // Every connection was opened on a handle that was still open: old or new, never a closed one.
  EXPECT_EQ(fake().badOpens, 0);
  // Only the last pair is left, so each reload closed the pair it replaced.
  EXPECT_EQ(fake().openEnvs.size(), 2u);
}

}  // namespace

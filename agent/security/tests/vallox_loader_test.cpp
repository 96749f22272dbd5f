// The security toolkit loader. Every case that loads libraries runs in a child process of its
// own, this program started again with the library search path of the case (glibc reads it
// only at start, and a loaded library stays mapped); the child traces the NETWORK logger into a
// file that the parent reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel_rsa.h"
#include "security_trace.h"
#include "qel_trace.h"
#include "vallox_loader.h"
#include "zel_tempdir.h"

// Checks how the toolkit's libraries are loaded, bound and unloaded, and the crypto start-up built
// on them, in two halves. A ValloxLoader test calls runChild(), which starts one LoaderChild test
// by name, and then reads its exit status, output and trace. The children check pointers and
// return codes from the inside, and their DISABLED_ prefix keeps them out of an ordinary run. The
// tests of version text and path building need no child, since they load no library.
extern char **environ;

namespace {

const std::string kLibDir = std::string(ZEL_BINARY_DIR) + "/vallox/lib";
const std::string kToolkitDir = std::string(ZEL_BINARY_DIR) + "/vallox";
// A directory from here is put before kLibDir in a child's search path, so a library looked up by
// name is taken from it first and the rest still come from kLibDir.
const std::string kVariants = std::string(ZEL_BINARY_DIR) + "/standins/vallox/variants";

struct ChildResult {
  // The raw value from waitpid(), to be read with WIFEXITED and WEXITSTATUS.
  int status;
  std::string output, trace;
};

// Runs LoaderChild.DISABLED_<name> in a new process with the library search path given.
ChildResult runChild(const std::string &name, const std::string &libraryPath) {
  zeltest::TempDir dir;
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    // Inherited values of both variables are dropped, so that the child does not get two entries
    // of one name. The lengths 16 and 13 include the equals sign, which keeps longer names that
    // begin alike.
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 && std::strncmp(*e, "LOADER_TRACE=", 13) != 0) env.emplace_back(*e);
  }
  env.push_back("LD_LIBRARY_PATH=" + libraryPath);
  env.push_back("LOADER_TRACE=" + dir.file("trace.log"));
  // The filter alone would not run a DISABLED_ test; the first flag is needed as well.
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=LoaderChild.DISABLED_" + name};
  std::vector<char *> argv, envp;
  // These pointers lead into the strings of args and env, so both vectors must be complete by now:
  // adding to them later could move the strings. Each pointer list ends with a null, as
  // posix_spawn requires.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out = dir.file("out.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the order they were added, so stderr is joined to stdout after stdout has gone
  // to the file, and both end up in out.log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // Stays -1 when the child cannot be started. WIFEXITED is false for that value, so
  // EXPECT_CHILD_OK reports it as a failure.
  int status = -1;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // Both files are read while dir still exists; it goes away when the function returns.
  return {status, dir.read("out.log"), dir.read("trace.log")};
}

bool has(const std::string &trace, const std::string &line) { return trace.find(line) != std::string::npos; }

// The child ran its one case, and it passed.
#define EXPECT_CHILD_OK(r)                                                                                     \
  EXPECT_TRUE(WIFEXITED((r).status) && WEXITSTATUS((r).status) == 0 && has((r).output, "[  PASSED  ] 1 test")) \
      << (r).output << (r).trace

TEST(ValloxLoader, RealStandinsBindAndUnbindEverything) {
  ChildResult r = runChild("RealStandins", kLibDir);
  // A filter that matches no test can also end with exit status 0, which is why the macro looks
  // for one passed test in the output as well.
  EXPECT_CHILD_OK(r);
  for (const char *line : {"The Vallox installation directory is = ", "OK - SSL library loaded", "OK - km library loaded",
                           "Library (libvlx7kjni.so) succesfully loaded", "OK - NAX library loaded", "kjni library unloaded",
                           "km library unloaded", "SSL library unloaded", "NAX library unloaded"})
    EXPECT_TRUE(has(r.trace, line)) << line << "\n" << r.trace;
  // Positions in the trace stand for order: kjni has to go first, then km, then SSL. The loop
  // above has already made sure that each line is there.
  EXPECT_LT(r.trace.find("kjni library unloaded"), r.trace.find("km library unloaded"));
  EXPECT_LT(r.trace.find("km library unloaded"), r.trace.find("SSL library unloaded"));
}

TEST(ValloxLoader, MissingSymbolClosesTheSslLibraryBeforeTheKmLibraryIsOpened) {
  ChildResult r = runChild("MissingSymbol", kVariants + "/no_set_callback:" + kLibDir);
  EXPECT_CHILD_OK(r);
  // The bar before the text and the line end after it pin the message at both ends, so a longer
  // symbol name would not match.
  EXPECT_TRUE(has(r.trace, "|ERROR - LOAD_SYMBOL for vlx_attribute_set_callback\n")) << r.trace;
  EXPECT_TRUE(has(r.trace, "The SSL library (" + kLibDir + "/libvlx7ssl.so) hasn't been loaded")) << r.trace;
  // The absence of this line shows that loading stopped at the SSL library.
  EXPECT_FALSE(has(r.trace, "Loading km library")) << r.trace;
}

TEST(ValloxLoader, VersionTextWithoutMarkerBindsNothing) {
  ChildResult r = runChild("NoMarker", kVariants + "/kjni_no_marker:" + kLibDir);
  EXPECT_CHILD_OK(r);
  EXPECT_TRUE(has(r.trace, "Couldn't retrieve vlxversion")) << r.trace;
}

TEST(ValloxLoader, DirectoryLengths) {
  ChildResult r = runChild("DirectoryLengths", kLibDir);
  EXPECT_CHILD_OK(r);
  // The two messages belong to two lengths tried by the child: 1020 characters already fail when
  // the library directory is built, while 1005 pass that step and fail when the file names are
  // added.
  EXPECT_TRUE(has(r.trace, "Couldn't retrieve Vallox installation directory")) << r.trace;
  EXPECT_TRUE(has(r.trace, "Couldn't build directories for the VALLOX libraries")) << r.trace;
}

TEST(ValloxLoader, UnloadingWhatWasNeverLoaded) {
  ChildResult r = runChild("NeverLoaded", kLibDir);
  EXPECT_CHILD_OK(r);
  for (const char *line : {"kjni library unloaded", "km library unloaded", "SSL library unloaded", "NAX library unloaded"})
    EXPECT_TRUE(has(r.trace, line)) << line << "\n" << r.trace;
  // A library that was never loaded is still traced as unloaded, and a null handle must not count
  // as a failed unload.
  EXPECT_FALSE(has(r.trace, "Couldn't unload")) << r.trace;
}

// The crypto library's start-up, in both modes, its traces in order.
TEST(ValloxLoader, CryptoStartUpInBothModes) {
  for (const char *mode : {"Fips", "NotFips"}) {
    ChildResult r = runChild(std::string("CryptoStartUp") + mode, kLibDir);
    EXPECT_CHILD_OK(r);
    const bool fips = std::strcmp(mode, "Fips") == 0;
    std::vector<std::string> lines = {"initQelRSAContext()",
                                      fips ? "Initializing NAX environment in fips mode ..." : "Initializing NAX environment NOT in fips mode ...",
                                      "Loading NAX libraries ...", "OK - NAX library loaded",
                                      fips ? "Initializing NAX in fips mode ..." : "Initializing NAX NOT in fips mode ...",
                                      "NAX installation directory is " + kToolkitDir + " ...",
                                      fips ? "Setting nax fips mode to (on) ..." : "Setting nax fips mode to (off) ...",
                                      "Attaching to nax context...",
                                      fips ? "Nax is operating in fips mode..." : "Nax is NOT operating in fips mode..."};
    // Only FIPS mode runs the self test, so these two lines go between the mode and the version.
    if (fips) lines.insert(lines.end(), {"Performing FIPS 140-2 self test...", "Self test passed!"});
    lines.insert(lines.end(), {"Getting nax version...", "Nax version is NAX 7.0 over OpenSSL 3", "Inizialinzing random seed...",
                               "NAX library unloaded"});
    size_t at = 0;
    for (const std::string &line : lines) {
      // Searches from the last hit onward, so a line that comes too early counts as missing. After
      // a miss the position stays, and the remaining lines are still checked from the last good
      // place.
      size_t found = r.trace.find(line, at);
      EXPECT_NE(found, std::string::npos) << mode << ": " << line << " (in order)\n" << r.trace;
      if (found != std::string::npos) at = found;
    }
  }
}

TEST(ValloxLoader, CryptoStartUpFailures) {
  ChildResult selfTest = runChild("CryptoFailingSelfTest", kVariants + "/failing_self_test:" + kLibDir);
  EXPECT_CHILD_OK(selfTest);
  EXPECT_TRUE(has(selfTest.trace, "Self Test Function Failed  - NAX Status=majRC:(2)")) << selfTest.trace;
  // The particular message has to come before the general one. If the first were missing, find()
  // would give npos, the largest value, and the comparison would fail too.
  EXPECT_LT(selfTest.trace.find("Self Test Function Failed"), selfTest.trace.find("Couldn't set context ...")) << selfTest.trace;
  ChildResult key = runChild("CryptoKeyTextUndecodable", kLibDir);
  EXPECT_CHILD_OK(key);
  EXPECT_TRUE(has(key.trace, "Couldn't set public key ...")) << key.trace;
}

TEST(ValloxLoader, VersionFromTheKjniText) {
  const char *text = "@(#)Product: toolkit\n@(#)ProductVersion: \t7.0.4.11\r\nmore text\n";
  const struct {
    const char *text;
    int size, rc;
    const char *version;
  } cases[] = {{text, 256, 0, "7.0.4.11"}, {text, 4, 0, "7.0"},  {text, 2, 0, "7"},
               {text, 1, 0, ""},           {"@(#)ProductVersion:7.1", 256, 0, "7.1"},
               {"@(#)ProductVersion:\r7.\r2\n", 256, 0, "7.2"},
               {"no marker\n", 256, -1, nullptr}, {nullptr, 256, -1, nullptr}};
  for (const auto &c : cases) {
    char buffer[300];  // room behind every size, to see nothing is written past it
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(getVlxVersionFromSCCSInfo(c.text, buffer, c.size), c.rc) << (c.text ? c.text : "(null)") << c.size;
    // On failure only the return code is checked, not what the buffer holds.
    if (c.version == nullptr) continue;
    EXPECT_STREQ(buffer, c.version) << c.size;
    // With size 4 the bytes 0 to 3 hold "7.0" and the terminator, and byte 4 must still be x. A
    // new case needs a size below 300 to keep this index inside the buffer.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
  }
}

TEST(ValloxLoader, PathsAndTheirRoom) {
  char buffer[1024];
  EXPECT_EQ(getVLXLibDir("/opt/zel/vallox", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/opt/zel/vallox/lib");
  std::strcpy(buffer, "untouched");
  // 1020 characters and "/lib" make 1024, which leaves no place for the terminator; 1019 make 1023
  // and just fit. A call that fails must leave the buffer as it was.
  EXPECT_EQ(getVLXLibDir(std::string(1020, 'd').c_str(), buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(getVLXLibDir(std::string(1019, 'd').c_str(), buffer, sizeof buffer), 0);
  char ssl[1024], km[1024], kjni[1024], nax[1024];
  // The kjni name is the longest of the three and sets the limit: "/libvlx7kjni.so" has 15
  // characters, so 1008 give 1023 and fit with the terminator, while 1009 give 1024 and do not.
  EXPECT_EQ(initLibPaths(std::string(1008, 'l').c_str(), ssl, km, kjni, 1024), 0);
  EXPECT_EQ(std::strlen(kjni), 1023u);
  EXPECT_EQ(initLibPaths(std::string(1009, 'l').c_str(), ssl, km, kjni, 1024), -1);
  EXPECT_EQ(initLibPaths("/x/lib", ssl, km, kjni, 1024), 0);
  EXPECT_STREQ(ssl, "/x/lib/libvlx7ssl.so");
  EXPECT_STREQ(km, "/x/lib/libvlx7km.so");
  EXPECT_STREQ(kjni, "/x/lib/libvlx7kjni.so");
  EXPECT_EQ(initNaxPaths("/x/lib", nax, 1024), 0);
  EXPECT_STREQ(nax, "/x/lib/libvlx7naxs.so");
  // This name is as long as the kjni one, so the same limit holds.
  EXPECT_EQ(initNaxPaths(std::string(1009, 'l').c_str(), nax, 1024), -1);
  EXPECT_EQ(loadSSLLibrary(""), nullptr);
  EXPECT_EQ(unloadNAXLibrary(nullptr), 0);
}

// --- the children ---

bool allSslAndKm(bool set) {
  // True only when all pointers are in the state asked for. A half-bound toolkit therefore fails
  // with true and with false, which is how a load that did not clean up is noticed.
  bool ok = true;
#define VLX_SYMBOL(symbol, pointer, message) ok = ok && ((pointer != nullptr) == set);
#include "vallox_km_symbols.def"
#include "vallox_ssl_symbols.def"
#undef VLX_SYMBOL
  // The kjni entry point is checked in addition to the two symbol lists.
  return ok && ((vlx_kjni_SCCSInfo != nullptr) == set);
}

bool anyNax() {
  // Asks for a single bound pointer, so a false result means that the NAX list is wholly empty.
  bool any = false;
#define VLX_SYMBOL(symbol, pointer, message) any = any || pointer != nullptr;
#include "vallox_nax_symbols.def"
#undef VLX_SYMBOL
  return any;
}

class LoaderChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // runChild() sets this variable. Started by hand without it, a child test stops here before
    // its body runs.
    const char *file = std::getenv("LOADER_TRACE");
    ASSERT_NE(file, nullptr) << "runs only as a child of the loader tests";
    trace = std::make_unique<sectest::NetworkTrace>(file);
    ASSERT_TRUE(trace->ok());
  }
  // Held by pointer because the file name is known only in SetUp(), and the trace must be open
  // before the first loader call.
  std::unique_ptr<sectest::NetworkTrace> trace;
};

TEST_F(LoaderChild, DISABLED_RealStandins) {
  char version[256];
  ASSERT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), 0);
  EXPECT_STREQ(version, "7.0.0.1");
  EXPECT_TRUE(allSslAndKm(true));
  EXPECT_NE(hVlxLibInst, nullptr);
  EXPECT_NE(hKvrLibInst, nullptr);
  EXPECT_NE(hKjniLibInst, nullptr);
  // The bound entry points work.
  EXPECT_STREQ(vlx_str_error(VLX_ERR_CLOSED), "The peer closed the connection");
  EXPECT_EQ(vlxkm_init(), VLXKM_OK);
  ASSERT_EQ(loadNAX(kToolkitDir.c_str()), 0);
  EXPECT_TRUE(naxBound());
  // Two pairs of pointers must hold the same address, so a caller reaches the same function
  // through either name.
  EXPECT_EQ(vlxnax_evp_digest_init, vlxnax_evp_verify_init);
  EXPECT_EQ(vlxnax_nax_cleanup, vlxnax_cleanup);
  // Covers the SSL, km and kjni libraries; NAX has its own pair of load and unload calls and is
  // checked after them.
  unloadVallox();
  EXPECT_TRUE(allSslAndKm(false));
  EXPECT_EQ(hVlxLibInst, nullptr);
  EXPECT_EQ(hKvrLibInst, nullptr);
  EXPECT_EQ(hKjniLibInst, nullptr);
  unloadNAX();
  EXPECT_FALSE(anyNax());
  EXPECT_EQ(hNaxsLibInst, nullptr);
}

// A failed load leaves no library and no pointer bound.
void expectFailedLoad() {
  char version[256] = "";
  EXPECT_EQ(loadVallox(kToolkitDir.c_str(), version, sizeof version), -1);
  EXPECT_TRUE(allSslAndKm(false));
  EXPECT_EQ(hVlxLibInst, nullptr);
  EXPECT_EQ(hKvrLibInst, nullptr);
  EXPECT_EQ(hKjniLibInst, nullptr);
}

// This child and the next make the same checks; what makes each load fail is the search path that
// the parent gives it.
TEST_F(LoaderChild, DISABLED_MissingSymbol) { expectFailedLoad(); }
TEST_F(LoaderChild, DISABLED_NoMarker) { expectFailedLoad(); }

TEST_F(LoaderChild, DISABLED_DirectoryLengths) {
  char version[256] = "";
  EXPECT_EQ(loadVallox(std::string(1020, 'd').c_str(), version, sizeof version), -1);
  // A toolkit directory of 1005 characters makes a library directory of 1009.
  EXPECT_EQ(loadVallox(std::string(1005, 'd').c_str(), version, sizeof version), -1);
  // The library directory of 1009 characters is again one too long once the file name is added,
  // here for NAX.
  EXPECT_EQ(loadNAX(std::string(1005, 'd').c_str()), -1);
  EXPECT_TRUE(allSslAndKm(false));
  EXPECT_FALSE(anyNax());
}

void cryptoStartUp(int fips) {
  ASSERT_EQ(initQelRSAContext(kToolkitDir.c_str(), fips), 0);
  EXPECT_NE(ctx, nullptr);
  EXPECT_NE(pubKey, nullptr);
  EXPECT_EQ(signatureLength(), 64);
  // Disposing must also unbind NAX, since the start loaded it; the checks after this line cover
  // the context, the key and the pointers.
  EXPECT_EQ(disposeQelRSAContext(), 0);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(pubKey, nullptr);
  EXPECT_FALSE(anyNax());
}

TEST_F(LoaderChild, DISABLED_CryptoStartUpFips) { cryptoStartUp(1); }
TEST_F(LoaderChild, DISABLED_CryptoStartUpNotFips) { cryptoStartUp(0); }

TEST_F(LoaderChild, DISABLED_CryptoFailingSelfTest) {
  // Uses FIPS mode, because the variant library fails in the self test and the other mode would
  // not reach it.
  EXPECT_EQ(initQelRSAContext(kToolkitDir.c_str(), 1), -1);
  EXPECT_EQ(ctx, nullptr);
  // Without FIPS mode no self test runs.
  EXPECT_EQ(setContext(kToolkitDir.c_str(), 0), 0);
  disposeContext();
  EXPECT_EQ(disposeQelRSAContext(), 0);
}

TEST_F(LoaderChild, DISABLED_CryptoKeyTextUndecodable) {
  // Has to be set before the start, which decodes the text.
  setSigningKeyTextForTest("not a key\n");
  EXPECT_EQ(initQelRSAContext(kToolkitDir.c_str(), 0), -1);
  // The failure concerns the key, yet the context must be gone as well: a failed start leaves
  // neither behind.
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(pubKey, nullptr);
  setSigningKeyTextForTest(nullptr);
  // Disposing after a failed start has to succeed, so a caller may do it without asking how far
  // the start came.
  EXPECT_EQ(disposeQelRSAContext(), 0);
}

TEST_F(LoaderChild, DISABLED_NeverLoaded) {
  EXPECT_EQ(unloadSSLLibrary(nullptr), 0);
  unloadVallox();
  unloadNAX();
}

}  // namespace

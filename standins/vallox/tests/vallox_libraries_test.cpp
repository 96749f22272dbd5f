// The four shared libraries as a loader sees them: each exports exactly the symbols of its
// table, loads by its bare file name through the library search path, and can be unloaded and
// loaded again in the same process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vallox_nax.h"
#include "vallox_ssl.h"
#include "zel_tempdir.h"

namespace {

// Each table's symbols, in its order.
#define VLX_SYMBOL(symbol, pointer, message) #symbol,
const char *const kSslSymbols[] = {
#include "vallox_ssl_symbols.def"
};
const char *const kKmSymbols[] = {
#include "vallox_km_symbols.def"
};
const char *const kKjniSymbols[] = {
#include "vallox_kjni_symbols.def"
};
const char *const kNaxSymbols[] = {
#include "vallox_nax_symbols.def"
};
#undef VLX_SYMBOL

struct Library {
  const char *file;
  std::set<std::string> symbols;
  size_t lookups;
};

template <size_t N>
Library library(const char *file, const char *const (&symbols)[N]) {
  return {file, std::set<std::string>(std::begin(symbols), std::end(symbols)), N};
}

std::vector<Library> libraries() {
  return {library("libvlx7ssl.so", kSslSymbols), library("libvlx7km.so", kKmSymbols),
          library("libvlx7kjni.so", kKjniSymbols), library("libvlx7naxs.so", kNaxSymbols)};
}

// The dynamic symbols nm lists with the given option (--defined-only, --undefined-only).
std::set<std::string> dynamicSymbols(const std::string &path, const char *which) {
  std::set<std::string> out;
  FILE *p = ::popen(("nm -D " + std::string(which) + " '" + path + "'").c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char first[400], second[400], third[400];
    int n = std::sscanf(line, "%399s %399s %399s", first, second, third);
    if (n == 3) out.insert(third);
    if (n == 2) out.insert(second);  // an undefined symbol has no address
  }
  ::pclose(p);
  return out;
}

TEST(ValloxLibraries, TablesHaveTheLoadersCounts) {
  std::vector<Library> libs = libraries();
  const size_t lookups[] = {17, 27, 1, 31}, distinct[] = {17, 27, 1, 28};
  for (size_t i = 0; i < libs.size(); ++i) {
    EXPECT_EQ(libs[i].lookups, lookups[i]) << libs[i].file;
    EXPECT_EQ(libs[i].symbols.size(), distinct[i]) << libs[i].file;
  }
}

TEST(ValloxLibraries, EachExportsExactlyItsTable) {
  for (const Library &lib : libraries()) {
    std::string path = std::string(ZEL_BINARY_DIR) + "/vallox/lib/" + lib.file;
    EXPECT_EQ(dynamicSymbols(path, "--defined-only"), lib.symbols) << path;
    // No thread, timer or exit handler of their own: an idle agent wakes no more often, and an
    // unload leaves nothing behind.
    std::set<std::string> used = dynamicSymbols(path, "--undefined-only");
    for (const char *call : {"pthread_create", "timer_create", "atexit", "__cxa_atexit", "signal", "sigaction", "alarm"}) {
      for (const std::string &u : used) EXPECT_NE(u.substr(0, u.find('@')), call) << path;
    }
  }
}

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ValloxLibraries, LoadByBareNameUnloadAndLoadAgain) {
  const size_t threads = threadCount();
  for (int round = 0; round < 2; ++round) {
    for (const Library &lib : libraries()) {
      void *h = ::dlopen(lib.file, RTLD_NOW | RTLD_GLOBAL);
      ASSERT_NE(h, nullptr) << lib.file << ": " << ::dlerror();
      for (const std::string &s : lib.symbols) EXPECT_NE(::dlsym(h, s.c_str()), nullptr) << lib.file << " " << s;
      if (std::strcmp(lib.file, "libvlx7kjni.so") == 0) {
        const char *text = static_cast<const char *>(::dlsym(h, "vlxkjni_SCCSInfo"));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::strstr(text, "@(#)ProductVersion:"), nullptr);
      }
      if (std::strcmp(lib.file, "libvlx7naxs.so") == 0) {
        // The library works after a reload: a context, its self test and its cleanup.
        auto init = reinterpret_cast<decltype(&NAX_Init)>(::dlsym(h, "NAX_Init"));
        auto selfTest = reinterpret_cast<decltype(&NAX_SelfTest)>(::dlsym(h, "NAX_SelfTest"));
        auto cleanup = reinterpret_cast<decltype(&NAX_Cleanup)>(::dlsym(h, "NAX_Cleanup"));
        NaxStatus status{};
        NAX_CONTEXT *ctx = init("/nonexistent", &status);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(selfTest(ctx, &status), NAX_MAJOR_OK) << status.description;
        EXPECT_EQ(cleanup(ctx, &status), NAX_MAJOR_OK);
      }
      if (std::strcmp(lib.file, "libvlx7ssl.so") == 0) {
        auto open = reinterpret_cast<decltype(&vlx_environment_open)>(::dlsym(h, "vlx_environment_open"));
        auto close = reinterpret_cast<decltype(&vlx_environment_close)>(::dlsym(h, "vlx_environment_close"));
        vlx_handle env = nullptr;
        ASSERT_EQ(open(&env), VLX_OK);
        EXPECT_EQ(close(&env), VLX_OK);
        EXPECT_EQ(env, nullptr);
      }
      // The libraries start no thread of their own.
      EXPECT_EQ(threadCount(), threads) << lib.file;
      EXPECT_EQ(::dlclose(h), 0) << lib.file;
    }
  }
}

// Runs the script at path as the agent does (no shell in front of it): its exit status.
int runScript(const std::string &path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ValloxLibraries, PrerequisiteScript) {
  const std::string toolkit = std::string(ZEL_BINARY_DIR) + "/vallox";
  EXPECT_EQ(runScript(toolkit + "/private_checkinstall"), 0);
  // A copy of the toolkit directory with one library missing fails the check.
  zeltest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  dir.mkdir("lib");
  namespace fs = std::filesystem;
  fs::copy_file(toolkit + "/private_checkinstall", dir.file("private_checkinstall"));
  for (const char *lib : {"libvlx7ssl.so", "libvlx7km.so", "libvlx7naxs.so"}) fs::copy_file(toolkit + "/lib/" + lib, dir.file(std::string("lib/") + lib));
  EXPECT_EQ(runScript(dir.file("private_checkinstall")), 1);
  fs::copy_file(toolkit + "/lib/libvlx7kjni.so", dir.file("lib/libvlx7kjni.so"));
  EXPECT_EQ(runScript(dir.file("private_checkinstall")), 0);
}

}  // namespace

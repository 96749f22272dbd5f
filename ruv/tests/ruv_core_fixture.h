// Test helpers of the i18n core: a fixture with a fresh temporary directory and the environment
// variables the library reads saved and restored around each test, and file helpers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ruv_init.h"
#include "zel_envguard.h"
#include "zel_tempdir.h"

namespace ruvtest {

namespace fs = std::filesystem;

inline std::vector<unsigned char> read_file(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path &p, const void *data, size_t len) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char *>(data), std::streamsize(len));
}

inline void write_file(const fs::path &p, const std::string &s) { write_file(p, s.data(), s.size()); }
inline void write_file(const fs::path &p, const std::vector<unsigned char> &v) { write_file(p, v.data(), v.size()); }

// The directory the build generates the code-set files into.
inline fs::path codeset_dir() { return fs::path(ZEL_DATA_DIR) / "codeset"; }

// Saves the variables the library reads, ends the library after the test and restores them.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    tmp_ = dir_.path();
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    ruv_uninit();
    fs::current_path(cwd_);
    env_.restore();
    setlocale(LC_ALL, "C");
  }
  // Points RUVDIR at the generated code-set files (as ctest does).
  void use_generated() { setenv("RUVDIR", ZEL_DATA_DIR, 1); }

  zeltest::TempDir dir_{"ruvcore"};
  zeltest::EnvGuard env_{"RUVDIR", "BINDIR", "NLSPATH", "RUV_CODESET", "LC_ALL", "LOCPATH"};
  fs::path tmp_;
  fs::path cwd_;
};

}  // namespace ruvtest

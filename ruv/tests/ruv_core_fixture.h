// Test helpers of the i18n core: a fresh temporary directory, the environment variables the
// library reads saved and restored around each test, and file helpers.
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
    for (const char *v : {"RUVDIR", "BINDIR", "NLSPATH", "RUV_CODESET", "LC_ALL"}) {
      const char *val = getenv(v);
      if (val != nullptr) saved_[v] = val;
    }
    char tmpl[] = "/tmp/ruvcoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    ruv_uninit();
    fs::current_path(cwd_);
    for (const char *v : {"RUVDIR", "BINDIR", "NLSPATH", "RUV_CODESET", "LC_ALL"}) {
      auto it = saved_.find(v);
      if (it != saved_.end()) setenv(v, it->second.c_str(), 1);
      else unsetenv(v);
    }
    setlocale(LC_ALL, "C");
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  // Points RUVDIR at the generated code-set files (as ctest does).
  void use_generated() { setenv("RUVDIR", ZEL_DATA_DIR, 1); }

  fs::path tmp_;
  fs::path cwd_;
  std::map<std::string, std::string> saved_;
};

}  // namespace ruvtest

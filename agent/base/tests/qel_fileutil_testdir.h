// Test helper of the file utilities: a fresh temporary directory removed with everything in it,
// trees made there with the standard tools, and small file readers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel_test {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/agentbase-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string at(const std::string &relative) const { return dir_ + "/" + relative; }
  // Runs a shell command inside the directory; its exit status.
  int sh(const std::string &command) const { return std::system(("cd '" + dir_ + "' && " + command).c_str()); }
  void put(const std::string &relative, const std::string &content) const {
    std::ofstream(at(relative), std::ios::binary) << content;
  }
  std::string get(const std::string &relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string &relative) const {
    struct stat st;
    return lstat(at(relative).c_str(), &st) == 0;
  }
  // The permission bits, or -1 when the entry is missing.
  int mode(const std::string &relative) const {
    struct stat st;
    return lstat(at(relative).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  std::string dir_;
};

}  // namespace qel_test

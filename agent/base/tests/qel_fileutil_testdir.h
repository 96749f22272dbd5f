// Test fixture of the file utilities: a shared fresh temporary directory, trees made there with
// the standard tools, and small file readers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "zel_tempdir.h"

namespace qel_test {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<zeltest::TempDir>("agentbase-fs");
    ASSERT_TRUE(tmp_->ok());
    dir_ = tmp_->path();
  }
  void TearDown() override { tmp_.reset(); }
  std::string at(const std::string &relative) const { return dir_ + "/" + relative; }
  // Runs a shell command inside the directory; its exit status.
  int sh(const std::string &command) const { return std::system(("cd '" + dir_ + "' && " + command).c_str()); }
  void put(const std::string &relative, const std::string &content) const { zeltest::writeFile(at(relative), content); }
  std::string get(const std::string &relative) const { return zeltest::readFile(at(relative)); }
  bool exists(const std::string &relative) const {
    struct stat st;
    return lstat(at(relative).c_str(), &st) == 0;
  }
  // The permission bits, or -1 when the entry is missing.
  int mode(const std::string &relative) const {
    struct stat st;
    return lstat(at(relative).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  std::unique_ptr<zeltest::TempDir> tmp_;
  std::string dir_;
};

}  // namespace qel_test

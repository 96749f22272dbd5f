// Copying over a busy target: the bytes and permission bits of the copy, the retry loop (with
// the one-second pause replaced by a counter), a copy onto the source itself, and the file name
// of a path.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_fileutil_testdir.h"
#include "qel_install.h"
#include "qel_install_wait.h"

namespace {

class QelInstallCopy : public qel_test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    waits_ = 0;
    onWait_ = nullptr;
    qelInstallWait = [] {
      waits_++;
      if (onWait_) onWait_(waits_);
    };
  }
  void TearDown() override {
    qelInstallWait = oneSecondWait;
    TempDir::TearDown();
  }

  static inline int waits_ = 0;
  static inline std::function<void(int)> onWait_;
};

TEST_F(QelInstallCopy, CopyKeepsTheBytesAndGivesTheSourceBits) {
  const std::string content(5000, 'x');  // more than two blocks
  put("src", content + "end");
  ASSERT_EQ(chmod(at("src").c_str(), 0751), 0);
  EXPECT_EQ(copy(at("src").c_str(), at("dst").c_str()), 1);
  EXPECT_EQ(get("dst"), content + "end");
  EXPECT_EQ(mode("dst"), 0751);

  // copy alone does not truncate: that is why copyFile removes the target first.
  put("short", "ab");
  put("long", "0123456789");
  EXPECT_EQ(copy(at("short").c_str(), at("long").c_str()), 1);
  EXPECT_EQ(get("long"), "ab23456789");
}

TEST_F(QelInstallCopy, CopyFailures) {
  put("src", "data");
  EXPECT_EQ(copy(at("missing").c_str(), at("dst").c_str()), 0);
  EXPECT_FALSE(exists("dst"));
  EXPECT_EQ(copy(at("src").c_str(), at("no/dir/dst").c_str()), 0);
  EXPECT_EQ(copy(nullptr, at("dst").c_str()), 0);
}

TEST_F(QelInstallCopy, CopyFileReplacesALongerTarget) {
  put("src", "new content");
  ASSERT_EQ(chmod(at("src").c_str(), 0755), 0);
  put("dst", "an older and much longer content");
  ASSERT_EQ(chmod(at("dst").c_str(), 0600), 0);
  EXPECT_EQ(copyFile(at("src").c_str(), at("dst").c_str()), 0);
  EXPECT_EQ(get("dst"), "new content");
  EXPECT_EQ(mode("dst"), 0755);
  EXPECT_EQ(waits_, 0);
}

TEST_F(QelInstallCopy, CopyFileOntoItselfChangesNothing) {
  put("src", "keep me");
  ASSERT_EQ(chmod(at("src").c_str(), 0640), 0);
  ASSERT_EQ(link(at("src").c_str(), at("hard").c_str()), 0);
  ASSERT_EQ(symlink("src", at("soft").c_str()), 0);
  for (const char *target : {"src", "./src", "hard", "soft"}) {
    EXPECT_EQ(copyFile(at("src").c_str(), at(target).c_str()), 0) << target;
    EXPECT_EQ(get("src"), "keep me") << target;
    EXPECT_EQ(mode("src"), 0640) << target;
  }
}

TEST_F(QelInstallCopy, FailedCopyEndsTheAttempts) {
  put("dst", "old");
  EXPECT_EQ(copyFile(at("missing").c_str(), at("dst").c_str()), -1);
  EXPECT_EQ(waits_, 0);
  put("src", "data");
  EXPECT_EQ(copyFile(at("src").c_str(), at("no/dir/dst").c_str()), -1);
  EXPECT_EQ(waits_, 0);
}

TEST_F(QelInstallCopy, TargetThatCannotBeRemovedIsTriedFortyTimes) {
  put("src", "data");
  // A directory that holds a file cannot be unlinked, whoever runs the test.
  ASSERT_EQ(mkdir(at("dst").c_str(), 0700), 0);
  put("dst/inside", "x");
  EXPECT_EQ(copyFile(at("src").c_str(), at("dst").c_str()), -1);
  EXPECT_EQ(waits_, 39);  // one pause between each two of the 40 attempts
  EXPECT_EQ(get("dst/inside"), "x");
}

TEST_F(QelInstallCopy, TargetThatBecomesFreeIsCopied) {
  put("src", "data");
  ASSERT_EQ(mkdir(at("dst").c_str(), 0700), 0);
  onWait_ = [this](int n) {
    if (n == 3) rmdir(at("dst").c_str());
  };
  EXPECT_EQ(copyFile(at("src").c_str(), at("dst").c_str()), 0);
  EXPECT_EQ(waits_, 3);
  EXPECT_EQ(get("dst"), "data");
}

TEST(QelInstall, OneSecondWaitSleepsASecond) {
  const auto start = std::chrono::steady_clock::now();
  oneSecondWait();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(QelInstall, FileName) {
  const char *path = "/a/b/c.txt";
  EXPECT_EQ(getFileName(path), path + 5);
  EXPECT_STREQ(getFileName("/a/b/"), "");
  EXPECT_STREQ(getFileName("/top"), "top");
  EXPECT_EQ(getFileName("c.txt"), nullptr);
  EXPECT_EQ(getFileName(nullptr), nullptr);
}

}  // namespace

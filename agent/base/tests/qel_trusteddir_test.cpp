// The trusted-directory check on real trees: modes, owners, sticky bits and links on the way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "qel_trusteddir.h"
#include "qel_zelagt.h"
#include "zel_tempdir.h"

namespace fs = std::filesystem;

namespace {

// It must differ from the user running the tests, or a tree handed over would still be the
// caller's own.
constexpr uid_t kOtherUser = 65534;

// The umask narrows the mode a directory is created with, so the chmod afterwards sets the exact
// bits. It reaches only the last component: makeDir(d + "/anc/sub", 0700) leaves anc at its
// default mode, which is why some rows chmod the parent themselves.
void makeDir(const std::string &path, mode_t mode) {
  fs::create_directories(path);
  chmod(path.c_str(), mode);
}

}  // namespace

TEST(QelTrustedDir, EveryDirectoryOnTheWayIsJudged) {
  zeltest::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string d = tmp.path();
  // A fixed mode on the root of the trees leaves each verdict to depend on what a row builds below
  // it.
  chmod(d.c_str(), 0755);
  const bool root = geteuid() == 0;
  // lchown changes a link itself rather than its target, which the row with st3/lnk needs.
  auto giveAway = [&](const std::string &path) { return lchown(path.c_str(), kOtherUser, kOtherUser) == 0; };
  struct Case {
    const char *name;
    std::function<bool()> make;  // false: the tree cannot be made here (needs root)
    std::string path;
    QelDirTrust want;
    // The path the verdict must blame, empty when the directory is trusted.
    std::string where;
  };
  // The rows run in order and share trees: the link rows reuse /good and /anc, and the last row
  // walks through /shown, so moving or removing a row can break later ones.
  const Case kCases[] = {
      {"private", [&] { makeDir(d + "/good/sub", 0700); return true; }, d + "/good", kDirTrusted, ""},
      {"mode 0755", [&] { makeDir(d + "/shown", 0755); return true; }, d + "/shown", kDirTrusted, ""},
      {"mode 0777 without the sticky bit", [&] { makeDir(d + "/open", 0777); return true; }, d + "/open",
       kDirOpenToOthers, d + "/open"},
      {"group-writable", [&] { makeDir(d + "/group", 0770); return true; }, d + "/group", kDirOpenToOthers,
       d + "/group"},
      {"mode 1777, sticky", [&] { makeDir(d + "/sticky", 01777); return true; }, d + "/sticky", kDirTrusted, ""},
      {"another user's",
       [&] {
         makeDir(d + "/foreign", 0700);
         return giveAway(d + "/foreign");
       },
       d + "/foreign", kDirForeignOwner, d + "/foreign"},
      {"a private directory in an open one",
       [&] {
         makeDir(d + "/anc/sub", 0700);
         // Only the parent is opened, after sub exists, so the expected culprit is /anc although
         // /anc/sub itself is private.
         chmod((d + "/anc").c_str(), 0777);
         return true;
       },
       d + "/anc/sub", kDirOpenToOthers, d + "/anc"},
      {"a private directory in a sticky one",
       [&] {
         makeDir(d + "/st/sub", 0700);
         chmod((d + "/st").c_str(), 01777);
         return true;
       },
       d + "/st/sub", kDirTrusted, ""},
      {"another user's directory in a sticky one",
       [&] {
         makeDir(d + "/st2/sub/deeper", 0700);
         chmod((d + "/st2").c_str(), 01777);
         // Only the middle directory changes hands; deeper still belongs to the caller, so the
         // verdict has to come from the way there.
         return giveAway(d + "/st2/sub");
       },
       d + "/st2/sub/deeper", kDirForeignOwner, d + "/st2/sub"},
      {"itself a link",
       [&] {
         fs::create_directory_symlink(d + "/good", d + "/link");
         return true;
       },
       d + "/link", kDirIsALink, d + "/link"},
      {"below a link in a trusted directory",
       [&] {
         // The relative target is resolved from the link's own directory, so /via/sub leads to
         // /good/sub, made by the first row.
         fs::create_directory_symlink("good", d + "/via");
         return true;
       },
       d + "/via/sub", kDirTrusted, ""},
      {"below a link that ends in an open directory",
       [&] {
         // The blame falls on /anc, where the link leads, and not on the path as it was given.
         fs::create_directory_symlink(d + "/anc", d + "/toanc");
         return true;
       },
       d + "/toanc/sub", kDirOpenToOthers, d + "/anc"},
      {"below another user's link in a sticky directory",
       [&] {
         makeDir(d + "/st3", 01777);
         fs::create_directory_symlink(d + "/good", d + "/st3/lnk");
         // The target /good stays the caller's, so the link's owner is the one thing that can fail
         // here.
         return giveAway(d + "/st3/lnk");
       },
       d + "/st3/lnk/sub", kDirForeignOwner, d + "/st3/lnk"},
      {"a file", [&] { return zeltest::writeFile(d + "/file", "x"); }, d + "/file", kDirNotADirectory, d + "/file"},
      {"missing", [] { return true; }, d + "/none", kDirNotADirectory, d + "/none"},
      {"links that never end",
       [&] {
         // Each link points at the other, so resolving never reaches a directory and the whole
         // requested path is reported.
         fs::create_directory_symlink("loop2", d + "/loop1");
         fs::create_directory_symlink("loop1", d + "/loop2");
         return true;
       },
       d + "/loop1/x", kDirNotADirectory, d + "/loop1/x"},
      {"\"..\" and trailing slashes", [] { return true; }, d + "/shown/../good//", kDirTrusted, ""},
  };
  for (const Case &c : kCases) {
    if (!c.make()) {
      // Root can give files away, so for root a tree that cannot be made is a failure and not a
      // reason to skip.
      ASSERT_FALSE(root) << c.name;
      std::printf("skipped \"%s\": needs root to hand a file over\n", c.name);
      continue;
    }
    const QelDirVerdict got = qelCheckTrustedDir(c.path.c_str());
    EXPECT_EQ(got.trust, c.want) << c.name;
    EXPECT_EQ(got.where, c.where) << c.name;
  }
}

// Each broken rule has its own message, and it names both the directory and the culprit.
TEST(QelTrustedDir, EachRuleHasAMessageNamingBothDirectories) {
  EXPECT_EQ(qelDirTrustMessage(kDirTrusted), 0);
  int previous = 0;
  for (QelDirTrust t : {kDirNotADirectory, kDirIsALink, kDirForeignOwner, kDirOpenToOthers}) {
    const int n = qelDirTrustMessage(t);
    // This has to be an ASSERT because n indexes zelagt below; 0 is excluded since it is the
    // answer for a trusted directory.
    ASSERT_TRUE(n > 0 && n < kZelagtRows) << t;
    EXPECT_NE(n, previous) << t;
    EXPECT_NE(std::strstr(zelagt[n], "%1$s"), nullptr) << n;
    EXPECT_NE(std::strstr(zelagt[n], "%2$s"), nullptr) << n;
    previous = n;
  }
}

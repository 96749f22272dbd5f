// Common log directory: mkdir_p's exact bits in a temporary directory, the space rule's
// figures, and log.properties with the agent's subdirectories in a private mount namespace
// where a temporary directory lies over /etc and small tmpfs file systems over /var.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

#include "zel_namespaces.h"
#include "zel_tempdir.h"
#include "qel_logdir.h"
#include "qel_logdir_space.h"

namespace {

int bitsOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Restores the creation mask when the test ends.
struct UmaskScope {
  mode_t old;
  explicit UmaskScope(mode_t mask) : old(umask(mask)) {}
  ~UmaskScope() { umask(old); }
};

TEST(QelLogDir, MkdirPSetsExactBits) {
  zeltest::TempDir dir;
  UmaskScope mask(077);
  std::string two = dir.file("a/b");
  EXPECT_EQ(mkdir_p(two.data(), 0751), 3);
  EXPECT_EQ(bitsOf(dir.file("a")), 0751);
  EXPECT_EQ(bitsOf(two), 0751);

  // Present: 4, bits untouched.
  ASSERT_EQ(chmod(two.c_str(), 0700), 0);
  EXPECT_EQ(mkdir_p(two.data(), 0771), 4);
  EXPECT_EQ(bitsOf(two), 0700);

  // Trailing slashes are cut when the parents have to be made.
  std::string slashed = dir.file("c/d//");
  EXPECT_EQ(mkdir_p(slashed.data(), 0771), 3);
  EXPECT_STREQ(slashed.c_str(), dir.file("c/d").c_str());
  EXPECT_EQ(bitsOf(dir.file("c/d")), 0771);

  // A file in the way; no path.
  zeltest::writeFile(dir.file("f"), "x");
  std::string underFile = dir.file("f/g");
  EXPECT_EQ(mkdir_p(underFile.data(), 0771), 2);
  EXPECT_EQ(mkdir_p(nullptr, 0771), 2);
  char empty[] = "";
  EXPECT_EQ(mkdir_p(empty, 0771), 2);
}

struct SpaceCase {
  uint64_t fragment, block, freeBlocks;
  int want;
};

TEST(QelLogDir, SpaceRule) {
  const SpaceCase kCases[] = {
      {4096, 4096, 7680, 0}, {4096, 4096, 7679, 6}, {512, 8192, 61440, 0}, {512, 8192, 61439, 6},
      // No fragment size: the block size counts.
      {0, 1024, 30720, 0},   {0, 1024, 30719, 6},   {0, 0, UINT64_MAX, 6},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(commonSpaceRule(c.fragment, c.block, c.freeBlocks), c.want) << c.fragment << " " << c.block << " "
                                                                             << c.freeBlocks;
}

const char kProps[] = "/etc/kdn/orvane/common/cfg/log.properties";
const char kDefault[] = "/var/kdn/orvane/common";

bool mountTmpfs(const char *where, const char *size) {
  std::string options = std::string("size=") + size + ",mode=0755";
  return mount("tmpfs", where, "tmpfs", 0, options.c_str()) == 0;
}

// The common-directory file in a namespace where the test's directory lies over /etc and a
// fresh tmpfs of 64 MiB over /var; false after reporting when that cannot be arranged.
bool arrange(NsReport &r, const zeltest::TempDir &etc) {
  if (!nsBindOver(etc.path(), "/etc") || !mountTmpfs("/var", "64m")) {
    r.expect(false, "mounting over /etc and /var failed", __LINE__);
    return false;
  }
  umask(022);  // the bits set must not depend on it
  return true;
}

TEST(QelLogDir, FirstCallWritesTheFileAndTheSubdirectories) {
  zeltest::TempDir etc;
  ASSERT_FALSE(etc.path().empty());
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    if (!arrange(r, etc)) return;
    for (int pass = 0; pass < 2; pass++) {
      char buf[kQelCommonDirSize];
      NS_EQ(r, OrvaneCommonDir(buf), 0);
      NS_EQ(r, std::string(buf), std::string(kDefault));
      NS_EQ(r, zeltest::readFile(kProps), std::string("orvane_common_dir=/var/kdn/orvane/common"));
      NS_EQ(r, bitsOf(kProps), 0664);
      for (const char *d : {"/etc/kdn", "/etc/kdn/orvane", "/etc/kdn/orvane/common", "/etc/kdn/orvane/common/cfg"})
        r.eq(bitsOf(d), 0771, d, __LINE__);
      for (const char *d : {"/var/kdn", "/var/kdn/orvane/common", "/var/kdn/orvane/common/KAR",
                            "/var/kdn/orvane/common/KAR/logs", "/var/kdn/orvane/common/KAR/logs/agent/trace",
                            "/var/kdn/orvane/common/KAR/logs/agent/message",
                            "/var/kdn/orvane/common/KAR/logs/install/trace", "/var/kdn/orvane/common/KAR/ffdc/agent",
                            "/var/kdn/orvane/common/KAR/scripts/agent"})
        r.eq(bitsOf(d), 0771, d, __LINE__);
    }
  });
  // The file went to the test's directory, not to the machine's /etc.
  EXPECT_EQ(zeltest::readFile(etc.file("kdn/orvane/common/cfg/log.properties")), "orvane_common_dir=/var/kdn/orvane/common");
}

struct ReadCase {
  std::string content;
  int rc;
  std::string want;
};

TEST(QelLogDir, ReadingTheFile) {
  zeltest::TempDir etc;
  ASSERT_FALSE(etc.path().empty());
  const ReadCase kCases[] = {
      {"  orvane_common_dir =  /var/other  \n", 0, "/var/other"},
      {"# products\nother=1\n\norvane_common_dir=/x/y\n", 0, "/x/y"},
      {"orvane_common_dir=/x\r\n", 0, "/x"},
      {"orvane_common_dir=a=b", 0, "a=b"},
      {"orvane_common_dir_old=/old\norvane_common_dir=/new\n", 0, "/old"},  // a key prefix ends the search
      {"orvane_common_dir=/" + std::string(510, 'a'), 0, "/" + std::string(510, 'a')},
      {"orvane_common_dir=/" + std::string(511, 'a'), 5, ""},
      {"orvane_common_dir /x\norvane_common_dir=/y\n", 5, ""},
      {"orvane_common_dir=\n", 5, ""},
      {"orvane_common_dir=  \t \n", 5, ""},
      {"other=1\n", 5, ""},
      {"", 5, ""},
  };
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    if (!arrange(r, etc)) return;
    char dir[] = "/etc/kdn/orvane/common/cfg";
    NS_EQ(r, mkdir_p(dir, 0771), 3);
    char buf[kQelCommonDirSize];
    NS_EQ(r, OpenLogPropFile(buf), 5);  // no file
    for (const auto &c : kCases) {
      zeltest::writeFile(kProps, c.content);
      std::memset(buf, 'x', sizeof buf);
      r.eq(OpenLogPropFile(buf), c.rc, c.content, __LINE__);
      r.eq(std::string(buf), c.want, c.content, __LINE__);
    }
    // A file that cannot be used is replaced by one with the default directory.
    zeltest::writeFile(kProps, "orvane_common_dir /x\n");
    chmod(kProps, 0600);
    NS_EQ(r, OrvaneCommonDir(buf), 0);
    NS_EQ(r, std::string(buf), std::string(kDefault));
    NS_EQ(r, zeltest::readFile(kProps), std::string("orvane_common_dir=/var/kdn/orvane/common"));
    NS_EQ(r, bitsOf(kProps), 0664);
    // Linked to a file kept elsewhere: that file is replaced and the link stays.
    const char kKept[] = "/etc/kept.properties";
    zeltest::writeFile(kKept, "other=1\n");
    unlink(kProps);
    NS_EXPECT(r, symlink(kKept, kProps) == 0);
    NS_EQ(r, OrvaneCommonDir(buf), 0);
    NS_EXPECT(r, std::filesystem::is_symlink(kProps));
    NS_EQ(r, zeltest::readFile(kKept), std::string("orvane_common_dir=/var/kdn/orvane/common"));
    NS_EQ(r, bitsOf(kKept), 0664);
  });
}

TEST(QelLogDir, FailuresAndTheSpaceCheck) {
  zeltest::TempDir etc;
  ASSERT_FALSE(etc.path().empty());
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {
    if (!arrange(r, etc)) return;
    char cfg[] = "/etc/kdn/orvane/common/cfg";
    NS_EQ(r, mkdir_p(cfg, 0771), 3);
    char buf[kQelCommonDirSize];

    // Exactly 30 MiB free is enough, a page less is not; the subdirectories are made either way.
    for (const char *d : {"/var/small", "/var/exact", "/var/file"}) mkdir(d, 0755);
    NS_EXPECT(r, mountTmpfs("/var/small", "30716k"));
    NS_EXPECT(r, mountTmpfs("/var/exact", "30m"));
    NS_EQ(r, CheckCommonSpace("/var/exact"), 0);
    NS_EQ(r, CheckCommonSpace("/var/small"), 6);
    zeltest::writeFile(kProps, "orvane_common_dir=/var/small");
    NS_EQ(r, OrvaneCommonDir(buf), 6);
    NS_EQ(r, bitsOf("/var/small/KAR/scripts/agent"), 0771);
    NS_EQ(r, CheckCommonSpace("/var/missing"), 6);
    NS_EQ(r, CheckCommonSpace(nullptr), 6);

    // A subdirectory that cannot be made: a file in the way, a path too long to hold.
    rmdir("/var/file");
    zeltest::writeFile("/var/file", "x");
    zeltest::writeFile(kProps, "orvane_common_dir=/var/file");
    NS_EQ(r, OrvaneCommonDir(buf), 2);
    zeltest::writeFile(kProps, "orvane_common_dir=/var/" + std::string(480, 'l'));
    NS_EQ(r, OrvaneCommonDir(buf), 2);
    NS_EQ(r, CreateCommonDirs(nullptr), 2);

    // Neither readable nor creatable: the configuration directory is read-only.
    unlink(kProps);
    NS_EXPECT(r, mount(nullptr, "/etc", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
    NS_EQ(r, OrvaneCommonDir(buf), 5);
    NS_EQ(r, CreateLogPropFile(buf), 5);
  });
}

}  // namespace

// Text and property files: the line model, key lookup and rewriting, token replacement, and
// loading and saving whole files.
#include "bex_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bex_test_util.h"

namespace {

using Lines = std::vector<std::string>;

TEST(BexText, TrimAndReplace) {
  struct Case {
    const char *in, *want;
  } const kCases[] = {{"   ", "   "}, {"\tx\r", "x"}, {" a b \n", "a b"}, {"", ""}, {"x", "x"}};
  for (const Case &c : kCases) {
    std::string s = c.in;
    trim(s);
    EXPECT_EQ(s, c.want) << "[" << c.in << "]";
  }
  std::string s = "a\\b\\c";
  replace(s, '\\', '/');
  EXPECT_EQ(s, "a/b/c");
  replaceChar(s, '/', '-');
  EXPECT_EQ(s, "a-b-c");
}

TEST(BexText, KeysAndValues) {
  Lines l = {"a=1", "a=2"};
  EXPECT_EQ(getValueForKey(l, "a"), "1");
  ASSERT_NE(findKeyInText(l, "a"), nullptr);
  EXPECT_EQ(*findKeyInText(l, "a"), "a=2");
  EXPECT_EQ(setValueForKey(l, "a", "3"), 2);
  EXPECT_EQ(l, (Lines{"a=3", "a=3"}));

  Lines t = {" trace_level = DEBUG "};
  EXPECT_EQ(getValueForKey(t, "trace_level"), "DEBUG");
  EXPECT_EQ(setValueForKey(t, "trace_level", "MIN"), 1);
  EXPECT_EQ(t, (Lines{"trace_level=MIN"}));

  Lines levels = {"x.level=1", "y.levels=2", "z.lev=3"};
  EXPECT_EQ(searchStringInKeyAndReplaceValue(levels, ".level", "9"), 2);
  EXPECT_EQ(levels, (Lines{"x.level=9", "y.levels=9", "z.lev=3"}));

  // A line without "=" is its own key for lookup and setting, but has no value.
  Lines bare = {"  key  ", "Key=x"};
  EXPECT_EQ(*findKeyInText(bare, "key"), "  key  ");
  EXPECT_EQ(getValueForKey(bare, "key"), "");
  EXPECT_EQ(getValueForKey(bare, "KEY"), "") << "keys are case-sensitive";
  EXPECT_EQ(setValueForKey(bare, "key", "v"), 1);
  EXPECT_EQ(bare[0], "key=v");

  Lines same = {"b=1"};
  EXPECT_EQ(setValueForKey(same, "c", "2"), 0);
  EXPECT_EQ(same, (Lines{"b=1"}));
  EXPECT_EQ(findKeyInText(same, "c"), nullptr);
  EXPECT_EQ(findKeyValSeparator("k=v=w"), 1u);
  EXPECT_EQ(findKeyValSeparator("kv"), std::string::npos);
}

TEST(BexText, SearchAndReplace) {
  struct Case {
    const char *line, *token, *replacement, *want;
    int count;
  } const kCases[] = {
      {"p=$(A)/$(A)", "$(A)", "/d", "p=/d//d", 2},
      {"none here", "$(A)", "/d", "none here", 0},
      // A replacement holding its token: each occurrence present before is replaced once.
      {"$(A)-$(A)", "$(A)", "<$(A)>", "<$(A)>-<$(A)>", 2},
      // Otherwise the search starts again from the start, so a token the replacement completes
      // is replaced too.
      {"$$(A)(A)", "$(A)", "", "", 2},
  };
  for (const Case &c : kCases) {
    Lines l = {c.line, c.line};
    EXPECT_EQ(searchAndReplaceString(l, c.token, c.replacement), 2 * c.count) << c.line;
    EXPECT_EQ(l[0], c.want) << c.line;
  }
}

TEST(BexText, LoadAndSave) {
  bex_test::TempDir dir;
  struct Case {
    const char *content;
    Lines want;
  } const kCases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a\r", "b"}},
      {"\n\n", {"", ""}},
      {"log=1", {"log=1"}},
  };
  for (const Case &c : kCases) {
    bex_test::writeFile(dir / "f", c.content);
    Lines got = {"left over"};
    EXPECT_EQ(loadTextFile(got, dir / "f"), 0);
    EXPECT_EQ(got, c.want) << c.content;
  }
  Lines got = {"x"};
  EXPECT_EQ(loadTextFile(got, dir / "missing"), 1);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(loadTextFile(got, dir.path()), 1) << "a directory cannot be read as a text file";

  // Saving keeps the old mode and writes every line with a newline.
  bex_test::writeFile(dir / "s.sh", "old\n");
  chmod((dir / "s.sh").c_str(), 0750);
  EXPECT_EQ(saveTextFile({"#!/bin/sh", "echo $(X)"}, dir / "s.sh"), 0);
  EXPECT_EQ(bex_test::readFile(dir / "s.sh"), "#!/bin/sh\necho $(X)\n");
  EXPECT_EQ(bex_test::modeOf(dir / "s.sh"), 0750u);
  EXPECT_EQ(saveTextFile({"a"}, dir / "nodir/f"), 1);
  EXPECT_EQ(bex_test::run("ls -A " + bex_test::q(dir.path())), "f\ns.sh\n") << "no temporary file is left";

  // A file that is a link is rewritten where the link points (mode kept), the link stays; one
  // read with loadTextFileNoFollow is not read through.
  const std::string shared = dir.mkdir("shared");
  bex_test::writeFile(shared + "/p", "old=1\n");
  chmod((shared + "/p").c_str(), 0640);
  symlink((shared + "/p").c_str(), (dir / "p").c_str());
  EXPECT_EQ(saveTextFile({"new=2"}, dir / "p"), 0);
  EXPECT_EQ(bex_test::readFile(shared + "/p"), "new=2\n");
  EXPECT_EQ(bex_test::modeOf(shared + "/p"), 0640u);
  struct stat st;
  EXPECT_TRUE(lstat((dir / "p").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(bex_test::run("ls -A " + bex_test::q(shared)), "p\n");
  EXPECT_EQ(loadTextFileNoFollow(got, dir / "p"), 1);
  EXPECT_EQ(loadTextFileNoFollow(got, shared + "/p"), 0);
  EXPECT_EQ(got, Lines{"new=2"});
}

TEST(BexText, SaveOnAFullFileSystemKeepsTheOldFile) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    NsReport r;
    const std::string mnt = bex_test::smallTmpfs(dir, "small", "64k");
    if (mnt.empty()) return std::string(bex_test::kSkip) + "cannot mount a tmpfs";
    const std::string file = mnt + "/Bex.properties";
    bex_test::writeFile(file, "trace_level=MIN\n");
    const Lines big(20000, "a.long.property.line=with some value in it");
    NS_EXPECT(r, saveTextFile(big, file) == 1);
    NS_EXPECT(r, bex_test::readFile(file) == "trace_level=MIN\n");
    NS_EXPECT(r, bex_test::run("ls -A " + bex_test::q(mnt)) == "Bex.properties\n");
    return r.text();
  });
}

}  // namespace

// Catalog search: template expansion, the candidate order per template, the separators, the
// flags, skipped candidates that would leave the directories, and the stop at the first file
// found when it is not a valid catalog.
#include "ruv_catsearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ruv_catcache.h"
#include "ruv_cattest_util.h"

namespace {

TEST(CatSearch, ExpandsTemplates) {
  struct Case { const char *tmpl, *loc, *want; } const kCases[] = {
      {"nls/%L/%N.cat", "de_DE.ISO8859-1", "nls/de_DE.ISO8859-1/zelagt.cat"},
      {"%l|%t|%c", "de_DE.ISO8859-1", "de|DE|ISO8859-1"},
      {"%l|%t|%c", "de.UTF-8", "de||UTF-8"},
      {"%l|%t|%c", "fr_CA", "fr|CA|"},
      {"%l|%t|%c", "C", "C||"},
      {"a%Xb", "C", "a%Xb"},
      {"%%N", "C", "%zelagt"},
      {"end%", "C", "end%"},
  };
  char out[kCatPathMax];
  for (const auto &c : kCases) {
    ASSERT_TRUE(ruv_cat_expand(c.tmpl, std::strlen(c.tmpl), c.loc, "zelagt", out)) << c.tmpl;
    EXPECT_STREQ(out, c.want) << c.tmpl;
  }
  std::string name(1019, 'n');  // "x/" + 1019 + ".cat" = 1025 characters: too long
  EXPECT_FALSE(ruv_cat_expand("x/%N.cat", 8, "C", name.c_str(), out));
  name.pop_back();
  name.pop_back();
  EXPECT_TRUE(ruv_cat_expand("x/%N.cat", 8, "C", name.c_str(), out));
  EXPECT_EQ(std::strlen(out), 1023u);
}

struct CatSearchTest : ::testing::Test {
  zeltest::TempDir dir;
  std::lock_guard<std::mutex> lock{ruv_catcache_mutex()};

  void touch(const std::string &rel) {
    std::filesystem::path p = dir.file(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // The path found, relative to the directory, or "" when none.
  std::string find(int flags, const std::string &templates, const char *loc = "fr_CA", const char *lang = "fr_FR") {
    char out[kCatPathMax];
    if (!ruv_cat_find_path("m", flags, templates.c_str(), loc, lang, out)) return "";
    std::string s = out;
    return s.rfind(dir.path() + "/", 0) == 0 ? s.substr(dir.path().size() + 1) : s;
  }
};

TEST_F(CatSearchTest, TriesEveryCandidateOfATemplateBeforeTheNext) {
  const std::string t = dir.path() + "/a/%L/%N.cat:" + dir.path() + "/b/%N.cat";
  // Each row adds one file; the search finds the best one present so far.
  struct Step { const char *add, *want; } const kSteps[] = {
      {"b/m.cat", "b/m.cat"}, {"a/C/m.cat", "a/C/m.cat"}, {"a/fr_FR/m.cat", "a/fr_FR/m.cat"},
      {"a/fr/m.cat", "a/fr/m.cat"}, {"a/fr_CA/m.cat", "a/fr_CA/m.cat"}};
  EXPECT_EQ(find(0, t), "");
  for (const auto &s : kSteps) {
    touch(s.add);
    EXPECT_EQ(find(0, t), s.want) << s.add;
  }
  std::filesystem::remove(dir.file("a/fr_CA/m.cat"));
  EXPECT_EQ(find(RUV_CAT_NO_LANG2, t), "a/fr_FR/m.cat");
  EXPECT_EQ(find(RUV_CAT_NO_LANG2 | RUV_CAT_NO_MSGLANG, t), "a/C/m.cat");
  EXPECT_EQ(find(RUV_CAT_NO_LANG2 | RUV_CAT_NO_MSGLANG | RUV_CAT_NO_C, t), "b/m.cat");
  EXPECT_EQ(find(0, t, "fr", "fr"), "a/fr/m.cat");  // no two-letter or message-language try of its own
}

TEST_F(CatSearchTest, SemicolonsAlwaysSeparateAndADriveColonDoesNot) {
  touch("b/m.cat");
  EXPECT_EQ(find(0, "/nonexistent/%N.cat;" + dir.path() + "/b/%N.cat"), "b/m.cat");
  // "C:" as the first two characters stays one template: run from inside the directory.
  touch("C:/msgs/m.cat");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char out[kCatPathMax];
  const bool found = ruv_cat_find_path("m", RUV_CAT_NO_C, "C:/msgs/%N.cat", "fr_CA", "fr_FR", out);
  std::filesystem::current_path(old);
  ASSERT_TRUE(found);
  EXPECT_STREQ(out, "C:/msgs/m.cat");
}

TEST_F(CatSearchTest, CandidatesThatLeaveTheDirectoryAreSkipped) {
  touch("nls/C/m.cat");
  touch("m.cat");  // what "nls/../m.cat" would reach
  const std::string t = dir.path() + "/nls/%L/%N.cat";
  EXPECT_EQ(find(0, t, "..", ".."), "nls/C/m.cat");
  EXPECT_EQ(find(0, t, "../x", "a/b"), "nls/C/m.cat");
}

TEST_F(CatSearchTest, StopsAtTheFirstFileFoundEvenWhenInvalid) {
  touch("a/fr_CA/m.cat");  // not a catalog
  CatImage good;
  good.header(1, 28);
  good.set(28, {1, 0, 56, 68, 3, 1, 0});
  good.msg(56, 1, 0);
  good.text(68, std::string("ok\0", 3));
  std::filesystem::create_directories(dir.file("a/C"));
  ASSERT_TRUE(good.write(dir.file("a/C/m.cat")));
  const std::string t = dir.path() + "/a/%L/%N.cat";
  EXPECT_EQ(catopen2("m", 0, t.c_str(), "fr_CA", "fr_FR"), nullptr);
  MCCatT *cat = catopen2("m", 0, t.c_str(), "de_DE", "de_DE");
  ASSERT_NE(cat, nullptr);
  // A cached path is accepted without looking at the file system.
  std::filesystem::remove(dir.file("a/C/m.cat"));
  EXPECT_EQ(catopen2("m", 0, t.c_str(), "de_DE", "de_DE"), cat);
  // A name with '/' is a path and never expanded.
  ASSERT_TRUE(good.write(dir.file("direct.cat")));
  MCCatT *direct = catopen2(dir.file("direct.cat").c_str(), 0, "/nonexistent/%N", "C", "C");
  EXPECT_NE(direct, nullptr);
  EXPECT_EQ(catopen2(dir.file("absent.cat").c_str(), 0, t.c_str(), "C", "C"), nullptr);
  EXPECT_EQ(catopen2("", 0, t.c_str(), "C", "C"), nullptr);
  EXPECT_EQ(catopen2(nullptr, 0, t.c_str(), "C", "C"), nullptr);
  ruv_catcache_close(direct);
  ruv_catcache_close(cat);
}

}  // namespace

// Public catalog calls: the locale from the arguments or the environment, the NLSPATH
// templates and the fall-back order, the stop at the first invalid file, the cache seen
// through open and close, the texts per code-set handle, and threads sharing the calls.
#include "ruv_cat.h"
#include "ruv_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ruv_catcache.h"
#include "ruv_cattest_util.h"
#include "ruv_conv.h"
#include "ruv_cs.h"

namespace {

constexpr const char *kEnvVars[] = {"NLSPATH", "LANG", "LC_ALL", "LC_MESSAGES"};

// A one-message catalog: set 1, message 1 is `text`.
CatImage oneMessage(const std::string &text) {
  const std::string t = text + '\0';
  CatImage c;
  c.header(1, 28);
  c.set(28, {1, 0, 56, 68, static_cast<int32_t>(t.size()), 1, 0});
  c.msg(56, 1, 0);
  c.text(68, t);
  return c;
}

// Saves and restores the variables the catalog search reads; empties the cache first so that
// paths cached by other tests play no part.
struct CatTest : ::testing::Test {
  ruvtest::ProcessStateGuard state;  // ends the library the catalog calls start
  zeltest::TempDir dir;

  void SetUp() override {
    for (const char *v : kEnvVars) state.set(v, nullptr);
    MCCatT *c = ruv_catopen(add("flush.cat", "flush").c_str(), 0, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ruv_catclose_fully(c), 0);
  }
  // Writes a one-message catalog at `rel` under the directory; returns its path.
  std::string add(const std::string &rel, const std::string &text) {
    const std::string p = dir.file(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    EXPECT_TRUE(oneMessage(text).write(p));
    return p;
  }
  // Message 1 of set 1 of the catalog the open finds, or "NULL"; the catalog is closed again.
  std::string which(const char *name, int flags, const char *locale) {
    MCCatT *cat = ruv_catopen(name, flags, locale);
    if (!cat) return "NULL";
    std::string t = ruv_catgets(cat, 1, 1, "no message", utf8_cs);
    EXPECT_EQ(ruv_catclose(cat), 0);
    return t;
  }
};

TEST_F(CatTest, FallsBackFromTheLocaleToItsLanguagesAndC) {
  setenv("NLSPATH", (dir.path() + "/a/%L/%N.cat:" + dir.path() + "/b/%N.cat").c_str(), 1);
  // Each row adds one file; the open finds the best one present so far.
  struct Step { const char *file, *text; } const kSteps[] = {
      {"b/m.cat", "second template"}, {"a/C/m.cat", "C"}, {"a/fr_FR/m.cat", "message language"},
      {"a/fr/m.cat", "two letters"}, {"a/fr_CA/m.cat", "canonical locale"}};
  EXPECT_EQ(which("m", 0, "fr_CA.ISO8859-1"), "NULL");
  for (const auto &s : kSteps) {
    add(s.file, s.text);
    EXPECT_EQ(which("m", 0, "fr_CA.ISO8859-1"), s.text) << s.file;
  }
  // The flags skip tries; the files found before are cached and still accepted.
  EXPECT_EQ(which("m", RUV_CAT_NO_LANG2, "fr_BE"), "message language");
  EXPECT_EQ(which("m", RUV_CAT_NO_LANG2 | RUV_CAT_NO_MSGLANG, "fr_BE"), "C");
  EXPECT_EQ(which("m", RUV_CAT_NO_LANG2 | RUV_CAT_NO_MSGLANG | RUV_CAT_NO_C, "fr_BE"), "second template");
  // Without NLSPATH the catalog is looked for in the current directory.
  unsetenv("NLSPATH");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() + "/b");
  EXPECT_EQ(which("m", 0, "fr_CA"), "second template");
  setenv("NLSPATH", "", 1);
  EXPECT_EQ(which("m", 0, "fr_CA"), "second template");
  std::filesystem::current_path(old);
}

TEST_F(CatTest, TakesTheLocaleFromTheEnvironment) {
  setenv("NLSPATH", (dir.path() + "/nls/%L/%N.cat").c_str(), 1);
  for (const char *loc : {"de_DE", "de", "fr_CA", "ja_JP", "C"}) add(std::string("nls/") + loc + "/zelagt.cat", loc);
  struct Case {
    const char *lang, *lcAll, *lcMessages;  // NULL: unset
    int flags;
    const char *locale, *want;
  } const kCases[] = {
      {"de_DE.ISO8859-1", nullptr, nullptr, 0, nullptr, "de_DE"},
      {"de_AT", nullptr, nullptr, 0, nullptr, "de"},
      {"de_DE", "fr_CA", "ja_JP", 0, nullptr, "de_DE"},  // without the flag only LANG counts
      {"de_DE", "fr_CA", "ja_JP", RUV_CAT_FROM_ENV, nullptr, "fr_CA"},
      {"de_DE", nullptr, "ja_JP", RUV_CAT_FROM_ENV, nullptr, "ja_JP"},
      {"de_DE", nullptr, "", RUV_CAT_FROM_ENV, nullptr, "C"},  // set, though empty
      {"de_DE", nullptr, nullptr, RUV_CAT_FROM_ENV, nullptr, "de_DE"},
      {nullptr, nullptr, nullptr, 0, nullptr, "C"},
      {"", nullptr, nullptr, 0, nullptr, "C"},
      {"../fr_CA", nullptr, nullptr, 0, nullptr, "C"},  // a candidate leaving the directory
      {"de_DE", "fr_CA", nullptr, RUV_CAT_FROM_ENV, "ja_JP", "ja_JP"},  // the argument wins
      {nullptr, nullptr, nullptr, 0, "japanese", "ja_JP"},
      {nullptr, nullptr, nullptr, 0, "fr_CA.ISO8859-1@euro-and-a-long-modifier", "fr_CA"},
  };
  for (const auto &c : kCases) {
    const std::pair<const char *, const char *> kVars[] = {{"LANG", c.lang}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}};
    for (const auto &[name, value] : kVars) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    EXPECT_EQ(which("zelagt", c.flags, c.locale), c.want)
        << (c.lang ? c.lang : "-") << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-");
  }
}

TEST_F(CatTest, StopsAtTheFirstFileFoundWhenItIsNotACatalog) {
  setenv("NLSPATH", (dir.path() + "/a/%L/%N.cat:" + dir.path() + "/b/%N.cat").c_str(), 1);
  add("a/C/m.cat", "C");
  add("b/m.cat", "second template");
  CatImage bad = oneMessage("bad");
  bad.header(1, 28, 1, "*nazgol*");
  ASSERT_TRUE(bad.write(add("a/fr/m.cat", "")));
  EXPECT_EQ(which("m", 0, "fr_CA"), "NULL");
  EXPECT_EQ(which("m", RUV_CAT_NO_LANG2, "fr_CA"), "C");
  EXPECT_EQ(which("m", 0, "de_DE"), "C");
  EXPECT_EQ(which("", 0, "de_DE"), "NULL");
  EXPECT_EQ(which(nullptr, 0, "de_DE"), "NULL");
}

TEST_F(CatTest, ANameWithASlashIsAPath) {
  setenv("NLSPATH", (dir.path() + "/x/%N.cat").c_str(), 1);
  const std::string p = add("x/direct.cat", "direct");
  add("x/x\\direct.cat", "expanded");  // what an expansion of the name below would reach
  EXPECT_EQ(which(p.c_str(), 0, nullptr), "direct");
  EXPECT_EQ(which(dir.file("x/absent.cat").c_str(), 0, nullptr), "NULL");
  EXPECT_EQ(which("x\\direct", 0, nullptr), "NULL");  // relative to the current directory
  EXPECT_EQ(which("direct", 0, nullptr), "direct");
}

TEST_F(CatTest, OneHandlePerPathThatOutlivesItsClose) {
  const std::string p = add("one.cat", "one");
  MCCatT *a = ruv_catopen(p.c_str(), 0, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ruv_catopen(p.c_str(), 0, nullptr), a);
  EXPECT_EQ(ruv_catclose(a), 0);
  EXPECT_EQ(ruv_catclose(a), -1);  // one open flag, not a count
  EXPECT_STREQ(ruv_catgets(a, 1, 1, "gone", utf8_cs), "one");
  // A cached path is accepted without the file.
  std::filesystem::remove(p);
  EXPECT_EQ(ruv_catopen(p.c_str(), 0, nullptr), nullptr);  // a path name needs the file...
  setenv("NLSPATH", dir.file("%N.cat").c_str(), 1);
  EXPECT_EQ(ruv_catopen("one", 0, "C"), a);  // ...a found template does not

  // A full close empties the cache; another cached handle still answers but is no longer held.
  const std::string q = add("two.cat", "two");
  MCCatT *b = ruv_catopen(q.c_str(), 0, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ruv_catclose_fully(nullptr), -1);
  EXPECT_EQ(ruv_catclose_fully(a), 0);
  EXPECT_EQ(ruv_catclose(b), -1);
  EXPECT_STREQ(ruv_catgets(b, 1, 1, "gone", utf8_cs), "two");
  MCCatT *b2 = ruv_catopen(q.c_str(), 0, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_NE(b2, b);
  EXPECT_EQ(ruv_catclose(b2), 0);
  EXPECT_EQ(ruv_catclose(nullptr), -1);
}

// Growing changes the cache's capacity for the rest of the process (a full close keeps it), and
// the grown cache holds every catalog open; so the growth runs in a child process, and a test
// program that runs its tests again in the same process starts each time from the same cache.
TEST_F(CatTest, CacheGrowsWhenEveryEntryIsOpenAndEvictsTheOldestClosed) {
  auto growAndEvict = [this] {
    const size_t start = std::max<size_t>(ruv_catcache_slots(), 10);
    std::vector<std::string> paths;
    std::vector<MCCatT *> cats;
    for (size_t i = 0; i < start; i++) {
      paths.push_back(add("c" + std::to_string(i) + ".cat", "text " + std::to_string(i)));
      cats.push_back(ruv_catopen(paths.back().c_str(), 0, nullptr));
      ASSERT_NE(cats.back(), nullptr);
    }
    // Close two, reopen the older one: the other is now the least recently opened closed entry.
    ASSERT_EQ(ruv_catclose(cats[2]), 0);
    ASSERT_EQ(ruv_catclose(cats[6]), 0);
    ASSERT_EQ(ruv_catopen(paths[2].c_str(), 0, nullptr), cats[2]);
    ASSERT_EQ(ruv_catclose(cats[2]), 0);
    // With their files gone, a cached entry is still found through a template; an evicted is not.
    setenv("NLSPATH", dir.file("%N.cat").c_str(), 1);
    std::filesystem::remove(paths[2]);
    std::filesystem::remove(paths[6]);
    ASSERT_NE(ruv_catopen(add("extra.cat", "extra").c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(ruv_catcache_slots(), start);
    EXPECT_EQ(ruv_catopen("c6", 0, "C"), nullptr);
    MCCatT *c2 = ruv_catopen("c2", 0, "C");
    EXPECT_EQ(c2, cats[2]);
    EXPECT_STREQ(ruv_catgets(c2, 1, 1, "gone", utf8_cs), "text 2");
    // Every entry open now: the next catalog doubles the cache.
    ASSERT_NE(ruv_catopen(add("more.cat", "more").c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(ruv_catcache_slots(), 2 * start);
    EXPECT_EQ(ruv_catopen("c2", 0, "C"), cats[2]);
  };
  EXPECT_EXIT(
      {
        growAndEvict();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CatTest, TextsPerCodeSetHandle) {
  CatImage c;
  const std::string text = std::string("Gr\xc3\xbc\xc3\x9f" "e\0caf\xc3\xa9\0", 14);
  c.header(2, 28);
  c.set(28, {1, 100, 56, 80, static_cast<int32_t>(text.size()), 2, 0});
  c.msg(56, 1, 0);
  c.msg(68, 3, 8);
  c.text(80, text);
  c.set(100, {5, 0, 0, 0, 0, 0, 0});  // a set without messages
  const std::string p = dir.file("texts.cat");
  ASSERT_TRUE(c.write(p));
  MCCatT *cat = ruv_catopen(p.c_str(), 0, nullptr);
  ASSERT_NE(cat, nullptr);

  const char *const kDefault = "default";
  struct Missing { MCCatT *cat; int set, msg; } const kMissing[] = {
      {nullptr, 1, 1}, {cat, 1, 2}, {cat, 1, 0}, {cat, 1, -1}, {cat, 2, 1}, {cat, -1, 1}, {cat, 0, 1}, {cat, 5, 1}};
  for (const auto &m : kMissing) EXPECT_EQ(ruv_catgets(m.cat, m.set, m.msg, kDefault, nullptr), kDefault) << m.set << "/" << m.msg;

  const char *u = ruv_catgets(cat, 1, 1, kDefault, utf8_cs);
  EXPECT_STREQ(u, "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(ruv_catgets(cat, 1, 1, kDefault, utf8_cs), u);  // the stored bytes themselves

  // NULL: the text as converted into the default code set when the set was loaded.
  char want[32];
  ruv_from_utf8(nullptr, "caf\xc3\xa9", -1, want, sizeof want);
  EXPECT_STREQ(ruv_catgets(cat, 1, 3, kDefault, nullptr), want);

  // Other handles share the message's one conversion buffer: it holds the latest conversion.
  setenv("RUVDIR", ZEL_DATA_DIR, 1);  // the generated tables; the fixture puts RUVDIR back
  ruv_cs_t *latin1 = ruv_cs_new("ISO8859-1");
  ASSERT_NE(latin1, nullptr);
  ruv_cs_t *utf8Copy = ruv_dup_handle(utf8_cs);
  ASSERT_NE(utf8Copy, nullptr);
  const char *first = ruv_catgets(cat, 1, 1, kDefault, latin1);
  EXPECT_STREQ(first, "Gr\xfc\xdf" "e");
  const char *second = ruv_catgets(cat, 1, 1, kDefault, utf8Copy);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(second, "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_NE(second, u);
  ruv_cs_free(utf8Copy);
  ruv_cs_free(latin1);
  EXPECT_EQ(ruv_catclose(cat), 0);
}

// Threads opening, reading and closing catalogs of their own, more than the cache holds, so
// that adds evict entries other threads closed a moment ago.
TEST_F(CatTest, ThreadsShareTheCalls) {
  constexpr int kThreads = 4, kCatsEach = 16, kRounds = 160;
  std::vector<std::string> paths;
  for (int i = 0; i < kThreads * kCatsEach; i++) paths.push_back(add("t" + std::to_string(i) + ".cat", "t" + std::to_string(i)));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; r++) {
        const int i = t * kCatsEach + r % kCatsEach;
        MCCatT *cat = ruv_catopen(paths[static_cast<size_t>(i)].c_str(), 0, nullptr);
        if (cat && ruv_catgets(cat, 1, 1, "", utf8_cs) == "t" + std::to_string(i) && ruv_catclose(cat) == 0) good++;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(good, kThreads * kRounds);
}

}  // namespace

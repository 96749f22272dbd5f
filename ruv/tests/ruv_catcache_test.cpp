// Catalog cache: one handle per path, growth when every entry is open, eviction of the least
// recently opened closed entry, and the full close that empties the cache.
#include "ruv_catcache.h"

#include "ruv_cat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ruv_cattest_util.h"

namespace {

struct CatCacheTest : ::testing::Test {
  zeltest::TempDir dir;
  std::lock_guard<std::mutex> lock{ruv_catcache_mutex()};

  // A valid one-message catalog "cat<i>.cat" whose message 1 of set 1 is "text <i>".
  std::string make(int i) {
    std::string t = "text " + std::to_string(i) + '\0';
    CatImage c;
    c.header(1, 28);
    c.set(28, {1, 0, 56, 68, static_cast<int32_t>(t.size()), 1, 0});
    c.msg(56, 1, 0);
    c.text(68, t);
    std::string p = dir.file("cat" + std::to_string(i) + ".cat");
    EXPECT_TRUE(c.write(p));
    return p;
  }
  // Empties the cache so that each test starts from no cached entries.
  void SetUp() override {
    MCCatT *c = ruv_catfile_open(make(999).c_str());
    ASSERT_NE(c, nullptr);
    ruv_catcache_close_fully(c);
  }
};

TEST_F(CatCacheTest, SamePathGivesTheSameHandleUntilFullyClosed) {
  std::string p = make(1);
  MCCatT *a = ruv_catcache_load(p.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ruv_catcache_load(p.c_str()), a);
  EXPECT_TRUE(ruv_catcache_has(p.c_str()));
  EXPECT_EQ(ruv_catcache_close(a), 0);
  EXPECT_EQ(ruv_catcache_close(a), -1);  // one flag, not a count
  EXPECT_STREQ(MCGetMsg(MCGetSet(a, 1, nullptr), 1)->utf8, "text 1");  // still cached
  EXPECT_EQ(ruv_catcache_load(p.c_str()), a);
  EXPECT_EQ(ruv_catcache_close(nullptr), -1);

  std::string q = make(2);
  MCCatT *b = ruv_catcache_load(q.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ruv_catcache_close_fully(nullptr), -1);
  EXPECT_EQ(ruv_catcache_close_fully(a), 0);
  EXPECT_FALSE(ruv_catcache_has(q.c_str()));
  EXPECT_EQ(ruv_catcache_close(b), -1);  // the cache no longer holds it...
  EXPECT_STREQ(MCGetMsg(MCGetSet(b, 1, nullptr), 1)->utf8, "text 2");  // ...but it still answers
  MCCatT *b2 = ruv_catcache_load(q.c_str());
  EXPECT_NE(b2, b);  // a fresh copy
  EXPECT_EQ(ruv_catcache_load(dir.file("absent.cat").c_str()), nullptr);
}

// Growing changes the cache's capacity for the rest of the process (a full close keeps it), and
// the grown cache holds every catalog open; so the growth runs in a child process, and a test
// program that runs its tests again in the same process starts each time from the same cache.
TEST_F(CatCacheTest, GrowsWhenAllOpenAndEvictsTheOldestClosed) {
  auto growAndEvict = [this] {
    const size_t start = std::max<size_t>(ruv_catcache_slots(), 10);
    std::vector<std::string> paths;
    std::vector<MCCatT *> cats;
    for (size_t i = 0; i < start; i++) {
      paths.push_back(make(static_cast<int>(i)));
      cats.push_back(ruv_catcache_load(paths.back().c_str()));
      ASSERT_NE(cats.back(), nullptr);
    }
    EXPECT_EQ(ruv_catcache_slots(), start);
    // Close two; reopen the older one so that the other becomes the least recently opened.
    ASSERT_EQ(ruv_catcache_close(cats[3]), 0);
    ASSERT_EQ(ruv_catcache_close(cats[5]), 0);
    ASSERT_EQ(ruv_catcache_load(paths[3].c_str()), cats[3]);
    ASSERT_EQ(ruv_catcache_close(cats[3]), 0);
    std::string extra = make(500);
    ASSERT_NE(ruv_catcache_load(extra.c_str()), nullptr);
    EXPECT_EQ(ruv_catcache_slots(), start);
    EXPECT_FALSE(ruv_catcache_has(paths[5].c_str()));
    EXPECT_TRUE(ruv_catcache_has(paths[3].c_str()));
    // Now evict 3, then with every entry open the cache doubles.
    ASSERT_NE(ruv_catcache_load(make(501).c_str()), nullptr);
    EXPECT_FALSE(ruv_catcache_has(paths[3].c_str()));
    ASSERT_NE(ruv_catcache_load(make(502).c_str()), nullptr);
    EXPECT_EQ(ruv_catcache_slots(), 2 * start);
  };
  EXPECT_EXIT(
      {
        growAndEvict();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CatClose, PublicFormsTakeTheLock) {
  zeltest::TempDir dir;
  CatImage c;
  c.header(1, 28);
  c.set(28, {1, 0, 56, 68, 2, 1, 0});
  c.msg(56, 1, 0);
  c.text(68, std::string("a\0", 2));
  std::string p = dir.file("t.cat");
  ASSERT_TRUE(c.write(p));
  MCCatT *cat;
  {
    std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
    cat = ruv_catcache_load(p.c_str());
  }
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(ruv_catclose(nullptr), -1);
  EXPECT_EQ(ruv_catclose(cat), 0);
  EXPECT_EQ(ruv_catclose(cat), -1);
  EXPECT_EQ(ruv_catclose_fully(nullptr), -1);
  EXPECT_EQ(ruv_catclose_fully(cat), 0);
}

TEST(CatCacheThreads, LookupsUnderTheLockLoadEachSetOnce) {
  zeltest::TempDir dir;
  CatImage c;
  c.header(1, 28);
  c.set(28, {1, 0, 56, 68, 6, 1, 0});
  c.msg(56, 1, 0);
  c.text(68, std::string("hello\0", 6));
  std::string p = dir.file("t.cat");
  ASSERT_TRUE(c.write(p));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        std::lock_guard<std::mutex> lock(ruv_catcache_mutex());
        MCCatT *cat = ruv_catcache_load(p.c_str());
        MCMsgT *m = cat ? MCGetMsg(MCGetSet(cat, 1, nullptr), 1) : nullptr;
        if (m && std::string(m->utf8) == "hello") ok++;
        ruv_catcache_close(cat);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(ok, 800);
}

}  // namespace

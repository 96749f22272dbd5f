// The status bits: their texts, setting and clearing through the cache, the mask kept across a
// restart, and concurrent setters that keep each other's bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "qel_agentcache.h"
#include "zel_tempdir.h"
#include "qel_dirs.h"
#include "qel_status.h"

TEST(QelStatus, Texts) {
  struct Case {
    uint32_t mask;
    const char *want;
  };
  // Each known bit adds its text, joined by a comma and a blank. 0x4008 is 0x4000 plus 0x8 and
  // gives two texts; 0x2 and 0x10000 have none and give an empty string.
  const Case kCases[] = {{0, "ERR_OK"},
                         {0x4008, "ERR_CATALOG_CORRUPTED, ERR_SCHEDULER_ERROR"},
                         {0x2, ""},
                         {0x10000, ""},
                         {0x1, "ERR_OTHER"}};
  char buf[kAgentStatusTextSize];
  for (const Case &c : kCases) EXPECT_STREQ(getAgentStatusAsText(c.mask, buf), c.want) << c.mask;
  // With all bits set the text is at its longest: 395 characters and the terminator must fit into
  // kAgentStatusTextSize.
  getAgentStatusAsText(0xFFFFFFFFu, buf);
  EXPECT_EQ(std::strlen(buf), 395u);
}

TEST(QelStatus, SetUnsetAndRestart) {
  zeltest::TempDir dir;
  // The directory has to be set before initAgentCache.
  std::snprintf(cacheDir, sizeof cacheDir, "%s", dir.path().c_str());
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(initAgentStatus(), 0u);
  EXPECT_EQ(setAgentErrors(0x8), 0x8u);
  // Both calls return the mask after the change: 0x8 with 0x4 added is 0xC, and clearing 0x4
  // leaves 0x8.
  EXPECT_EQ(setAgentErrors(0x4), 0xCu);
  EXPECT_EQ(unsetAgentErrors(0x4), 0x8u);
  EXPECT_EQ(getAgentStatus(), 0x8u);
  qel_int64 saved = 0;
  ASSERT_EQ(getAgentCacheIntValue(AGENT_CACHE_agentStatus, &saved), 0);
  EXPECT_EQ(saved, 0x8);
  // Writes the cache out before closing it, so that the next start finds 0x8.
  ASSERT_EQ(writeAllToAgentCache(), 0);
  closeAgentCache();

  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(initAgentStatus(), 0x8u);

  // Threads setting and clearing their own bits never lose another thread's bit.
  const uint32_t kBits[] = {0x10, 0x20, 0x40, 0x80};
  std::vector<std::thread> threads;
  for (uint32_t bit : kBits)
    threads.emplace_back([bit] {
      for (int i = 0; i < 500; i++) {
        setAgentErrors(bit);
        unsetAgentErrors(bit);
      }
      setAgentErrors(bit);
    });
  for (std::thread &t : threads) t.join();
  // The four thread bits add up to 0xF0, and 0x8 from before the restart makes 0xF8.
  EXPECT_EQ(getAgentStatus(), 0xF8u);
  ASSERT_EQ(getAgentCacheIntValue(AGENT_CACHE_agentStatus, &saved), 0);
  EXPECT_EQ(saved, 0xF8);
  unsetAgentErrors(0xFFFFFFFFu);
  closeAgentCache();
}

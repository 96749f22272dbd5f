// Catalog file layer: valid files found set by set and message by message, and damaged files
// (bad header, bad chain, bad offsets, texts without NUL, shared texts) answered as missing.
#include "ruv_catfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ruv_cattest_util.h"

namespace {

// A valid two-set catalog: set 1 with messages 1 and 3, set 4 with message 2.
//   28 set 1 record, 56 its 2 message records, 80 its text ("one\0three\0", 10 bytes)
//   90 set 4 record, 118 its message record, 130 its text ("four-two\0", 9 bytes)
CatImage validImage() {
  CatImage c;
  c.header(2, 28);
  c.set(28, {1, 90, 56, 80, 10, 2, 0});
  c.msg(56, 1, 0);
  c.msg(68, 3, 4);
  c.text(80, std::string("one\0three\0", 10));
  c.set(90, {4, 0, 118, 130, 9, 1, 0});
  c.msg(118, 2, 0);
  c.text(130, std::string("four-two\0", 9));
  return c;
}

const char *lookup(MCCatT *cat, int set, int msg) {
  MCMsgT *m = MCGetMsg(MCGetSet(cat, set, nullptr), msg);
  return m ? m->utf8 : nullptr;
}

struct CatFileTest : ::testing::Test {
  zeltest::TempDir dir;
  MCCatT *open(const CatImage &img) {
    std::string p = dir.file("t.cat");
    EXPECT_TRUE(img.write(p));
    return ruv_catfile_open(p.c_str());
  }
};

TEST_F(CatFileTest, FindsSetsAndMessagesOfAValidFile) {
  MCCatT *cat = open(validImage());
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->setCount, 2);
  EXPECT_STREQ(lookup(cat, 1, 1), "one");
  EXPECT_STREQ(lookup(cat, 1, 3), "three");
  EXPECT_STREQ(lookup(cat, 4, 2), "four-two");
  struct Missing { int set, msg; } const kMissing[] = {{1, 2}, {1, 0}, {1, -1}, {1, 4}, {2, 1}, {0, 1}, {-1, 1}, {5, 1}};
  for (const auto &m : kMissing) EXPECT_EQ(lookup(cat, m.set, m.msg), nullptr) << m.set << "/" << m.msg;
  // Without a converter the default-code-set text is a copy of the UTF-8 text.
  EXPECT_STREQ(MCGetMsg(MCGetSet(cat, 1, nullptr), 3)->defText, "three");
  ruv_catfile_release(cat);
}

TEST_F(CatFileTest, DescriptorIsCloseOnExec) {
  MCCatT *cat = open(validImage());
  ASSERT_NE(cat, nullptr);
  EXPECT_TRUE(fcntl(cat->fd, F_GETFD) & FD_CLOEXEC);
  ruv_catfile_release(cat);
}

TEST_F(CatFileTest, ConvertsTheDefaultTextsAtSetLoad) {
  MCCatT *cat = open(validImage());
  ASSERT_NE(cat, nullptr);
  // Upper-cases and doubles every byte: the converter gets 2*L bytes, so this just fits.
  auto twice = [](void *ctx, const char *in, int n, char *out, unsigned size) {
    ++*static_cast<int *>(ctx);
    int w = 0;
    for (int i = 0; i < n && w + 2 <= static_cast<int>(size); i++) out[w++] = static_cast<char>(std::toupper(in[i])), out[w++] = '.';
    return w;
  };
  int calls = 0;
  ruv_catfile_conv conv{twice, &calls};
  MCSetT *s = MCGetSet(cat, 1, &conv);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(calls, 2);  // once per message, at load
  EXPECT_STREQ(MCGetMsg(s, 3)->defText, "T.H.R.E.E.");
  EXPECT_STREQ(MCGetMsg(s, 1)->utf8, "one");
  MCGetSet(cat, 1, &conv);
  EXPECT_EQ(calls, 2);
  ruv_catfile_release(cat);
}

TEST_F(CatFileTest, RejectsBadHeadersAndChains) {
  struct Case {
    const char *what;
    void (*damage)(CatImage &);
  } const kCases[] = {
      {"wrong magic", [](CatImage &c) { c.header(2, 28, 1, "*nazgol*"); }},
      {"major version 2", [](CatImage &c) { c.header(2, 28, 2); }},
      {"no sets", [](CatImage &c) { c.header(0, 28); }},
      {"negative set count", [](CatImage &c) { c.header(-1, 28); }},
      {"more sets than the file holds", [](CatImage &c) { c.header(6, 28); }},
      {"first set outside the file", [](CatImage &c) { c.header(2, 100000); }},
      {"negative first set", [](CatImage &c) { c.header(2, -28); }},
      {"cyclic chain", [](CatImage &c) { c.set(28, {1, 28, 56, 80, 10, 2, 1}); }},
      {"chain ends early", [](CatImage &c) { c.set(28, {1, 4000, 56, 80, 10, 2, 0}); }},
      {"descending set ids", [](CatImage &c) { c.set(90, {1, 0, 118, 130, 9, 1, 0}); }},
      {"short header", [](CatImage &c) { c.bytes.resize(20); }},
  };
  for (const auto &k : kCases) {
    CatImage c = validImage();
    k.damage(c);
    MCCatT *cat = open(c);
    EXPECT_EQ(cat, nullptr) << k.what;
    ruv_catfile_release(cat);
  }
  EXPECT_EQ(ruv_catfile_open(dir.file("absent.cat").c_str()), nullptr);
  EXPECT_EQ(ruv_catfile_open(dir.path().c_str()), nullptr);  // a directory
}

TEST_F(CatFileTest, SkipsPlaceholderSetRecords) {
  CatImage c = validImage();
  // Chain: header -> placeholder at 140 -> set 1 at 28 -> set 4 at 90.
  c.header(2, 140);
  c.set(140, {3, 28, 0, 0, 0, 0, 1});
  MCCatT *cat = open(c);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->setCount, 2);
  EXPECT_STREQ(lookup(cat, 4, 2), "four-two");
  EXPECT_EQ(lookup(cat, 3, 1), nullptr);
  ruv_catfile_release(cat);
}

TEST_F(CatFileTest, DamagedSetsAndMessagesCountAsMissing) {
  struct Case {
    const char *what;
    void (*damage)(CatImage &);
    const char *msg1, *msg3;  // set 1 after the damage; set 4 must stay intact
  } const kCases[] = {
      {"text past the end of the file", [](CatImage &c) { c.set(28, {1, 90, 56, 80, 100000, 2, 0}); }, nullptr, nullptr},
      {"negative text length", [](CatImage &c) { c.set(28, {1, 90, 56, 80, -5, 2, 0}); }, nullptr, nullptr},
      {"records past the end of the file", [](CatImage &c) { c.set(28, {1, 90, 56, 80, 10, 100000, 0}); }, nullptr, nullptr},
      {"huge message count", [](CatImage &c) { c.set(28, {1, 90, 56, 80, 10, 0x7fffffff, 0}); }, nullptr, nullptr},
      {"negative message count", [](CatImage &c) { c.set(28, {1, 90, 56, 80, 10, -1, 0}); }, nullptr, nullptr},
      {"message ids not ascending", [](CatImage &c) { c.msg(68, 1, 4); }, nullptr, nullptr},
      {"message id 0", [](CatImage &c) { c.msg(56, 0, 0); }, nullptr, nullptr},
      {"offset past the text", [](CatImage &c) { c.msg(68, 3, 10); }, "one", nullptr},
      {"negative offset", [](CatImage &c) { c.msg(56, 1, -1); }, nullptr, "three"},
      {"last text without NUL", [](CatImage &c) { c.text(89, "!"); }, "one", nullptr},
      {"shared text", [](CatImage &c) { c.msg(68, 3, 0); }, "one", "one"},
      {"text shortened", [](CatImage &c) { c.set(28, {1, 90, 56, 80, 4, 2, 0}); }, "one", nullptr},
  };
  for (const auto &k : kCases) {
    CatImage c = validImage();
    k.damage(c);
    MCCatT *cat = open(c);
    ASSERT_NE(cat, nullptr) << k.what;
    const char *m1 = lookup(cat, 1, 1), *m3 = lookup(cat, 1, 3);
    if (k.msg1) EXPECT_STREQ(m1, k.msg1) << k.what; else EXPECT_EQ(m1, nullptr) << k.what;
    if (k.msg3) EXPECT_STREQ(m3, k.msg3) << k.what; else EXPECT_EQ(m3, nullptr) << k.what;
    EXPECT_STREQ(lookup(cat, 4, 2), "four-two") << k.what;
    ruv_catfile_release(cat);
  }
}

TEST_F(CatFileTest, ManyMessagesSharingOneTextStayWithinTheirBuffers) {
  // 50 messages all pointing at one 20-byte text: the buffers of 41 bytes each would need
  // 2050 bytes of a 42-byte region, so only the first message gets them.
  CatImage c;
  const int n = 50;
  c.header(1, 28);
  c.set(28, {1, 0, 56, 56 + 12 * n, 21, n, 0});
  for (int i = 0; i < n; i++) c.msg(56 + 12 * i, i + 1, 0);
  c.text(56 + 12 * n, std::string("twenty bytes of text\0", 21));
  MCCatT *cat = open(c);
  ASSERT_NE(cat, nullptr);
  EXPECT_STREQ(lookup(cat, 1, 1), "twenty bytes of text");
  for (int i = 2; i <= n; i++) EXPECT_EQ(lookup(cat, 1, i), nullptr) << i;
  ruv_catfile_release(cat);
}

TEST_F(CatFileTest, UnreadableSetIsTriedAgain) {
  CatImage c = validImage();
  std::string p = dir.file("t.cat");
  ASSERT_TRUE(c.write(p));
  MCCatT *cat = ruv_catfile_open(p.c_str());
  ASSERT_NE(cat, nullptr);
  // Cut the file below set 4's text after open: the read fails, the set stays not loaded.
  ASSERT_EQ(truncate(p.c_str(), 135), 0);
  MCSetT *s = MCGetSet(cat, 4, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, -1);
  EXPECT_EQ(MCGetMsg(s, 2), nullptr);
  ASSERT_TRUE(c.write(p));
  EXPECT_STREQ(lookup(cat, 4, 2), "four-two");
  ruv_catfile_release(cat);
}

// Damage of every kind, made by flipping bytes at random (a fixed seed) in a valid file: the
// reader answers or refuses, and never reads outside what it allocated.
TEST_F(CatFileTest, RandomlyDamagedFilesAreHandled) {
  const CatImage good = validImage();
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int opened = 0;
  for (int round = 0; round < 1500; round++) {
    CatImage c = good;
    for (uint32_t k = 0, n = 1 + next() % 4; k < n; k++)
      c.bytes[next() % c.bytes.size()] = static_cast<char>(next() & 0xff);
    if (next() % 8 == 0) c.bytes.resize(next() % c.bytes.size());
    MCCatT *cat = open(c);
    if (!cat) continue;
    opened++;
    for (int s = -1; s <= 5; s++)
      for (int m = -1; m <= 4; m++)
        if (const char *t = lookup(cat, s, m)) {
          EXPECT_LT(std::strlen(t), c.bytes.size());
        }
    ruv_catfile_release(cat);
  }
  EXPECT_GT(opened, 100);
}

}  // namespace

// Agent and node identity: template expansion, and identifiers made inside namespaces with a
// chosen host name and a private /etc/hosts, checked bit by bit.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qel_agentid.h"
#include "zel_namespaces.h"
#include "zel_tempdir.h"
#include "zel_together.h"

namespace {

using zeltest::kSkipMark;
using zeltest::runInNamespaces;

// Compares identifiers made under a chosen host name and hosts file with values worked out from
// the same inputs. The fixture writes the hosts file and runs a function inside new namespaces
// where that file and name are in force; the function returns text, which parse turns back into
// numbers for the assertions. Bit 63 must be clear and bit 62 set, the 30 bits below carry the
// time, and the low 32 bits carry the node, with sums over the host name XORed into both parts.
// The time cannot be fixed in advance, so it is checked against clock readings taken around the
// call.
uint64_t nowMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
}

// A private /etc/hosts in a fresh directory for the children of one test.
class Identity : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use hosts_ without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    hosts_ = dir_ + "/hosts";
  }
  // Each call replaces the whole file. The temporary stream is closed at the end of the statement,
  // so the text is written out before a child reads it.
  void writeHosts(const std::string &text) { std::ofstream(hosts_) << "127.0.0.1 localhost\n" << text; }

  // Runs body with the host name set and the hosts file in place of /etc/hosts.
  zeltest::NsOutcome withHost(const std::string &name, const std::function<std::string()> &body, int extra = 0) {
    const std::string hosts = hosts_;
    return runInNamespaces(CLONE_NEWUTS | CLONE_NEWNS | extra, [&]() -> std::string {
      std::string problem = zeltest::useHostName(name);
      // Tried only when the host name was set, so that the first problem is the one reported.
      if (problem.empty()) problem = zeltest::useHostsFile(hosts);
      // The mark makes the outcome count as skipped, with the problem as its reason, instead of
      // being parsed as a result.
      if (!problem.empty()) return kSkipMark + problem;
      return body();
    });
  }

  zeltest::TempDir tmp_{"agentbase-id"};
  std::string dir_, hosts_;
};

// The node id and one agent id with the time window around its creation.
std::string nodeAndId() {
  unsigned char node[4];
  getNodeID(node);
  // Read after getNodeID, so that the time spent on looking up the node does not widen the window
  // around createID.
  const uint64_t before = nowMillis();
  const qel_int64 id = createID(0);
  const uint64_t after = nowMillis();
  std::ostringstream out;
  // The int conversions print the node bytes as numbers rather than characters. The order of the
  // fields must stay the one parse reads.
  out << int{node[0]} << ' ' << int{node[1]} << ' ' << int{node[2]} << ' ' << int{node[3]} << ' '
      << static_cast<uint64_t>(id) << ' ' << before << ' ' << after;
  return out.str();
}

// One record as written by nodeAndId; before and after are milliseconds since the epoch.
struct Made {
  int node[4];
  uint64_t id, before, after;
};

// Takes one record and leaves the stream after it, so a caller can read several in a row and then
// check the stream for failure.
Made parse(std::istream &in) {
  Made m{};
  in >> m.node[0] >> m.node[1] >> m.node[2] >> m.node[3] >> m.id >> m.before >> m.after;
  return m;
}

Made parse(const std::string &text) {
  std::istringstream in(text);
  return parse(in);
}

// The 30 time bits that survive in the identifier (bits 61..32, with h0 and h1 removed) lie
// within the creation window.
void expectTimeBits(const Made &m, unsigned h0, unsigned h1) {
  // XOR with the same values undoes the mixing: h0 lies over bits 47..40 and h1 over bits 39..32.
  const uint64_t unmixed = m.id ^ (uint64_t{h0} << 40 | uint64_t{h1} << 32);
  const uint64_t t = (unmixed >> 32) & 0x3FFFFFFFu;
  const uint64_t lo = m.before & 0x3FFFFFFFu, hi = m.after & 0x3FFFFFFFu;
  // The low 30 bits of a millisecond clock wrap about every 12.4 days. If that happens inside the
  // window, lo is greater than hi and the time may lie at either end: with lo = 0x3FFFFFFF and hi
  // = 1, the values 0x3FFFFFFF, 0 and 1 are accepted.
  if (lo <= hi)
    EXPECT_TRUE(t >= lo && t <= hi) << t << " not in " << lo << ".." << hi;
  else
    EXPECT_TRUE(t >= lo || t <= hi) << t;
}

TEST_F(Identity, Ipv4NodeIdAndMixedHostName) {
  writeHosts("10.1.2.3 nodehost\n");
  const auto outcome = withHost("nodehost", nodeAndId);
  if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
  const Made m = parse(outcome.text);
  EXPECT_EQ(m.node[0], 10);
  EXPECT_EQ(m.node[1], 1);
  EXPECT_EQ(m.node[2], 2);
  EXPECT_EQ(m.node[3], 3);
  // "nodehost": two groups of four, h[k] = name[k] + name[4 + k].
  const char *name = "nodehost";
  unsigned h[4];
  for (int k = 0; k < 4; ++k) h[k] = static_cast<unsigned char>(name[k] + name[4 + k]);
  // The node bytes run from the lowest byte up, and the upper two are mixed. Here h[2] = 'd' + 's'
  // = 0xD7 and h[3] = 'e' + 't' = 0xD9, so 3 becomes 0xD4, 2 becomes 0xDB and the low half is
  // 0xD4DB010A.
  const uint64_t low = (uint64_t{3u ^ h[2]} << 24) | (uint64_t{2u ^ h[3]} << 16) | (1u << 8) | 10u;
  EXPECT_EQ(m.id & 0xFFFFFFFFu, low);
  EXPECT_EQ(m.id >> 62, 1u) << "bit 63 clear, bit 62 set";
  expectTimeBits(m, h[0], h[1]);
}

// Three characters do not fill one group of four, so all four sums are zero. The node bytes then
// appear as they are, and the time bits are checked with zeros for h0 and h1.
TEST_F(Identity, ShortHostNameLeavesTheNodeBytesUnmixed) {
  writeHosts("10.1.2.3 abc\n");
  const auto outcome = withHost("abc", nodeAndId);
  if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
  const Made m = parse(outcome.text);
  EXPECT_EQ(m.id & 0xFFFFFFFFu, 0x0302010Au) << "bytes 3, 2, 1, 10 from the most significant down";
  EXPECT_EQ(m.id >> 62, 1u);
  expectTimeBits(m, 0, 0);
}

TEST_F(Identity, Ipv6AddressFoldsIntoFourBytes) {
  writeHosts("fd00:102:304:506:708:90a:b0c:d0e sixhost\n");
  const auto outcome = withHost("sixhost", nodeAndId);
  if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
  const Made m = parse(outcome.text);
  // byte i = address bytes i + (i+4) + (i+8) + (i+12), modulo 256
  EXPECT_EQ(m.node[0], (0xfd + 0x03 + 0x07 + 0x0b) & 0xFF);
  // Byte 0 above is the one that overflows: 253 + 3 + 7 + 11 = 274, kept as 18. The sums from here
  // on are 24, 28 and 32 and need no mask.
  EXPECT_EQ(m.node[1], 0x00 + 0x04 + 0x08 + 0x0c);
  EXPECT_EQ(m.node[2], 0x01 + 0x05 + 0x09 + 0x0d);
  EXPECT_EQ(m.node[3], 0x02 + 0x06 + 0x0a + 0x0e);
}

TEST_F(Identity, UnresolvableHostFallsBackToARandomNode) {
  // No address for the name and no network to ask: the lookup fails at once.
  writeHosts("");
  const auto outcome = withHost("lonehost", nodeAndId, CLONE_NEWNET);
  if (outcome.skipped) GTEST_SKIP() << "needs UTS, mount and network namespaces: " << outcome.text;
  const Made m = parse(outcome.text);
  // The node is random here, so the two fixed top bits are what can be checked.
  EXPECT_EQ(m.id >> 62, 1u);
}

// The host-name value of "clonehost": two groups of four, h[k] = name[k] + name[4 + k].
unsigned cloneHostValue(int k) {
  // The ninth character, 't', starts a group that is not filled and adds nothing. The sums for k =
  // 0..3 are 200, 212, 222 and 225.
  const char *name = "clonehost";
  return static_cast<unsigned char>(name[k] + name[4 + k]);
}

struct NodeCase {
  const char *hosts;  // the lines for "clonehost"
  int node[4];        // the node taken, or -1s for a random node
};

TEST_F(Identity, LoopbackAddressesNameNoNode) {
  const NodeCase kCases[] = {
      {"127.0.1.1 clonehost\n", {-1, -1, -1, -1}},
      {"127.0.0.1 clonehost\n", {-1, -1, -1, -1}},
      {"127.255.255.254 clonehost\n", {-1, -1, -1, -1}},
      {"::1 clonehost\n", {-1, -1, -1, -1}},
      {"::ffff:127.0.1.1 clonehost\n", {-1, -1, -1, -1}},
      {"127.0.1.1 clonehost\n10.9.8.7 clonehost\n", {10, 9, 8, 7}},  // the next address is taken
      {"128.0.0.1 clonehost\n", {128, 0, 0, 1}},
      {"126.255.255.255 clonehost\n", {126, 255, 255, 255}},
      {"::2 clonehost\n", {0, 0, 0, 2}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.hosts);
    writeHosts(c.hosts);
    // Two records from the same process show whether the node changes between calls, as a random
    // one must, or stays, as an address must.
    const auto outcome = withHost("clonehost", [] { return nodeAndId() + " " + nodeAndId(); });
    if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
    std::istringstream in(outcome.text);
    const Made m1 = parse(in), m2 = parse(in);
    ASSERT_FALSE(in.fail()) << outcome.text;
    for (const Made &m : {m1, m2}) {
      EXPECT_EQ(m.id >> 62, 1u) << "bit 63 clear, bit 62 set";
      expectTimeBits(m, cloneHostValue(0), cloneHostValue(1));
    }
    // A random node cannot be predicted, so the two records are compared with each other and the
    // check of the low 32 bits is left out.
    if (c.node[0] < 0) {
      EXPECT_NE(std::vector<int>(m1.node, m1.node + 4), std::vector<int>(m2.node, m2.node + 4))
          << "a random node each time";
      EXPECT_NE(m1.id, m2.id);
      continue;
    }
    for (const Made &m : {m1, m2}) {
      EXPECT_EQ(std::vector<int>(m.node, m.node + 4), std::vector<int>(c.node, c.node + 4));
      const uint64_t low = (uint64_t{(c.node[3] ^ cloneHostValue(2)) & 0xFFu} << 24) |
                           (uint64_t{(c.node[2] ^ cloneHostValue(3)) & 0xFFu} << 16) |
                           (uint64_t(c.node[1]) << 8) | uint64_t(c.node[0]);
      EXPECT_EQ(m.id & 0xFFFFFFFFu, low);
    }
  }
}

// Clones of one image: the same host name on the same loopback address, their identifiers made
// in the same millisecond, also when the kernel's random source is missing.
TEST_F(Identity, ClonesStartedTogetherGetDistinctIdentifiers) {
  writeHosts("127.0.1.1 clonehost\n");
  constexpr int kClones = 50;
  bool sharedMillisecond[2] = {false, false};  // by noKernelRandom
  // Rounds alternate between having and lacking the kernel's random source, and end early once
  // each kind has seen two clones share a millisecond. Distinct identifiers are required in every
  // round, shared millisecond or not.
  for (int round = 0; round < 8 && !(sharedMillisecond[0] && sharedMillisecond[1]); ++round) {
    const bool noKernelRandom = round % 2 == 1;
    const auto outcome = withHost("clonehost", [&] {
      const auto texts = zeltest::runTogether(
          kClones, [] { unsigned char node[4]; getNodeID(node); },
          [] {
            const uint64_t before = nowMillis();
            const qel_int64 id = createID(0);
            const uint64_t after = nowMillis();
            return std::to_string(static_cast<uint64_t>(id)) + " " + std::to_string(before) + " " +
                   std::to_string(after);
          },
          {noKernelRandom, false});
      std::string all;
      for (const std::string &t : texts) all += t + "\n";
      return all;
    });
    if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
    std::istringstream in(outcome.text);
    std::set<uint64_t> ids;
    std::set<uint64_t> millis;
    int made = 0;
    for (uint64_t id, before, after; in >> id >> before >> after; ++made) {
      EXPECT_EQ(id >> 62, 1u);
      ids.insert(id);
      // Equal readings before and after pin the identifier to one exact millisecond. If that value
      // is already in the set, another clone was pinned to the same one.
      if (before == after && !millis.insert(before).second) sharedMillisecond[noKernelRandom] = true;
    }
    // The count is checked first, so that a clone without output is not mistaken for a duplicate
    // identifier.
    ASSERT_EQ(made, kClones) << outcome.text;
    EXPECT_EQ(ids.size(), static_cast<size_t>(kClones)) << (noKernelRandom ? "without" : "with")
                                                        << " the kernel's random source";
  }
  // Without a shared millisecond the time bits alone could have told the clones apart, so the run
  // proves too little to count as passed.
  if (!sharedMillisecond[0] || !sharedMillisecond[1])
    GTEST_SKIP() << "no two clones made their identifiers in one millisecond (a busy machine)";
}

// With bit 62 set and bit 63 clear the value lies between 4611686018427387904 and
// 9223372036854775807, and both ends have 19 digits.
TEST_F(Identity, TemplateExpandsToNineteenDigits) {
  writeHosts("10.1.2.3 nodehost\n");
  const auto outcome = withHost("nodehost", [] {
    char buf[200];
    const int rc = decodeAgentID("AGT%AGENT_ID", buf, sizeof buf, 0);
    return std::to_string(rc) + " " + buf;
  });
  if (outcome.skipped) GTEST_SKIP() << "needs UTS and mount namespaces: " << outcome.text;
  // The leading 1 is decodeAgentID's return code, put in front of the buffer by the child.
  ASSERT_EQ(outcome.text.substr(0, 5), "1 AGT") << outcome.text;
  const std::string digits = outcome.text.substr(5);
  EXPECT_GE(digits[0], '4') << "at least 2^62";
  ASSERT_EQ(digits.size(), 19u) << digits;
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  const uint64_t id = std::stoull(digits);
  EXPECT_EQ(id >> 62, 1u);
  // The lowest two bytes are the node's first two, 10 and 1, which the host name does not touch.
  EXPECT_EQ(id & 0xFFFFu, 0x010Au);
}

TEST(AgentId, NoIdentifierForSecurityLevelTwo) { EXPECT_EQ(createID(2), 0); }

struct DecodeCase {
  const char *tmpl;
  // The size passed to decodeAgentID; the array behind it is always 200 bytes, which leaves room
  // to look past the stated end.
  int size;
  int rc;
  const char *want;  // buffer content when rc is 1
};

// "%%" stands for one percent sign, while an unknown name or a lone "%" at the end is refused. A
// leading "<" is dropped and what follows is copied literally; a "<" further on is refused. The
// size must cover the terminator: "ab%AGENT_ID" expands to three characters, so 4 is enough and 3
// is not.
TEST(AgentId, TemplateCases) {
  // Mode 2 makes every identifier 0, so the expansion is fixed.
  const DecodeCase kCases[] = {
      {"", 8, 1, ""},
      {"%AGENT_ID", 200, 1, "0"},
      {"ID-%AGENT_ID-X", 200, 1, "ID-0-X"},
      {"100%%", 200, 1, "100%"},
      {"%FOO", 200, 0, nullptr},
      {"AB%", 200, 0, nullptr},
      {"X<AGENT_ID>", 200, 0, nullptr},
      {"<AB", 200, 1, "AB"},
      {"<AGENT_ID>X", 200, 1, "AGENT_ID>X"},
      {"ab", 3, 1, "ab"},         // two characters and the terminator
      {"abc", 3, 0, nullptr},     // no room left for the terminator
      {"ab%AGENT_ID", 4, 1, "ab0"},
      {"ab%AGENT_ID", 3, 0, nullptr},
      {"ab", 0, 0, nullptr},
  };
  for (const auto &c : kCases) {
    char buf[200];
    // The filler shows which bytes the call wrote: the last byte inside the size must become zero
    // even when the template is refused, and the byte after it must remain 'Z'.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(decodeAgentID(c.tmpl, buf, c.size, 2), c.rc) << c.tmpl << " / " << c.size;
    if (c.rc == 1) {
      EXPECT_STREQ(buf, c.want) << c.tmpl;
    }
    if (c.size > 0) {
      EXPECT_EQ(buf[c.size - 1], '\0') << "the buffer stays terminated: " << c.tmpl;
    }
    if (c.size < static_cast<int>(sizeof buf)) {
      EXPECT_EQ(buf[c.size], 'Z') << "nothing beyond the size: " << c.tmpl;
    }
  }
}

TEST(AgentId, SeedRecordHoldsTimeAndZeroFilledHostName) {
  timeval before{};
  gettimeofday(&before, nullptr);
  RandomData data;
  // With no zero bytes beforehand, the zeros after the host name must come from fillRandomData.
  std::memset(&data, 0xAA, sizeof data);
  ASSERT_EQ(fillRandomData(&data), 0);
  // The bytes are stored most significant first. The first is widened before the shift, because a
  // byte of 128 or more shifted by 24 does not fit a signed int.
  const uint32_t seconds = static_cast<uint32_t>(data.seconds[0]) << 24 | data.seconds[1] << 16 |
                           data.seconds[2] << 8 | data.seconds[3];
  const uint32_t micros = static_cast<uint32_t>(data.microseconds[0]) << 24 | data.microseconds[1] << 16 |
                          data.microseconds[2] << 8 | data.microseconds[3];
  EXPECT_GE(seconds, static_cast<uint32_t>(before.tv_sec));
  // Two seconds of slack allow for a slow run between the two clock readings.
  EXPECT_LE(seconds, static_cast<uint32_t>(before.tv_sec) + 2);
  EXPECT_LT(micros, 1000000u);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_STREQ(data.hostName, host);
  for (size_t i = std::strlen(host); i < sizeof data.hostName; ++i) ASSERT_EQ(data.hostName[i], 0) << i;
}

}  // namespace

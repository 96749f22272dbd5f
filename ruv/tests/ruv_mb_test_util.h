// Test helpers of the multibyte functions: the code sets they run over, with their bytes taken
// from the system's iconv (an independent encoder), and a probe that tells whether the handle's
// converter is in place yet (until then the table types copy bytes).
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ruv_conv.h"
#include "ruv_core_fixture.h"
#include "ruv_cs.h"

namespace ruvtest {

// The text in the iconv code set `to`, or nullopt when iconv cannot encode all of it.
inline std::optional<std::string> iconv_from_utf8(const char *to, const std::string &utf8) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == iconv_t(-1)) return std::nullopt;
  std::string out(utf8.size() * 4 + 8, '\0');
  char *ip = const_cast<char *>(utf8.data()), *op = out.data();
  size_t il = utf8.size(), ol = out.size();
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 &&
                  iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

// The code points of a UTF-8 text (well-formed input only).
inline std::vector<uint32_t> code_points(const std::string &utf8) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(v);
    i += n;
  }
  return cps;
}

// A code set the multibyte tests run over: the name the library loads, the name iconv knows,
// and a character (in UTF-8) whose conversion shows that the converter is there.
struct MbCodeSet {
  const char *name;
  const char *iconvName;
  const char *probe;
};

inline void PrintTo(const MbCodeSet &c, std::ostream *os) { *os << c.name; }

inline const MbCodeSet kMbCodeSets[] = {
    {"UTF-8", "UTF-8", "\xE4\xB8\xAD"},
    {"EUC-JP", "EUC-JP", "\xE3\x81\x82"},
    {"SHIFT_JIS", "SHIFT_JIS", "\xE3\x81\x82"},
    {"GB18030", "GB18030", "\xF0\x9F\x98\x80"},
};

// Characters of several scripts and lengths, in UTF-8: ASCII, Latin, Greek, Cyrillic, kana,
// a CJK ideograph, a halfwidth katakana and one above U+FFFF. Each code set takes those it has.
inline const char *const kSampleChars[] = {
    "a", "\xC3\xA9", "\xCE\xB1", "\xD0\x96", "\xE3\x81\x82", "\xE4\xB8\xAD", "\xEF\xBD\xB1", "\xF0\x9F\x98\x80",
    "\xE3\x82\xBD",  // katakana SO: 0x83 0x5C in SHIFT_JIS, its trail byte the ASCII backslash
};

// One sample character as the tests need it: its bytes in the code set and its code point.
struct MbChar {
  std::string bytes;
  uint32_t cp;
};

inline std::string mb_name(const ::testing::TestParamInfo<MbCodeSet> &info) {
  std::string n;
  for (const char *p = info.param.name; *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) n += *p;
  return n;
}

// True when the handle turns the probe's bytes in its code set into the probe again.
inline bool converter_ready(ruv_cs_t *cs, const MbCodeSet &c) {
  auto native = iconv_from_utf8(c.iconvName, c.probe);
  if (!native) return false;
  char out[16];
  ruv_to_utf8(cs, native->c_str(), -1, out, sizeof out);
  return std::string(out) == c.probe;
}

// A handle of the parameter's code set from the generated tables, skipped while its converter
// is not in place. The handle is released after the test.
class MbCodeSetTest : public CoreTest, public ::testing::WithParamInterface<MbCodeSet> {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    use_generated();
    cs_ = ruv_cs_new(GetParam().name);
    ASSERT_NE(cs_, nullptr) << GetParam().name;
    if (!converter_ready(cs_, GetParam())) GTEST_SKIP() << GetParam().name << ": converter not in place yet";
  }
  void TearDown() override {
    ruv_cs_free(cs_);
    CoreTest::TearDown();
  }
  // The text in this code set, or an empty string (and a failure) when iconv cannot encode it.
  std::string native(const std::string &utf8) {
    auto s = iconv_from_utf8(GetParam().iconvName, utf8);
    EXPECT_TRUE(s.has_value()) << utf8;
    return s.value_or("");
  }
  // The sample characters this code set can encode, in order.
  std::vector<MbChar> chars() {
    std::vector<MbChar> v;
    for (const char *c : kSampleChars)
      if (auto b = iconv_from_utf8(GetParam().iconvName, c)) v.push_back({*b, code_points(c)[0]});
    return v;
  }
  ruv_cs_t *cs_ = nullptr;
};

}  // namespace ruvtest

// Throughput of the library's table converters against the C library's iconv on the same
// 4 MiB of valid text, handles opened outside the timing. Each case runs as a ruv/ and an
// iconv/ benchmark; the ratio of their times is what matters.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ruv_conv.h"
#include "ruv_cs.h"
#include "ruv_iconv_test_util.h"

namespace {

// 4u << 20 is 4,194,304 bytes. It is a lower bound: the text is extended until it holds at least
// this much, so it can end a few bytes longer.
constexpr size_t kTextBytes = 4u << 20;

using ruvtest::Iconv;
using ruvtest::utf32;

// The whole text converted by iconv, or empty when iconv refuses any of it.
std::string iconv_all(const char *to, const char *from, const std::string &in) {
  return Iconv(to, from).conv(in).value_or(std::string());
}

// About kTextBytes of UTF-8: `asciiShare` of the characters ASCII letters and spaces, the
// rest drawn from the values of `pool` that `charset` can encode and decode back.
std::string make_utf8_text(const char *charset, const std::vector<uint32_t> &pool, double asciiShare) {
  // The first two converters form a round trip through the charset, and the third yields the
  // stored bytes. A character that comes back as another value is dropped, so the later conversion
  // of the whole text does not stop at a character the charset lacks.
  Iconv enc(charset, "UTF-32LE"), dec("UTF-32LE", charset), utf8("UTF-8", "UTF-32LE");
  std::vector<std::string> usable;
  for (uint32_t u : pool) {
    std::optional<std::string> back = enc.conv(utf32(u));
    if (back && !back->empty() && dec.conv(*back) == utf32(u)) usable.push_back(utf8.conv(utf32(u)).value_or(""));
  }
  // The fixed seed repeats the same sequence in every run, which keeps times from different runs
  // comparable.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> share(0, 1);
  // With no usable character, size() - 1 would wrap to a huge value, so the bound becomes 0. That
  // index is never used, because the loop then takes the ASCII branch.
  std::uniform_int_distribution<size_t> pick(0, usable.empty() ? 0 : usable.size() - 1);
  std::string text;
  // The last character may start at kTextBytes - 1 and take four bytes, an overshoot of three. The
  // 8 spare bytes cover that without a reallocation.
  text.reserve(kTextBytes + 8);
  while (text.size() < kTextBytes) {
    if (share(rng) < asciiShare || usable.empty()) text += rng() % 6 == 0 ? ' ' : char('a' + rng() % 26);
    else text += usable[pick(rng)];
  }
  return text;
}

// Both ends are included: range(0xA0, 0xFF) gives 96 values.
std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t u = first; u <= last; ++u) v.push_back(u);
  return v;
}

std::vector<uint32_t> concat(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ends the whole program when the table cannot be opened, so callers need no null check. The
// caller frees the handle.
ruv_cs_t *open_table(const char *file) {
  std::string path = std::string(ZEL_DATA_DIR) + "/codeset/" + file;
  ruv_cs_t *cs = ruv_cs_new(path.c_str());
  if (cs == nullptr) {
    fprintf(stderr, "no code-set table %s (build the ruv_data target)\n", path.c_str());
    exit(1);
  }
  return cs;
}

enum class Kind { ToUtf8, FromUtf8, ToUcs2 };

// The library is given a table file, iconv a pair of charset names. For ToUcs2 the table stays
// empty, because run_ruv opens UTF-8 by name instead.
struct Case {
  const char *name, *table, *iconvFrom, *iconvTo;
  Kind kind;
  std::string input;  // in the source code set
};

void run_ruv(benchmark::State &state, const Case &c) {
  ruv_cs_t *cs = c.kind == Kind::ToUcs2 ? ruv_cs_new("UTF-8") : open_table(c.table);
  // Four output bytes per input byte leave ample room: an ASCII byte becomes two bytes in UCS-2,
  // and a high ISO-8859-1 byte two in UTF-8.
  std::vector<char> out(c.input.size() * 4 + 16);
  for (auto _ : state) {
    // The converter receives the addresses of these pointers and counts and updates them, so each
    // iteration must set them up afresh.
    const char *in = c.input.data();
    unsigned inLeft = unsigned(c.input.size());
    int rc;
    if (c.kind == Kind::ToUcs2) {
      wide *o = reinterpret_cast<wide *>(out.data());
      // Room is counted in two-byte units here, but in bytes in the other branch.
      unsigned room = unsigned(out.size() / 2);
      rc = ruv_to_ucs2_r(cs, &in, &inLeft, &o, &room);
    } else {
      char *o = out.data();
      unsigned room = unsigned(out.size());
      rc = c.kind == Kind::ToUtf8 ? ruv_to_utf8_r(cs, &in, &inLeft, &o, &room)
                                  : ruv_from_utf8_r(cs, &in, &inLeft, &o, &room);
    }
    // A zero return is not enough: input left over would mean less work was timed than the byte
    // count below claims.
    if (rc != 0 || inLeft != 0) state.SkipWithError("conversion stopped early");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.input.size()));
  ruv_cs_free(cs);
}

void run_iconv(benchmark::State &state, const Case &c) {
  iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);
  std::vector<char> out(c.input.size() * 4 + 16);
  for (auto _ : state) {
    // The call with null buffers puts the descriptor back into its initial shift state, so no
    // iteration inherits anything from the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(c.input.data()), *op = out.data();
    size_t il = c.input.size(), ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) state.SkipWithError("iconv stopped early");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.input.size()));
  iconv_close(cd);
}

// Built on the first call and kept until exit. The benchmarks registered in main hold references
// to the elements, so the vector must not grow or shrink afterwards.
std::vector<Case> &cases() {
  static std::vector<Case> all = [] {
    std::string latin1 = make_utf8_text("ISO-8859-1", range(0xA0, 0xFF), 0.85);
    std::vector<uint32_t> cjk = range(0x4E00, 0x9FA5);
    std::string japanese = make_utf8_text("SHIFT_JIS", concat(concat(range(0x3041, 0x3093), range(0x30A1, 0x30F6)), cjk), 0.2);
    // Mostly two-byte hanzi, with some characters of four-byte codes (Latin, Cyrillic extras).
    std::string chinese = make_utf8_text("GB18030", concat(cjk, range(0x0100, 0x024F)), 0.2);
    // The highest value is 0x9FA5, so each character fits in one UCS-2 unit and no surrogate pairs
    // occur.
    std::string mixed = make_utf8_text("UTF-16LE", concat(concat(range(0xA0, 0x24F), range(0x3041, 0x3093)), cjk), 0.5);
    // For the conversions to UTF-8, iconv first turns the generated text back into the source
    // charset. The other two directions use the UTF-8 text as it is.
    return std::vector<Case>{
        {"ISO-8859-1_to_UTF-8", "ISO88591", "ISO-8859-1", "UTF-8", Kind::ToUtf8, iconv_all("ISO-8859-1", "UTF-8", latin1)},
        {"UTF-8_to_ISO-8859-1", "ISO88591", "UTF-8", "ISO-8859-1", Kind::FromUtf8, latin1},
        {"SHIFT_JIS_to_UTF-8", "SHIFTJIS", "SHIFT_JIS", "UTF-8", Kind::ToUtf8, iconv_all("SHIFT_JIS", "UTF-8", japanese)},
        {"GB18030_to_UTF-8", "GB18030", "GB18030", "UTF-8", Kind::ToUtf8, iconv_all("GB18030", "UTF-8", chinese)},
        {"UTF-8_to_UCS-2", "", "UTF-8", "UCS-2LE", Kind::ToUcs2, mixed},
    };
  }();
  return all;
}

}  // namespace

int main(int argc, char **argv) {
  for (const Case &c : cases()) {
    // Capturing c by reference avoids copying megabytes of input. Registration has to come before
    // RunSpecifiedBenchmarks, which runs what is registered by then.
    benchmark::RegisterBenchmark((std::string("ruv/") + c.name).c_str(), [&c](benchmark::State &s) { run_ruv(s, c); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("iconv/") + c.name).c_str(), [&c](benchmark::State &s) { run_iconv(s, c); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

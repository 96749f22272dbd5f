// Helpers of the tests that hold the code-set tables and the converters against the system's
// iconv (an independent implementation), character by character; the conversion benchmark uses
// the iconv handle too. No GoogleTest here, so that the benchmark can include it.
#pragma once
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruvtest {

class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != iconv_t(-1); }
  // The whole input converted, or nullopt when iconv refuses any of it (or did not open).
  std::optional<std::string> conv(const std::string &in) {
    if (!ok()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == size_t(-1)) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
  }

 private:
  iconv_t cd_;
};

// A value as UTF-32LE, the form iconv is asked for and given.
inline std::string utf32(uint32_t u) { return std::string{char(u), char(u >> 8), char(u >> 16), char(u >> 24)}; }

// The one value of a UTF-32LE conversion, or nullopt when there was none or more than one.
inline std::optional<uint32_t> value_of(const std::optional<std::string> &b) {
  if (!b || b->size() != 4) return std::nullopt;
  const auto *p = reinterpret_cast<const unsigned char *>(b->data());
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Every sequence a multibyte table's class `length` gives the lead byte: the lead followed by
// length - 1 trail bytes 0xA1-0xFE, in order.
inline std::vector<std::string> mbcs_sequences(unsigned char lead, unsigned length) {
  std::vector<std::string> level{std::string(1, char(lead))};
  for (unsigned depth = 1; depth < length; ++depth) {
    std::vector<std::string> next;
    for (const auto &s : level)
      for (unsigned x = 0xA1; x < 0xFF; ++x) next.push_back(s + char(x));
    level = std::move(next);
  }
  return level;
}

}  // namespace ruvtest

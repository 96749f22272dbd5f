// Decoder of certificate files (PEM or bare base64).
#include "vlx_certfile.h"

#include <openssl/x509.h>

#include <string_view>

namespace vlx {

namespace {

// Maps one character to its 6-bit value, or returns -1 for anything outside the standard alphabet,
// including "=", which the caller handles beforehand.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base64 with white space allowed between characters; "=" only at the end.
bool decodeBase64(std::string_view text, std::vector<unsigned char> &out) {
  out.clear();
  unsigned accumulator = 0;
  int bits = 0, padding = 0;
  size_t symbols = 0;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    int v = base64Value(c);
    // A data character after "=" fails here, which is what keeps padding at the end.
    if (v < 0 || padding > 0) return false;
    ++symbols;
    accumulator = (accumulator << 6) | static_cast<unsigned>(v);
    bits += 6;
    // At most 6 bits are left over between rounds, so one byte at most is ready per character. For
    // "TW", 19 and 22 give 1238 with 12 bits; shifting right by 4 yields 77, and 4 bits wait.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((accumulator >> bits) & 0xff));
    }
  }
  // Padding counts as symbols, so the total must be a multiple of four; empty output also fails.
  return padding <= 2 && symbols % 4 == 0 && !out.empty();
}

}  // namespace

// On failure der keeps its previous contents, since it is assigned only after parsing succeeds.
bool decodeCertificateText(const unsigned char *text, size_t length, std::vector<unsigned char> &der) {
  if (text == nullptr) return false;
  std::string_view all(reinterpret_cast<const char *>(text), length);
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string_view body = all;
  size_t begin = all.find(kBegin);
  if (begin != std::string_view::npos) {
    size_t start = begin + kBegin.size();
    size_t end = all.find(kEnd, start);
    if (end == std::string_view::npos) return false;
    body = all.substr(start, end - start);
  }
  std::vector<unsigned char> bytes;
  if (!decodeBase64(body, bytes)) return false;
  // d2i_X509 advances p past the parsed certificate, so its distance from the start gives the
  // encoded length; bytes.data() must stay unchanged as the base.
  const unsigned char *p = bytes.data();
  X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  if (cert == nullptr) return false;
  X509_free(cert);
  // Bare base64 may carry more than one certificate: only the first one's bytes are kept.
  der.assign(bytes.cbegin(), bytes.cbegin() + (p - bytes.data()));
  return true;
}

}  // namespace vlx

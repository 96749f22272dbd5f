// Stash encoding: password, zero byte, zero padding, every byte XORed with the mask.
#include "vlx_stash.h"

#include <cstring>

#include "vallox_km.h"

namespace vlx {

static_assert(VLXKM_STASH_SIZE == 129);

std::string stashPathFor(const std::string &databasePath) {
  constexpr std::string_view kDb = ".kdb";
  if (databasePath.size() >= kDb.size() && databasePath.compare(databasePath.size() - kDb.size(), kDb.size(), kDb) == 0)
    return databasePath.substr(0, databasePath.size() - kDb.size()) + ".sth";
  return databasePath + ".sth";
}

bool encodeStash(const std::string &password, unsigned char (&out)[129]) {
  if (password.size() > VLXKM_STASH_MAX_PASSWORD || password.find('\0') != std::string::npos) return false;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, password.data(), password.size());
  for (unsigned char &b : out) b ^= VLXKM_STASH_MASK;
  return true;
}

bool decodeStash(const unsigned char *bytes, size_t length, std::string &password) {
  if (bytes == nullptr || length != VLXKM_STASH_SIZE) return false;
  password.clear();
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i] ^ VLXKM_STASH_MASK;
    if (c == 0) return true;
    password.push_back(static_cast<char>(c));
  }
  password.clear();
  return false;
}

}  // namespace vlx

// The password stash beside a key database: fixed size, masked bytes (see vallox_km.h).
#pragma once
#include <string>

namespace vlx {

// The key database path with ".kdb" replaced by ".sth" (appended to any other name).
std::string stashPathFor(const std::string &databasePath);
// The stash bytes of a password; false when it is longer than the stash allows.
bool encodeStash(const std::string &password, unsigned char (&out)[129]);
// The password in stash bytes; false unless exactly 129 bytes holding a terminated text.
bool decodeStash(const unsigned char *bytes, size_t length, std::string &password);

}  // namespace vlx

// Copies into the fixed-size text buffers of the agent's interfaces.
#pragma once
#include <cstring>
#include <string_view>

// Clears target and copies at most size - 1 bytes of text: the buffer is always terminated.
inline void copyCut(char *target, size_t size, std::string_view text) {
  std::memset(target, 0, size);
  std::memcpy(target, text.data(), text.size() < size ? text.size() : size - 1);
}

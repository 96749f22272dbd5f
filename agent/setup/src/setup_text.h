// Small helpers of the configuration tool: its traces on the INSTALL logger, and texts joined
// into the fixed-size buffers of its records without ever running past them.
#pragma once
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qel_trace.h"

#define SETUP_TRACE(...) VlgLogDebugMin(traceLoggers[TRACE_INSTALL], __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SETUP_ERROR(...) Error(traceLoggers[TRACE_INSTALL], __FILE__, __func__, __LINE__, __VA_ARGS__)

// Writes the parts one after another into dst (size bytes, always terminated). True when all of
// it fitted; false when the text was cut at size - 1 bytes.
inline bool joinInto(char *dst, size_t size, std::initializer_list<std::string_view> parts) {
  if (size == 0) return false;
  size_t used = 0;
  bool whole = true;
  for (std::string_view part : parts) {
    size_t n = part.size();
    if (used + n > size - 1) {
      n = size - 1 - used;
      whole = false;
    }
    std::memcpy(dst + used, part.data(), n);
    used += n;
  }
  dst[used] = '\0';
  return whole;
}

template <size_t N>
bool joinInto(char (&dst)[N], std::initializer_list<std::string_view> parts) {
  return joinInto(dst, N, parts);
}

// The text with "/" appended when it does not already end with one (the empty text stays).
inline std::string withSlash(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

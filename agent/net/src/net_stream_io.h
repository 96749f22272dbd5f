// Whole writes over a Stream for the codec, the HTTP client and the service bodies.
#pragma once
#include <climits>
#include <cstddef>
#include <string>

#include "qel_stream.h"

// Writes all bytes, repeating short writes; the bytes written (capped at INT_MAX) or the first
// negative stream code. A write that moves nothing counts as a failure.
inline int netWriteAll(Stream *stream, const char *bytes, size_t count) {
  if (stream == nullptr || stream->write == nullptr) return QEL_STREAM_FAILURE;
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : count - done;
    int rc = stream->write(stream->handle, bytes + done, static_cast<int>(chunk), 0);
    if (rc < 0) return rc;
    if (rc == 0) return QEL_STREAM_FAILURE;
    done += static_cast<size_t>(rc);
  }
  return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

inline int netWriteAll(Stream *stream, const std::string &text) { return netWriteAll(stream, text.data(), text.size()); }

// A read-only memory Stream for the fuzz targets of the network readers: it hands out the input
// in pieces of a chosen size, so that line framing meets every refill boundary, then ends (-6).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qel_stream.h"

namespace zel_fuzz {

struct MemoryStream {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  int piece;  // at most this many bytes per read
  Stream stream{this, nullptr, read, nullptr, nullptr, nullptr};

  MemoryStream(const uint8_t *d, size_t n, int pieceSize) : data(d), size(n), piece(std::max(1, pieceSize)) {}
  MemoryStream(const MemoryStream &) = delete;

  static int read(void *h, void *out, int length, int) {
    auto *s = static_cast<MemoryStream *>(h);
    if (s->at >= s->size) return QEL_STREAM_END;
    size_t n = std::min({static_cast<size_t>(length), static_cast<size_t>(s->piece), s->size - s->at});
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
  }
};

}  // namespace zel_fuzz

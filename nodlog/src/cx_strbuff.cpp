// Growable text buffer. Sizes are checked in 64 bits so that no growth wraps the 32-bit fields;
// every append makes its room first, so a failure leaves the old text intact.
#include "cx_strbuff.h"

#include <climits>
#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"
#include "ruv_mbchar.h"
#include "ruv_conv.h"
#include "cx_wide_shift.h"

namespace {

// Builds terminated text in a heap block that grows by doubling. Appends get room from
// cxStringBuffHasCapacity, which also makes the first block, and write through putBytes, so length
// excludes the terminator and capacity includes it. Growth may move the block, so a pointer from
// CxStringBuffPeekStr must not be kept across an append. Code set changes fill a separate work
// buffer that replaces the old text only on success.
constexpr int32_t kFirstCapacity = 1024;

// Copies n bytes behind the text, which must have room, and re-terminates.
void putBytes(CxStringBuff *b, const char *bytes, int32_t n) {
  std::memcpy(b->data + b->length, bytes, static_cast<size_t>(n));
  b->length += n;
  b->data[b->length] = '\0';
}

// Decimal digits of v written backwards so that they end at end; returns their count.
int32_t decimalDigits(uint64_t v, char *end, char zero) {
  // The loop body runs before its test, so 0 still gives one digit.
  int32_t n = 0;
  do {
    *--end = static_cast<char>(zero + v % 10);
    v /= 10;
    n++;
  } while (v != 0);
  return n;
}

// Text is built from the back of the array: for -42 the digits take the last two bytes, the sign
// goes before them and n becomes 3, so end - n is the start. A 64-bit value needs at most 19
// digits and a sign.
int appendSigned(CxStringBuff *b, int64_t value, char zero, char minus) {
  if (b == nullptr) return 0;
  char text[32];
  char *end = text + sizeof text;
  // Negating as unsigned is defined even for the smallest int64, whose magnitude has no positive
  // int64 form.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int32_t n = decimalDigits(magnitude, end, zero);
  if (value < 0) end[-++n] = minus;
  if (!cxStringBuffHasCapacity(b, n)) return 0;
  putBytes(b, end - n, n);
  return 1;
}

// Moves a finished work buffer's text into the caller's buffer; the old block is freed.
void adopt(CxStringBuff *b, CxStringBuff *work, int32_t length) {
  work->data[length] = '\0';
  CxStringBuffDiscard(b);
  b->length = length;
  b->capacity = work->capacity;
  b->data = work->data;
  *work = CxStringBuff{};
}

using Converter = int (*)(ruv_cs_t *, const char *, int, char *, unsigned);

// The factor is the output room reserved per input byte. For 1000 bytes and factor 3 the work
// buffer needs 3001, grows from 1024 to 4096, and the converter is offered 4095 so that a
// terminator still fits.
int changeContents(ruv_cs_t *cs, CxStringBuff *b, int64_t factor, Converter convert) {
  if (b == nullptr) return 0;
  const int64_t room = factor * b->length;
  if (room > INT32_MAX - 1) return 0;
  CxStringBuff work{};
  if (!cxStringBuffHasCapacity(&work, static_cast<int32_t>(room))) return 0;
  const char *in = b->data != nullptr ? b->data : "";
  const int r = convert(cs, in, b->length, work.data, static_cast<unsigned>(work.capacity - 1));
  // Failure drops only the work buffer, and b keeps its old text. A result equal to the capacity
  // would put the terminator that adopt writes outside the block.
  if (r < 0 || r >= work.capacity) {
    CxStringBuffDiscard(&work);
    return 0;
  }
  adopt(b, &work, r);
  return 1;
}

}  // namespace

// Ensures room for n more bytes and the terminator; n of 0 still allocates the first block. At
// length 1000 and capacity 1024, 23 more bytes fit exactly, while 24 need 1025 and double the
// block to 2048.
int cxStringBuffHasCapacity(CxStringBuff *b, int32_t n) {
  if (b == nullptr || n < 0) return 0;
  if (b->data == nullptr) {
    auto *block = static_cast<char *>(BryMemoryMalloc(kFirstCapacity));
    if (block == nullptr) return 0;
    block[0] = '\0';
    b->data = block;
    b->capacity = kFirstCapacity;
    b->length = 0;
  }
  const int64_t needed = static_cast<int64_t>(b->length) + n + 1;
  if (b->capacity >= needed) return 1;
  if (needed > INT32_MAX) return 0;
  int64_t grown = b->capacity > 0 ? b->capacity : kFirstCapacity;
  while (grown <= needed) grown *= 2;
  // Doubling from 1024 reaches 2^31 once needed is 2^30 or more, one beyond what the capacity
  // field holds.
  if (grown > INT32_MAX) grown = INT32_MAX;  // still at least `needed`
  auto *moved = static_cast<char *>(BryMemoryRealloc(b->data, static_cast<size_t>(grown)));
  if (moved == nullptr) return 0;
  b->data = moved;
  b->capacity = static_cast<int32_t>(grown);
  return 1;
}

char *CxStringBuffPeekStr(CxStringBuff *b) { return b != nullptr ? b->data : nullptr; }

char *CxStringBuffCopyStr(CxStringBuff *b) {
  return b != nullptr && b->data != nullptr ? BryStringDup(b->data) : nullptr;
}

// The caller now owns the block, and the buffer starts over empty. The result is null when no
// block was ever allocated.
char *CxStringBuffTakeStr(CxStringBuff *b) {
  if (b == nullptr) return nullptr;
  char *data = b->data;
  *b = CxStringBuff{};
  return data;
}

// Keeps the block and its capacity, so refilling avoids a new allocation.
void CxStringBuffRestart(CxStringBuff *b) {
  if (b == nullptr || b->data == nullptr) return;
  b->length = 0;
  b->data[0] = '\0';
}

void CxStringBuffDiscard(CxStringBuff *b) {
  if (b == nullptr) return;
  BryMemoryFree(b->data);
  *b = CxStringBuff{};
}

// Shrinks the block to the text and its terminator, or frees it when there is no text. A return of
// 0 can also mean that it was already tight, not just that the reallocation failed.
int CxStringBuffPack(CxStringBuff *b) {
  if (b == nullptr) return 0;
  if (b->length == 0) {
    CxStringBuffDiscard(b);
    return 1;
  }
  if (b->capacity == b->length + 1) return 0;
  auto *moved = static_cast<char *>(BryMemoryRealloc(b->data, static_cast<size_t>(b->length) + 1));
  if (moved == nullptr) return 0;
  b->data = moved;
  b->capacity = b->length + 1;
  return 1;
}

int CxStringBuffAppendChar(CxStringBuff *b, char c) {
  if (!cxStringBuffHasCapacity(b, 1)) return 0;
  putBytes(b, &c, 1);
  return 1;
}

int CxStringBuffAppendStr(CxStringBuff *b, const char *s) { return CxStringBuffAppendStrN(b, s, -1); }

// An n of -1 takes the whole string; otherwise copying ends at n bytes or the terminator. The
// source must not lie in this buffer, as making room may move the block before the copy.
int CxStringBuffAppendStrN(CxStringBuff *b, const char *s, int32_t n) {
  if (b == nullptr || s == nullptr || n < -1) return 0;
  const size_t len = n == -1 ? std::strlen(s) : strnlen(s, static_cast<size_t>(n));
  if (len > INT32_MAX || !cxStringBuffHasCapacity(b, static_cast<int32_t>(len))) return 0;
  putBytes(b, s, static_cast<int32_t>(len));
  return 1;
}

// A negative maxBytes means no limit. Reaching the limit still counts as success, whereas a failed
// encoding or growth returns 0 with the characters before it left in the buffer.
int CxStringBuffAppendWStrN(CxStringBuff *b, ruv_cs_t *cs, const wide *ws, int32_t maxBytes) {
  if (b == nullptr || ws == nullptr) return 0;
  cs = cxWideStart(cs);
  int64_t appended = 0;
  int ok = 1;
  for (; *ws != 0; ws++) {
    // Encoding may change the shift state. A character that is not appended must have its change
    // undone, or the closing bytes would not match the text.
    const unsigned char before = cs->encodeState;
    char bytes[4];
    const int n = ruv_wctomb(cs, bytes, *ws);
    if (n < 0) {
      cs->encodeState = before;
      ok = 0;
      break;
    }
    // The character fits only together with the bytes that would end its shift state.
    char closing[8];
    if (maxBytes >= 0 && appended + n + cxWideClosing(cs, closing) > maxBytes) {
      cs->encodeState = before;
      break;
    }
    if (!cxStringBuffHasCapacity(b, n)) {
      cs->encodeState = before;
      ok = 0;
      break;
    }
    putBytes(b, bytes, n);
    appended += n;
  }
  // What was appended ends in the initial shift state.
  char closing[8];
  const int c = cxWideClosing(cs, closing);
  ruv_wctomb(cs, nullptr, 0);
  if (c > 0) {
    if (!cxStringBuffHasCapacity(b, c)) return 0;
    putBytes(b, closing, c);
  }
  return ok;
}

int CxStringBuffAppendUTF32Char(CxStringBuff *b, int32_t c) {
  if (b == nullptr) return 0;
  if (c <= 0x7F) return CxStringBuffAppendChar(b, static_cast<char>(c & 0x7F));
  const auto u = static_cast<uint32_t>(c);
  // Lead byte marker and payload bits by sequence length: 2 to 6 bytes.
  static const struct {
    uint32_t limit;
    unsigned char lead, mask;
  } kForms[] = {{0x7FF, 0xC0, 0x1F}, {0xFFFF, 0xE0, 0x0F}, {0x1FFFFF, 0xF0, 0x07},
                {0x3FFFFFF, 0xF8, 0x03}, {0x7FFFFFFF, 0xFC, 0x01}};
  int32_t len = 2;
  for (const auto &f : kForms) {
    if (u <= f.limit) {
      char bytes[6];
      // For 0x20AC the length is 3 and the shift 12, giving E2, then 82 and AC from the two lower
      // groups of six bits.
      const int shift = 6 * (len - 1);
      bytes[0] = static_cast<char>(f.lead | ((u >> shift) & f.mask));
      for (int i = 1; i < len; i++) bytes[i] = static_cast<char>(0x80 | ((u >> (6 * (len - 1 - i))) & 0x3F));
      if (!cxStringBuffHasCapacity(b, len)) return 0;
      putBytes(b, bytes, len);
      return 1;
    }
    len++;
  }
  return 0;  // not reached: every positive int32 has a form
}

int CxStringBuffAppendUCS2Char(CxStringBuff *b, wide unit) { return CxStringBuffAppendUTF32Char(b, unit); }

int CxStringBuffAppendInt32(CxStringBuff *b, int32_t value) { return CxStringBuffAppendInt64(b, value); }

int CxStringBuffAppendInt64(CxStringBuff *b, int64_t value) { return appendSigned(b, value, '0', '-'); }

// EBCDIC digits run from 0xF0 to 0xF9 and its minus is 0x60.
int CxStringBuffAppendEBCDICInt64(CxStringBuff *b, int64_t value) {
  return appendSigned(b, value, static_cast<char>(0xF0), static_cast<char>(0x60));
}

int CxStringBuffAppendUInt64(CxStringBuff *b, uint64_t value) {
  if (b == nullptr) return 0;
  char text[32];
  char *end = text + sizeof text;
  const int32_t n = decimalDigits(value, end, '0');
  if (!cxStringBuffHasCapacity(b, n)) return 0;
  putBytes(b, end - n, n);
  return 1;
}

int CxStringBuffInsertStr(CxStringBuff *b, const char *s, int32_t position) {
  if (b == nullptr || s == nullptr || position < 0 || position > b->length) return 0;
  const size_t len = std::strlen(s);
  if (len > INT32_MAX || !cxStringBuffHasCapacity(b, static_cast<int32_t>(len))) return 0;
  char *at = b->data + position;
  // The ranges may overlap, hence memmove, and the extra byte carries the terminator. Inserting
  // "XY" at 1 in "abc" moves "bc" to 3 and gives "aXYbc".
  std::memmove(at + len, at, static_cast<size_t>(b->length - position) + 1);
  std::memcpy(at, s, len);
  b->length += static_cast<int32_t>(len);
  return 1;
}

int CxStringBuffChangeToUTF8(ruv_cs_t *cs, CxStringBuff *b) { return changeContents(cs, b, 3, ruv_to_utf8); }

int CxStringBuffChangeFromUTF8(ruv_cs_t *cs, CxStringBuff *b) {
  return changeContents(cs, b, 2, ruv_from_utf8);
}

// The toolkit's growable text buffer: a NUL-terminated byte string kept in a caller's record
// (declared zeroed, never allocated by the toolkit), grown by doubling from 1,024 bytes, and
// finally taken over as a heap string or discarded. Text handed out is freed with BryMemoryFree.
#pragma once
#include <cstdint>

#include "ruv_types.h"

struct CxStringBuff {
  int32_t length;    // bytes in use, the terminating NUL not counted
  int32_t capacity;  // bytes allocated
  char *data;        // NULL until the first append; data[length] is NUL whenever it is set
};

// Results: 1 success, 0 failure. A NULL buffer gives 0 (or NULL) and changes nothing; a failed
// operation leaves the buffer as it was.

// Makes room for n more bytes and the NUL: the first call allocates 1,024 bytes, later ones
// double the capacity until it exceeds length + n + 1. 0 when n is negative, the size would
// pass INT32_MAX or memory runs out.
int cxStringBuffHasCapacity(CxStringBuff *buffer, int32_t n);

// The data pointer, still owned by the buffer (NULL before the first append).
char *CxStringBuffPeekStr(CxStringBuff *buffer);
// A copy of the text for the caller (NULL for an unallocated buffer or no memory).
char *CxStringBuffCopyStr(CxStringBuff *buffer);
// Hands the block to the caller and leaves the buffer empty (all fields zero).
char *CxStringBuffTakeStr(CxStringBuff *buffer);
// Empties the text and keeps the block for reuse.
void CxStringBuffRestart(CxStringBuff *buffer);
// Frees the block and zeroes the fields.
void CxStringBuffDiscard(CxStringBuff *buffer);
// Shrinks the block to length + 1 bytes; an empty buffer is discarded (1). 0 when the block
// already has that size or cannot be shrunk.
int CxStringBuffPack(CxStringBuff *buffer);

// Appends one byte (NUL included: it then ends the text for string functions).
int CxStringBuffAppendChar(CxStringBuff *buffer, char c);
// Appends the whole string; 0 for a NULL s.
int CxStringBuffAppendStr(CxStringBuff *buffer, const char *s);
// Appends at most n bytes of s, stopping at its NUL; n -1 means the whole string. 0 for a NULL
// s or another negative n.
int CxStringBuffAppendStrN(CxStringBuff *buffer, const char *s, int32_t n);
// Appends the NUL-ended UCS-2 string ws encoded character by character into code set cs (NULL:
// the default). maxBytes -1 means no limit; else it stops before the first character whose
// bytes would make the appended total exceed maxBytes (characters are never split). 0 when a
// character cannot be encoded (what came before it stays appended), for a NULL ws, or when
// room cannot be made.
int CxStringBuffAppendWStrN(CxStringBuff *buffer, ruv_cs_t *cs, const wide *ws, int32_t maxBytes);
// Appends the UTF-8 form of a code point, in up to six bytes; values up to 0x7F (negative ones
// included) give their low seven bits. Nothing is rejected, surrogates included.
int CxStringBuffAppendUTF32Char(CxStringBuff *buffer, int32_t codePoint);
// The same for one UCS-2 unit.
int CxStringBuffAppendUCS2Char(CxStringBuff *buffer, wide unit);
// Decimal text of the value, '-' first when negative; room is made for all characters first.
int CxStringBuffAppendInt32(CxStringBuff *buffer, int32_t value);
int CxStringBuffAppendInt64(CxStringBuff *buffer, int64_t value);
int CxStringBuffAppendUInt64(CxStringBuff *buffer, uint64_t value);
// As CxStringBuffAppendInt64 in EBCDIC: digits 0xF0 to 0xF9, minus sign 0x60.
int CxStringBuffAppendEBCDICInt64(CxStringBuff *buffer, int64_t value);
// Inserts the whole string before index position (0 to length; else 0).
int CxStringBuffInsertStr(CxStringBuff *buffer, const char *s, int32_t position);

// Convert the whole contents from code set cs to UTF-8, or from UTF-8 to cs (NULL: the
// default code set), through the i18n library's converters. 0 leaves the buffer unchanged.
int CxStringBuffChangeToUTF8(ruv_cs_t *cs, CxStringBuff *buffer);
int CxStringBuffChangeFromUTF8(ruv_cs_t *cs, CxStringBuff *buffer);

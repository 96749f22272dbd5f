// KTP text codec: the growable byte buffer every KTP line goes through, line input and output
// over a Stream, the entity escaping of values, the delimiter-text tokenizer, table rows, number
// lists, table tags and the reply control line. No global state; nothing here logs.
#pragma once
#include <cstdint>

#include "qel_bufstream.h"
#include "qel_int64.h"
#include "qel_list.h"
#include "qel_stream.h"

// A NUL-terminated byte buffer that grows by whole growth units. data holds at least
// capacity + 1 bytes; cursor is data + length. The allocation below it grows geometrically
// (reserved), so that a body built in many small appends is not copied again at every unit.
struct StringBuffer {
  char *data;
  char *cursor;
  int32_t capacity;
  int32_t growthUnit;
  int32_t units;
  int32_t length;
  int64_t reserved;  // bytes allocated at data
};

// The parsed reply control line "<response:A,B,C:message>"; the caller owns it.
struct ServiceControlData {
  int32_t ok;     // 1 when A is 0
  int32_t code;   // B, the server's response code
  qel_int64 value;  // C; the server time in milliseconds on a time-not-in-sync reply
  char message[256];
  char redirectPath[256];  // left empty here; service execution fills it
};

// Result of appendString when memory runs out or the capacity would pass 32 bits.
enum { KTP_BUFFER_FULL = -3 };

// A buffer with capacity and growth unit `size` (0 gives a buffer that cannot grow); null when
// size is negative or memory is short (nothing is left allocated).
StringBuffer *newStringBuffer(int size);
// Frees the data and the record; null is accepted.
void freeStringBuffer(StringBuffer *buffer);
// Length 0, first byte NUL; the capacity stays.
void resetBuffer(StringBuffer *buffer);
// Appends count bytes, growing at most once by the fewest units that make room; count, or -3
// when the buffer cannot grow (the bytes that fitted stay, NUL-terminated).
int appendString(StringBuffer *buffer, const char *bytes, int count);
int appendStringNullTerminated(StringBuffer *buffer, const char *text);
char *getString(StringBuffer *buffer);
int getSize(StringBuffer *buffer);

// Reads one line: only CR LF ends it, and neither byte is stored. 1 for a complete line; the
// stream's negative code when it ended or failed (the bytes read before stay in the buffer); 0
// when the buffer cannot grow. A read of 0 bytes counts as the end (-6). Over a stream made by
// bufferedStreamOf the line is taken from the buffer in runs, consuming the same bytes.
int fetchLine(Stream *stream, StringBuffer *buffer);
// text, then CR LF; the bytes written, or the first negative stream code.
int writeLine(Stream *stream, const char *text);
// text escaped (null as "&nil;", empty as "&es;"), one write per plain byte or entity; the bytes
// written, or the first negative stream code.
int writeChunkEncoded(Stream *stream, const char *text);
// writeChunkEncoded, then CR LF.
int writeLineEncoded(Stream *stream, const char *text);
// fetchLine, then decodeKtpBuffer; 1 when both succeed, else 0.
int readLineEncoded(Stream *stream, StringBuffer *buffer);

// Decodes `length` bytes at *text in place and NUL-terminates them: the decoded length, or -1
// for a malformed field. "&nil;" sets *text to null and gives 0; "&es;" and an empty field give
// the empty text.
int decodeKtpToken(char **text, int length);
// decodeKtpToken over the whole buffer, whose length follows; "&nil;" empties it. The decoded
// length, or -1 (the buffer is then left as the decoder stopped).
int decodeKtpBuffer(StringBuffer *buffer);
// The escaped text (null "&nil;", empty "&es;") into out of `size` bytes; 0, or 1 when out is null
// or the text with its NUL does not fit (out is then empty).
int escape(const char *text, char *out, int size);

// Reentrant tokenizer whose delimiter is a whole text: with text non-null, starts there; with
// null, continues at *save. Returns the token and moves *save past the delimiter; null when the
// rest holds no delimiter (then *save is that rest, the last token) or is empty. The empty
// delimiter takes the whole rest.
char *ktpstrtok(char *text, const char *delimiter, char **save);
// Splits the buffer's line in place at every separator and appends one char* per field (into
// the buffer's data) to list; 1, or 0 for an empty buffer, an empty field or a full list.
int tokenizeBuffer(StringBuffer *buffer, char separator, List *list);
// Numbers separated by single blanks (" " is the empty list) appended as int32 / qel_int64;
// 1, or 0 at the first token that does not convert or cannot be appended. text is cut in place.
int readIntList(char *text, List *list);
int readQelInt64List(char *text, List *list);

int isTag(StringBuffer *buffer);
int isEndTableTag(StringBuffer *buffer);
int parseStartTable(StringBuffer *buffer, const char *name);
int parseEndTable(StringBuffer *buffer, const char *name);
int isTrueTag(StringBuffer *buffer);
// Parses the control line into record; 1, or 0 (record unchanged but its value set to 0).
int parseServiceControlData(StringBuffer *buffer, ServiceControlData *record);

// The read and write operations of a Stream whose handle is a BufferedStream; fetchLine
// recognises the read operation and takes whole runs from the buffer.
int bufferedStreamRead(void *handle, void *bytes, int count, int flags);
int bufferedStreamWrite(void *handle, const void *bytes, int count, int flags);

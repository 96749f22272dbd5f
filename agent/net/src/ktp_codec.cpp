// KTP text codec: buffer growth, line framing, entity escaping, tokenizing and the control line.
#include "ktp_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_stream_io.h"

namespace {

// Turns text into KTP lines and back. Writers replace reserved bytes by entities and end each line
// with CR LF; fetchLine collects a line in a growing StringBuffer, and other functions decode it,
// split it or match it against tags. Both directions use the same entity table, so a row added
// there is escaped and decoded alike. Splitting and decoding overwrite the text they are given, so
// a caller that needs the line whole has to work on a copy, as parseServiceControlData does.
struct Entity {
  char byte;
  const char *text;  // as written, "&name;"
};
// One row per escaped byte; the decoder looks names up in the same table.
const Entity kEntities[] = {
    {'\n', "&lf;"}, {'\r', "&cr;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'|', "&vbar;"},
};
// Stand for a null pointer and an empty string. Neither is in kEntities, so they are understood
// only as a whole token; inside longer text they are unknown entities and decoding fails.
const char kNil[] = "&nil;";
const char kEmpty[] = "&es;";
constexpr int kMaxEntityName = 4;

const char *entityFor(unsigned char byte) {
  for (const Entity &e : kEntities)
    if (static_cast<unsigned char>(e.byte) == byte) return e.text;
  return nullptr;
}

// The byte an entity name stands for, or -1.
int byteForName(const char *name, size_t length) {
  for (const Entity &e : kEntities) {
    // Length of the name without "&" and ";": "&amp;" has 5 bytes, so n is 3 and the comparison
    // starts at the "a".
    size_t n = std::strlen(e.text) - 2;
    if (n == length && std::memcmp(e.text + 1, name, length) == 0) return static_cast<unsigned char>(e.byte);
  }
  return -1;
}

int writeAll(Stream *stream, const char *bytes, int count) {
  return netWriteAll(stream, bytes, static_cast<size_t>(count));
}

// Grows the buffer so that `needed` more bytes fit, by whole units; false when it cannot.
bool growFor(StringBuffer *b, int64_t needed) {
  // A buffer made with size 0 has no growth unit and cannot grow; the test also keeps the division
  // below from dividing by zero.
  if (b->growthUnit <= 0) return false;
  // Rounds up to whole units. With a unit of 1024, one unit held and 10 more bytes needed, (10 +
  // 1023) / 1024 is 1, so units becomes 2 and capacity 2048.
  int64_t units = b->units + (needed + b->growthUnit - 1) / b->growthUnit;
  int64_t capacity = units * b->growthUnit;
  if (capacity > INT32_MAX - 1) return false;
  // capacity is the limit for text, reserved the bytes really allocated. Doubling spares later
  // calls a realloc: with a unit of 1024 reserved goes 1025, 2050, 4100, and the step from
  // capacity 3072 to 4096 needs no new block.
  if (capacity + 1 > b->reserved) {
    int64_t reserve = std::max<int64_t>(capacity + 1, std::min<int64_t>(b->reserved * 2, INT32_MAX));
    auto *data = static_cast<char *>(std::realloc(b->data, static_cast<size_t>(reserve)));
    // If the doubled size cannot be had, the exact size is tried. A failed realloc leaves the old
    // block valid, so the contents survive either way.
    if (data == nullptr && reserve > capacity + 1) {
      reserve = capacity + 1;
      data = static_cast<char *>(std::realloc(b->data, static_cast<size_t>(reserve)));
    }
    if (data == nullptr) return false;
    b->data = data;
    // The block may have moved, so the cursor is rebuilt from the length.
    b->cursor = data + b->length;
    b->reserved = reserve;
  }
  b->units = static_cast<int32_t>(units);
  b->capacity = static_cast<int32_t>(capacity);
  return true;
}

// Matches the whole line, not just its start. The length test comes first and keeps the three
// comparisons inside the buffer.
bool lineIs(StringBuffer *b, const char *prefix, const char *name, const char *suffix) {
  if (b == nullptr || name == nullptr) return false;
  size_t p = std::strlen(prefix), n = std::strlen(name), s = std::strlen(suffix);
  if (static_cast<size_t>(b->length) != p + n + s) return false;
  return std::memcmp(b->data, prefix, p) == 0 && std::memcmp(b->data + p, name, n) == 0 &&
         std::memcmp(b->data + p + n, suffix, s) == 0;
}

// Cuts text in place at single spaces. ktpstrtok returns null for the last field and leaves it in
// save: "3 4 5" gives the tokens "3" and "4", then "5" from save. When a field fails, the result
// is 0 and the values appended before it stay in the list.
template <typename T>
int readList(char *text, List *list, int (*convert)(const char *, T *)) {
  if (text == nullptr || list == nullptr) return 0;
  // A lone space is the written form of an empty list, so it succeeds with nothing appended.
  if (std::strcmp(text, " ") == 0) return 1;
  char *save = nullptr;
  char *token = ktpstrtok(text, " ", &save);
  for (;;) {
    const char *field = token != nullptr ? token : save;
    T value{};
    if (field == nullptr || convert(field, &value) != 1) return 0;
    if (append(list, &value) != 0) return 0;
    if (token == nullptr) return 1;
    token = ktpstrtok(nullptr, " ", &save);
  }
}

}  // namespace

// size is both the first capacity and the growth unit; one byte more is allocated for the NUL.
// Null means a bad size or no memory. The caller owns the result and ends it with
// freeStringBuffer.
StringBuffer *newStringBuffer(int size) {
  if (size < 0 || size > INT32_MAX - 1) return nullptr;
  auto *b = static_cast<StringBuffer *>(std::calloc(1, sizeof(StringBuffer)));
  if (b == nullptr) return nullptr;
  b->data = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
  if (b->data == nullptr) {
    std::free(b);
    return nullptr;
  }
  b->data[0] = '\0';
  b->cursor = b->data;
  b->reserved = static_cast<int64_t>(size) + 1;
  b->capacity = size;
  b->growthUnit = size;
  b->units = 1;
  return b;
}

void freeStringBuffer(StringBuffer *buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  std::free(buffer);
}

// Keeps the allocated block and the capacity, so the next line can reuse them.
void resetBuffer(StringBuffer *buffer) {
  buffer->length = 0;
  buffer->cursor = buffer->data;
  buffer->data[0] = '\0';
}

// Fills the space left, then grows for the rest. With capacity 10, length 8 and count 5, two bytes
// are copied at once and growth is asked for 3. If growth fails, the part that fitted stays in the
// buffer, terminated, so a failed append is not undone.
int appendString(StringBuffer *buffer, const char *bytes, int count) {
  if (buffer == nullptr || count < 0 || (bytes == nullptr && count > 0)) return KTP_BUFFER_FULL;
  int space = buffer->capacity - buffer->length;
  int first = count <= space ? count : space;
  if (first > 0) std::memcpy(buffer->cursor, bytes, static_cast<size_t>(first));
  buffer->length += first;
  buffer->cursor += first;
  *buffer->cursor = '\0';
  if (first == count) return count;
  if (!growFor(buffer, count - first)) return KTP_BUFFER_FULL;
  std::memcpy(buffer->cursor, bytes + first, static_cast<size_t>(count - first));
  buffer->length += count - first;
  buffer->cursor += count - first;
  *buffer->cursor = '\0';
  return count;
}

int appendStringNullTerminated(StringBuffer *buffer, const char *text) {
  if (text == nullptr) return KTP_BUFFER_FULL;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(INT32_MAX)) return KTP_BUFFER_FULL;
  return appendString(buffer, text, static_cast<int>(n));
}

char *getString(StringBuffer *buffer) { return buffer->data; }
int getSize(StringBuffer *buffer) { return buffer->length; }

// fetchLine compares stream->read with this function to learn that the handle is a BufferedStream;
// a wrapper around it would lose the reading in runs.
int bufferedStreamRead(void *handle, void *bytes, int count, int flags) {
  return readBufferStr(static_cast<BufferedStream *>(handle), bytes, count, flags);
}

int bufferedStreamWrite(void *handle, const void *bytes, int count, int /*flags*/) {
  return writeBufferStr(static_cast<BufferedStream *>(handle), bytes, count, QEL_WRITE_FLUSH);
}

// Returns 1 for a line ended by CR LF, which is not stored, 0 when the buffer cannot take more,
// QEL_STREAM_END at the end of the stream and the negative read result on an error. When the
// stream ends early, the bytes read so far remain in the buffer.
int fetchLine(Stream *stream, StringBuffer *buffer) {
  if (buffer->capacity > 0) resetBuffer(buffer);
  if (stream == nullptr || stream->read == nullptr) return QEL_STREAM_FAILURE;
  // A CR is held back until the next byte shows whether it belongs to a line end or to the
  // content.
  bool heldCr = false;
  BufferedStream *runs = stream->read == bufferedStreamRead ? static_cast<BufferedStream *>(stream->handle) : nullptr;
  for (;;) {
    // Skipped while a CR is held, since the next byte must then be compared with LF first.
    if (runs != nullptr && !heldCr && runs->cursor < runs->held) {
      // The bytes before the next CR go in as one run; CR LF in the buffer ends the line here.
      const char *from = runs->buffer + runs->cursor;
      int unread = runs->held - runs->cursor;
      const auto *cr = static_cast<const char *>(std::memchr(from, '\r', static_cast<size_t>(unread)));
      int run = cr != nullptr ? static_cast<int>(cr - from) : unread;
      if (run > 0) {
        runs->cursor += run;
        if (appendString(buffer, from, run) < 0) return 0;
        continue;
      }
      // A CR that is the last buffered byte, or has no LF after it, is left to the single-byte
      // path below, whose read can bring in more data.
      if (unread >= 2 && from[1] == '\n') {
        runs->cursor += 2;
        return 1;
      }
    }
    unsigned char byte = 0;
    int rc = stream->read(stream->handle, &byte, 1, 0);
    if (rc <= 0) {
      if (heldCr && appendString(buffer, "\r", 1) < 0) return 0;
      return rc < 0 ? rc : QEL_STREAM_END;
    }
    if (heldCr) {
      if (byte == '\n') return 1;
      heldCr = false;
      char pair[2] = {'\r', static_cast<char>(byte)};
      if (appendString(buffer, pair, 2) < 0) return 0;
      continue;
    }
    if (byte == '\r') {
      heldCr = true;
      continue;
    }
    if (appendString(buffer, reinterpret_cast<const char *>(&byte), 1) < 0) return 0;
  }
}

// Writes text without escaping. Null and empty text both give a bare CR LF.
int writeLine(Stream *stream, const char *text) {
  int total = 0;
  if (text != nullptr && *text != '\0') {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT32_MAX - 2)) return QEL_STREAM_FAILURE;
    int rc = writeAll(stream, text, static_cast<int>(n));
    if (rc < 0) return rc;
    total = rc;
  }
  int rc = writeAll(stream, "\r\n", 2);
  return rc < 0 ? rc : total + rc;
}

// Null and empty text get their own entities so that the reader can tell them apart. "a<b" goes
// out as "a&lt;b", 6 bytes.
int writeChunkEncoded(Stream *stream, const char *text) {
  if (text == nullptr) return writeAll(stream, kNil, static_cast<int>(sizeof kNil - 1));
  if (*text == '\0') return writeAll(stream, kEmpty, static_cast<int>(sizeof kEmpty - 1));
  int total = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    const char *entity = entityFor(static_cast<unsigned char>(*p));
    int rc = entity != nullptr ? writeAll(stream, entity, static_cast<int>(std::strlen(entity))) : writeAll(stream, p, 1);
    if (rc < 0) return rc;
    if (total > INT32_MAX - rc) return QEL_STREAM_FAILURE;
    total += rc;
  }
  return total;
}

int writeLineEncoded(Stream *stream, const char *text) {
  int rc = writeChunkEncoded(stream, text);
  if (rc < 0) return rc;
  int end = writeAll(stream, "\r\n", 2);
  return end < 0 ? end : rc + end;
}

// Stricter than fetchLine alone: a last line without CR LF is a failure here.
int readLineEncoded(Stream *stream, StringBuffer *buffer) {
  if (fetchLine(stream, buffer) != 1) return 0;
  return decodeKtpBuffer(buffer) >= 0 ? 1 : 0;
}

// Decodes in place, which works because an entity is longer than its byte, so writing never
// overtakes reading. "a&amp;b" shrinks from 7 bytes to "a&b" and returns 3. The byte at
// text[length] must be writable for the NUL. "&nil;" sets *text to null and returns 0. On -1 the
// text may already be partly rewritten.
int decodeKtpToken(char **text, int length) {
  if (text == nullptr || *text == nullptr || length < 0) return -1;
  char *s = *text;
  size_t n = static_cast<size_t>(length);
  if (n == 0 || (n == sizeof kEmpty - 1 && std::memcmp(s, kEmpty, n) == 0)) {
    s[0] = '\0';
    return 0;
  }
  if (n == sizeof kNil - 1 && std::memcmp(s, kNil, n) == 0) {
    *text = nullptr;
    return 0;
  }
  size_t out = 0;
  for (size_t in = 0; in < n;) {
    if (s[in] != '&') {
      s[out++] = s[in++];
      continue;
    }
    size_t name = in + 1, end = name;
    while (end < n && s[end] != ';' && end - name < kMaxEntityName + 1) ++end;
    if (end >= n || s[end] != ';') return -1;  // unterminated, or a fifth name byte
    int byte = byteForName(s + name, end - name);
    if (byte < 0) return -1;
    s[out++] = static_cast<char>(byte);
    in = end + 1;
  }
  s[out] = '\0';
  return static_cast<int>(out);
}

int decodeKtpBuffer(StringBuffer *buffer) {
  char *text = buffer->data;
  int rc = decodeKtpToken(&text, buffer->length);
  if (rc < 0) return -1;
  // For "&nil;" the decoder clears only the local pointer and leaves the bytes, so the buffer is
  // emptied here.
  if (text == nullptr) buffer->data[0] = '\0';
  buffer->length = rc;
  buffer->cursor = buffer->data + rc;
  return rc;
}

// Same escaping as writeChunkEncoded, but into memory. "a|b" becomes "a&vbar;b", 8 bytes, so size
// must be at least 9; a result that does not fit returns 1 with out empty, not cut. out must not
// overlap text, as it is cleared before text is read.
int escape(const char *text, char *out, int size) {
  if (out == nullptr || size <= 0) return 1;
  out[0] = '\0';
  std::string escaped;
  if (text == nullptr) {
    escaped = kNil;
  } else if (*text == '\0') {
    escaped = kEmpty;
  } else {
    for (const char *p = text; *p != '\0'; ++p) {
      const char *entity = entityFor(static_cast<unsigned char>(*p));
      if (entity != nullptr) escaped += entity;
      else escaped += *p;
    }
  }
  if (escaped.size() + 1 > static_cast<size_t>(size)) return 1;
  std::memcpy(out, escaped.c_str(), escaped.size() + 1);
  return 0;
}

// Keeps its place in *save like strtok_r, but matches the delimiter as a whole string and returns
// null for the last field, which callers then take from *save. Neighbouring delimiters give an
// empty token: "a,,b" yields "a", then "", then null with "b" in *save.
char *ktpstrtok(char *text, const char *delimiter, char **save) {
  if (save == nullptr || delimiter == nullptr) return nullptr;
  char *start = text;
  if (start != nullptr) *save = start;
  else start = *save;
  if (start == nullptr || *start == '\0') return nullptr;
  if (*delimiter == '\0') {
    *save = start + std::strlen(start);
    return start;
  }
  char *found = std::strstr(start, delimiter);
  if (found == nullptr) {
    *save = start;
    return nullptr;
  }
  *found = '\0';
  *save = found + std::strlen(delimiter);
  return start;
}

// Splits in place, so the fields lie in the buffer's own memory and end with its next reset or
// growth. Empty fields are refused: "a|b" gives two fields, while "a||b" returns 0 with "a"
// already appended.
int tokenizeBuffer(StringBuffer *buffer, char separator, List *list) {
  if (buffer == nullptr || list == nullptr || buffer->length == 0) return 0;
  char *data = buffer->data;
  int n = buffer->length;
  if (data[0] == separator || data[n - 1] == separator) return 0;
  char *field = data;
  for (int i = 0; i < n; ++i) {
    if (data[i] != separator) continue;
    if (data + i == field) return 0;
    if (append(list, &field) != 0) return 0;
    data[i] = '\0';
    field = data + i + 1;
  }
  return append(list, &field) == 0 ? 1 : 0;
}

int readIntList(char *text, List *list) { return readList<int>(text, list, stringToInt); }
int readQelInt64List(char *text, List *list) { return readList<qel_int64>(text, list, stringToQelInt64); }

int isTag(StringBuffer *buffer) {
  return buffer != nullptr && buffer->length >= 3 && buffer->data[0] == '<' && buffer->data[buffer->length - 1] == '>';
}

int isEndTableTag(StringBuffer *buffer) {
  return buffer != nullptr && buffer->length >= 4 && buffer->data[0] == '<' && buffer->data[1] == '/' &&
         buffer->data[buffer->length - 1] == '>';
}

int parseStartTable(StringBuffer *buffer, const char *name) { return lineIs(buffer, "<", name, ">") ? 1 : 0; }
int parseEndTable(StringBuffer *buffer, const char *name) { return lineIs(buffer, "</", name, ">") ? 1 : 0; }
int isTrueTag(StringBuffer *buffer) { return lineIs(buffer, "", "true", "") ? 1 : 0; }

// Takes a line such as "<response:0,6,1700:text>": the first number 0 sets ok to 1, the second
// becomes code and the third value. On failure the record is left as it was, except that value is
// 0.
int parseServiceControlData(StringBuffer *buffer, ServiceControlData *record) {
  if (record == nullptr) return 0;
  record->value = 0;
  if (!isTag(buffer)) return 0;
  // ktpstrtok writes NULs into its text, so the parsing runs on a copy and the caller's line stays
  // whole.
  char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(buffer->length) + 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, buffer->data, static_cast<size_t>(buffer->length) + 1);
  struct Freer {
    char *p;
    ~Freer() { std::free(p); }
  } freer{copy};

  char *save = nullptr;
  char *keyword = ktpstrtok(copy + 1, ":", &save);
  if (keyword == nullptr || std::strcmp(keyword, "response") != 0) return 0;
  char *numbers = ktpstrtok(nullptr, ":", &save);
  if (numbers == nullptr) return 0;
  char *message = save;
  // A further ":" is refused, so a message cannot contain one.
  if (std::strchr(message, ':') != nullptr) return 0;

  char *numSave = nullptr;
  char *a = ktpstrtok(numbers, ",", &numSave);
  char *b = a != nullptr ? ktpstrtok(nullptr, ",", &numSave) : nullptr;
  // Exactly two commas must be present: the third search has to fail, which leaves the last number
  // in numSave. "0,6,1700" passes, "0,6" and "0,6,17,0" do not.
  if (b == nullptr || ktpstrtok(nullptr, ",", &numSave) != nullptr || numSave == nullptr) return 0;
  int first = 0, second = 0;
  qel_int64 third = 0;
  if (stringToInt(a, &first) != 1 || stringToInt(b, &second) != 1 || stringToQelInt64(numSave, &third) != 1) return 0;

  size_t length = std::strlen(message);
  if (length == 0) return 0;
  length -= 1;  // the closing ">"
  if (length > sizeof record->message - 1) length = sizeof record->message - 1;
  record->ok = first == 0 ? 1 : 0;
  record->code = second;
  record->value = third;
  std::memcpy(record->message, message, length);
  record->message[length] = '\0';
  record->redirectPath[0] = '\0';
  return 1;
}

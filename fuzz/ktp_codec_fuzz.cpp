// KTP text codec: the input is read as lines (over the raw stream or a buffered one, in pieces
// of a size taken from the first byte); every line is decoded, escaped again, tokenized as a row
// and as number lists, cut with the tokenizer and parsed as a control line.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_stream.h"
#include "fuzz_util.h"
#include "ktp_codec.h"

namespace {

struct Buffer {
  StringBuffer *b;
  explicit Buffer(int size) : b(newStringBuffer(size)) {}
  ~Buffer() { freeStringBuffer(b); }
};

void useLine(const std::string &line) {
  Buffer copy(16);
  appendString(copy.b, line.data(), static_cast<int>(line.size()));
  int decoded = decodeKtpBuffer(copy.b);
  if (decoded >= 0) {
    if (decoded != getSize(copy.b)) zel_fuzz::fail("decoded length");
    // Escaping what was decoded and decoding it again gives the same bytes (up to a NUL).
    std::string text(getString(copy.b));
    std::string out(text.size() * 6 + 8, '\0');
    if (escape(text.c_str(), out.data(), static_cast<int>(out.size())) != 0) zel_fuzz::fail("escape room");
    char *p = out.data();
    int again = decodeKtpToken(&p, static_cast<int>(std::strlen(out.data())));
    if (again < 0 || p == nullptr || std::string(p, static_cast<size_t>(again)) != text) zel_fuzz::fail("round trip");
  }

  Buffer row(16);
  appendString(row.b, line.data(), static_cast<int>(line.size()));
  List *fields = createList(sizeof(char *));
  if (tokenizeBuffer(row.b, '|', fields) == 1) {
    size_t separators = 0;
    for (char c : line) separators += c == '|' ? 1 : 0;
    if (entries(fields) != separators + 1 || line.find("||") != std::string::npos) zel_fuzz::fail("row split");
  }
  deleteList(fields);

  std::string ints = line, longs = line;
  List *a = createList(sizeof(int)), *b = createList(sizeof(qel_int64));
  (void)readIntList(ints.data(), a);
  (void)readQelInt64List(longs.data(), b);
  deleteList(a);
  deleteList(b);

  for (const char *delimiter : {",", ":", " ", "//", ""}) {
    std::string text = line;
    char *save = nullptr;
    for (char *t = ktpstrtok(text.data(), delimiter, &save); t != nullptr; t = ktpstrtok(nullptr, delimiter, &save)) {
    }
  }

  Buffer tag(16);
  appendString(tag.b, line.data(), static_cast<int>(line.size()));
  (void)isTag(tag.b);
  (void)isEndTableTag(tag.b);
  (void)parseStartTable(tag.b, "files");
  (void)parseEndTable(tag.b, "files");
  (void)isTrueTag(tag.b);
  ServiceControlData control{};
  if (parseServiceControlData(tag.b, &control) == 1 && std::strlen(control.message) > 255)
    zel_fuzz::fail("control message too long");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  int piece = data[0] & 0x3f;
  bool buffered = (data[0] & 0x40) != 0;
  zel_fuzz::MemoryStream in(data + 1, size - 1, piece + 1);
  Stream *stream = &in.stream;
  BufferedStream *b = nullptr;
  Stream through{};
  if (buffered) {
    b = initBufferStream(16, 1, &in.stream);
    through = Stream{b, nullptr, bufferedStreamRead, nullptr, nullptr, nullptr};
    stream = &through;
  }
  Buffer line(8);
  for (;;) {
    int rc = fetchLine(stream, line.b);
    useLine(std::string(getString(line.b), static_cast<size_t>(getSize(line.b))));
    if (rc != 1) break;
  }
  closeBufferedStream(b);
  return 0;
}

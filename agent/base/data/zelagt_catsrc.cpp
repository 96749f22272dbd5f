// Build-time writer of the message catalog source: turns the rows of zelagt.def into set 2 of a
// gencat source (quoted, escaped texts) for the catalog compiler.
// Usage: zelagt_catsrc <output.msg>
#include <cstdio>

namespace {

struct Row {
  int number;
  const char *text;
};

#define ZELAGT_ROW(number, text) {number, text},
const Row kRows[] = {
#include "zelagt.def"
};
#undef ZELAGT_ROW

// Writes the text between double quotes so that the compiler gives back the same bytes.
bool writeQuoted(FILE *out, const char *text) {
  if (std::fputc('"', out) == EOF) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
    int rc;
    switch (*p) {
      case '\\': rc = std::fputs("\\\\", out); break;
      case '"': rc = std::fputs("\\\"", out); break;
      case '\n': rc = std::fputs("\\n", out); break;
      case '\t': rc = std::fputs("\\t", out); break;
      default:
        rc = (*p < 0x20 || *p == 0x7f) ? std::fprintf(out, "\\%03o", *p) : std::fputc(*p, out);
    }
    if (rc < 0) return false;
  }
  return std::fputs("\"\n", out) >= 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelagt_catsrc <output.msg>\n");
    return 2;
  }
  FILE *out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fputs("$ Agent messages, written from zelagt.def at build time: edit that file.\n"
                       "$set 2\n$quote \"\n", out) >= 0;
  for (const Row &row : kRows) {
    if (row.number == 0) continue;  // the catalog name, not a message
    ok = ok && std::fprintf(out, "%d ", row.number) > 0 && writeQuoted(out, row.text);
  }
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "zelagt_catsrc: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}

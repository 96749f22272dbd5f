// POSIX gencat source parser. Messages before any $set belong to set 1. A number alone
// deletes that message; a number and a separator with no text stores an empty text.
#include "gencat_source.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

struct Parser {
  const std::string &file;
  const std::string &text;
  CatalogMessages &out;
  std::vector<std::string> &errors;
  size_t pos = 0;
  int line = 0;
  int32_t set = 1;
  int quote = -1;  // quote character, -1 when quoting is off

  void error(int atLine, const std::string &what) {
    errors.push_back(file + ":" + std::to_string(atLine) + ": " + what);
  }

  // One physical line without its newline; false at the end of the text.
  bool nextLine(std::string &l) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    l.assign(text, pos, nl - pos);
    pos = nl + 1;
    line++;
    return true;
  }

  static bool isBlank(char c) { return c == ' ' || c == '\t'; }

  // A positive decimal number at l[i...]; advances i. False when there is none or it overflows.
  static bool number(const std::string &l, size_t &i, int32_t &v) {
    size_t start = i;
    long long n = 0;
    while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
      n = n * 10 + (l[i] - '0');
      if (n > INT32_MAX) return false;
      i++;
    }
    if (i == start) return false;
    v = static_cast<int32_t>(n);
    return true;
  }

  void directive(const std::string &l) {
    size_t i = 1;
    size_t wordEnd = i;
    while (wordEnd < l.size() && !isBlank(l[wordEnd])) wordEnd++;
    std::string word = l.substr(i, wordEnd - i);
    i = wordEnd;
    while (i < l.size() && isBlank(l[i])) i++;
    if (word.empty()) return;  // "$ comment" or a lone "$"
    if (word == "set" || word == "delset") {
      int32_t id = 0;
      if (!number(l, i, id) || id < 1 || (i < l.size() && !isBlank(l[i]))) {
        error(line, "bad set number in $" + word);
        return;
      }
      if (word == "set") set = id;
      else out.erase(id);
      return;
    }
    if (word == "quote") {
      const int c = i < l.size() ? static_cast<unsigned char>(l[i]) : -1;
      // One byte of a multibyte character would leave the rest of it in every quoted text,
      // and the catalog holds UTF-8 texts.
      if (c >= 0x80) {
        error(line, "invalid quote character");
        return;
      }
      quote = c;
      return;
    }
    // Anything else after '$' is a comment, as POSIX reserves only these three words.
  }

  // Reads the message text starting at l[i], following continuation lines; appends to msg.
  void messageText(std::string l, size_t i, std::string &msg) {
    bool quoted = quote >= 0 && i < l.size() && static_cast<unsigned char>(l[i]) == quote;
    if (quoted) i++;
    int startLine = line;
    for (;;) {
      while (i < l.size()) {
        unsigned char c = static_cast<unsigned char>(l[i]);
        if (quoted && c == quote) return;  // text after the closing quote is ignored
        if (c != '\\') {
          msg += static_cast<char>(c);
          i++;
          continue;
        }
        i++;
        if (i >= l.size()) break;  // backslash-newline: continue on the next line
        char e = l[i++];
        switch (e) {
          case 'n': msg += '\n'; break;
          case 't': msg += '\t'; break;
          case 'v': msg += '\v'; break;
          case 'b': msg += '\b'; break;
          case 'r': msg += '\r'; break;
          case 'f': msg += '\f'; break;
          case '\\': msg += '\\'; break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && i < l.size() && l[i] >= '0' && l[i] <= '7'; k++) v = v * 8 + (l[i++] - '0');
              if (v == 0) error(line, "NUL byte in message text");
              else msg += static_cast<char>(v & 0xff);
            } else {
              msg += e;  // an escaped quote, or any other character, stands for itself
            }
        }
        continue;
      }
      if (i >= l.size() && !l.empty() && l.back() == '\\' && endsWithContinuation(l)) {
        if (!nextLine(l)) return;  // continuation at the end of the file ends the text
        i = 0;
        continue;
      }
      if (quoted) error(startLine, "unterminated quoted message");
      return;
    }
  }

  // True when the line ends with an odd number of backslashes (an unescaped one).
  static bool endsWithContinuation(const std::string &l) {
    size_t n = 0;
    for (size_t k = l.size(); k > 0 && l[k - 1] == '\\'; k--) n++;
    return n % 2 == 1;
  }

  void message(const std::string &l) {
    size_t i = 0;
    int32_t id = 0;
    int at = line;
    if (!number(l, i, id) || id < 1) {
      error(at, "malformed line (no message number)");
      return;
    }
    auto &msgs = out[set];
    if (i >= l.size()) {
      msgs.erase(id);  // a number alone deletes the message
      if (msgs.empty()) out.erase(set);
      return;
    }
    if (!isBlank(l[i])) {
      error(at, "malformed line (no separator after the message number)");
      if (msgs.empty()) out.erase(set);
      return;
    }
    std::string msg;
    messageText(l, i + 1, msg);
    if (!msgs.emplace(id, std::move(msg)).second) error(at, "duplicate message " + std::to_string(id) +
                                                           " in set " + std::to_string(set));
  }

  void run() {
    std::string l;
    while (nextLine(l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.find_first_not_of(" \t") == std::string::npos) continue;
      if (l[0] == '$') directive(l);
      else message(l);
    }
  }
};

}  // namespace

bool parseGencatSource(const std::string &fileName, const std::string &text, CatalogMessages &out,
                       std::vector<std::string> &errors) {
  size_t before = errors.size();
  Parser p{fileName, text, out, errors};
  p.run();
  return errors.size() == before;
}

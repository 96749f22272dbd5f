// XML escaping for the problem-determination formatter.
#include "vlg_xmlformatter_escape.h"

namespace {
// Control bytes other than tab, line feed and carriage return are not XML characters.
bool notAllowed(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }
}  // namespace

void vlgXmlAppendEscaped(std::string &out, const char *s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += notAllowed(c) ? '?' : static_cast<char>(c);
    }
  }
}

void vlgXmlAppendCData(std::string &out, const char *s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == ']' && s[1] == ']' && s[2] == '>') {
      out += "]]]]><![CDATA[>";
      s += 2;
      continue;
    }
    out += notAllowed(c) ? '?' : static_cast<char>(c);
  }
}

// Message look-up: one catalog open per message, closed again at once, as the start-up and the
// configuration tool show only a few messages.
#include "qel_msg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qel_trace.h"
#include "qel_zelagt.h"
#include "ruv_cat.h"
#include "ruv_printf.h"

namespace {

bool inRange(int number) { return number >= 1 && number < kZelagtRows; }

// Holds the catalog open while its text is in use: a text found in it stays valid only until
// the handle is closed.
class OpenCatalog {
 public:
  OpenCatalog() : cat_(ruv_catopen(zelagt[0], 0, nullptr)) {}
  ~OpenCatalog() {
    if (cat_ != nullptr) ruv_catclose(cat_);
  }
  OpenCatalog(const OpenCatalog &) = delete;
  OpenCatalog &operator=(const OpenCatalog &) = delete;
  const char *text(int number) { return ruv_catgets(cat_, kZelagtSet, number, zelagt[number], default_codeset); }

 private:
  MCCatT *cat_;
};

// text with its "%n$s" directives replaced by parms[n - 1] and "%%" by "%".
std::string withParameters(const char *text, std::initializer_list<const char *> parms) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const size_t n = p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[2] == '$' && p[3] == 's' ? size_t(p[1] - '0') : 0;
    if (n == 0 || n > parms.size()) {
      out += *p;
      continue;
    }
    const char *value = parms.begin()[n - 1];
    out += value != nullptr ? value : "(null)";
    p += 3;
  }
  return out;
}

}  // namespace

int qelGetMessage(int number, char *buf, size_t size) {
  if (!inRange(number) || buf == nullptr || size == 0) return -1;
  std::memset(buf, 0, size);
  OpenCatalog cat;
  const char *text = cat.text(number);
  if (text != nullptr) std::strncpy(buf, text, size - 1);
  return 0;
}

int qelPrintMessage(int number) {
  if (!inRange(number)) return -1;
  OpenCatalog cat;
  const char *text = cat.text(number);
  return ruv_printf(default_codeset, 0, "%s", text != nullptr ? text : zelagt[number]);
}

int qelPrintErrorMessage(int number, std::initializer_list<const char *> parms) {
  if (!inRange(number)) return -1;
  OpenCatalog cat;
  const char *text = cat.text(number);
  const std::string line = withParameters(text != nullptr ? text : zelagt[number], parms);
  ruv_fprintf(default_codeset, 0, stderr, "%s", line.c_str());
  std::fflush(stderr);
  return 0;
}

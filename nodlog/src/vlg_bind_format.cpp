// The formatting step of message binding. The toolkit's printing engine is not joined yet: a
// text without directives is its own result, any directive refuses the format (the binder
// then falls back to the unformatted default text).
#include <cstring>

#include "bry_string.h"
#include "vlg_bind_intl.h"

char *vlgIntlFormatParms(const char *format, VlgParmList) {
  if (format == nullptr || std::strchr(format, '%') != nullptr) return nullptr;
  return BryStringDup(format);
}

char *vlgIntlFormatOneParm(const char *, const VlgParm *) { return nullptr; }

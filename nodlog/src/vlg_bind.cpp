// Message binding: the catalog text of a message, the parameters formatted into it, and the
// conversion of single parameters to text.
#include "vlg_bind.h"

#include <cinttypes>
#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"
#include "ruv_conv.h"
#include "vlg_apilock.h"
#include "vlg_bind_intl.h"

// Turns messages and single parameters into newly allocated text. A message takes its format from
// the catalog or its default text, and VlgAprintf fills in the parameters; a parameter without a
// format is converted by its marker. This handle may stay NULL, in which case the catalog step
// uses utf8_cs.
ruv_cs_t *VLG_CS_UTF8 = nullptr;

namespace {

constexpr size_t kLocalTextSize = 4096;

// printf-style into a new block; NULL without memory.
template <class... A>
char *formatNew(const char *format, A... args) {
  // The first call only measures: 42 under "%d" gives 2, so the block gets 3 bytes with the
  // terminator.
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n < 0) return nullptr;
  auto *text = static_cast<char *>(BryMemoryMalloc(static_cast<size_t>(n) + 1));
  if (text == nullptr) return nullptr;
  std::snprintf(text, static_cast<size_t>(n) + 1, format, args...);
  return text;
}

}  // namespace

char *vlgIntlBindI18Msg(VlgI18Msg msg) {
  if (msg == nullptr) return nullptr;
  // Without a catalog the default text is the format as it stands: no copy of it is needed.
  char *text = msg->catalog != nullptr ? vlgIntlCatalogText(msg) : nullptr;
  const char *format = msg->catalog != nullptr ? text : msg->defaultText;
  char *bound = format != nullptr ? VlgAprintf(format, msg->parms) : nullptr;
  // The catalog text can be freed only now, because format points into it during the formatting.
  BryMemoryFree(text);
  if (bound != nullptr) return bound;
  // When there is no format or it does not fit the parameters, the reader still gets the default
  // text, with its directives unreplaced.
  return msg->defaultText != nullptr ? BryStringDup(msg->defaultText) : nullptr;
}

// For callers that do not hold the API lock; code already under it must use vlgIntlBindI18Msg,
// since the lock cannot be taken twice by one thread.
char *VlgBindI18Msg(VlgI18Msg msg) {
  if (vlgAPIMutexLock() == 0) return nullptr;
  char *text = vlgIntlBindI18Msg(msg);
  vlgAPIMutexUnlock();
  return text;
}

char *VlgAprintf(const char *format, VlgParmList parms) {
  if (format == nullptr) return nullptr;
  return vlgIntlFormatParms(format, parms);
}

char *vlgParmToUTF8Str(const char *format, const VlgParm *parm) {
  if (parm == nullptr) return nullptr;
  // A caller's format brings the type check with it, so a mismatch gives NULL here instead of
  // falling back to the marker's own conversion.
  if (format != nullptr) return vlgIntlFormatOneParm(format, parm);
  switch (parm->marker) {
    case VLG_PARM_BOOL:
      // Only the value 1 reads as true; a byte of 2 gives "false".
      return BryStringDup(parm->value.byteValue == 1 ? "true" : "false");
    case VLG_PARM_CHAR:
      return formatNew("%c", static_cast<int>(parm->value.byteValue));
    case VLG_PARM_INT:
      return formatNew("%d", static_cast<int>(parm->value.intValue));
    case VLG_PARM_LONG:
      return formatNew("%" PRId64, parm->value.longValue);
    case VLG_PARM_FLOAT:
      return formatNew("%f", static_cast<double>(parm->value.floatValue));
    case VLG_PARM_DOUBLE:
      return formatNew("%f", parm->value.doubleValue);
    case VLG_PARM_STRING:
      return BryStringDup(parm->value.stringValue != nullptr ? parm->value.stringValue : "(null)");
    default:
      return nullptr;
  }
}

char *vlgParmToLocalStr(const char *format, const VlgParm *parm) {
  return vlgParmToUTF8Str(format, parm);
}

void vlgI18PrintUTF8AsLocal(FILE *stream, const char *text) {
  if (stream == nullptr || text == nullptr) return;
  char local[kLocalTextSize];
  local[0] = '\0';
  // The buffer starts as an empty string and its last byte is forced to NUL, so at most 4095 bytes
  // are printed and longer text is cut.
  ruv_from_utf8(nullptr, text, -1, local, sizeof local);
  local[sizeof local - 1] = '\0';
  std::fprintf(stream, "%s", local);
}

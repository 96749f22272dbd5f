// The date text shared by the formatters. The UTC offset is taken from tm_gmtoff, which is right
// for zones whose offset has minutes or whose daylight saving is not one hour.
#include "vlg_date.h"

#include <ctime>

#include "bry_string.h"
#include "cx_strbuff.h"
#include "ruv_conv.h"
#include "ruv_time.h"
#include "vlg_object_intl.h"
#include "vlg_print.h"

namespace {
constexpr size_t kPatternMax = 128;
}

char *VlgBasicFormatterFormatDate(VlgObject formatter, uint64_t millis) {
  time_t seconds = static_cast<time_t>(millis / 1000);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return nullptr;
  if (formatter != nullptr && formatter->dateTimeFormat != nullptr) {
    char native[kPatternMax] = "";
    ruv_strftime(nullptr, formatter->locale, native, sizeof native, formatter->dateTimeFormat,
                 &local);
    char utf8[kPatternMax] = "";
    ruv_to_utf8(nullptr, native, -1, utf8, sizeof utf8);
    return BryStringDup(utf8);
  }
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) return nullptr;
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  CxStringBuff buffer{};
  if (CxStringBuffAppendStr(&buffer, stamp) == 0 ||
      CxStringBuffPrintf(nullptr, &buffer, ".%03.3d%c%02.2d:%02.2d",
                         static_cast<int>(millis % 1000), sign, static_cast<int>(offset / 3600),
                         static_cast<int>(offset % 3600 / 60)) == 0) {
    CxStringBuffDiscard(&buffer);
    return nullptr;
  }
  return CxStringBuffTakeStr(&buffer);
}

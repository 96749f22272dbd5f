// Self-reporting of the toolkit: the re-entry guard, the reading of the typed parameters and
// the hand-over of one report to the toolkit's error logger.
#include "vlg_selflog.h"

#include <cstring>

#include "bry_string.h"
#include "vlg_level.h"
#include "vlg_log.h"
#include "vlg_msgtable.h"
#include "vlg_parm.h"
#include "vlg_registry.h"
#include "vlg_selflog_intl.h"

namespace {

VlgSelfLogSink gSink = nullptr;

// Set while this thread delivers a report: a report made from inside the delivery (a failing
// handler of the error logger reporting its failure) is dropped instead of recursing.
thread_local bool tDelivering = false;

class DeliveryGuard {
 public:
  DeliveryGuard() : entered_(!tDelivering) { tDelivering = true; }
  ~DeliveryGuard() {
    if (entered_) tDelivering = false;
  }
  DeliveryGuard(const DeliveryGuard &) = delete;
  DeliveryGuard &operator=(const DeliveryGuard &) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

constexpr int kLevels[] = {
    VLG_LEVEL_NONE, VLG_LEVEL_ALL,  VLG_LEVEL_DEBUG_MAX, VLG_LEVEL_DEBUG_MID, VLG_LEVEL_DEBUG_MIN,
    VLG_LEVEL_INFO, VLG_LEVEL_WARN, VLG_LEVEL_ERROR,     VLG_LEVEL_FATAL,     VLG_LEVEL_OFF};

bool isLevel(int marker) {
  for (int level : kLevels)
    if (marker == level) return true;
  return false;
}

// Reads the value of one value marker from args; false for a marker that carries no value.
bool readValue(int marker, va_list args, VlgParm *parm) {
  parm->marker = marker;
  switch (marker) {
    case VLG_PARM_BOOL:
    case VLG_PARM_CHAR:
      parm->value.byteValue = static_cast<int8_t>(va_arg(args, int));
      return true;
    case VLG_PARM_INT:
      parm->value.intValue = va_arg(args, int);
      return true;
    case VLG_PARM_LONG:
      parm->value.longValue = va_arg(args, long);
      return true;
    case VLG_PARM_FLOAT:
      parm->value.floatValue = static_cast<float>(va_arg(args, double));
      return true;
    case VLG_PARM_DOUBLE:
      parm->value.doubleValue = va_arg(args, double);
      return true;
    case VLG_PARM_STRING:
      parm->value.stringValue = va_arg(args, char *);
      return true;
    default:
      return false;
  }
}

// When the error logger takes the level, the report becomes a message event (catalog, set 1,
// key, default text, the typed parameters of args) handed to the logger's FLog, as the logging
// entry points do for a catalog message, but without taking the lock: reports are made from
// inside locked toolkit code. While a sink is set, reports reach only the sink.
void deliver(VlgObject logger, const char *catalog, int level, int key, const char *defaultText,
             va_list args) {
  if (gSink != nullptr) {
    VlgParmList parms = vlgIntlAllocParmList();
    if (parms == nullptr) return;
    vlgIntlReadSelfLogParms(args, parms);
    gSink(catalog, level, key, defaultText, parms);
    vlgIntlFreeParmList(parms);
    return;
  }
  if (VlgIsLoggable(logger, level) == 0) return;
  vlgLogMessageEntry(logger, level, catalog, kVlgMessageSet, key, defaultText, args);
}

}  // namespace

int vlgIntlReadSelfLogParms(va_list args, VlgParmList parms) {
  for (;;) {
    int marker = va_arg(args, int);
    if (marker == VLG_PARM_END) return 1;
    if (isLevel(marker)) continue;
    if (marker == VLG_PARM_PROP) {
      (void)va_arg(args, char *);
      VlgParm ignored{};
      if (!readValue(va_arg(args, int), args, &ignored)) return 1;
      continue;
    }
    VlgParm parm{};
    if (!readValue(marker, args, &parm)) return 1;
    if (vlgIntlParmListAppend(parms, &parm) == 0) return 0;
  }
}

VlgSelfLogSink vlgIntlSetSelfLogSink(VlgSelfLogSink sink) {
  VlgSelfLogSink previous = gSink;
  gSink = sink;
  return previous;
}

void vlgIntlSelfLog(const char *catalog, int level, int key, const char *defaultText,
                    va_list args) {
  DeliveryGuard guard;
  if (!guard.entered()) return;
  deliver(vlgToolkitLogger(), catalog, level, key, defaultText, args);
}

void vlgIntlLogVA(int level, int key, const char *defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  vlgIntlSelfLog(kVlgMessages[0], level, key, defaultText, args);
  va_end(args);
}

void vffdcIntlLogVA(int level, int key, const char *defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  vlgIntlSelfLog(kVffdcMessages[0], level, key, defaultText, args);
  va_end(args);
}

namespace {

// The system's error text in UTF-8, at most size - 1 bytes. The texts of the C library's
// messages are ASCII in the locales the toolkit runs in, so they are copied as they stand;
// conversion from the default code set joins here with the i18n converters.
void platformErrorText(int32_t code, char *out, size_t size) {
  char buffer[512];
  const char *text = strerror_r(code, buffer, sizeof buffer);
  BryStringNCpy(out, text, size - 1);
  out[size - 1] = '\0';
}

}  // namespace

void VlgReportPlatformErr(CxStatus status) {
  if (status.kind != CX_STATUS_PLATFORM) return;
  char text[511];
  platformErrorText(status.code, text, sizeof text);
  vlgIntlLogVA(VLG_LEVEL_WARN, 0, text, VLG_PARM_END);
}

void *vlgFFDCCheckPtr(void *pointer) {
  if (pointer == nullptr) vffdcIntlLogVA(VLG_LEVEL_ERROR, 10, kVffdcMessages[10], VLG_PARM_END);
  return pointer;
}

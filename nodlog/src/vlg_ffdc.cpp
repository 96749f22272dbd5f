// The first-failure data capture trigger handler: its record, properties, open and close, and
// the trigger decision and the dated directory.
#include "vlg_ffdc.h"

#include <cmath>
#include <ctime>
#include <string>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_filepath.h"
#include "vlg_class_intl.h"
#include "vlg_ffdc_intl.h"
#include "vlg_handler.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_propmap.h"
#include "vlg_registry.h"
#include "vlg_selflog.h"

namespace {

constexpr const char *kQuotaPolicies[] = {"QUOTA_IGNORE", "QUOTA_AUTODELETE", "QUOTA_SUSPEND"};
constexpr const char *kFFDCDirProp = "ffdcDir";

bool fractionOk(double f) { return f > 0.0 && f < 1.0; }

// Runs op on the handler's record under the API lock; fallback when it cannot.
template <class R, class Op>
R locked(VlgObject handler, R fallback, Op op) {
  return vlgFFDCLocked(vlgFFDCVarsOf, handler, fallback, op);
}

// The property handlers: value is never NULL here. A number that does not parse is ignored.
template <auto Parse, auto Set>
void setParsedProp(VlgObject h, const char *value) {
  uint8_t valid = 0;
  auto n = Parse(value, &valid);
  // The setter still checks the range: "-5" for maxDiskSpace parses but is then ignored.
  if (valid != 0) Set(h, n);
}
void setWarnProp(VlgObject h, const char *value) {
  uint8_t valid = 0;
  double d = vlgPropStrToFloat64(value, &valid);
  // Infinity and NaN have to be turned away first: fmod would give NaN for them, and converting
  // that to a byte is undefined.
  if (valid == 0 || !std::isfinite(d)) return;
  // The integer part, modulo 256 (as a byte would keep it).
  double part = std::fmod(std::trunc(d), 256.0);
  // fmod keeps the sign of its input: -1.9 becomes -1 and then 255, while 257.5 becomes 1 and 256
  // becomes 0.
  if (part < 0) part += 256.0;
  vlgIntlFFDCTriggerHandlerSetWarnOnDiskSpace(h, static_cast<uint8_t>(part));
}

// A row ties a property name to the setter that VlgFFDCTriggerHandlerFCfgChange runs for it; names
// without a row go to the basic handler.
struct PropRow {
  const char *name;
  void (*apply)(VlgObject handler, const char *value);
};
constexpr PropRow kProps[] = {
    {"baseDir", vlgIntlFFDCTriggerHandlerSetBaseDir},
    {"maxDiskSpace", setParsedProp<vlgPropStrToInt64, vlgIntlFFDCTriggerHandlerSetMaxDisk>},
    {"triggerFilter", vlgIntlFFDCTriggerHandlerSetFilterName},
    {"triggerRepeatTime", setParsedProp<vlgPropStrToInt64, vlgIntlFFDCTriggerHandlerSetInterval>},
    {"quotaPolicy", vlgIntlFFDCTriggerHandlerSetQuotaPolicy},
    {"firstWarning", setParsedProp<vlgPropStrToFloat64, vlgIntlFFDCTriggerHandlerSetFirstWarning>},
    {"secondWarning", setParsedProp<vlgPropStrToFloat64, vlgIntlFFDCTriggerHandlerSetSecondWarning>},
    {"warnOnDiskSpace", setWarnProp},
};

}  // namespace

void vlgFFDCReplace(char **field, const char *value) {
  // The copy is made before the old string is freed, so value may be the field's own text, and a
  // failed copy keeps the old one. NULL clears the field.
  char *copy = value != nullptr ? BryStringDup(value) : nullptr;
  if (value != nullptr && copy == nullptr) return;
  BryMemoryFree(*field);
  *field = copy;
}

VlgFFDCVars *vlgFFDCVarsOf(VlgObject handler) {
  return handler != nullptr ? static_cast<VlgFFDCVars *>(handler->classVars) : nullptr;
}

// "/var/ffdc//" is made as "/var/ffdc", and "/" stays as it is. Callers get no result, so they
// cannot tell whether the directory was made.
void vlgFFDCMakeDirs(const char *dir, int mode) {
  if (dir == nullptr) return;
  // A trailing '/' names the same directory.
  std::string text(dir);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  CxFilePath path{};
  if (CxInitFilePath(&path, text.c_str()) != 0) CxFilePathMkdirs(&path, mode);
}

void *VlgFFDCTriggerHandlerFAllocVars(void) {
  // calloc leaves the rest zero: closed, no base directory, no filter, no repeat time and no last
  // action.
  auto *v = static_cast<VlgFFDCVars *>(BryMemoryCalloc(1, sizeof(VlgFFDCVars)));
  if (v == nullptr) return nullptr;
  v->maxDiskSpace = kVlgFFDCDefaultMaxDisk;
  // A heap copy and not the literal, because vlgFFDCReplace and VlgFFDCTriggerHandlerFFreeVars
  // free this field.
  v->quotaPolicy = BryStringDup("QUOTA_AUTODELETE");
  v->firstWarning = 0.75;
  v->secondWarning = 0.9;
  if (v->quotaPolicy == nullptr) {
    BryMemoryFree(v);
    return nullptr;
  }
  return v;
}

void VlgFFDCTriggerHandlerFFreeVars(void *vars) {
  auto *v = static_cast<VlgFFDCVars *>(vars);
  if (v == nullptr) return;
  BryMemoryFree(v->baseDir);
  BryMemoryFree(v->triggerFilter);
  BryMemoryFree(v->quotaPolicy);
  vlgIntlReleaseObject(v->filter);
  BryMemoryFree(v);
}

void VlgFFDCTriggerHandlerFOpen(VlgObject handler) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || v->isOpen != 0) return;
  // A filter set directly wins over the name. The name is looked up only here, so one changed
  // while a filter is held takes effect at the first open after a close.
  if (v->filter == nullptr) {
    if (v->triggerFilter != nullptr)
      v->filter = vlgIntlGetObject(v->triggerFilter, nullptr);
    else
      vlgIntlLogVA(VLG_LEVEL_ERROR, 151, kVlgMessages[151], VLG_PARM_STRING, handler->name,
                   VLG_PARM_END);
  }
  if (v->baseDir != nullptr)
    vlgFFDCMakeDirs(v->baseDir, kVlgFFDCDirMode);
  else
    vlgIntlLogVA(VLG_LEVEL_ERROR, 152, kVlgMessages[152], VLG_PARM_STRING, handler->name,
                 VLG_PARM_END);
  // The handler counts as open even when the filter or directory is missing;
  // vlgShouldFFDCActionOccur then turns events down until both are set.
  v->isOpen = 1;
}

void VlgFFDCTriggerHandlerFClose(VlgObject handler) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || v->isOpen == 0) return;
  vlgIntlReleaseObject(v->filter);
  // Clearing the filter makes the next open look it up by name again, even if it had been set
  // directly.
  v->filter = nullptr;
  v->isOpen = 0;
}

void VlgFFDCTriggerHandlerFCfgChange(VlgObject handler, const char *name) {
  if (handler == nullptr || name == nullptr) return;
  for (const auto &row : kProps) {
    if (BryStringCmp(name, row.name) != 0) continue;
    char *value = vlgIntlGetObjProp(handler, name, nullptr);
    // A NULL value keeps the current setting. The setters copy the text they keep, so value can be
    // freed right after.
    if (value != nullptr) row.apply(handler, value);
    BryMemoryFree(value);
    return;
  }
  VlgBasicHandlerFCfgChange(handler, name);
}

// Internal setters.
void vlgIntlFFDCTriggerHandlerSetBaseDir(VlgObject handler, const char *dir) {
  // The vlgIntl setters take no lock themselves; the public ones further down run them inside
  // vlgIntlLockedVoid.
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || dir == nullptr) return;
  std::string text(dir);
  // The limit counts bytes. After the cut each '\' becomes '/', so "C:\logs\ffdc" is stored as
  // "C:/logs/ffdc".
  if (text.size() > kVlgFFDCPathMax) text.resize(kVlgFFDCPathMax);
  for (char &c : text)
    if (c == '\\') c = '/';
  vlgFFDCReplace(&v->baseDir, text.c_str());
}
void vlgIntlFFDCTriggerHandlerSetMaxDisk(VlgObject handler, int64_t bytes) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr && bytes > 0) v->maxDiskSpace = bytes;
}
void vlgIntlFFDCTriggerHandlerSetFilter(VlgObject handler, VlgObject filter) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr) return;
  VlgObject old = v->filter;
  // Acquired before the old one is released, so setting the same filter again cannot drop its last
  // reference.
  v->filter = vlgIntlAcquireObject(filter);
  vlgIntlReleaseObject(old);
}
void vlgIntlFFDCTriggerHandlerSetFilterName(VlgObject handler, const char *name) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr && name != nullptr) vlgFFDCReplace(&v->triggerFilter, name);
}
void vlgIntlFFDCTriggerHandlerSetInterval(VlgObject handler, int64_t ms) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr && ms > 0) v->triggerRepeatTime = ms;
}
void vlgIntlFFDCTriggerHandlerSetQuotaPolicy(VlgObject handler, const char *policy) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || policy == nullptr) return;
  // Only a known policy name is stored; any other text leaves the current policy in place.
  for (const char *known : kQuotaPolicies)
    if (BryStringCmp(policy, known) == 0) vlgFFDCReplace(&v->quotaPolicy, known);
}
void vlgIntlFFDCTriggerHandlerSetFirstWarning(VlgObject handler, double fraction) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr && fractionOk(fraction)) v->firstWarning = fraction;
}
void vlgIntlFFDCTriggerHandlerSetSecondWarning(VlgObject handler, double fraction) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr && fractionOk(fraction)) v->secondWarning = fraction;
}
void vlgIntlFFDCTriggerHandlerSetWarnOnDiskSpace(VlgObject handler, uint8_t warn) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v != nullptr) v->warnOnDiskSpace = warn;
}

// Public accessors.
char *VlgFFDCTriggerHandlerGetBaseDir(VlgObject handler) {
  // The copy is made while the lock is held, so a setter running at the same time cannot free the
  // string under it. The caller frees the copy.
  return locked<char *>(handler, nullptr, [](VlgFFDCVars *v) { return BryStringDup(v->baseDir); });
}
void VlgFFDCTriggerHandlerSetBaseDir(VlgObject handler, const char *dir) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetBaseDir(handler, dir); });
}
int64_t VlgFFDCTriggerHandlerGetMaxDisk(VlgObject handler) {
  return locked<int64_t>(handler, 0, [](VlgFFDCVars *v) { return v->maxDiskSpace; });
}
void VlgFFDCTriggerHandlerSetMaxDisk(VlgObject handler, int64_t bytes) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetMaxDisk(handler, bytes); });
}
VlgObject VlgFFDCTriggerHandlerGetFilter(VlgObject handler) {
  // The caller receives a reference of its own and has to release it.
  return locked<VlgObject>(handler, nullptr,
                           [](VlgFFDCVars *v) { return vlgIntlAcquireObject(v->filter); });
}
void VlgFFDCTriggerHandlerSetFilter(VlgObject handler, VlgObject filter) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetFilter(handler, filter); });
}
char *VlgFFDCTriggerHandlerGetFilterName(VlgObject handler) {
  return locked<char *>(handler, nullptr,
                        [](VlgFFDCVars *v) { return BryStringDup(v->triggerFilter); });
}
void VlgFFDCTriggerHandlerSetFilterName(VlgObject handler, const char *name) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetFilterName(handler, name); });
}
int64_t VlgFFDCTriggerHandlerGetInterval(VlgObject handler) {
  return locked<int64_t>(handler, 0, [](VlgFFDCVars *v) { return v->triggerRepeatTime; });
}
void VlgFFDCTriggerHandlerSetInterval(VlgObject handler, int64_t ms) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetInterval(handler, ms); });
}
char *VlgFFDCTriggerHandlerGetQuotaPolicy(VlgObject handler) {
  return locked<char *>(handler, nullptr,
                        [](VlgFFDCVars *v) { return BryStringDup(v->quotaPolicy); });
}
void VlgFFDCTriggerHandlerSetQuotaPolicy(VlgObject handler, const char *policy) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetQuotaPolicy(handler, policy); });
}
double VlgFFDCTriggerHandlerGetFirstWarning(VlgObject handler) {
  // 0.0 stands for a handler without a record. It cannot be a stored setting, since the field
  // starts at 0.75 and the setter refuses 0.0.
  return locked<double>(handler, 0.0, [](VlgFFDCVars *v) { return v->firstWarning; });
}
void VlgFFDCTriggerHandlerSetFirstWarning(VlgObject handler, double fraction) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetFirstWarning(handler, fraction); });
}
double VlgFFDCTriggerHandlerGetSecondWarning(VlgObject handler) {
  return locked<double>(handler, 0.0, [](VlgFFDCVars *v) { return v->secondWarning; });
}
void VlgFFDCTriggerHandlerSetSecondWarning(VlgObject handler, double fraction) {
  vlgIntlLockedVoid([&] { vlgIntlFFDCTriggerHandlerSetSecondWarning(handler, fraction); });
}

int vlgShouldFFDCActionOccur(VlgObject handler, VlgEvent event) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  // Closing drops the filter, and this test then stops further actions; isOpen itself is not
  // consulted.
  if (v == nullptr || event == nullptr || v->filter == nullptr || v->baseDir == nullptr) return 0;
  // triggerFilter may name an object of another kind, so the kind is checked before its filter
  // function is used.
  VlgObjClass cls = v->filter->cls;
  if (cls == nullptr || cls->kind != VLG_KIND_FILTER || cls->filter.fIsLoggable == nullptr)
    return 0;
  if (cls->filter.fIsLoggable(v->filter, event) != 1) return 0;
  const int64_t now = static_cast<int64_t>(VlgGetEventTime(event));
  // The times are the events' own, in milliseconds. With the last action at 1000000 and a repeat
  // time of 60000, events up to 1060000 are refused and 1060001 passes. A lastActionTime of 0
  // means no action yet.
  if (v->lastActionTime != 0 && now <= v->lastActionTime + v->triggerRepeatTime) return 0;
  // Moved on only for accepted events, so refused ones do not lengthen the wait.
  v->lastActionTime = now;
  return 1;
}

char *vlgMakeFFDCDir(VlgObject handler, VlgEvent event) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  if (v == nullptr || event == nullptr || v->baseDir == nullptr) return nullptr;
  uint8_t found = 0;
  // The directory is remembered in the event as a property, so a later call for the same event
  // returns that path and builds no new one. The caller frees the returned string.
  char *dir = VlgGetEventProp(event, kFFDCDirProp, &found);
  if (found != 0 && dir != nullptr) return dir;
  BryMemoryFree(dir);

  // The event's time and not the current clock picks the day, which is then worked out in local
  // time.
  const time_t seconds = static_cast<time_t>(VlgGetEventTime(event) / 1000);
  struct tm local {};
  // A four-digit year, two dots, month and day take 10 characters, plus the NUL.
  char date[11] = "";
  if (localtime_r(&seconds, &local) == nullptr ||
      std::strftime(date, sizeof date, "%Y.%m.%d", &local) == 0)
    return nullptr;
  // The trailing '/' stays in the stored property and in the result; vlgFFDCMakeDirs drops it for
  // itself. Base "/var/ffdc" gives "/var/ffdc/YYYY.MM.DD/".
  std::string path = std::string(v->baseDir) + "/" + date + "/";
  vlgFFDCMakeDirs(path.c_str(), kVlgFFDCDirMode);
  VlgSetEventProp(event, kFFDCDirProp, path.c_str());
  return BryStringDup(path.c_str());
}

// The class variables of the first-failure data capture handlers, for their own modules: the
// trigger handler's settings, with the file-copy handler's extension attached; and the helpers
// both handlers' setters and getters use.
#pragma once
#include <cstdint>

#include "vlg_apilock_call.h"
#include "vlg_handles.h"

struct VlgFileCopyExt;  // the file-copy handler's settings (vlg_filecopy.cpp)

struct VlgFFDCVars {
  uint8_t isOpen;
  char *baseDir;             // '/' separators, at most 255 characters; NULL: none
  int64_t maxDiskSpace;      // quota of everything under baseDir (10,485,760)
  char *triggerFilter;       // name of the filter object; NULL: none
  VlgObject filter;          // resolved at open, acquired
  int64_t triggerRepeatTime; // milliseconds between two actions (0)
  int64_t lastActionTime;    // event time of the last action; 0: never
  char *quotaPolicy;         // QUOTA_IGNORE, QUOTA_AUTODELETE (default) or QUOTA_SUSPEND
  double firstWarning;       // 0.75, also the clean-up target
  double secondWarning;      // 0.9
  VlgFileCopyExt *fileCopy;  // NULL for the trigger handler class
  uint8_t warnOnDiskSpace;   // exactly 1: the quota warnings are logged
};

inline constexpr int64_t kVlgFFDCDefaultMaxDisk = 10485760;
inline constexpr int kVlgFFDCDirMode = 0771;
inline constexpr size_t kVlgFFDCPathMax = 255;

// The handler's record, NULL for a NULL handler or one without variables.
VlgFFDCVars *vlgFFDCVarsOf(VlgObject handler);

// Creates dir and its missing parents with mode (failures are not reported).
void vlgFFDCMakeDirs(const char *dir, int mode);

// Replaces the string in *field by a copy of value (NULL clears it); without memory for the
// copy the old string stays.
void vlgFFDCReplace(char **field, const char *value);

// Runs op on the record recordOf gives for the handler, under the API lock; fallback when the
// lock cannot be taken or there is no record.
template <class R, class Rec, class Op>
R vlgFFDCLocked(Rec *(*recordOf)(VlgObject), VlgObject handler, R fallback, Op op) {
  return vlgIntlLocked<R>(fallback, [&] {
    Rec *rec = recordOf(handler);
    return rec != nullptr ? op(rec) : fallback;
  });
}

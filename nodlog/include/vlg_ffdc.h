// The first-failure data capture trigger handler class vlg_ffdc_trigger_handler: the settings
// of a capture (base directory of the dated capture directories, trigger filter, minimum time
// between two captures, disk quota with its policy and warning limits) and the decisions the
// file-copy handler takes with them. Its own event processing does nothing.
#pragma once
#include <cstdint>

#include "vlg_event.h"
#include "vlg_handles.h"

// Class slots. FAllocVars returns the record with its defaults, or NULL without memory.
void *VlgFFDCTriggerHandlerFAllocVars(void);
void VlgFFDCTriggerHandlerFFreeVars(void *vars);
// Resolves the trigger filter (self-log key 151 without a name), creates the base directory
// with mode 0771 (key 152 without one) and marks the handler open in every case.
void VlgFFDCTriggerHandlerFOpen(VlgObject handler);
// Drops the filter object, so that the next open resolves its name again.
void VlgFFDCTriggerHandlerFClose(VlgObject handler);
// baseDir, maxDiskSpace, triggerFilter, triggerRepeatTime, quotaPolicy, firstWarning,
// secondWarning, warnOnDiskSpace; a missing or unacceptable value changes nothing. Others go
// to VlgBasicHandlerFCfgChange.
void VlgFFDCTriggerHandlerFCfgChange(VlgObject handler, const char *name);

// Settings (take the API lock; nothing, NULL or 0 for a missing handler, record or lock). The
// setters apply the acceptance rules of the properties; getters of text return copies.
char *VlgFFDCTriggerHandlerGetBaseDir(VlgObject handler);
void VlgFFDCTriggerHandlerSetBaseDir(VlgObject handler, const char *dir);
int64_t VlgFFDCTriggerHandlerGetMaxDisk(VlgObject handler);
void VlgFFDCTriggerHandlerSetMaxDisk(VlgObject handler, int64_t bytes);
VlgObject VlgFFDCTriggerHandlerGetFilter(VlgObject handler);  // acquired
void VlgFFDCTriggerHandlerSetFilter(VlgObject handler, VlgObject filter);
char *VlgFFDCTriggerHandlerGetFilterName(VlgObject handler);
void VlgFFDCTriggerHandlerSetFilterName(VlgObject handler, const char *name);
int64_t VlgFFDCTriggerHandlerGetInterval(VlgObject handler);
void VlgFFDCTriggerHandlerSetInterval(VlgObject handler, int64_t ms);
char *VlgFFDCTriggerHandlerGetQuotaPolicy(VlgObject handler);
void VlgFFDCTriggerHandlerSetQuotaPolicy(VlgObject handler, const char *policy);
double VlgFFDCTriggerHandlerGetFirstWarning(VlgObject handler);
void VlgFFDCTriggerHandlerSetFirstWarning(VlgObject handler, double fraction);
double VlgFFDCTriggerHandlerGetSecondWarning(VlgObject handler);
void VlgFFDCTriggerHandlerSetSecondWarning(VlgObject handler, double fraction);

// The same setters under a held lock.
void vlgIntlFFDCTriggerHandlerSetBaseDir(VlgObject handler, const char *dir);
void vlgIntlFFDCTriggerHandlerSetMaxDisk(VlgObject handler, int64_t bytes);
void vlgIntlFFDCTriggerHandlerSetFilter(VlgObject handler, VlgObject filter);
void vlgIntlFFDCTriggerHandlerSetFilterName(VlgObject handler, const char *name);
void vlgIntlFFDCTriggerHandlerSetInterval(VlgObject handler, int64_t ms);
void vlgIntlFFDCTriggerHandlerSetQuotaPolicy(VlgObject handler, const char *policy);
void vlgIntlFFDCTriggerHandlerSetFirstWarning(VlgObject handler, double fraction);
void vlgIntlFFDCTriggerHandlerSetSecondWarning(VlgObject handler, double fraction);
void vlgIntlFFDCTriggerHandlerSetWarnOnDiskSpace(VlgObject handler, uint8_t warn);

// Decisions of a capture, under a held lock.
// 1 when the trigger filter passes the event and the repeat time since the last action has
// passed (the bound is inclusive: an event at last + repeat time does not trigger); the
// event's time is then recorded as the last action.
int vlgShouldFFDCActionOccur(VlgObject handler, VlgEvent event);
// The capture directory of the event (baseDir/YYYY.MM.DD/ by local date, or the event's
// ffdcDir property when another handler set it), created and stored in the event; the caller
// frees it. NULL without baseDir.
char *vlgMakeFFDCDir(VlgObject handler, VlgEvent event);
// 1 when a capture needing bytes may go ahead under the quota policy (the clean-up of
// QUOTA_AUTODELETE runs here).
int vlgIsFFDCSpaceAvailable(VlgObject handler, int64_t needed);
// Bytes in the regular files under dir; links are not followed.
int64_t vlgCountFFDCSpaceUsed(const char *dir);
// Deletes regular files under baseDir, oldest first, until the space used is at most
// maxDiskSpace x firstWarning; 1 when that was reached with every deletion succeeding.
int vlgFFDCCleanup(VlgObject handler);

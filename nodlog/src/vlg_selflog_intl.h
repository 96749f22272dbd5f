// Inside view of the toolkit's self-reporting: the shared body of the self-log calls and a
// sink through which a test (or a diagnostic build) sees each report in place of the logger.
#pragma once
#include <cstdarg>

#include "vlg_instances.h"

// Delivers one report of catalog with the typed parameters in args (read up to VLG_PARM_END).
// Dropped when the calling thread is already delivering a report.
void vlgIntlSelfLog(const char *catalog, int level, int key, const char *defaultText, va_list args);

// Receives every report that gets past the re-entry guard, with its typed parameters; the list
// belongs to the caller of the sink. While a sink is set, reports go only to it.
typedef void (*VlgSelfLogSink)(const char *catalog, int level, int key, const char *defaultText,
                               VlgParmList parms);
// Sets the sink (NULL removes it) and returns the previous one.
VlgSelfLogSink vlgIntlSetSelfLogSink(VlgSelfLogSink sink);

// Appends the typed parameters of args to parms: value markers become parameters; a level
// value in a marker position and a named property (VLG_PARM_PROP, its name, marker and value)
// are skipped; VLG_PARM_END or an unknown marker ends the reading. 0 when memory ran out.
int vlgIntlReadSelfLogParms(va_list args, VlgParmList parms);

// The trace-line formatter class vlg_orvtraceformatter: one line per event, fields separated by
// " - " after a leading 0x1E record separator: date, level, host, process and thread, source,
// message id and text. A 0x1E inside inserted text becomes '?', so records stay apart.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// The record ending in "\n"; NULL for a missing formatter or event.
char *VlgOrvTraceFormatterFFormat(VlgObject formatter, VlgEvent event);

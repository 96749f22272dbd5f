// The date text of log records: the formatter's dateTimeFormat pattern when it has one, else
// local time as "2026-12-15 07:23:37.045+01:00" with milliseconds and the UTC offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlg_handles.h"

// The allocated UTF-8 date text (free with BryMemoryFree) of millis since 1970 in local time;
// formatter may be NULL (default form). NULL when memory runs out. No lock.
char *VlgBasicFormatterFormatDate(VlgObject formatter, uint64_t millis);

// Room for any date text (a pattern's text is cut to fit).
constexpr size_t kVlgDateRoom = 128;
// The same text into the caller's room, for formatters that copy it on at once; false when
// the time cannot be broken down.
bool vlgDateText(VlgObject formatter, uint64_t millis, char (&text)[kVlgDateRoom]);

// Agent time: whole seconds on the system clock's epoch scale (64-bit, so it does not wrap in
// 2038), its formatting and time-zone correction, the two kinds of schedule with the seconds to
// their next occurrence, and the monotonic seconds counter.
#pragma once
#include <cstdint>

#include "qel_int64.h"

typedef int64_t AgentTime;

// A periodic schedule: end 0 means none; a period of 0 or less means one occurrence at start.
struct Schedule {
  AgentTime start;
  AgentTime end;
  int64_t period;
};
typedef Schedule EventSchedule;

// A calendar rate: every `value` days, weeks or months, or once.
struct EventRate {
  int32_t type;
  int32_t value;
};

enum {
  QEL_INTERVAL_ONCE = 0,
  QEL_INTERVAL_DAYS = 1,
  QEL_INTERVAL_WEEKS = 2,
  QEL_INTERVAL_MONTHS = 3,
};

// The system's current time in seconds (through the clock seam below).
AgentTime qelNow(void);
// now + offset.
AgentTime getNowWithOffset(AgentTime offset);
// 0 equal, 1 when a is later, 2 when a is earlier.
int compareAgentTime(AgentTime a, AgentTime b);
// strftime of the local time (now when time <= 0) into at most size - 1 bytes with its
// terminator; format "%Y-%m-%d-%H.%M.%S.000000" when null or empty. strftime's count, 0 when
// the text does not fit.
int qelFormatTime(char *buffer, int size, const char *format, AgentTime time);
// Decimal milliseconds to seconds, truncated toward zero; bad text gives 0.
AgentTime serverTimeStringtoAgentTime(const char *milliseconds);
// Adds the zone's standard offset west of UTC and, when the zone has daylight-saving time,
// subtracts 3600 times the daylight flag of the current local time.
void correctWithTimeZone(AgentTime *time);

// Seconds from the time to the schedule's next occurrence: 0 on an occurrence, -1 when none is
// left. The ...AtTime forms take the time, the others use now.
int64_t giveSecondsToEvent(Schedule *schedule);
int64_t giveSecondsToEventAtTime(Schedule *schedule, AgentTime time);
// The calendar form: start and end of the schedule are used; for days and weeks its period is
// overwritten with the rate's length. Months keep the local time of day (daylight saving
// included) and move a day the target month lacks to the first of the month after it; their
// schedule end is not consulted.
int64_t giveSecondsToDateEvent(Schedule *schedule, EventRate *rate);
int64_t giveSecondsToDateEventAtTime(Schedule *schedule, EventRate *rate, AgentTime time);

// The monotonic clock in whole seconds; 0, or -1 when it cannot be read.
int getCurrentCounterValue(uint64_t *seconds);

// Clock seam for tests: replaces the wall clock behind qelNow and the counter behind
// getCurrentCounterValue; null restores the system's.
typedef AgentTime (*QelWallClockFn)(void);
typedef int (*QelCounterFn)(uint64_t *seconds);
void qelSetTimeSources(QelWallClockFn wallClock, QelCounterFn counter);

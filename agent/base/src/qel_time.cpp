// Agent time, time-zone correction, schedule arithmetic and the monotonic counter.
#include "qel_time.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>

#include "qel_trace.h"

namespace {

// Supplies the agent's clock and works out how long to wait for a scheduled event. Wall time and a
// monotonic counter are both read through replaceable function pointers, so a caller can put its
// own sources in. The schedule functions without a time argument pass qelNow() to their AtTime
// twins, which do the arithmetic: day and week rates become a fixed period in seconds, while
// months are stepped through the calendar. A wait is in seconds, and -1 means that no event is
// left to wait for.
auto logger() { return traceLoggers[TRACE_3RDPARTY]; }

AgentTime systemNow() { return static_cast<AgentTime>(time(nullptr)); }

// CLOCK_MONOTONIC is not moved by setting the wall clock, so only the difference between two
// readings has a meaning. The fraction is cut off, and *seconds is left untouched on failure.
int systemCounter(uint64_t *seconds) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  const uint64_t nanoseconds = static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
  *seconds = nanoseconds / 1000000000ULL;
  return 0;
}

// Neither pointer is ever null, because qelSetTimeSources stores the system source in place of a
// null; the callers therefore load and call without a check.
std::atomic<QelWallClockFn> wallClockFn{systemNow};
std::atomic<QelCounterFn> counterFn{systemCounter};

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 604800;

// Steps from the start by value months until the date lies after t, so a successful wait is at
// least 1. A step of zero would never get past t, hence the check on value.
int64_t monthsAhead(const Schedule *schedule, int32_t value, AgentTime t) {
  if (value <= 0) return -1;
  time_t start = static_cast<time_t>(schedule->start);
  tm local{};
  if (localtime_r(&start, &local) == nullptr) return -1;
  time_t next = start;
  while (static_cast<AgentTime>(next) <= t) {
    // The sum must fit an int before mktime normalises it. Setting next to -1, mktime's own
    // failure value, sends this case down the same exit.
    if (local.tm_mon > INT_MAX - value) next = -1;
    if (next != -1) {
      local.tm_mon += value;
      const int day = local.tm_mday;
      // Let mktime decide on daylight saving, so the local time of day stays the same.
      local.tm_isdst = -1;
      next = mktime(&local);
      if (next != -1) localtime_r(&next, &local);
      // A changed day means mktime ran over the month's end. In a common year 31 January plus one
      // month comes back as 3 March and is set to 1 March.
      if (next != -1 && local.tm_mday != day) {
        local.tm_mday = 1;  // the target month is too short: the first of the month after it
        local.tm_isdst = -1;
        next = mktime(&local);
        if (next != -1) localtime_r(&next, &local);
      }
    }
    if (next == -1) {
      QEL_TRACE_MID(logger(), "Next scheduled time is too late.", VLG_PARM_END);
      return -1;
    }
  }
  const int64_t wait = static_cast<int64_t>(next) - t;
  QEL_TRACE_MID(logger(), "QEL_INTERVAL_MONTHS: Next scheduled date is %4i/%02i/%02i, interval=%li", VLG_PARM_INT,
                local.tm_year + 1900, VLG_PARM_INT, local.tm_mon + 1, VLG_PARM_INT, local.tm_mday, VLG_PARM_LONG,
                static_cast<long>(wait), VLG_PARM_END);
  return wait;
}

}  // namespace

void qelSetTimeSources(QelWallClockFn wallClock, QelCounterFn counter) {
  wallClockFn = wallClock != nullptr ? wallClock : systemNow;
  counterFn = counter != nullptr ? counter : systemCounter;
}

AgentTime qelNow(void) { return wallClockFn.load()(); }

int getCurrentCounterValue(uint64_t *seconds) {
  if (seconds == nullptr) return -1;
  return counterFn.load()(seconds);
}

AgentTime getNowWithOffset(AgentTime offset) { return qelNow() + offset; }

// The result is a code and not a sign: 1 when a is later, 2 when b is later.
int compareAgentTime(AgentTime a, AgentTime b) { return a == b ? 0 : a > b ? 1 : 2; }

// A time of zero or less stands for now. strftime is given one byte less than size, so the default
// format, 26 characters with a four-digit year, needs a buffer of at least 28. The result is 0
// when the text does not fit.
int qelFormatTime(char *buffer, int size, const char *format, AgentTime time) {
  if (buffer == nullptr || size <= 1) return 0;
  if (format == nullptr || format[0] == '\0') format = "%Y-%m-%d-%H.%M.%S.000000";
  const time_t when = static_cast<time_t>(time > 0 ? time : qelNow());
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  return static_cast<int>(strftime(buffer, static_cast<size_t>(size) - 1, format, &local));
}

AgentTime serverTimeStringtoAgentTime(const char *milliseconds) {
  return milliseconds != nullptr ? aToQelInt64(milliseconds) / 1000 : 0;
}

namespace {
// Threads correct times at once (the daemon's commands, an upload): tzset rewrites the zone
// globals that the correction then reads, so the re-read and the reads are done under one lock.
std::mutex zoneLock;
}  // namespace

void correctWithTimeZone(AgentTime *time) {
  const time_t now = static_cast<time_t>(qelNow());
  tm local{};
  long zone;
  int dst;
  {
    std::lock_guard<std::mutex> held(zoneLock);
    localtime_r(&now, &local);
    tzset();
    zone = timezone;
    dst = daylight;
  }
  // timezone holds seconds west of UTC without daylight saving, and dst only says that the zone
  // has such a rule, so tm_isdst decides whether it applies now. New York in summer gives 18000 -
  // 3600 = 14400.
  const long correction = zone - (dst ? 3600L * (local.tm_isdst > 0 ? 1 : 0) : 0);
  QEL_TRACE_MID(logger(), "QELTIME - Timezone %d, daylight %d", VLG_PARM_INT, static_cast<int>(zone), VLG_PARM_INT, dst,
                VLG_PARM_END);
  *time += correction;
}

int64_t giveSecondsToEvent(Schedule *schedule) { return giveSecondsToEventAtTime(schedule, qelNow()); }

int64_t giveSecondsToEventAtTime(Schedule *schedule, AgentTime t) {
  if (schedule->end != 0 && t > schedule->end) return -1;
  if (t <= schedule->start) return schedule->start - t;
  if (schedule->period <= 0) return 0;
  // With start 1000, period 300 and t 1700, 700 % 300 is 100 and the wait is 200. The outer
  // remainder turns a full period into 0 when t falls exactly on an event, as at 1600.
  const int64_t wait = (schedule->period - (t - schedule->start) % schedule->period) % schedule->period;
  if (schedule->end != 0 && t + wait > schedule->end) return -1;
  return wait;
}

int64_t giveSecondsToDateEvent(Schedule *schedule, EventRate *rate) {
  return giveSecondsToDateEventAtTime(schedule, rate, qelNow());
}

// For day and week rates this overwrites the period in the caller's schedule.
int64_t giveSecondsToDateEventAtTime(Schedule *schedule, EventRate *rate, AgentTime t) {
  QEL_TRACE_MID(logger(), "QELTIME - Date event start %d, end %d, per %d;   type %d, value %d", VLG_PARM_INT,
                static_cast<int>(schedule->start), VLG_PARM_INT, static_cast<int>(schedule->end), VLG_PARM_INT,
                static_cast<int>(schedule->period), VLG_PARM_INT, rate->type, VLG_PARM_INT, rate->value, VLG_PARM_END);
  if (schedule->start - t >= 0) return schedule->start - t;
  switch (rate->type) {
    case QEL_INTERVAL_ONCE:
      return -1;
    case QEL_INTERVAL_DAYS:
      schedule->period = static_cast<int64_t>(rate->value) * kDay;
      QEL_TRACE_MID(logger(), "QELTIME - Days interval %d", VLG_PARM_INT, static_cast<int>(schedule->period),
                    VLG_PARM_END);
      return giveSecondsToEventAtTime(schedule, t);
    case QEL_INTERVAL_WEEKS:
      schedule->period = static_cast<int64_t>(rate->value) * kWeek;
      QEL_TRACE_MID(logger(), "QELTIME - Weeks interval %d", VLG_PARM_INT, static_cast<int>(schedule->period),
                    VLG_PARM_END);
      return giveSecondsToEventAtTime(schedule, t);
    case QEL_INTERVAL_MONTHS:
      return monthsAhead(schedule, rate->value, t);
    default:
      return -1;
  }
}

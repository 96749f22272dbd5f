// Agent time: schedules of both kinds (the month-end rule and daylight saving under UTC0,
// Asia/Kolkata and America/New_York), the time-zone correction through a clock seam, formatting,
// server times, the counter and the connection probabilities.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "qel_time.h"
#include "qel_time_prob.h"
#include "zel_envguard.h"

namespace {

// Sets TZ for the scope and restores the previous one.
struct Zone {
  zeltest::EnvGuard env;
  explicit Zone(const char *tz) {
    env.set("TZ", tz);
    // The C library takes over a changed TZ only here; localtime_r, for one, need not look at it
    // again.
    tzset();
  }
  ~Zone() {
    // Restore before tzset, or the library would keep the zone of the test.
    env.restore();
    tzset();
  }
};

// The local time of those fields in the current zone, daylight saving decided by the zone.
AgentTime local(int year, int month, int day, int hour, int minute = 0) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // With 0 instead, 10:00 on a July day in New York would be read as standard time and come out an
  // hour late.
  t.tm_isdst = -1;
  return static_cast<AgentTime>(mktime(&t));
}

// A global because the clock seam takes a plain function, which cannot carry a value of its own.
AgentTime gNow = 0;
AgentTime fixedNow() { return gNow; }

// The destructor sets both sources to null and does not bring back an earlier pair, so two of
// these must not be nested.
struct NowIs {
  explicit NowIs(AgentTime t) {
    gNow = t;
    qelSetTimeSources(fixedNow, nullptr);
  }
  ~NowIs() { qelSetTimeSources(nullptr, nullptr); }
};

// The result names the later argument: 1 for the first, 2 for the second, 0 when they are equal.
TEST(AgentTimeTest, CompareAndOffsets) {
  EXPECT_EQ(compareAgentTime(5, 5), 0);
  EXPECT_EQ(compareAgentTime(6, 5), 1);
  EXPECT_EQ(compareAgentTime(5, 6), 2);
  EXPECT_EQ(compareAgentTime(INT64_C(4102444800), INT32_MAX), 1);  // past 2038
  NowIs now(INT64_C(3000000000));
  EXPECT_EQ(getNowWithOffset(10), INT64_C(3000000010));
  EXPECT_EQ(qelNow(), INT64_C(3000000000));
}

TEST(AgentTimeTest, PeriodicSchedules) {
  struct Case {
    Schedule s;
    AgentTime t;
    int64_t want;
  };
  // Fields are start, end and period; end 0 means no end. At 1001 the next event is 1060, so 59,
  // but with end 1050 it falls outside, so -1. An event exactly at t counts as 0 seconds away.
  // Without a positive period the answer is 0 until the end has passed.
  const Case kCases[] = {
      {{1000, 0, 60}, 900, 100},   {{1000, 0, 60}, 1000, 0},  {{1000, 0, 60}, 1001, 59},
      {{1000, 0, 60}, 1060, 0},    {{1000, 1050, 60}, 1001, -1}, {{1000, 1050, 60}, 1051, -1},
      {{1000, 1100, 60}, 1001, 59}, {{1000, 0, 0}, 5000, 0},     {{1000, 2000, -5}, 1500, 0},
      {{1000, 2000, 0}, 2001, -1},
      {{INT64_C(4102444800), 0, 3600}, INT64_C(4102444800) + 1, 3599},
  };
  for (const auto &c : kCases) {
    // The function takes a pointer to a changeable schedule, and the rows are const.
    Schedule s = c.s;
    EXPECT_EQ(giveSecondsToEventAtTime(&s, c.t), c.want) << c.s.start << "," << c.s.end << "," << c.s.period << " @" << c.t;
  }
  NowIs now(1030);
  Schedule s{1000, 0, 60};
  EXPECT_EQ(giveSecondsToEvent(&s), 30);
}

TEST(AgentTimeTest, CalendarSchedulesOfDaysWeeksAndOnce) {
  Schedule s{1000, 0, 0};
  EventRate days{QEL_INTERVAL_DAYS, 2}, weeks{QEL_INTERVAL_WEEKS, 1}, once{QEL_INTERVAL_ONCE, 0};
  // The call also stores the period it worked out: 2 days are 172800 s. The same schedule then
  // serves the weekly rate, which overwrites it with 604800.
  EXPECT_EQ(giveSecondsToDateEventAtTime(&s, &days, 1001), 172800 - 1);
  EXPECT_EQ(s.period, 172800);
  EXPECT_EQ(giveSecondsToDateEventAtTime(&s, &weeks, 1000 + 604800), 0);
  EXPECT_EQ(s.period, 604800);
  // The next event would be 1000 + 86400, one second after this end.
  Schedule ended{1000, 1000 + 86399, 0};
  EventRate daily{QEL_INTERVAL_DAYS, 1};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&ended, &daily, 1001), -1);  // the next one is past the end
  // A future start is the answer whatever the type; a past one-shot has no occurrence left.
  const EventRate kRates[] = {{QEL_INTERVAL_ONCE, 0}, {QEL_INTERVAL_DAYS, 1}, {QEL_INTERVAL_WEEKS, 3},
                              {QEL_INTERVAL_MONTHS, 1}, {99, 1}};
  for (auto rate : kRates) {
    Schedule future{5000, 0, 0};
    EXPECT_EQ(giveSecondsToDateEventAtTime(&future, &rate, 4000), 1000) << rate.type;
  }
  EXPECT_EQ(giveSecondsToDateEventAtTime(&s, &once, 1001), -1);
  EventRate unknown{7, 1};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&s, &unknown, 1001), -1);
  // One day after the start with a two-day rate, so one more day remains.
  NowIs now(1000 + 86400);
  Schedule d{1000, 0, 0};
  EXPECT_EQ(giveSecondsToDateEvent(&d, &days), 86400);
}

TEST(AgentTimeTest, MonthsKeepTheLocalTimeOfDayInEveryZone) {
  // One zone without offset, one with a half-hour offset and no daylight saving, and one with
  // daylight saving.
  for (const char *tz : {"UTC0", "Asia/Kolkata", "America/New_York"}) {
    Zone zone(tz);
    EventRate monthly{QEL_INTERVAL_MONTHS, 1};
    // From January 31: February has no 31st, so March 1, and day 1 from then on.
    Schedule endOfMonth{local(2025, 1, 31, 10), 0, 0};
    EXPECT_EQ(giveSecondsToDateEventAtTime(&endOfMonth, &monthly, local(2025, 2, 10, 0)),
              local(2025, 3, 1, 10) - local(2025, 2, 10, 0))
        << tz;
    const AgentTime afterMarch1 = local(2025, 3, 1, 10) + 1;
    EXPECT_EQ(giveSecondsToDateEventAtTime(&endOfMonth, &monthly, afterMarch1), local(2025, 4, 1, 10) - afterMarch1)
        << tz;
    // From January 15: the 15th of each month at 10:00, across the daylight-saving change.
    Schedule mid{local(2025, 1, 15, 10), 0, 0};
    for (int month = 2; month <= 12; ++month) {
      // One second past the previous occurrence. The wanted value is a difference of local times:
      // in New York, February 15 to March 15, 2025 is 28 days less an hour, since the clocks
      // change on March 9.
      const AgentTime t = local(2025, month - 1, 15, 10) + 1;
      EXPECT_EQ(giveSecondsToDateEventAtTime(&mid, &monthly, t), local(2025, month, 15, 10) - t) << tz << " " << month;
    }
    // On an occurrence the next one is given: the months loop stops only past t.
    EXPECT_EQ(giveSecondsToDateEventAtTime(&mid, &monthly, local(2025, 2, 15, 10)),
              local(2025, 3, 15, 10) - local(2025, 2, 15, 10))
        << tz;
    EventRate quarterly{QEL_INTERVAL_MONTHS, 3};
    // Steps count from the start month: January plus three is April, whatever month is asked
    // about.
    EXPECT_EQ(giveSecondsToDateEventAtTime(&mid, &quarterly, local(2025, 3, 1, 0)),
              local(2025, 4, 15, 10) - local(2025, 3, 1, 0))
        << tz;
    EventRate none{QEL_INTERVAL_MONTHS, 0}, huge{QEL_INTERVAL_MONTHS, INT_MAX};
    EXPECT_EQ(giveSecondsToDateEventAtTime(&mid, &none, local(2025, 3, 1, 0)), -1);
    // January is month 0, so adding INT_MAX still fits an int; from March, month 2, it no longer
    // does.
    EXPECT_GT(giveSecondsToDateEventAtTime(&mid, &huge, local(2025, 3, 1, 0)), 0);  // far, but representable
    Schedule march{local(2025, 3, 15, 10), 0, 0};
    EXPECT_EQ(giveSecondsToDateEventAtTime(&march, &huge, local(2025, 4, 1, 0)), -1);  // the month overflows
  }
}

// The correction is the distance west of UTC: Kolkata at +5:30 gives -19800, New York 18000 in
// winter and 14400 in summer.
TEST(AgentTimeTest, ZoneCorrectionFollowsDaylightSavingOfNow) {
  struct Case {
    const char *tz;
    int year, month;
    long want;  // seconds added
  };
  const Case kCases[] = {{"UTC0", 2025, 1, 0},
                         {"Asia/Kolkata", 2025, 1, -19800},
                         {"Asia/Kolkata", 2025, 7, -19800},
                         {"America/New_York", 2025, 1, 18000},
                         {"America/New_York", 2025, 7, 14400}};
  for (const auto &c : kCases) {
    Zone zone(c.tz);
    // Needs the zone set above, as local() depends on it. The corrected value below lies in
    // January 1970, yet in July New York must give 14400: the date of now decides, not that of t.
    NowIs now(local(c.year, c.month, 10, 12));
    AgentTime t = 1000000;
    correctWithTimeZone(&t);
    EXPECT_EQ(t, 1000000 + c.want) << c.tz << " " << c.month;
  }
}

TEST(AgentTimeTest, FormattingAndServerTimes) {
  Zone zone("UTC0");
  char text[64];
  // The default text has 26 characters and needs 27 bytes with its terminator. As one byte of the
  // size is held back, 28 is the smallest that works.
  EXPECT_EQ(qelFormatTime(text, 28, nullptr, 1700000000), 26);
  EXPECT_STREQ(text, "2023-11-14-22.13.20.000000");
  EXPECT_EQ(qelFormatTime(text, 27, "", 1700000000), 0);  // size - 1 bytes must hold the terminator
  EXPECT_EQ(qelFormatTime(text, sizeof text, "%Y", INT64_C(4102444800)), 4);
  EXPECT_STREQ(text, "2100");
  {
    // Time 0 stands for now, here 365 days after the epoch.
    NowIs now(86400 * 365);
    EXPECT_EQ(qelFormatTime(text, sizeof text, "%Y-%m-%d", 0), 10);
    EXPECT_STREQ(text, "1971-01-01");
  }
  struct Case { const char *text; AgentTime want; };
  // Server times are milliseconds as text, cut towards zero: 1999 gives 1 and -1500 gives -1. Text
  // that is no number gives 0.
  const Case kCases[] = {{"1500", 1}, {"1999", 1}, {"-1500", -1}, {"bad", 0}, {"", 0}, {"4102444800123", INT64_C(4102444800)}};
  for (const auto &c : kCases) EXPECT_EQ(serverTimeStringtoAgentTime(c.text), c.want) << c.text;
  EXPECT_EQ(serverTimeStringtoAgentTime(nullptr), 0);
}

uint64_t gCounter = 0;
int fixedCounter(uint64_t *seconds) {
  *seconds = gCounter;
  return 0;
}

TEST(AgentTimeTest, MonotonicCounterAndItsSeam) {
  uint64_t seconds = 0;
  ASSERT_EQ(getCurrentCounterValue(&seconds), 0);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The counter was read first, so it cannot be ahead; it may be one behind if a second ticked
  // over between the two reads.
  EXPECT_LE(seconds, static_cast<uint64_t>(ts.tv_sec));
  EXPECT_GE(seconds + 1, static_cast<uint64_t>(ts.tv_sec));
  gCounter = 42;
  qelSetTimeSources(nullptr, fixedCounter);
  EXPECT_EQ(getCurrentCounterValue(&seconds), 0);
  EXPECT_EQ(seconds, 42u);
  // Takes the fixed counter out again, so that later tests do not see 42.
  qelSetTimeSources(nullptr, nullptr);
  EXPECT_EQ(getCurrentCounterValue(nullptr), -1);
}

TEST(ProbabilityTest, UpdatesAndPeriods) {
  struct Case { double p; long a, b; double w, want; };
  // The result moves from p towards w by the share b / a, at most 1: 0.8 with 21600 of 86400 and w
  // 0 gives 0.8 * 0.75 = 0.6. With a at 0, w is taken whole.
  const Case kCases[] = {{0.5, 86400, 0, 1, 0.5},        {0.5, 86400, 86400, 0, 0},    {0.25, 86400, 200000, 1, 1},
                         {0.5, 86400, 43200, 1, 0.75},   {0.8, 86400, 21600, 0, 0.6},  {0.3, 0, 10, 1, 1}};
  for (const auto &c : kCases) {
    QelProbability p = c.p, w = c.w;
    EXPECT_DOUBLE_EQ(static_cast<double>(updateProbability(&p, c.a, c.b, &w)), c.want) << c.p << " " << c.b;
    EXPECT_EQ(static_cast<double>(p), c.p);  // not stored
  }
  struct PeriodCase { long period; double p; int want; };
  // The product is cut towards zero, so 99.9 gives 99 and -99.9 gives -99, and a result too large
  // for an int becomes INT_MAX.
  const PeriodCase kPeriods[] = {{3600, 0.5, 1800}, {100, 0.999, 99}, {100, 1, 100}, {7, 0, 0},
                                 {-100, 0.999, -99}, {LONG_MAX, 1, INT_MAX}};
  for (const auto &c : kPeriods) {
    QelProbability p = c.p;
    EXPECT_EQ(updatePeriod(c.period, &p), c.want) << c.period << " " << c.p;
  }
}

}  // namespace

// The date text against the system's date command in zones with whole-hour, half-hour and
// quarter-hour offsets and with a daylight saving shift of half an hour.
#include "vlg_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bry_memory.h"
#include "zel_envguard.h"

namespace {

// Sets TZ for the test and puts back what was there, each time with the zone data reread.
class ZoneGuard {
 public:
  void set(const std::string &zone) {
    tz_.set("TZ", zone);
    tzset();
  }

 private:
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;                         // destroyed last: after tz_ has put TZ back
  zeltest::EnvGuard tz_{"TZ"};
};

std::string dateCommand(const std::string &zone, long long seconds, int millis) {
  char cmd[256];
  std::snprintf(cmd, sizeof cmd, "TZ=%s date -d @%lld '+%%Y-%%m-%%d %%H:%%M:%%S.%03d%%:z'",
                zone.c_str(), seconds, millis);
  FILE *p = popen(cmd, "r");
  if (p == nullptr) return "";
  char line[128] = "";
  if (std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
  pclose(p);
  std::string out = line;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(DateText, MatchesTheDateCommandInManyZones) {
  const char *const zones[] = {"UTC",           "Europe/Berlin",       "America/New_York",
                               "Asia/Kolkata",  "Asia/Kathmandu",      "America/St_Johns",
                               "Australia/Lord_Howe", "Pacific/Chatham", "America/Sao_Paulo"};
  // Winter and summer of both hemispheres, and a millisecond field with leading zeros.
  const long long instants[] = {1797318217LL, 1783000000LL, 1767225600LL, 0LL};
  const int millis[] = {45, 999, 0, 7};
  ZoneGuard guard;
  for (const char *zone : zones) {
    guard.set(zone);
    for (int i = 0; i < 4; ++i) {
      uint64_t ms = static_cast<uint64_t>(instants[i]) * 1000 + static_cast<uint64_t>(millis[i]);
      char *text = VlgBasicFormatterFormatDate(nullptr, ms);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text, dateCommand(zone, instants[i], millis[i])) << zone << " " << instants[i];
      BryMemoryFree(text);
    }
  }
}

TEST(DateText, ExampleOfOneHourEast) {
  ZoneGuard guard;
  guard.set("Europe/Paris");
  // 2026-12-15 07:23:37.045 local time.
  char *text = VlgBasicFormatterFormatDate(nullptr, 1797315817045ULL);
  EXPECT_STREQ(text, "2026-12-15 07:23:37.045+01:00");
  BryMemoryFree(text);
}

// The texts of one second are kept between calls: a zone change within that second and the
// next millisecond of it must still come out right.
TEST(DateText, ZoneChangeWithinOneSecondShowsAtOnce) {
  ZoneGuard guard;
  const uint64_t ms = 1797315817045ULL;
  const char *const cases[][2] = {{"Europe/Paris", "2026-12-15 07:23:37.045+01:00"},
                                  {"Asia/Kolkata", "2026-12-15 11:53:37.045+05:30"},
                                  {"UTC", "2026-12-15 06:23:37.045+00:00"}};
  for (const auto &row : cases) {
    guard.set(row[0]);
    char *text = VlgBasicFormatterFormatDate(nullptr, ms);
    EXPECT_STREQ(text, row[1]);
    BryMemoryFree(text);
  }
  char *next = VlgBasicFormatterFormatDate(nullptr, ms + 954);
  EXPECT_STREQ(next, "2026-12-15 06:23:37.999+00:00");
  BryMemoryFree(next);
}

// TZ is not searched for on every record; every way of changing it must still show at once.
TEST(DateText, EveryKindOfEnvironmentChangeShows) {
  ZoneGuard guard;
  const uint64_t ms = 1797315817045ULL;
  auto offset = [&] {
    tzset();
    char *text = VlgBasicFormatterFormatDate(nullptr, ms);
    std::string out = text != nullptr ? std::string(text).substr(23) : "";
    BryMemoryFree(text);
    return out;
  };
  guard.set("Asia/Kolkata");
  EXPECT_EQ(offset(), "+05:30");
  static char own[] = "TZ=UTC\0extra room for a longer zone";
  putenv(own);  // the entry is the caller's buffer
  EXPECT_EQ(offset(), "+00:00");
  std::snprintf(own, sizeof own, "TZ=Asia/Kolkata");  // changed in place
  EXPECT_EQ(offset(), "+05:30");
  setenv("ZEL_DATE_TEST_OTHER", "1", 1);  // another variable: TZ stays as it is
  EXPECT_EQ(offset(), "+05:30");
  unsetenv("TZ");
  offset();  // the system's zone, whatever it is
  setenv("TZ", "Europe/Paris", 1);  // added after a look without TZ
  EXPECT_EQ(offset(), "+01:00");
  unsetenv("ZEL_DATE_TEST_OTHER");  // an earlier entry goes: TZ moves down
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(offset(), "+00:00");
}

}  // namespace

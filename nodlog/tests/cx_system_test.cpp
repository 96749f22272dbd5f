// Clock, host name and the private trace.
#include "cx_system.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

// The direct clock reads before and after the call bracket its result, so the test needs no
// assumption about how long the call takes.
TEST(CxSystem, TimestampIsMillisecondsOfTheTimeOfDay) {
  struct timeval before, after;
  ::gettimeofday(&before, nullptr);
  int64_t ms = CxSystemGetTimestamp();
  ::gettimeofday(&after, nullptr);
  // The division drops the partial millisecond: 5 s and 1999 µs give 5001.
  EXPECT_GE(ms, int64_t{before.tv_sec} * 1000 + before.tv_usec / 1000);
  EXPECT_LE(ms, int64_t{after.tv_sec} * 1000 + after.tv_usec / 1000);
}

TEST(CxSystem, HostNameStartsWithTheShortName) {
  char shortName[256] = {};
  // The size passed leaves out the last byte, which stays zero from the initialiser and ends the
  // name even if the call fills the rest.
  ASSERT_EQ(::gethostname(shortName, sizeof shortName - 1), 0);
  char fq[256];
  CxStatus st = CxSystemGetFQHostname(fq, sizeof fq);
  // Without a resolver entry the short name stays and ENOSYS is reported.
  if (st.kind == 'p') {
    EXPECT_EQ(st.code, ENOSYS);
  }
  if (std::strchr(shortName, '.') != nullptr) {
    EXPECT_EQ(st.kind, '-');
    EXPECT_STREQ(fq, shortName) << "a dotted name is used as it stands";
  } else {
    std::string got = fq;
    EXPECT_TRUE(got == shortName || got.find('.') != std::string::npos) << got;
  }
  EXPECT_EQ(CxSystemGetFQHostname(nullptr, 10).code, EINVAL);
  EXPECT_EQ(CxSystemGetFQHostname(fq, 0).code, EINVAL);
}

TEST(CxSystem, HostNameIsTerminatedInASmallBuffer) {
  char small[3];
  // With no zero byte in the buffer beforehand, a terminator found within its three bytes must
  // have been written by the call.
  std::memset(small, 'z', sizeof small);
  CxSystemGetFQHostname(small, sizeof small);
  EXPECT_LT(std::strlen(small), sizeof small);
}

TEST(CxSystem, PrivateTraceIndents) {
  ::testing::internal::CaptureStderr();
  cxIntlTraceEnter("f %d\n", 1);
  cxIntlTracePoint("step\n");
  cxIntlTraceLeave("f\n");
  cxIntlTracePoint("after\n");
  std::string got = ::testing::internal::GetCapturedStderr();
  // The level rises after the ENTER line and falls before the LEAVE line, so only the step between
  // them is indented, by three blanks.
  EXPECT_EQ(got, "ENTER f 1\n   ... step\nLEAVE f\n... after\n");
  EXPECT_EQ(CX_INTERNAL_TRACE_INDENT, 0);
}

// Clock, host name and the layer's private trace.
#include "cx_system.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

// Supplies wall-clock milliseconds, a host name with its domain where one can be found, and an
// indented trace on standard error. The trace functions share this indent: enter prints and then
// adds 3, leave subtracts 3 and then prints, so a matched pair lines up and points between them
// sit deeper. Each enter therefore needs one leave on every way out.
int32_t CX_INTERNAL_TRACE_INDENT = 0;

int64_t CxSystemGetTimestamp() {
  struct timeval tv = {};
  ::gettimeofday(&tv, nullptr);
  // Microseconds are cut, not rounded: 5 s and 250999 us give 5250.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}

CxStatus CxSystemGetFQHostname(char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return cxStatusErr(EINVAL);
  buffer[0] = '\0';
  if (::gethostname(buffer, size) != 0) {
    buffer[0] = '\0';
    return cxStatusErr(ENOSYS);
  }
  // A truncated name may come back without a terminator.
  buffer[size - 1] = '\0';
  if (std::strchr(buffer, '.') != nullptr) return cxStatusOk();

  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo *found = nullptr;
  // On failure the buffer still holds the short name, although the status is an error.
  if (::getaddrinfo(buffer, nullptr, &hints, &found) != 0 || found == nullptr) {
    return cxStatusErr(ENOSYS);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, ::freeaddrinfo);
  const char *canon = found->ai_canonname;
  // Without a dotted canonical name the short one stays and the call succeeds.
  if (canon != nullptr && std::strchr(canon, '.') != nullptr) {
    std::snprintf(buffer, size, "%s", canon);
  }
  return cxStatusOk();
}

namespace {

void traceLine(const char *tag, const char *format, va_list ap) {
  for (int32_t i = 0; i < CX_INTERNAL_TRACE_INDENT; ++i) std::fputc(' ', stderr);
  std::fputs(tag, stderr);
  std::vfprintf(stderr, format, ap);
  std::fflush(stderr);
}

}  // namespace

void cxIntlTraceEnter(const char *format, ...) {
  for (int32_t i = 0; i < CX_INTERNAL_TRACE_INDENT; ++i) std::fputc(' ', stderr);
  std::fputs("ENTER ", stderr);
  CX_INTERNAL_TRACE_INDENT += 3;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fflush(stderr);
}

void cxIntlTraceLeave(const char *format, ...) {
  CX_INTERNAL_TRACE_INDENT -= 3;
  va_list ap;
  va_start(ap, format);
  traceLine("LEAVE ", format, ap);
  va_end(ap);
}

void cxIntlTracePoint(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  traceLine("... ", format, ap);
  va_end(ap);
}

// Agent and node identifiers. All bit arithmetic is unsigned 64-bit, so shifting the time into
// the upper half and folding in the host name never meets signed overflow.
#include "qel_agentid.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

#include "qel_fileutil_misc.h"
#include "qel_trace.h"

namespace {

// Expands an agent identifier template and builds the 64-bit number that replaces the placeholder.
// decodeAgentID copies the template and calls createID at each placeholder; createID joins the
// clock in milliseconds, four node bytes from getNodeID and four sums over the host name. The node
// bytes come from an address of the host, or from createRandomID when no usable address is found.
// A failed address lookup is traced and leads to that fallback, so it does not stop the expansion.
constexpr char kTemplateWord[] = "AGENT_ID";
constexpr size_t kTemplateWordLength = sizeof kTemplateWord - 1;

void putBigEndian32(unsigned char *out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

// h0..h3 of the identifier: the name's bytes summed by position modulo 4, over whole groups of 4.
void hostNameValue(unsigned char h[4]) {
  char name[257];
  std::memset(name, 0, sizeof name);
  if (gethostname(name, 256) == 0) {
    name[256] = '\0';
    // One to three bytes after the last whole group do not count: "node12" gives the same four
    // values as "node", and a name shorter than 4 bytes gives four zeros.
    const size_t groups = std::strlen(name) / 4;
    for (int k = 0; k < 4; ++k) {
      unsigned sum = 0;
      for (size_t j = 0; j < groups; ++j) sum += static_cast<unsigned char>(name[4 * j + k]);
      h[k] = static_cast<unsigned char>(sum);
    }
    return;
  }
  // Without a host name the four bytes are pseudo-random, so they can differ from call to call.
  timeval now{};
  gettimeofday(&now, nullptr);
  srand(static_cast<unsigned>(now.tv_sec) | static_cast<unsigned>(now.tv_usec));
  const int skip = rand() & 0xFF;
  for (int i = 0; i < skip; ++i) rand();
  for (int k = 0; k < 4; ++k) h[k] = static_cast<unsigned char>(rand() & 0xFF);
}

// 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
bool isLoopback(const addrinfo &a) {
  if (a.ai_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(a.ai_addr);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ai_family == AF_INET6) {
    const in6_addr &in6 = reinterpret_cast<const sockaddr_in6 *>(a.ai_addr)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&in6) || (IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127);
  }
  return false;
}

// The node identifier from the first address the host name resolves to that is no loopback
// address; false when there is none to take.
bool nodeIdFromAddress(unsigned char nodeId[4]) {
  char host[128];
  if (gethostname(host, sizeof host) != 0) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Unable to getting hostname - go on", VLG_PARM_END);
    return false;
  }
  // A name cut to the buffer size may come back without a terminator.
  host[sizeof host - 1] = '\0';
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    const int err = errno;
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Unable to getting address info: %s (%d) - errno %d  - go on",
                  VLG_PARM_STRING, gai_strerror(rc), VLG_PARM_INT, rc, VLG_PARM_INT, err, VLG_PARM_END);
    return false;
  }
  // Owns the whole list and frees it on every return below; the search moves a separate pointer,
  // so the head is not lost.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, freeaddrinfo);
  // Clones of one image resolve their shared host name to the same loopback address, which
  // names no node: such an address counts as none, so that the next one (or a random node) is
  // taken.
  const addrinfo *first = found;
  while (first != nullptr && isLoopback(*first)) first = first->ai_next;
  if (first == nullptr) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "The host name resolves to loopback addresses only - go on",
                  VLG_PARM_END);
    return false;
  }
  char numericHost[NI_MAXHOST], numericService[NI_MAXSERV];
  // Serves the trace only: if it fails, the address is still used.
  if (getnameinfo(first->ai_addr, first->ai_addrlen, numericHost, sizeof numericHost, numericService,
                  sizeof numericService, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "The address is [%s]:%s with %s protocol ...", VLG_PARM_STRING,
                  numericHost, VLG_PARM_STRING, numericService, VLG_PARM_STRING,
                  first->ai_family == AF_INET ? "IPv4" : "IPv6", VLG_PARM_END);
  }
  if (first->ai_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(first->ai_addr);
    std::memcpy(nodeId, &in->sin_addr.s_addr, 4);
    return true;
  }
  if (first->ai_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(first->ai_addr);
    const unsigned char *b = in6->sin6_addr.s6_addr;
    // Folds 16 bytes into 4 by adding every fourth byte modulo 256: 2001:db8::1 gives 0x20, 0x01,
    // 0x0d and 0xb8 + 0x01 = 0xb9.
    for (int i = 0; i < 4; ++i) nodeId[i] = static_cast<unsigned char>(b[i] + b[i + 4] + b[i + 8] + b[i + 12]);
    return true;
  }
  return false;
}

}  // namespace

// Returns the result of gethostname; the time fields are filled even when that fails, and the name
// is then all zeros.
int fillRandomData(RandomData *data) {
  std::memset(data, 0, sizeof *data);
  timeval now{};
  gettimeofday(&now, nullptr);
  putBigEndian32(data->seconds, static_cast<uint32_t>(now.tv_sec));
  putBigEndian32(data->microseconds, static_cast<uint32_t>(now.tv_usec));
  const int rc = gethostname(data->hostName, 256);
  if (rc != 0) std::memset(data->hostName, 0, sizeof data->hostName);
  data->hostName[255] = '\0';
  return rc;
}

void createRandomID(unsigned char out[4]) {
  // The kernel's random bytes: the time and the host name alone are the same on clones started
  // together. Never waits; before the kernel's pool is ready the seed record, made distinct by
  // the nanoseconds and the process id, serves instead.
  if (getrandom(out, 4, GRND_NONBLOCK) == 4) return;
  RandomData data;
  fillRandomData(&data);
  // The XOR below accumulates into these bytes, so they must start at zero.
  std::memset(out, 0, 4);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&data);
  for (size_t i = 0; i < sizeof data; ++i) out[i % 4] ^= bytes[i];
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned char mix[4];
  putBigEndian32(mix, qelTimeSeed(now, getpid()));
  for (int i = 0; i < 4; ++i) out[i] ^= mix[i];
}

void getNodeID(unsigned char nodeId[4]) {
  QEL_TRACE_MAX(traceLoggers[TRACE_INSTALL], "getNodeID: entry", VLG_PARM_END);
  // nodeIdFromAddress writes the bytes only when it succeeds, so the fallback has no partial
  // result to clear.
  if (!nodeIdFromAddress(nodeId)) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "For some reason we couldn't get the host id. Get a random id now",
                  VLG_PARM_END);
    createRandomID(nodeId);
  }
  QEL_TRACE_MAX(traceLoggers[TRACE_INSTALL], "getNodeID: exit", VLG_PARM_END);
}

qel_int64 createID(int mode) {
  if (mode == kQelIdNoneMode) return 0;
  unsigned char b[4];
  getNodeID(b);
  QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Node id retrieved=%d.%d.%d.%d", VLG_PARM_INT, b[0], VLG_PARM_INT, b[1],
                VLG_PARM_INT, b[2], VLG_PARM_INT, b[3], VLG_PARM_END);
  timeval now{};
  gettimeofday(&now, nullptr);
  // Keeps the low 32 bits of the millisecond count, which start over after about 49.7 days.
  const auto millis = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                            static_cast<uint64_t>(now.tv_usec) / 1000u);
  uint64_t id = static_cast<uint64_t>(millis) << 32;
  id |= static_cast<uint64_t>(b[3]) << 24 | static_cast<uint64_t>(b[2]) << 16 | static_cast<uint64_t>(b[1]) << 8 | b[0];
  unsigned char h[4];
  hostNameValue(h);
  // h[0] and h[1] change the two low bytes of the time half, h[2] and h[3] the two bytes that hold
  // b[3] and b[2]; b[1] and b[0] stay readable.
  id ^= static_cast<uint64_t>(h[0]) << 40 | static_cast<uint64_t>(h[1]) << 32 | static_cast<uint64_t>(h[2]) << 24 |
        static_cast<uint64_t>(h[3]) << 16;
  // Clearing bit 63 and setting bit 62 puts the result between 2^62 and 2^63 - 1: it is positive,
  // differs from the 0 of kQelIdNoneMode and has 19 decimal digits.
  id &= ~(uint64_t{1} << 63);
  id |= uint64_t{1} << 62;
  return static_cast<qel_int64>(id);
}

// Returns 1 when the whole template was expanded, else 0; after a 0 the buffer may hold the part
// expanded so far.
int decodeAgentID(const char *tmpl, char *buf, int size, int mode) {
  QEL_TRACE_MAX(traceLoggers[TRACE_CORE], "decodeAgentID()", VLG_PARM_END);
  if (buf == nullptr || size < 0) return 0;
  // The output is terminated at every moment, because the bytes not yet written are zero and the
  // last one is kept out of reach.
  std::memset(buf, 0, static_cast<size_t>(size));
  if (tmpl == nullptr || *tmpl == '\0') return 1;
  if (size == 0) return 0;
  // One byte always stays for the terminator.
  size_t left = static_cast<size_t>(size) - 1;
  char *out = buf;
  const char *p = tmpl;
  while (*p != '\0') {
    // Characters remain but no room does: with size 4, "abc" succeeds and "abcd" fails after "abc"
    // is written.
    if (left == 0) return 0;
    if (*p == '%') {
      if (p[1] == '%') {
        *out++ = '%';
        --left;
        p += 2;
      } else if (std::strncmp(p + 1, kTemplateWord, kTemplateWordLength) == 0) {
        // Each placeholder gets its own call, so two in one template can expand to different
        // numbers.
        const qel_int64 id = createID(mode);
        if (id < 0) {
          QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "error generating the agentid.", VLG_PARM_END);
          return 0;
        }
        char text[kQelInt64TextSize];
        qelInt64toA(text, id);
        const size_t length = std::strlen(text);
        // An identifier is written whole or not at all.
        if (length > left) return 0;
        std::memcpy(out, text, length);
        out += length;
        left -= length;
        // Skips the percent sign and the 8 letters; what follows is copied as ordinary text, so
        // "%AGENT_ID-x" continues at "-x".
        p += 1 + kTemplateWordLength;
      } else {
        QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "invalid agentid value error: %s", VLG_PARM_STRING, p + 1,
                        VLG_PARM_END);
        return 0;
      }
    } else if (*p == '<') {
      // Compares up to the end of the template, so this form is refused only as its last part;
      // elsewhere the "<" is dropped and the rest copied.
      if (std::strcmp(p + 1, "AGENT_ID>") == 0) {
        QEL_TRACE_ERROR(traceLoggers[TRACE_CORE], "invalid agentid value error: %s", VLG_PARM_STRING, p + 1,
                        VLG_PARM_END);
        return 0;
      }
      ++p;
    } else {
      *out++ = *p++;
      --left;
    }
  }
  return 1;
}

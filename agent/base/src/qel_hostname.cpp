// Host name or interface address. The interface list is read with SIOCGIFCONF; its entries are
// struct ifreq records (40 bytes on x86-64), so the list is stepped by that size.
#include "qel_hostname.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel_trace.h"

namespace {

constexpr int kInterfaceRequestSize = 2048;
constexpr char kLoopback[] = "127.0.0.1";

// Copies the first interface address other than the loopback one into buf; true when found.
bool firstInterfaceAddress(char *buf, int size) {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  alignas(ifreq) char area[kInterfaceRequestSize];
  std::memset(area, 0, sizeof area);
  ifconf list{};
  list.ifc_len = sizeof area;
  list.ifc_buf = area;
  bool found = false;
  if (ioctl(sock, SIOCGIFCONF, &list) == 0) {
    const int count = list.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < count && !found; ++i) {
      ifreq request;
      std::memcpy(&request, area + i * sizeof(ifreq), sizeof request);
      if (ioctl(sock, SIOCGIFADDR, &request) != 0) continue;
      if (request.ifr_addr.sa_family != AF_INET) continue;
      sockaddr_in address;
      std::memcpy(&address, &request.ifr_addr, sizeof address);
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) continue;
      found = is_ip_ok(buf, size, text) == 0;
    }
  }
  close(sock);
  return found;
}

}  // namespace

int is_ip_ok(char *buf, int size, const char *text) {
  if (std::strncmp(text, kLoopback, sizeof kLoopback - 1) == 0) return -1;
  if (size <= 0) return 0;
  std::memset(buf, 0, static_cast<size_t>(size));
  std::strncpy(buf, text, static_cast<size_t>(size) - 1);
  return 0;
}

int qel_get_hostname(char *buf, int size) {
  if (size > 0) std::memset(buf, 0, static_cast<size_t>(size));
  const int rc = size > 0 ? gethostname(buf, static_cast<size_t>(size)) : -1;
  const int err = size > 0 ? errno : ENAMETOOLONG;
  if (size > 0) {
    buf[size - 1] = '\0';
    if (buf[0] == '\0' && firstInterfaceAddress(buf, size)) return 0;
  }
  if (rc == 0) return 0;
  QEL_TRACE_ERROR(traceLoggers[TRACE_SYSTEM], "ERROR calling gethostname(), errno %d", VLG_PARM_INT, err, VLG_PARM_END);
  return -1;
}

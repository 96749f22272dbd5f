// Host name or address: the host name when set; with an empty name, the first interface address
// other than the loopback one, inside a network namespace of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qel_hostname.h"
#include "zel_namespaces.h"

namespace {

using zeltest::kSkipMark;

// Inside a network namespace: brings the loopback device up and, when given, adds an alias
// address on it (so the interface list holds more than one entry).
std::string setUpLoopback(const char *aliasAddress) {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return "socket failed";
  ifreq up{};
  std::strcpy(up.ifr_name, "lo");
  std::string problem;
  if (ioctl(sock, SIOCGIFFLAGS, &up) != 0) problem = "SIOCGIFFLAGS failed";
  up.ifr_flags |= IFF_UP;
  if (problem.empty() && ioctl(sock, SIOCSIFFLAGS, &up) != 0) problem = "cannot bring lo up";
  if (problem.empty() && aliasAddress != nullptr) {
    ifreq alias{};
    std::strcpy(alias.ifr_name, "lo:7");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, aliasAddress, &address.sin_addr);
    std::memcpy(&alias.ifr_addr, &address, sizeof address);
    if (ioctl(sock, SIOCSIFADDR, &alias) != 0) problem = std::string("cannot add an alias: ") + std::strerror(errno);
  }
  close(sock);
  return problem;
}

// The result and buffer of qel_get_hostname with the given host name and buffer size.
std::string hostnameIn(const std::string &name, const char *aliasAddress, int size) {
  std::string problem = zeltest::useHostName(name);
  if (problem.empty()) problem = setUpLoopback(aliasAddress);
  if (!problem.empty()) return kSkipMark + problem;
  char buf[256];
  std::memset(buf, 'Z', sizeof buf);
  const int rc = qel_get_hostname(buf, size);
  return std::to_string(rc) + ":" + std::string(buf, strnlen(buf, static_cast<size_t>(size)));
}

struct HostCase {
  const char *name;
  const char *alias;  // extra address on the loopback device, or null
  int size;
  const char *want;   // "result:buffer"
};

TEST(HostName, NameOrFirstUsableInterfaceAddress) {
  const HostCase kCases[] = {
      {"agenthost", nullptr, 256, "0:agenthost"},
      {"agenthost", "10.9.8.7", 256, "0:agenthost"},
      {"", nullptr, 256, "0:"},               // only 127.0.0.1: nothing qualifies
      {"", "10.9.8.7", 256, "0:10.9.8.7"},    // the second interface entry
      {"", "10.9.8.7", 5, "0:10.9"},          // cut to the buffer
      {"agenthost", nullptr, 4, "-1:"},       // the name does not fit
  };
  for (const auto &c : kCases) {
    const std::string name = c.name;
    const char *alias = c.alias;
    const int size = c.size;
    const auto outcome = zeltest::runInNamespaces(CLONE_NEWUTS | CLONE_NEWNET,
                                                   [&] { return hostnameIn(name, alias, size); });
    if (outcome.skipped) GTEST_SKIP() << "needs UTS and network namespaces: " << outcome.text;
    if (std::string(c.want) == "-1:")
      EXPECT_EQ(outcome.text.substr(0, 3), "-1:") << c.name << " / " << c.size;
    else
      EXPECT_EQ(outcome.text, c.want) << c.name << " / " << (c.alias ? c.alias : "-") << " / " << c.size;
  }
}

TEST(HostName, LoopbackAddressIsRefused) {
  struct IpCase {
    const char *text;
    int size, rc;
    const char *want;
  };
  const IpCase kCases[] = {
      {"127.0.0.1", 32, -1, "keep"},
      {"127.0.0.12", 32, -1, "keep"},  // begins with the loopback text
      {"127.0.1.1", 32, 0, "127.0.1.1"},
      {"192.168.10.20", 32, 0, "192.168.10.20"},
      {"192.168.10.20", 8, 0, "192.168"},
  };
  for (const auto &c : kCases) {
    char buf[32];
    std::strcpy(buf, "keep");
    EXPECT_EQ(is_ip_ok(buf, c.size, c.text), c.rc) << c.text;
    EXPECT_STREQ(buf, c.want) << c.text;
  }
}

}  // namespace

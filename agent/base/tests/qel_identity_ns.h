// Test helper: runs a piece of code in a forked child inside fresh namespaces (a chosen host
// name, a private /etc/hosts, a network of its own), so that the machine's own settings are never
// touched. The child hands back a text; a child that cannot get the namespaces says why.
#pragma once
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>

namespace qel_test {

constexpr char kSkipMark[] = "SKIP:";

struct NsOutcome {
  bool skipped = false;
  std::string text;  // the child's text, or why it was skipped
};

inline bool writeSmallFile(const char *path, const std::string &text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Enters new namespaces of the given kinds; without the right to do so directly, through a user
// namespace in which this process is root. "" on success, else the reason.
inline std::string enterNamespaces(int flags) {
  if (unshare(flags) == 0) return "";
  const int first = errno;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | flags) != 0)
    return std::string("unshare: ") + std::strerror(first) + ", with a user namespace: " + std::strerror(errno);
  writeSmallFile("/proc/self/setgroups", "deny");
  if (!writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return "cannot map the user in the user namespace";
  return "";
}

// Inside a mount namespace: bind-mounts the file over /etc/hosts without propagating the mount.
inline std::string useHostsFile(const std::string &file) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  if (mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    return std::string("cannot bind-mount /etc/hosts: ") + std::strerror(errno);
  return "";
}

// Inside a UTS namespace.
inline std::string useHostName(const std::string &name) {
  if (sethostname(name.data(), name.size()) != 0) return std::string("sethostname: ") + std::strerror(errno);
  return "";
}

// Runs body in a child within new namespaces of the kinds in flags. body returns its text, or
// kSkipMark followed by a reason when it could not set up what it needs.
inline NsOutcome runInNamespaces(int flags, const std::function<std::string()> &body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {true, "pipe2 failed"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {true, "fork failed"};
  }
  if (pid == 0) {
    close(fds[0]);
    std::string reason = enterNamespaces(flags);
    const std::string out = reason.empty() ? body() : kSkipMark + reason;
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char chunk[512];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child failed: " + text};
  if (text.rfind(kSkipMark, 0) == 0) return {true, text.substr(sizeof kSkipMark - 1)};
  return {false, text};
}

}  // namespace qel_test

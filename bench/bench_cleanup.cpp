// The benchmarks' scratch roots and peers, undone at exit and on SIGINT/SIGTERM. The signal path
// uses only system calls (kill, waitid, getdents64, unlinkat, reads of /proc), as a handler may:
// the roots and the peers it undoes are recorded in fixed arrays beforehand, and the program's
// other children are read from /proc.
#include "bench_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxRoots = 2;
constexpr int kMaxChildren = 16;
constexpr int kMaxDepth = 64;
char gRoots[kMaxRoots][PATH_MAX];
std::atomic<int> gRootCount{0};
pid_t gChildren[kMaxChildren];
std::atomic<int> gChildCount{0};

bool addRoot(const char *path) {
  const int n = gRootCount.load();
  if (n >= kMaxRoots || std::strlen(path) >= PATH_MAX) return false;
  std::strcpy(gRoots[n], path);
  gRootCount.store(n + 1);
  return true;
}

// Removes everything below the open directory; passes are repeated while they remove something,
// since removing entries during a read of the directory may hide others.
void removeBelow(int dir, int depth) {
  alignas(dirent64) char buffer[8192];
  for (bool removed = true; removed;) {
    removed = false;
    if (lseek(dir, 0, SEEK_SET) != 0) return;
    for (ssize_t n; (n = getdents64(dir, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
        at += e->d_reclen;
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (unlinkat(dir, name, 0) == 0) {
          removed = true;
          continue;
        }
        const int sub = depth < kMaxDepth ? openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (sub < 0) continue;
        removeBelow(sub, depth + 1);
        close(sub);
        if (unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void removeRoot(const char *path) {
  const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    removeBelow(dir, 0);
    close(dir);
  }
  rmdir(path);
}

// Kills and reaps a pid that is (still) our child, running or not yet reaped: such a pid cannot
// have been reused.
void endChild(pid_t child) {
  siginfo_t info{};
  if (child <= 0 || waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Appends text to the buffer of size bytes holding a terminated string; false when it does not fit.
bool appendText(char *buffer, size_t size, const char *text) {
  const size_t used = std::strlen(buffer), more = std::strlen(text);
  if (used + more >= size) return false;
  std::memcpy(buffer + used, text, more + 1);
  return true;
}

// Every child of every thread of the program, as /proc lists them, then the recorded ones (a
// peer that is being started is a child before its starter knows its pid).
void endChildren() {
  const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  alignas(dirent64) char entries[4096];
  for (ssize_t n; tasks >= 0 && (n = getdents64(tasks, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const dirent64 *>(entries + at);
      at += e->d_reclen;
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      char path[64] = "";
      if (!appendText(path, sizeof path, e->d_name) || !appendText(path, sizeof path, "/children")) continue;
      const int list = openat(tasks, path, O_RDONLY | O_CLOEXEC);
      if (list < 0) continue;
      char text[4096];
      const ssize_t got = read(list, text, sizeof text - 1);
      close(list);
      pid_t pid = 0;
      for (ssize_t i = 0; i < (got > 0 ? got : 0) + 1; ++i) {
        const char c = i < got ? text[i] : ' ';
        if (c >= '0' && c <= '9') {
          pid = pid * 10 + (c - '0');
        } else {
          endChild(pid);
          pid = 0;
        }
      }
    }
  }
  if (tasks >= 0) close(tasks);
  for (int i = 0, n = gChildCount.load(); i < n; ++i) endChild(gChildren[i]);
}

void undo() {
  endChildren();
  for (int i = gRootCount.load() - 1; i >= 0; --i) removeRoot(gRoots[i]);
}

void onSignal(int number) {
  undo();
  // The signal, blocked while the handler runs, then ends the program as it would have.
  signal(number, SIG_DFL);
  raise(number);
}

struct Guard {
  Guard() {
    const char *tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelbench-XXXXXX";
    if (mkdtemp(root.data()) != nullptr && addRoot(root.c_str())) setenv("TMPDIR", root.c_str(), 1);
    struct sigaction act {};
    act.sa_handler = onSignal;
    sigfillset(&act.sa_mask);
    for (int s : {SIGINT, SIGTERM}) sigaction(s, &act, nullptr);
  }
  ~Guard() { undo(); }
};
const Guard gGuard;

}  // namespace

namespace benchclean {

const std::string &memoryRoot() {
  static const std::string root = [] {
    std::string first = gRootCount.load() > 0 ? gRoots[0] : "/tmp";
    struct statfs fs {};
    if (statfs(first.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC) return first;
    std::string shm = "/dev/shm/zelbench-XXXXXX";
    if (mkdtemp(shm.data()) == nullptr) return first;
    if (!addRoot(shm.c_str())) {
      rmdir(shm.c_str());
      return first;
    }
    return shm;
  }();
  return root;
}

void endAtExit(pid_t child) {
  const int n = gChildCount.load();
  if (child <= 0 || n >= kMaxChildren) return;
  gChildren[n] = child;
  gChildCount.store(n + 1);
}

}  // namespace benchclean

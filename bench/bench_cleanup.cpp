// The benchmarks' scratch roots and peers, undone at exit and on SIGINT/SIGTERM. The signal path
// uses only system calls (kill, waitid, getdents64, unlinkat), as a handler may: the roots and
// children it undoes are recorded in fixed arrays beforehand.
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

// A pid that is (still) our child, running or not yet reaped, cannot have been reused.
void endChildren() {
  for (int i = 0, n = gChildCount.load(); i < n; ++i) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(gChildren[i]), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
    kill(gChildren[i], SIGKILL);
    while (waitpid(gChildren[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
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

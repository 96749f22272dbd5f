// Test helpers of the installer library: a fresh temporary directory, files and commands, a
// snapshot of a tree (names, kinds, modes, contents) and a child in private namespaces for the
// tests that need fixed system paths or a small file system of their own.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qel_identity_ns.h"  // header-only: the forked namespace child

namespace bex_test {

class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bexinst.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline unsigned modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Quotes a word for the shell.
inline std::string q(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output (the exit status in *status when given).
inline std::string run(const std::string &cmd, int *status = nullptr) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Runs a Python program (standard library only) with the given arguments.
inline int python(const std::string &program, const std::string &args = "") {
  int st = -1;
  run("python3 -c " + q(program) + " " + args, &st);
  return st;
}

// Every path below root with its kind, mode and content (a link: its target).
inline std::map<std::string, std::string> snapshot(const std::string &root) {
  std::map<std::string, std::string> out;
  namespace fs = std::filesystem;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    const std::string rel = p.substr(root.size());
    std::ostringstream s;
    s << std::oct << modeOf(p) << " ";
    if (e.is_symlink()) s << "link " << fs::read_symlink(e.path()).string();
    else if (e.is_directory()) s << "dir";
    else s << "file " << readFile(p);
    out[rel] = s.str();
  }
  return out;
}

constexpr const char *kSkip = qel_test::kSkipMark;

// Runs body in a forked child in a new mount namespace (through a user namespace when needed),
// with mounts made private. body returns "" or its failures, or kSkip and a reason; a child that
// cannot get the namespace makes the test skipped with the reason.
inline void runInMountNamespace(const std::function<std::string()> &body, std::string *skip, std::string *fail) {
  const qel_test::NsOutcome outcome = qel_test::runInNamespaces(CLONE_NEWNS, [&]() -> std::string {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string(kSkip) + "making the mounts private: " + std::strerror(errno);
    return body();
  });
  (outcome.skipped ? *skip : *fail) = outcome.text;
}

#define BEX_IN_MOUNT_NAMESPACE(...)                                                       \
  do {                                                                                    \
    std::string bexSkip, bexFail;                                                         \
    bex_test::runInMountNamespace((__VA_ARGS__), &bexSkip, &bexFail);                     \
    if (!bexSkip.empty()) GTEST_SKIP() << "private namespaces unavailable: " << bexSkip; \
    EXPECT_EQ(bexFail, "");                                                               \
  } while (0)

// Inside a namespace child: makes the directory source and binds it over target. "" or kSkip
// and the reason.
inline std::string bindFreshDirOver(const std::string &source, const char *target) {
  mkdir(source.c_str(), 0755);
  if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
    return std::string(kSkip) + "cannot bind a directory over " + target + ": " + std::strerror(errno);
  return "";
}

// Collects failures inside a namespace child.
class Report {
 public:
  void check(bool ok, const std::string &what, int line) {
    if (!ok) s_ << "line " << line << ": " << what << "\n";
  }
  std::string text() const { return s_.str(); }

 private:
  std::ostringstream s_;
};
#define BEX_CHECK(r, cond) (r).check((cond), #cond, __LINE__)

}  // namespace bex_test

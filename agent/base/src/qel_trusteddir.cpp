// The trusted-directory check: the lookup of the path is walked one component at a time with
// lstat, following links as the kernel would, so that the directories holding each link are
// judged too. Once every directory on the way is trusted, nobody else can change the way, so
// checking by path is enough.
#include "qel_trusteddir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a lookup

bool trustedOwner(const struct stat &st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

QelDirTrust judge(const struct stat &st) {
  if (!trustedOwner(st)) return kDirForeignOwner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return kDirOpenToOthers;
  return kDirTrusted;
}

// Pushes the components of path so that the first is taken first.
void pushComponents(std::vector<std::string> &pending, const std::string &path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::string parentOf(const std::string &dir) {
  const size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

QelDirVerdict qelCheckTrustedDir(const char *path) {
  std::string named = path != nullptr ? path : "";
  if (named.empty()) return {kDirNotADirectory, named};
  if (named[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {kDirNotADirectory, named};
    named = std::string(cwd) + "/" + named;
  }
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  struct stat st{};
  if (lstat(named.c_str(), &st) != 0) return {kDirNotADirectory, named};
  if (S_ISLNK(st.st_mode)) return {kDirIsALink, named};

  std::string at = "/";
  if (lstat(at.c_str(), &st) != 0) return {kDirNotADirectory, at};
  if (const QelDirTrust t = judge(st); t != kDirTrusted) return {t, at};
  std::vector<std::string> pending;
  pushComponents(pending, named);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    // Every prefix of at was judged on the way down, so its parent needs no second look.
    if (name == "..") {
      at = parentOf(at);
      continue;
    }
    const std::string next = at == "/" ? "/" + name : at + "/" + name;
    if (lstat(next.c_str(), &st) != 0) return {kDirNotADirectory, next};
    if (S_ISLNK(st.st_mode)) {
      // In a sticky directory the owner of a link may still replace it.
      if (!trustedOwner(st)) return {kDirForeignOwner, next};
      std::string to(PATH_MAX, '\0');
      const ssize_t n = readlink(next.c_str(), to.data(), to.size());
      if (n <= 0 || static_cast<size_t>(n) >= to.size() || ++links > kMaxLinks) return {kDirNotADirectory, next};
      to.resize(static_cast<size_t>(n));
      if (to[0] == '/') at = "/";
      pushComponents(pending, to);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return {kDirNotADirectory, next};
    if (const QelDirTrust t = judge(st); t != kDirTrusted) return {t, next};
    at = next;
  }
  return {};
}

int qelDirTrustMessage(QelDirTrust trust) {
  struct Row { QelDirTrust trust; int message; };
  static const Row kRows[] = {
      {kDirNotADirectory, 135}, {kDirIsALink, 136}, {kDirForeignOwner, 137}, {kDirOpenToOthers, 138}};
  for (const Row &r : kRows)
    if (r.trust == trust) return r.message;
  return 0;
}

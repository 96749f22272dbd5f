// Test helpers of the installer library over the shared test support: commands, a snapshot of a
// tree (names, kinds, modes, contents) and, inside a mount-namespace child (RUN_IN_NAMESPACES),
// a small file system of its own.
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

#include "zel_namespaces.h"
#include "zel_tempdir.h"

namespace bex_test {

using zeltest::exists;
using zeltest::modeOf;
using zeltest::readFile;
using zeltest::TempDir;
using zeltest::writeFile;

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

constexpr const char *kSkip = zeltest::kSkipMark;

// Inside a mount-namespace child: a tmpfs of size (e.g. "64k") on the new directory dir/name;
// its path, or "" when it cannot be mounted.
inline std::string smallTmpfs(const TempDir &dir, const std::string &name, const std::string &size) {
  const std::string mnt = dir.mkdir(name);
  return mount("tmpfs", mnt.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0 ? mnt : "";
}

}  // namespace bex_test

// Temporary directories and whole-file helpers of the tests.
#include "zel_tempdir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zeltest {

// Makes a uniquely named directory under TMPDIR, or /tmp when that is unset or empty, and removes
// the whole tree when the object dies. If creation fails, path_ stays empty, so write refuses and
// the destructor removes nothing. The member helpers resolve names inside the directory and pass
// them to the free functions.
TempDir::TempDir(const std::string &prefix) {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool TempDir::write(const std::string &relative, const std::string &content) const {
  return ok() && writeFile(file(relative), content);
}

std::string TempDir::read(const std::string &relative) const { return readFile(file(relative)); }

std::string TempDir::mkdir(const std::string &relative) const {
  std::error_code ec;
  std::filesystem::create_directories(file(relative), ec);
  return file(relative);
}

bool writeFile(const std::string &path, const std::string &content) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a late write failure still reaches the returned state.
  out.close();
  return static_cast<bool>(out);
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string &path) {
  struct stat st {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace zeltest

// A fresh temporary directory for one test, removed with everything in it when the object goes,
// and whole-file helpers. The directory is made under $TMPDIR (or /tmp) with mkdtemp, so tests
// running in parallel never share one.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace zeltest {

class TempDir {
 public:
  // Makes <TMPDIR>/<prefix>-XXXXXX. When that fails, ok() is false and path() is empty; a test
  // should ASSERT_TRUE(dir.ok()) before it writes anything.
  explicit TempDir(const std::string &prefix = "zeltest");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  // The path of an entry below the directory ("a/b" gives <path>/a/b); nothing is made.
  std::string file(const std::string &relative) const { return path_ + "/" + relative; }
  std::string operator/(const std::string &relative) const { return file(relative); }
  // Writes content to the entry, making its parent directories; false when the write fails.
  bool write(const std::string &relative, const std::string &content) const;
  // The entry's whole content; "" when it cannot be read.
  std::string read(const std::string &relative) const;
  // Makes the directory (and its parents) below this one; its full path.
  std::string mkdir(const std::string &relative) const;

 private:
  std::string path_;
};

// Writes content to path (truncating, parents made); false when the write fails.
bool writeFile(const std::string &path, const std::string &content);
// The whole content of path; "" when it cannot be read.
std::string readFile(const std::string &path);
// The lines of a text, without their line ends (a last line without one counts).
std::vector<std::string> linesOf(const std::string &text);
// Whether the entry is there (a link counts as itself, whatever it points at).
bool exists(const std::string &path);
// The permission bits of the entry (of a link: its own); 0 when it is not there.
mode_t modeOf(const std::string &path);

}  // namespace zeltest

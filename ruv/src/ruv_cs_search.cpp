// Search for code-set table files along RUVDIR and BINDIR, reading each candidate whole with
// one read and following alias files, whose text names another file of the same directory.
#include "ruv_cs_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ruv_conv.h"
#include "ruv_init.h"
#include "ruv_table.h"

namespace {

constexpr int kMaxFilesRead = 5;      // the named file and up to four aliases
constexpr unsigned kAliasBytes = 32;  // only this much of an alias's converted text counts

struct free_deleter {
  void operator()(unsigned char *p) const { free(p); }
};
using image_ptr = std::unique_ptr<unsigned char, free_deleter>;

struct fd_guard {
  int fd;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

// Reads a regular file whole in one read. NULL on any failure.
image_ptr read_whole(const char *path, unsigned *size) {
  // O_NONBLOCK keeps a FIFO placed under a code-set name from stalling the search.
  fd_guard f{open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return nullptr;
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) return nullptr;
  size_t len = size_t(st.st_size);
  image_ptr img(static_cast<unsigned char *>(malloc(len > 0 ? len : 1)));
  if (!img) return nullptr;
  if (len > 0 && read(f.fd, img.get(), len) != ssize_t(len)) return nullptr;
  *size = unsigned(len);
  return img;
}

// The name an alias file gives: its text converted from UTF-8 into the default code set,
// first 32 bytes, without control characters and white space. Empty when it gives none.
std::string alias_target(const unsigned char *text, unsigned len) {
  char conv[kAliasBytes];
  // read_whole keeps files below 2 GiB, so the length fits the int of the interface.
  int n = len > 0 ? ruv_from_utf8(nullptr, reinterpret_cast<const char *>(text), int(len), conv, sizeof conv) : 0;
  std::string name;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(conv[i]);
    if (!iscntrl(c) && !isspace(c)) name += char(c);
  }
  return name;
}

}  // namespace

unsigned char *load_table(const char *dir, const char *name, unsigned *size) {
  *size = 0;
  if (strlen(dir) + strlen(name) > kRuvMaxTablePath - 1) return nullptr;
  std::string path = std::string(dir) + name;
  for (int i = 0; i < kMaxFilesRead; ++i) {
    unsigned len = 0;
    image_ptr img = read_whole(path.c_str(), &len);
    if (!img) return nullptr;
    if (table_is_table(img.get(), len)) {
      if (!table_valid(img.get(), len)) return nullptr;  // a damaged table counts as absent
      *size = len;
      return img.release();
    }
    std::string target = alias_target(img.get(), len);
    // The aliased file lies in the same directory: a name with a separator is not followed.
    if (target.empty() || target.find('/') != std::string::npos) return nullptr;
    size_t base = path.rfind('/');
    path.resize(base == std::string::npos ? 0 : base + 1);
    size_t room = path.size() < kRuvMaxTablePath ? kRuvMaxTablePath - path.size() : 0;
    path += target.substr(0, room);
  }
  return nullptr;
}

unsigned char *get_table(const char *name, unsigned *size) {
  char dir[256];
  unsigned char *img = nullptr;
  const char *ruvdir = ruv_get_dir();
  size_t rlen = strlen(ruvdir);
  if (rlen > 0 && rlen <= 244) {
    snprintf(dir, sizeof dir, "%s%c%s%c", ruvdir, '/', "codeset", '/');
    if ((img = load_table(dir, name, size)) != nullptr) return img;
  }
  if (rlen > 0 && rlen <= 252) {
    snprintf(dir, sizeof dir, "%s%c", ruvdir, '/');
    if ((img = load_table(dir, name, size)) != nullptr) return img;
  }
  const char *bindir = getenv("BINDIR");
  if (bindir != nullptr && *bindir != '\0' && strlen(bindir) <= 233) {
    snprintf(dir, sizeof dir, "%s%c%s%c%s%c%s%c", bindir, '/', "..", '/', "generic", '/', "codeset", '/');
    if ((img = load_table(dir, name, size)) != nullptr) return img;
  }
  return load_table("", name, size);
}

// A file written beside its final place (a temporary name in the same directory) and renamed
// over it only once complete and flushed to disk; dropped when not committed, so a failed write
// leaves an earlier file of that name as it was and no partial one.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace netio {

class ReplacedFile {
 public:
  explicit ReplacedFile(const char *path) : path_(path), temp_(std::string(path) + ".XXXXXX") {
    int fd = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd < 0) return;
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      close(fd);
      unlink(temp_.c_str());
      return;
    }
    setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~ReplacedFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
      unlink(temp_.c_str());
    }
  }
  FILE *file() const { return file_; }
  // Flushes to disk, sets the mode and renames into place; false on any failure.
  bool commit(mode_t mode) {
    bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0 && fchmod(fileno(file_), mode) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) return true;
    unlink(temp_.c_str());
    return false;
  }

 private:
  std::string path_, temp_;
  FILE *file_ = nullptr;
};

}  // namespace netio

// Shared helpers of the fuzz targets: a private scratch directory for the files a target hands
// to a reader (removed at exit), and writing one input into a file there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zel_fuzz {

// The scratch directory, made on first use: under TMPDIR, else the memory file system (the
// readers flush their rewrites to disk, which costs nothing there), else /tmp.
inline const std::string &scratch_dir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string &dir = *new std::string([] {
    std::string base;
    if (const char *t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') base = t;
    else if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
    else base = "/tmp";
    std::string templ = base + "/zelfuzz.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return templ;
  }());
  return dir;
}

// Writes the input as the file `path` (replaced whole).
inline void write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The input as a NUL-terminated string (stops at an embedded NUL when read as C text).
inline std::string as_text(const uint8_t *data, size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

// Aborts with a message: the targets' own checks of the readers' promises.
[[noreturn]] inline void fail(const char *what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace zel_fuzz

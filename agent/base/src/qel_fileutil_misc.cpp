// Trimming, the empty-file check, random numbers and this platform's fixed values.
#include "qel_fileutil_misc.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/random.h>
#include <unistd.h>

#include "qel_dirs.h"
#include "qel_proptext.h"
#include "qel_scoped.h"

namespace {

// Cleans up text in place, tells whether a file holds more than blanks and comments, draws random
// numbers and answers queries about the platform with fixed values. The two directory queries that
// fill a caller's buffer share storeText. Seeding is separate from drawing: qelRandSeed only
// returns a seed, with qelTimeSeed as its fallback, while qel_rand takes its draws from rand().
constexpr int kVmType = 4;
constexpr int kVmPrereq = 5;
constexpr int kRandBits = 0x7FFF;  // 15 bits from each draw, as small generators give them

// Cuts text to size - 1 characters and zeroes the rest of buf, so a stored result is terminated.
// With a null buf or no room it stores nothing and still returns 0.
int storeText(char *buf, int size, const char *text) {
  if (buf == nullptr || size <= 0) return 0;
  std::memset(buf, 0, static_cast<size_t>(size));
  std::strncpy(buf, text, static_cast<size_t>(size) - 1);
  return 0;
}

// The finaliser of a 64-bit mixing generator: each input bit moves about half the output bits.
uint64_t mixBits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  return x ^ x >> 31;
}

}  // namespace

void qel_trim(char *text) {
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  size_t from = 0;
  while (from < length && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (length > from && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
  // The two ranges can overlap, hence memmove. For "  ab " from is 2 and length 4, so two
  // characters move to the front and the terminator lands at index 2.
  std::memmove(text, text + from, length - from);
  text[length - from] = '\0';
}

int isFileEmpty(const char *path) {
  if (path == nullptr) return 1;
  QelFile file(std::fopen(path, "re"));
  if (!file) return 1;
  char *line = nullptr;
  size_t room = 0;
  int result = 1;
  while (getline(&line, &room, file.get()) >= 0) {
    line[std::strcspn(line, "\n")] = '\0';
    // A line such as "  # note" becomes blank and does not count, while "a # b" keeps its "a" and
    // makes the file non-empty.
    line[std::strcspn(line, "#")] = '\0';
    trimString(line);
    if (line[0] != '\0') {
      result = 0;
      break;
    }
  }
  std::free(line);
  return result;
}

int qel_rand(int n) {
  if (n < 1) return 0;
  const uint64_t r1 = static_cast<uint64_t>(rand() & kRandBits);
  const uint64_t r2 = static_cast<uint64_t>(rand() & kRandBits);
  // Up to 32767 one draw is enough: m is 1, r2 % 1 is 0 and raw equals r1. Above that the second
  // draw fills the gaps between multiples of 60, so r1 = 3 and r2 = 70 give 180 + 10 = 190.
  const uint64_t m = n <= kRandBits ? 1 : 60;
  const uint64_t raw = m * r1 + r2 % m;
  const auto limit = static_cast<uint64_t>(n);
  if ((limit & (limit - 1)) == 0) return static_cast<int>(raw & (limit - 1));
  return static_cast<int>(raw % limit);
}

unsigned qelTimeSeed(const timespec &now, pid_t pid) {
  uint64_t x = mixBits(static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec));
  x = mixBits(x ^ static_cast<uint32_t>(pid));
  // Folds the upper half into the lower one, so that all 64 bits influence the seed that the cast
  // keeps.
  return static_cast<unsigned>(x ^ x >> 32);
}

unsigned qelRandSeed(void) {
  unsigned seed = 0;
  // Never waits: at early boot, before the kernel's pool is ready, the time mix serves instead.
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return qelTimeSeed(now, getpid());
}

int checkVMType(void) { return kVmType; }

int checkVMPrereq(void) { return kVmPrereq; }

int getBaseDir(void) {
  std::strcpy(baseDir, "/");
  return 0;
}

int getConfDir(char *buf, int size) { return storeText(buf, size, "/etc"); }

int defaultTempDir(char *buf, int size) { return storeText(buf, size, "/tmp/uvor"); }

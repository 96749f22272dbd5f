// Legacy file trace. A channel's file is written and rotated only under its time-out mutex;
// the level queries read without it, as they always have.
#include "qel_filetrace.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

// Writes trace records to log files that rotate by size. startTrace gives a channel its buffer,
// mutex and file, and the setters then adjust it. traceWrite and outputTrace both end in
// writeRecord, which uses channel 0, rotates a full file under the channel's mutex and writes a
// header and the message. traceActive and traceIsActive read channel 0 as well; writeRecord itself
// checks no level, so filtering is left to the caller.
TraceChannel loggers_[kTraceChannels];

// Indexed by subcomponent number, so the order matters; nameOf falls back to the last entry.
const char *const subcomponent_strings[kTraceSubcomponents] = {
    "3RDPARTY", "NETWORK", "SERVICES", "START_STOP", "CATALOG", "LICENSING",     "INVENTORY",
    "SYSTEM",   "CORE",    "MESSAGE",  "RT770 SERVICE", "AGENT_CLI", "NONE", "GENERAL"};

const char *const categories_strings[19] = {"ERROR", "ENTRY",    "EXIT",   "START",  "STOP",   "WARNING", "METHOD",
                                            "LEVEL1", "TIME",    "EVALUATE", "ASSERT", "LEVEL2", "DETAIL",  "DEBUG",
                                            "DATA",  "LOOP",     "LEVEL3", "LEVEL4", "TBR"};

namespace {

// With so small a buffer, hardly any of a record waits in memory before it reaches the file.
constexpr int kBufferSize = 3;
constexpr int kDefaultMaxSize = 1048576;
constexpr int kDefaultNumFiles = 6;
constexpr int kMinSize = 65536, kMaxSize = 16777216;
constexpr int kMaxNumFiles = 10;
constexpr int kMaxLevel = 17;
constexpr int kLockSeconds = 20;
// Indexes into the two name tables: outputTrace records are labelled "GENERAL" and "TBR".
constexpr int kOutputSubcomponent = 13, kOutputCategory = 18;
constexpr const char *kSuffix = ".log";
constexpr int kOpenAppend = 2, kOpenRotate = 1;
// base name, "-", up to two digits, ".log" and the terminator
constexpr size_t kPathSize = kTraceBaseNameMax + 8;

TraceChannel *channelAt(int channel) {
  return (channel >= 0 && channel < kTraceChannels) ? &loggers_[channel] : nullptr;
}

// An index out of range gets the last name: category -1 or 19 prints as "TBR".
const char *nameOf(const char *const *names, int count, int index) {
  return (index >= 0 && index < count) ? names[index] : names[count - 1];
}

bool closeStream(TraceChannel *c) {
  if (c->stream == nullptr) return true;
  const bool ok = std::fclose(c->stream) == 0;
  // Cleared even when fclose fails, since the stream may not be used again after that call.
  c->stream = nullptr;
  return ok;
}

// Opens the channel's file with `mode` and hands it the channel's buffer.
bool openStream(TraceChannel *c, const char *mode) {
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s%s", c->baseName, kSuffix);
  c->stream = std::fopen(path, mode);
  if (c->stream == nullptr) return false;
  // setvbuf has to come before any other operation on the stream, hence before the seek. The
  // buffer must then outlive the stream.
  setvbuf(c->stream, c->buffer, _IOFBF, kBufferSize);
  // Appending streams start at the end, so that the position is the file's size.
  std::fseek(c->stream, 0, SEEK_END);
  return true;
}

// how 2: open the file for appending; how 1: rotate it; 1 when a file is open, else 0.
int openNextFile(TraceChannel *c, int how) {
  if (how != kOpenAppend && how != kOpenRotate) return 0;
  if (c->stream != nullptr) std::fflush(c->stream);
  closeStream(c);
  // The "e" in the mode closes the file on exec, so that child programs do not inherit it.
  if (how == kOpenAppend) return openStream(c, "a+e") ? 1 : 0;
  // With a single file nothing is renamed; the "w+" open below just empties it.
  if (c->numFiles > 1) {
    // Copies are numbered 1 to numFiles - 1 in a circle: with 6 files the index runs 1 to 5, then
    // returns to 1 and replaces the oldest copy.
    c->rotationIndex = c->rotationIndex >= c->numFiles - 1 ? 1 : c->rotationIndex + 1;
    char current[kPathSize], copy[kPathSize];
    std::snprintf(current, sizeof current, "%s%s", c->baseName, kSuffix);
    std::snprintf(copy, sizeof copy, "%s-%d%s", c->baseName, c->rotationIndex, kSuffix);
    std::remove(copy);
    // A failed rename made no copy, so the index steps back and the next rotation tries the same
    // number.
    if (std::rename(current, copy) != 0) --c->rotationIndex;
  }
  return openStream(c, "w+e") ? 1 : 0;
}

bool atMaximum(const TraceChannel *c) { return c->stream != nullptr && std::ftell(c->stream) >= c->maxSize; }

void releaseChannel(TraceChannel *c) {
  // The stream goes before the buffer, which it uses until it is closed.
  closeStream(c);
  std::free(c->buffer);
  c->buffer = nullptr;
  deleteTOMutex(c->lock);
  c->lock = nullptr;
}

void writeRecord(int subcomponent, int category, const char *file, int line, const char *format, va_list args) {
  TraceChannel *c = &loggers_[0];
  char when[64];
  const time_t now = std::time(nullptr);
  if (ctime_r(&now, when) == nullptr) when[0] = '\0';
  // ctime_r ends its text with a newline, which would break the header line.
  when[std::strcspn(when, "\n")] = '\0';
  // A record is dropped when the lock is not obtained in time, so tracing cannot hold up the
  // caller for good.
  if (lockMutexTimeout(c->lock, kLockSeconds) != 0) return;
  // The size is tested before writing, so a file can pass maxSize by one record. If the rotation
  // cannot open a new file, this record and later ones are dropped until startTrace or
  // setTraceFile opens one.
  if (c->stream != nullptr && (!atMaximum(c) || openNextFile(c, kOpenRotate) == 1)) {
    if (c->formatter == 1)
      std::fprintf(c->stream, "Time: %s\n", when);
    else
      // The kernel's thread id: 32 bits like the header's field, and the id that ps shows.
      std::fprintf(c->stream, "Time: %s ** Thread:  0x%.8x ** File: %s ** Line: %d\n Component: %s - [%s]\n  ", when,
                   static_cast<unsigned>(syscall(SYS_gettid)), file != nullptr ? file : "", line,
                   nameOf(subcomponent_strings, kTraceSubcomponents, subcomponent),
                   nameOf(categories_strings, 19, category));
    std::vfprintf(c->stream, format, args);
    std::fputs("\n\n", c->stream);
  }
  unlockTOMutex(c->lock);
}

}  // namespace

// Resets the whole channel, so the setters must be called after it, not before. A file that cannot
// be opened still gives 0, with active left at 0; -1 means a bad channel number, or no buffer or
// mutex.
int startTrace(int channel, const char *baseName) {
  TraceChannel *c = channelAt(channel);
  if (c == nullptr) return -1;
  releaseChannel(c);  // a second start begins afresh
  *c = TraceChannel{};
  c->buffer = static_cast<char *>(std::calloc(1, kBufferSize));
  c->lock = createTOMutex();
  if (c->buffer == nullptr || c->lock == nullptr) {
    releaseChannel(c);
    return -1;
  }
  c->numFiles = kDefaultNumFiles;
  if (baseName != nullptr && std::strlen(baseName) <= kTraceBaseNameMax) {
    std::strcpy(c->baseName, baseName);
    openNextFile(c, kOpenAppend);
  }
  c->maxSize = kDefaultMaxSize;
  c->active = c->stream != nullptr ? 1 : 0;
  return 0;
}

int setTraceFile(int channel, const char *baseName) {
  TraceChannel *c = channelAt(channel);
  if (c == nullptr) return 0;
  // A longer name would be cut into the name of some other file: it is refused.
  if (baseName != nullptr && std::strlen(baseName) <= kTraceBaseNameMax) {
    std::strcpy(c->baseName, baseName);
    openNextFile(c, kOpenAppend);
  }
  // After a refused name the old stream is still open and tracing goes on there; after a failed
  // open there is none and the channel turns inactive.
  c->active = c->stream != nullptr ? 1 : 0;
  return 0;
}

void setTraceFormatter(int channel, int formatter) {
  if (TraceChannel *c = channelAt(channel)) c->formatter = formatter;
}

void setTraceLevel(int channel, int level) {
  TraceChannel *c = channelAt(channel);
  if (c == nullptr) return;
  // A level outside 0 to 17 changes only the overall level: after 20, traceActive(18) can be true
  // while traceIsActive still goes by the earlier subcomponent levels.
  if (level >= 0 && level <= kMaxLevel)
    for (signed char &sub : c->subLevels) sub = static_cast<signed char>(level);
  c->level = level;
}

void setTraceSize(int channel, int size) {
  TraceChannel *c = channelAt(channel);
  if (c == nullptr) return;
  // A size out of range is ignored and the old limit stays. The check below applies a lowered
  // limit at once instead of at the next record.
  if (size >= kMinSize && size <= kMaxSize) c->maxSize = size;
  if (lockMutexTimeout(c->lock, kLockSeconds) != 0) return;
  if (atMaximum(c)) openNextFile(c, kOpenRotate);
  unlockTOMutex(c->lock);
}

void setNumFiles(int channel, int count) {
  TraceChannel *c = channelAt(channel);
  if (c == nullptr) return;
  if (count >= 1 && count <= kMaxNumFiles) c->numFiles = count;
  if (lockMutexTimeout(c->lock, kLockSeconds) != 0) return;
  // With index 5 and a new count of 3, the reset to 0 makes this rotation write copy 1. Copies
  // with higher numbers stay on disk.
  if (c->stream != nullptr && c->rotationIndex > count) {
    c->rotationIndex = 0;
    openNextFile(c, kOpenRotate);
  }
  unlockTOMutex(c->lock);
}

// A channel at level 3 answers 1 for levels up to 3 and 0 above.
int traceActive(int level) { return (loggers_[0].active == 1 && loggers_[0].level >= level) ? 1 : 0; }

int traceIsActive(int subcomponent, int level) {
  if (subcomponent < 0 || subcomponent >= kTraceSubcomponents) return 0;
  return (loggers_[0].active == 1 && loggers_[0].subLevels[subcomponent] >= level) ? 1 : 0;
}

void traceWrite(const char *file, int line, int subcomponent, int category, const char *format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(subcomponent, category, file, line, format, args);
  va_end(args);
}

void outputTrace(const char *file, int line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(kOutputSubcomponent, kOutputCategory, file, line, format, args);
  va_end(args);
}

void stopTrace() {
  for (TraceChannel &c : loggers_) {
    // A channel whose lock is not obtained in time is skipped and stays open. Buffer and mutex are
    // kept in any case, so a late writeRecord can still lock, finds no stream and writes nothing.
    if (lockMutexTimeout(c.lock, kLockSeconds) != 0) continue;
    closeStream(&c);
    c.active = 0;
    unlockTOMutex(c.lock);
  }
}

// The older self-contained trace writer: two channels writing printf-style records with a
// time, thread, source position, component and category header into a size-limited text file
// with numbered rotated copies. Only channel 0 is ever written.
#pragma once
#include <cstdio>

#include "qel_mutex.h"

constexpr int kTraceChannels = 2;
constexpr int kTraceSubcomponents = 14;
constexpr int kTraceBaseNameMax = 256;

struct TraceChannel {
  int level;                              // the channel's overall level
  FILE *stream;                           // the open trace file, or null
  char *buffer;                           // 3-byte stream buffer of the file
  signed char subLevels[kTraceSubcomponents];
  char baseName[kTraceBaseNameMax + 1];   // the file is baseName followed by ".log"
  int maxSize;
  int numFiles;
  int formatter;                          // 1: short record header, else the full one
  int rotationIndex;                      // number of the last rotated copy
  unsigned char active;                   // 1 while a file is open
  TOMutex lock;
};

extern TraceChannel loggers_[kTraceChannels];

// Subcomponent names by index (13 has no name of its own) and category names by index.
extern const char *const subcomponent_strings[kTraceSubcomponents];
extern const char *const categories_strings[19];

// Sets the channel up (level 0, 1 MiB files, 6 files, full header) and opens baseName.log for
// appending when a name is given; 0, or -1 for a bad channel or when its buffer or lock
// cannot be made.
int startTrace(int channel, const char *baseName);
// With a name (at most kTraceBaseNameMax characters), closes any open file and opens the new
// one for appending; the channel is active while a file is open. 0.
int setTraceFile(int channel, const char *baseName);
void setTraceFormatter(int channel, int formatter);
// Stores the overall level; a level from 0 to 17 also becomes every subcomponent's level.
void setTraceLevel(int channel, int level);
// A size from 64 KiB to 16 MiB becomes the maximum; then a file at or over the maximum is rotated.
void setTraceSize(int channel, int size);
// A count from 1 to 10 becomes the number of files; a rotation index past it restarts the copies.
void setNumFiles(int channel, int count);
// 1 when channel 0 is active and its overall level (or the subcomponent's) is at least `level`.
int traceActive(int level);
int traceIsActive(int subcomponent, int level);
// One record on channel 0; dropped when the channel's lock is not had within 20 seconds or a
// needed rotation fails.
void traceWrite(const char *file, int line, int subcomponent, int category, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// traceWrite with the unnamed subcomponent 13 and category 18 ("TBR").
void outputTrace(const char *file, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Closes both channels' files.
void stopTrace();

// Small helpers that sit with the file utilities: white-space trimming, the empty-file check,
// the pseudo-random number source, the virtual-machine queries and this platform's fixed
// directories.
#pragma once
#include <sys/types.h>

#include <ctime>

// Removes leading and trailing white space (as isspace classifies it) in place.
void qel_trim(char *text);
// 1 when the file holds no line with anything but white space and comments ("#" to the end of
// the line), also for a NULL path or a file that cannot be read; else 0.
int isFileEmpty(const char *path);
// A pseudo-random number from 0 to n-1 made of two draws of rand(); 0 without a draw for n
// below 1.
int qel_rand(int n);
// A seed for srand that differs between processes started together, even on clones of one
// image: 4 bytes of the kernel's random source, or qelTimeSeed of now and this process when the
// kernel has none to give (yet).
unsigned qelRandSeed(void);
// The time of day mixed with a process id, each bit of either moving about half the seed's bits,
// so that a nanosecond or one process apart gives an unrelated seed.
unsigned qelTimeSeed(const timespec &now, pid_t pid);
// Fixed on this platform: 4 and 5.
int checkVMType(void);
int checkVMPrereq(void);
// Stores "/" into baseDir; 0.
int getBaseDir(void);
// Clear buf and store "/etc", or "/tmp/uvor", cut to size-1 characters; 0.
int getConfDir(char *buf, int size);
int defaultTempDir(char *buf, int size);

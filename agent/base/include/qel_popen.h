// Starting a program with pipes to its standard input and output, and collecting its exit code;
// exec_pcmd and close_pcmd give the output pipe as a stdio stream.
#pragma once
#include <cstdio>

#include "qel_child.h"

// Starts argv[0] (searched along PATH) with the vector. With inFd, *inFd receives the write end
// of a pipe to the child's standard input (else the child reads /dev/null); with outFd, *outFd
// receives the read end of a pipe from its standard output and error (else both are closed).
// The child keeps no other descriptor; it gets LC_ALL=C with QEL_C_LOCALE_PROCESS and a new
// session with QEL_DETACH_PROCESS. The record (required) is zeroed and given the pid; the child
// is registered unless detached or QEL_UNREGISTERED_PROCESS. The pid, or 0 when nothing started.
int qel_popen(char *const argv[], int *inFd, int *outFd, qel_child_process *child, int flags);
// Closes the given pipe ends (setting them to -1), then, unless QEL_DETACH_PROCESS, waits for the
// child as the flags say: the final record is copied into child and its exit code into
// *exitCode, or *exitCode is -1 when it cannot be retrieved. Always 0; does nothing (closes
// nothing) when the runner is not initialised or not enabled.
int qel_pclose(int *inFd, int *outFd, qel_child_process *child, int *exitCode, int flags);
// qel_popen with an output pipe only, opened for reading; null when it fails.
FILE *exec_pcmd(char *const argv[], qel_child_process *child, int flags);
// Closes the stream, then qel_pclose without descriptors; 0.
int close_pcmd(FILE *stream, qel_child_process *child, int *exitCode, int flags);

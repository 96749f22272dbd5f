// Signalling and probing a process by its id, and reading the start of its argument list.
#pragma once

// Sends SIGTERM; 0, or -1 after "qel_stop_process: failure while stopping the process - errno: %d".
int qel_stop_process(int pid);
// Probes with signal 0: 0 when the process exists (also when it may not be signalled), -1 when
// it does not (both failures traced).
int qel_check_process(int pid);
// The process's arguments from /proc/<pid>/cmdline joined with blanks and cut at 80 characters:
// their length when shorter than size (copied with a terminator); -1 when it does not fit
// (buffer untouched) or the file cannot be opened or read.
int qel_get_process_cmdline(int pid, char *buffer, int size);

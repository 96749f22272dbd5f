// The toolkit's own child starts beyond CxProcessCreate: a child whose standard streams are
// /dev/null, which inherits no other descriptor and creates its files with a chosen umask.
#pragma once
#include "cx_process.h"

struct CxProcessStartOptions {
  bool nullStdio = false;    // standard input, output and error on /dev/null
  bool closeOthers = false;  // every descriptor above 2 closed in the child
  int umask = -1;            // the child's file-creation mask; -1 keeps the parent's
};

// CxProcessCreate with those options: the same arguments, results and exit status 127 for a
// program that cannot be started.
CxStatus cxProcessStart(CxProcess *process, const char *path, char *const argv[], const CxProcessStartOptions &options);

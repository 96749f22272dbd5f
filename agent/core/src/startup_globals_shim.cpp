// Definitions of the start-up globals for a tree without the start-up module, which defines
// them for the daemon; this file goes when that module is in.
#include "qel_startup_globals.h"

volatile int stopping_agent = 0;
QelThread *cmd_thread = nullptr;

// Stand-in definitions of the start-up globals for a tree without the start-up module; the
// start-up module defines them for the daemon.
#include "qel_startup_globals.h"

std::atomic<int> stopping_agent{0};
QelThread *cmd_thread = nullptr;
QelThread *inv_thread = nullptr;

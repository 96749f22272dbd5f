// Stand-ins for the later parts of the daemon (see agent_placeholders.h).
#include "agent_placeholders.h"

#include "agent_signals.h"
#include "agent_trace.h"


int initValloxEnvironment(const char *, const char *, int) { return 0; }
void closeValloxEnvironment(void) {}
int reloadSslEnvironment(void) { return 0; }



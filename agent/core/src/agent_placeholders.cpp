// Stand-ins for the later parts of the daemon (see agent_placeholders.h).
#include "agent_placeholders.h"

#include "agent_signals.h"
#include "agent_trace.h"





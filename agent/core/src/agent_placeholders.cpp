// Stand-ins for the later parts of the daemon (see agent_placeholders.h).
#include "agent_placeholders.h"

#include <cstdio>
#include <cstring>

#include "agent_signals.h"
#include "agent_trace.h"


int getVLXLibDir(const char *dir, char *buf, int size) {
  const size_t need = std::strlen(dir) + sizeof "/lib";
  if (buf == nullptr || size < 0 || need > static_cast<size_t>(size)) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s/lib", dir);
  return 0;
}
int initValloxEnvironment(const char *, const char *, int) { return 0; }
void closeValloxEnvironment(void) {}
int initQelRSAContext(const char *, int) { return 0; }
void disposeQelRSAContext(void) {}

int qelScanInventoryCommandStop(void) { return 1; }

#define AGENT_DEFINE_HANDLER(name) \
  int name(char[][kCliParmSize], int) { return 1; }
AGENT_PENDING_HANDLERS(AGENT_DEFINE_HANDLER)
#undef AGENT_DEFINE_HANDLER

int qelScanInvFunctionSynchCommand(CommandRequest *, const char *) { return 0; }
int qelSyncHwScanCommand(CommandRequest *, const char *) { return 0; }
int qelFullHwScanCommand(CommandRequest *, const char *) { return 0; }
int qelAgentReadParametersCommand(CommandRequest *, const char *) { return 0; }

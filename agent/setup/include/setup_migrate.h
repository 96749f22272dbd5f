// Carrying an older agent configuration over: which of the eight earlier formats the previous
// /etc/zelagent.ini has, its values taken into inst_params and the carried-over globals (or a
// new agent identity and default trace settings when there is none), and the per-component
// logger settings of the previous logging configuration.
#pragma once
#include <cstdint>

#include "qel_install_conf.h"
#include "qel_int64.h"

enum {
  kNodlogFilters = 36,  // three per trace component
  kCarriedTextSize = 4096,
};

extern int32_t devisedAgentVersion;  // format version that loaded, 0 when there was none
extern char agentVersion[1024];      // always "7.5.0.111" after the load
extern qel_int64 agentID;
extern char traceLevel[5];
extern int32_t traceSize;
extern int32_t traceFiles;
extern int32_t msglogSize;
extern int32_t msglogFiles;
extern char excludedDirs[kCarriedTextSize];
extern char usrdt1[kCarriedTextSize];
extern char usrdt2[kCarriedTextSize];
extern char usrdt3[kCarriedTextSize];
extern char assumeAutoFS[8];

// The logger settings written to the logging configuration; enabled is 1 for an entry taken
// from the previous file.
extern NodLogFilterEntry nodlogFilters[kNodlogFilters];

// Loads confdir + "zelagent.ini" with the formats 11, 9, 6, 5, 4, 3, 2, 1 in turn. 1 done
// (previous values carried over, or a new identity created when there is no file); -21 the
// configuration table cannot be initialised; -6 a file in no known format; -3 no identifier.
int loadOldConfigurationFile(void);
// Takes over the entries of nodlogFilters that confdir + "zellog.properties" sets. Returns value.
int loadOldLogFilters(int value);
// Puts nodlogFilters back to its defaults (all flags 0).
void resetNodlogFilters(void);

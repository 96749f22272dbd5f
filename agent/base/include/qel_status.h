// The agent status bits: a mask of error conditions sent to the server with every request and
// kept in agent cache parameter 140 across restarts. Setting and clearing are serialised, so no
// thread loses another's bit; neither writes the cache file.
#pragma once
#include <cstdint>

enum eErrAgentStatus : uint32_t {
  ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED = 0x8000,
  ERR_CATALOG_CORRUPTED = 0x4000,
  ERR_LOCAL_SW_SCAN_FAILED = 0x2000,
  ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED = 0x1000,
  ERR_REMOTE_SW_SCAN_FAILED = 0x800,
  ERR_USE_SETUP_FAILED = 0x400,
  ERR_USE_SNAPSHOT_FAILED = 0x200,
  ERR_USE_REPORT_FAILED = 0x100,
  ERR_HW_SCAN_CONF_FILE_CORRUPTED = 0x80,
  ERR_HW_SCAN_FAILED = 0x40,
  ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED = 0x20,
  ERR_FULL_HW_SCAN_FAILED = 0x10,
  ERR_SCHEDULER_ERROR = 0x8,
  ERR_SELF_UPDATE_FAILED = 0x4,
  ERR_OTHER = 0x1,
  ERR_OK = 0x0,
};

enum {
  kAgentStatusNames = 16,
  kAgentStatusTextSize = 396,  // all fifteen names joined, with the terminator
};

// Names and values of the bits, in the same order.
extern const char *const eErrAgentStatusStr[kAgentStatusNames];
extern const uint32_t eErrAgentStatusInt[kAgentStatusNames];

// Loads the mask from cache parameter 140 (its low 32 bits) and returns it.
uint32_t initAgentStatus(void);
uint32_t getAgentStatus(void);
// ORs the bits into the mask, stores it in parameter 140 and traces it; the new mask.
uint32_t setAgentErrors(uint32_t bits);
// Clears the bits, stores the mask in parameter 140; the new mask.
uint32_t unsetAgentErrors(uint32_t bits);
// "ERR_OK" for 0, else the names of the bits in the mask in table order joined by ", ", into
// buf (at least kAgentStatusTextSize bytes); returns buf.
char *getAgentStatusAsText(uint32_t mask, char *buf);

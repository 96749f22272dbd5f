// The status mask and its text. One lock covers each read-modify-write and its store into the
// cache, so that concurrent setters keep each other's bits.
#include "qel_status.h"

#include <cstring>
#include <mutex>

#include "qel_agentcache.h"
#include "qel_trace.h"

// Entry i names the bit in entry i of eErrAgentStatusInt. getAgentStatusAsText walks both with one
// index, so the two tables must keep the same order.
const char *const eErrAgentStatusStr[kAgentStatusNames] = {
    "ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_CATALOG_CORRUPTED",
    "ERR_LOCAL_SW_SCAN_FAILED",
    "ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_REMOTE_SW_SCAN_FAILED",
    "ERR_USE_SETUP_FAILED",
    "ERR_USE_SNAPSHOT_FAILED",
    "ERR_USE_REPORT_FAILED",
    "ERR_HW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_HW_SCAN_FAILED",
    "ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_FULL_HW_SCAN_FAILED",
    "ERR_SCHEDULER_ERROR",
    "ERR_SELF_UPDATE_FAILED",
    "ERR_OTHER",
    "ERR_OK",
};

const uint32_t eErrAgentStatusInt[kAgentStatusNames] = {
    ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED,
    ERR_CATALOG_CORRUPTED,
    ERR_LOCAL_SW_SCAN_FAILED,
    ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED,
    ERR_REMOTE_SW_SCAN_FAILED,
    ERR_USE_SETUP_FAILED,
    ERR_USE_SNAPSHOT_FAILED,
    ERR_USE_REPORT_FAILED,
    ERR_HW_SCAN_CONF_FILE_CORRUPTED,
    ERR_HW_SCAN_FAILED,
    ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED,
    ERR_FULL_HW_SCAN_FAILED,
    ERR_SCHEDULER_ERROR,
    ERR_SELF_UPDATE_FAILED,
    ERR_OTHER,
    ERR_OK,
};

namespace {

// Starts at 0 as a static and is read or changed under statusLock alone.
uint32_t status_;
std::mutex statusLock;

}  // namespace

uint32_t initAgentStatus(void) {
  qel_int64 saved = 0;
  std::lock_guard<std::mutex> hold(statusLock);
  // If the cache has no usable value, the mask in memory stays as it is.
  if (getAgentCacheIntValue(AGENT_CACHE_agentStatus, &saved) == 0) status_ = static_cast<uint32_t>(saved);
  return status_;
}

uint32_t getAgentStatus(void) {
  std::lock_guard<std::mutex> hold(statusLock);
  return status_;
}

// Adds the bits to those already set and returns the combined mask.
uint32_t setAgentErrors(uint32_t bits) {
  uint32_t mask;
  {
    std::lock_guard<std::mutex> hold(statusLock);
    status_ |= bits;
    // The copy lets the text building and tracing below run after the lock is released, and still
    // describe the mask this call produced.
    mask = status_;
    setAgentCacheIntValue(AGENT_CACHE_agentStatus, mask);
  }
  // Both texts are arguments of one trace call, so each needs a buffer of its own.
  char all[kAgentStatusTextSize];
  char last[kAgentStatusTextSize];
  QEL_TRACE_ERROR(traceLoggers[TRACE_SYSTEM], "Agent status: %s, Last error: %s", VLG_PARM_STRING,
                  getAgentStatusAsText(mask, all), VLG_PARM_STRING, getAgentStatusAsText(bits, last), VLG_PARM_END);
  return mask;
}

uint32_t unsetAgentErrors(uint32_t bits) {
  std::lock_guard<std::mutex> hold(statusLock);
  // Clears just the given bits: 0x6 with bits 0x3 becomes 0x4.
  status_ &= ~bits;
  setAgentCacheIntValue(AGENT_CACHE_agentStatus, status_);
  return status_;
}

// buf must hold the names of all set bits with their separators; callers use kAgentStatusTextSize.
// The return value is buf itself, or null for a null buf.
char *getAgentStatusAsText(uint32_t mask, char *buf) {
  if (buf == nullptr) return nullptr;
  if (mask == 0) {
    std::strcpy(buf, "ERR_OK");
    return buf;
  }
  buf[0] = '\0';
  for (int i = 0; i < kAgentStatusNames; i++) {
    // Names come out in table order. Set bits that have no table entry are passed over, so a mask
    // made up of such bits gives an empty text.
    if ((eErrAgentStatusInt[i] & mask) == 0) continue;
    if (buf[0] != '\0') std::strcat(buf, ", ");
    std::strcat(buf, eErrAgentStatusStr[i]);
  }
  return buf;
}

// The absolute time: a base (counter reading and absolute time) guarded by two update counters,
// so that a reader detects an update that overlapped its read and retries.
#include "qel_abstime.h"

#include <atomic>

#include "qel_abstime_cache.h"
#include "qel_trace.h"

namespace {

auto logger() { return traceLoggers[TRACE_3RDPARTY]; }

// All-ones stands for "no usable counter"; getQelAbsTimeWithOffset tests for it and then works
// from the wall clock alone.
constexpr uint64_t kNoCounter = ~uint64_t{0};

// A writer raises updateStart, changes the fields, then raises updateEnd. A reader loads updateEnd
// first and updateStart last; equal values mean that no update was open or began during the read.
// The default sequentially consistent atomics keep the loads and stores in that order, so weaker
// memory orders would break the scheme.
struct QelAbsTime {
  std::atomic<uint32_t> updateStart{0};
  std::atomic<uint64_t> counterBase{0};
  std::atomic<AgentTime> baseAbsTime{0};
  std::atomic<int32_t> valid{0};
  std::atomic<uint32_t> updateEnd{0};
};

QelAbsTime absTimeData;
// Server time minus the local clock, in seconds. It is read on its own, outside the two update
// counters.
std::atomic<qel_int64> agentServerTimeOffset{0};

// The local time's offset east of UTC now, daylight saving included.
AgentTime zoneDelta() {
  const AgentTime now = qelNow();
  AgentTime corrected = now;
  correctWithTimeZone(&corrected);
  // The correction adds the offset west of UTC, so the difference has the opposite sign. One hour
  // east with daylight saving: corrected is now - 7200 and the result is 7200.
  return now - corrected;
}

bool storeOffset(qel_int64 offset) { return absTimeOffsetCache(true, &offset) == 0; }

}  // namespace

// The agent cache must be ready first, since the saved offset comes from it. The resets below
// bypass the update counters, so this belongs before other threads read the time.
int initQelAbsTime(void) {
  absTimeData.updateStart = 0;
  absTimeData.counterBase = 0;
  absTimeData.baseAbsTime = 0;
  absTimeData.valid = 0;
  absTimeData.updateEnd = 0;
  agentServerTimeOffset = 0;
  qel_int64 offset = 0;
  if (absTimeOffsetCache(false, &offset) != 0) {
    QEL_TRACE_ERROR(logger(), "initQelAbsTime - cannot get agent-server time offset from agent.properties cache",
                    VLG_PARM_END);
    return 1;
  }
  agentServerTimeOffset = offset;
  ++absTimeData.updateStart;
  absTimeData.valid = 0;
  uint64_t counter = 0;
  if (getCurrentCounterValue(&counter) == 0) {
    absTimeData.counterBase = counter;
    // The local clock shifted by the last saved offset: clock 1000 and offset 20 give 1020. valid
    // stays 0 until adjustQelAbsTime brings a real server time.
    absTimeData.baseAbsTime = qelNow() + offset;
    QEL_TRACE_MID(logger(), "initQelAbsTime - starting with absolute time: %lu, last saved offset is: %ld",
                  VLG_PARM_LONG, static_cast<long>(absTimeData.baseAbsTime), VLG_PARM_LONG, static_cast<long>(offset),
                  VLG_PARM_END);
  } else {
    absTimeData.counterBase = kNoCounter;
    absTimeData.baseAbsTime = qelNow();
    QEL_TRACE_MID(logger(), "initQelAbsTime - unable to retrieve internal counter, starting with local time: %lu",
                  VLG_PARM_LONG, static_cast<long>(absTimeData.baseAbsTime), VLG_PARM_END);
  }
  ++absTimeData.updateEnd;
  return 0;
}

AgentTime getQelAbsTimeWithOffset(AgentTime offset, int *valid) {
  int ignored;
  if (valid == nullptr) valid = &ignored;
  for (;;) {
    // Must be loaded before the fields; the comparison with updateStart comes after them. Swapping
    // the two would let a half-made update pass.
    const uint32_t end = absTimeData.updateEnd;
    if (absTimeData.counterBase == kNoCounter) {
      *valid = absTimeData.valid;
      return qelNow() + offset;
    }
    uint64_t counter = 0;
    if (getCurrentCounterValue(&counter) != 0) {
      *valid = 0;
      return qelNow() + offset;
    }
    const uint64_t base = absTimeData.counterBase;
    const AgentTime baseTime = absTimeData.baseAbsTime;
    const int32_t flag = absTimeData.valid;
    if (absTimeData.updateStart != end) continue;  // an update overlapped this read
    *valid = flag;
    // The base moves on by the counter, so a change of the wall clock does not disturb it. Base
    // 5000 taken at counter 100, read at 160 with offset 10, gives 5070.
    return baseTime + static_cast<int64_t>(counter - base) + offset;
  }
}

int adjustQelAbsTime(AgentTime serverTime) {
  ++absTimeData.updateStart;
  uint64_t counter = 0;
  if (getCurrentCounterValue(&counter) != 0) {
    QEL_TRACE_ERROR(logger(), "adjustQelAbsTime - an error occurs while retrieving internal counter", VLG_PARM_END);
    // The failure path must close the update too, or every reader that has a counter would retry
    // forever. Base and flag keep their former values.
    ++absTimeData.updateEnd;
    return 1;
  }
  absTimeData.counterBase = counter;
  absTimeData.baseAbsTime = serverTime;
  absTimeData.valid = 1;
  // Measured against the wall clock so that initQelAbsTime can rebuild the server time in a later
  // run: server 1050 and clock 1000 give 50. It is held in memory until saveTimeOffset or
  // disposeAbsoluteTime stores it.
  const qel_int64 offset = serverTime - qelNow();
  agentServerTimeOffset = offset;
  ++absTimeData.updateEnd;
  char text[kQelInt64TextSize];
  qelInt64toA(text, offset);
  QEL_TRACE_MIN(logger(), "adjustQelAbsTime - agent resync with server, new absolute time: %lu, new offset is: %s",
                VLG_PARM_LONG, static_cast<long>(serverTime), VLG_PARM_STRING, text, VLG_PARM_END);
  return 0;
}

int isValidTime(void) {
  for (;;) {
    const uint32_t end = absTimeData.updateEnd;
    const int32_t flag = absTimeData.valid;
    if (absTimeData.updateStart == end) return flag;
  }
}

// Changes the flag alone, leaving base and offset; isValidTime hands back whatever integer was set
// here.
int setValidTimeStatus(int flag) {
  ++absTimeData.updateStart;
  absTimeData.valid = flag;
  ++absTimeData.updateEnd;
  return 0;
}

int saveTimeOffset(void) {
  const qel_int64 offset = agentServerTimeOffset;
  if (!storeOffset(offset)) {
    QEL_TRACE_ERROR(logger(), "adjustQelAbsTime - error saving time offset", VLG_PARM_END);
    return 1;
  }
  char text[kQelInt64TextSize];
  qelInt64toA(text, offset);
  QEL_TRACE_MIN(logger(), "saveTimeOffset - time offset correctly saved: %s", VLG_PARM_STRING, text, VLG_PARM_END);
  return 0;
}

int disposeAbsoluteTime(void) {
  int valid = 0;
  // Recomputed rather than reused, so a wall clock moved since the last synchronisation is allowed
  // for: set back 30 seconds, it makes the offset 30 larger.
  const qel_int64 offset = getQelAbsTimeWithOffset(0, &valid) - qelNow();
  agentServerTimeOffset = offset;
  if (!storeOffset(offset)) {
    QEL_TRACE_ERROR(logger(), "disposeAbsoluteTime - error saving time offset", VLG_PARM_END);
    return 1;
  }
  char text[kQelInt64TextSize];
  qelInt64toA(text, offset);
  QEL_TRACE_MIN(logger(), "disposeAbsoluteTime - time offset correctly saved: %s", VLG_PARM_STRING, text, VLG_PARM_END);
  return 0;
}

qel_int64 agentTimeFromServerTime(qel_int64 serverMilliseconds) {
  // Zone and offset are in seconds, hence the factor 1000. With the zone at 3600 and an offset of
  // 20 this adds 3580000. serverTimeFromAgentTime subtracts the same amount, so a round trip is
  // exact while neither value changes.
  return serverMilliseconds + (zoneDelta() - agentServerTimeOffset) * 1000;
}

qel_int64 serverTimeFromAgentTime(qel_int64 agentMilliseconds) {
  return agentMilliseconds - (zoneDelta() - agentServerTimeOffset) * 1000;
}

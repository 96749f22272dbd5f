// Server parameters: command 3, the local read, and the pass over the parameter groups.
#include "qel_server_params.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "agent_comm.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_catalog.h"
#include "qel_commands.h"
#include "qel_list.h"
#include "qel_params.h"
#include "qel_recovery.h"
#include "qel_selfupdate.h"
#include "qel_systemscans.h"
#include "qel_time.h"

// Turns server properties into cached settings and queued commands. The properties come from the
// communication service or from a local file; both commands hand them to processParameters, which
// runs the groups in a fixed order and stops at the first that does not return 1. applyCalendar
// and applyPeriod carry out the table-driven groups, comparing each property with its cached value
// to decide whether the queue must change. A complete pass ends with writeAllToAgentCache. This
// counter becomes non-zero once the early full hardware scan is queued, which prevents a second
// one.
int full_hw_scan_scheduled = 0;

namespace {

constexpr int kDownloadParametersService = 8;
// Lower limits for what the server sends: a serviceTimeout of 10 is raised to 30, and so is a
// paramPeriod of 0.
constexpr int64_t kMinimumTimeout = 30;
constexpr int64_t kMinimumParamPeriod = 30;
constexpr int kSoonSeconds = 10;

#define SP_TRACE(...) CORE_MIN(TRACE_SERVICES, __VA_ARGS__)
#define SP_ERROR(...) CORE_ERR(TRACE_SERVICES, __VA_ARGS__)

struct PropListFree {
  void operator()(PropList *list) const { deletePropList(list); }
};
using PropListPtr = std::unique_ptr<PropList, PropListFree>;

// Turns the setter's 0 for success into 1 for success and 0 for failure, so callers can return the
// result directly.
int storeCache(const char *fn, int id, qel_int64 value) {
  if (setAgentCacheIntValue(id, value) == 0) return 1;
  char name[64] = "";
  getAgentPropertiesKeyName(id, name);
  SP_ERROR("%s: Could not save %s to cache.", VLG_PARM_STRING, fn, VLG_PARM_STRING, name, VLG_PARM_END);
  return 0;
}

// One of the two inventory calendars.
struct Calendar {
  // The start property is in milliseconds, but the cache entry behind startId holds seconds after
  // the time zone correction.
  const char *startName, *typeName, *valueName;
  const char *typeError;
  int startId, typeId, valueId;
  CommandHandler handler;
  bool storesChecked;  // the software twin stops on a failed store of type or value
  const char *pushError;
};
const Calendar kSwCalendar = {"swInvStartDate", "swInvRateType", "swInvRateValue",
                              "SW_INV_RATE_TYPE_PROPERTY(%d) != QEL_INTERVAL_ONCE, QEL_INTERVAL_DAYS, QEL_INTERVAL_WEEKS, "
                              "QEL_INTERVAL_MONTHS",
                              AGENT_CACHE_swInventoryStart, AGENT_CACHE_swInventoryType, AGENT_CACHE_swInventoryValue,
                              qelScanInventoryCommand, true, "ERROR - Command scan inventory not scheduled"};
const Calendar kHwCalendar = {"hwInvStartDate", "hwInvRateType", "hwInvRateValue",
                              "HW_INV_RATE_TYPE_PROPERTY(%d) != QEL_INTERVAL_ONCE, QEL_INTERVAL_DAYS, QEL_INTERVAL_WEEKS, "
                              "QEL_INTERVAL_MONTHS",
                              AGENT_CACHE_hwInventoryStart, AGENT_CACHE_hwInventoryType, AGENT_CACHE_hwInventoryValue,
                              qelSystemFullHWScanCommand, false, "ERROR - Command hw scan inventory not scheduled"};

// Caches one calendar and moves its command to the new start. A 0 ends the whole parameter pass,
// so an unchanged schedule, an expired one-time date and a refused push all return 1.
int applyCalendar(PropList *parameters, const Calendar &c, const char *fn) {
  qel_int64 startMs = 0, type = 0, value = 0;
  if (getAndValidatePositiveIntProperty(parameters, c.startName, &startMs) != 1) return 0;
  if (getAndValidateIntProperty(parameters, c.typeName, &type) != 1) return 0;
  // The check relies on ONCE being the lowest constant and MONTHS the highest. It comes before the
  // stores, so a bad type leaves the cached calendar as it was.
  if (type < QEL_INTERVAL_ONCE || type > QEL_INTERVAL_MONTHS) {
    SP_ERROR(c.typeError, VLG_PARM_INT, static_cast<int>(type), VLG_PARM_END);
    return 0;
  }
  if (getAndValidatePositiveIntProperty(parameters, c.valueName, &value) != 1) return 0;
  qel_int64 oldStart = 0;
  if (readCacheTraced(fn, c.startId, &oldStart, TRACE_SERVICES) != 1) return 0;
  const bool typeStored = storeCache(fn, c.typeId, type) == 1;
  const bool valueStored = storeCache(fn, c.valueId, value) == 1;
  if (c.storesChecked && !(typeStored && valueStored)) return 0;
  // Integer division drops the milliseconds: 1700000000999 becomes 1700000000. The correction must
  // precede the comparison because the cached start was stored in corrected form.
  AgentTime start = startMs / 1000;
  correctWithTimeZone(&start);
  // An unchanged date is not enough to stop here: a command that has dropped out of the queue goes
  // on to the next test.
  if (start == oldStart && isCommandScheduled(c.handler) == 1) return 1;
  // A one-time date in the past is accepted without queueing; repeating types are queued even with
  // a past start.
  if (start < getNowWithOffset(0) && type == QEL_INTERVAL_ONCE) return 1;
  SP_TRACE("Inventory schedule update", VLG_PARM_END);
  dequeueCommand(c.handler, nullptr);
  CommandRequest request{c.handler, start, 0, 0};
  if (pushCommand(&request, 0) != 0) {
    SP_ERROR(c.pushError, VLG_PARM_END);
    return 1;
  }
  // The start is cached after the push has succeeded, so a refused push does not make the next
  // pass take the new date as applied.
  return storeCache(fn, c.startId, start);
}

// One of the four command periods.
struct PeriodGroup {
  const char *fn;
  const char *parameter;
  CommandHandler handler;
  int cacheId;
  int64_t lowerBound;
  bool zeroRefused;   // a mandatory command must not turn one-shot
  bool cacheFirst;    // read the cache before queueing a missing command
  const char *changeTrace;
};

// Queues a missing command with the bounded period and re-times an existing one if the cached
// period differs. With 3600 cached and 7200 received, the queue and then the cache change; the
// next 7200 ends at the comparison.
int applyPeriod(PropList *parameters, const PeriodGroup &g) {
  qel_int64 period = 0;
  if (getAndValidatePositiveIntProperty(parameters, g.parameter, &period) != 1) return 0;
  if (period < g.lowerBound) period = g.lowerBound;
  if (g.zeroRefused && period == 0) {
    SP_ERROR("%s: a %s of 0 is not applied", VLG_PARM_STRING, g.fn, VLG_PARM_STRING, g.parameter, VLG_PARM_END);
    return 1;
  }
  qel_int64 cached = 0;
  auto queueIfMissing = [&] {
    if (isCommandScheduled(g.handler) == 1) return;
    CommandRequest request{g.handler, getNowWithOffset(0), 0, period};
    pushCommand(&request, 0);
  };
  // The order matters when the cache cannot be read: with cacheFirst nothing is queued, otherwise
  // the missing command is pushed before the failure is returned.
  if (g.cacheFirst) {
    if (readCacheTraced(g.fn, g.cacheId, &cached, TRACE_SERVICES) != 1) return 0;
    queueIfMissing();
  } else {
    queueIfMissing();
    if (readCacheTraced(g.fn, g.cacheId, &cached, TRACE_SERVICES) != 1) return 0;
  }
  if (cached == period) return 1;
  // A refused period returns before the store, so the cache still differs on the next pass and the
  // change is tried again.
  if (setCommandPeriod(g.handler, period) != 0) return 1;
  if (storeCache(g.fn, g.cacheId, period) != 1) return 0;
  SP_TRACE(g.changeTrace, VLG_PARM_INT, static_cast<int>(period), VLG_PARM_INT, static_cast<int>(cached), VLG_PARM_END);
  return 1;
}

const PeriodGroup kHwScanPeriod = {"processHWScanPeriodParameters", "sysConfUpdatePeriod",
                                   qelSystemConfigurationUpdateCommand, AGENT_CACHE_hwScanPeriod, 0, true, false,
                                   "System configuration update period: %d (old %d)"};
const PeriodGroup kUploadPeriod = {"processUploadDataPeriodParameters", "uploadDataPeriod", qelAgentUploadDataCommand,
                                   AGENT_CACHE_dataUploadPeriod, 0, true, false, "Data upload period: %d (old %d)"};
const PeriodGroup kPingPeriod = {"processPingPeriodParameters", "pingPeriod", qelAgentCheckConnCommand,
                                 AGENT_CACHE_pingPeriod, 0, true, false, "Ping servers period: %d (old %d)"};
const PeriodGroup kParamPeriod = {"processDownloadParametersPeriod", "paramPeriod", qelAgentDownloadParametersCommand,
                                  AGENT_CACHE_downloadParametersPeriod, kMinimumParamPeriod, false, true,
                                  "Download parameters period: %d (old %d)"};
const PeriodGroup *const kPeriodGroups[] = {&kHwScanPeriod, &kUploadPeriod, &kPingPeriod, &kParamPeriod};

// Requests an early software scan if none was performed and both the catalog and the scan
// configuration have a non-zero version. It runs after the other groups, so it reads the values
// they left in the cache. A refused push still returns 1.
int firstSoftwareScan() {
  qel_int64 performed = 0, configVersion = 0, catalogMajor = 0;
  if (getAgentCacheIntValue(AGENT_CACHE_swScanPerformed, &performed) != 0 ||
      getAgentCacheIntValue(AGENT_CACHE_swScanConfigVersion, &configVersion) != 0 ||
      getAgentCacheIntValue(AGENT_CACHE_catalogMajorVersionSolaris, &catalogMajor) != 0)
    return 0;
  if (catalogMajor != 0 && configVersion != 0 && performed == 0) {
    CommandRequest request{qelScanInventoryCommand, getNowWithOffset(kSoonSeconds), 0, kSoonSeconds};
    if (pushCLICommand(&request, 0) == 0)
      SP_TRACE("SW scan scheduled in %d seconds from now", VLG_PARM_INT, kSoonSeconds, VLG_PARM_END);
    else
      SP_ERROR("ERROR - SW scan not scheduled!", VLG_PARM_END);
  }
  return 1;
}

}  // namespace

// Keeps the low 16 bits, so values up to 32767 come back unchanged. A timeout stored during a pass
// is used from the next download on.
int16_t cachedServiceTimeout(void) {
  qel_int64 value = 0;
  getAgentCacheIntValue(AGENT_CACHE_serviceTimeout, &value);
  return static_cast<int16_t>(value & 0xffff);
}

int processSwScanParameters(PropList *parameters) {
  return applyCalendar(parameters, kSwCalendar, "processSwScanParameters");
}

int processFullHWScanParameters(PropList *parameters) {
  int enabled = 0;
  if (getAndValidateBooleanProperty(parameters, "hwScanEnabled", &enabled) != 1) return 0;
  // The cached calendar stays. When the scan is enabled again with the same date, applyCalendar
  // finds the command missing and considers it anew.
  if (enabled == 0) {
    dequeueCommand(qelSystemFullHWScanCommand, nullptr);
    SP_TRACE("Command hw scan inventory disabled", VLG_PARM_END);
    return 1;
  }
  int rc = applyCalendar(parameters, kHwCalendar, "processFullHWScanParameters");
  if (rc != 1) return rc;
  // Adds one early scan to the calendar's own entry. The counter rises after a successful push, so
  // a failed attempt is repeated on the next pass.
  if (full_hw_scan_scheduled == 0) {
    const AgentTime now = getNowWithOffset(0);
    CommandRequest request{qelSystemFullHWScanCommand, now + kSoonSeconds, 0, kSoonSeconds};
    if (pushCLICommand(&request, 0) == 0) {
      CORE_MIN(TRACE_AGENT_CLI, "%s - full hw scan command scheduled from now %d, start at %d", VLG_PARM_STRING,
               "processFullHWScanParameters", VLG_PARM_LONG, now, VLG_PARM_LONG, request.Start, VLG_PARM_END);
      full_hw_scan_scheduled++;
    } else {
      CORE_ERR(TRACE_AGENT_CLI, "ERROR - command not scheduled", VLG_PARM_END);
    }
  }
  return 1;
}

int processServiceTimeoutParameters(PropList *parameters) {
  const char *fn = "processServiceTimeoutParameters";
  qel_int64 cached = 0, timeout = 0;
  if (readCacheTraced(fn, AGENT_CACHE_serviceTimeout, &cached, TRACE_SERVICES) != 1) return 0;
  if (getAndValidatePositiveIntProperty(parameters, "serviceTimeout", &timeout) != 1) return 0;
  // Raising the value before the comparison avoids needless stores: a repeated 10 becomes 30 and
  // equals the cached 30.
  if (timeout < kMinimumTimeout) timeout = kMinimumTimeout;
  if (timeout == cached) {
    SP_TRACE("The current service timeout is %d", VLG_PARM_INT, static_cast<int>(timeout), VLG_PARM_END);
    return 1;
  }
  if (storeCache(fn, AGENT_CACHE_serviceTimeout, timeout) != 1) return 0;
  SP_TRACE("New service timeout %d, old %d", VLG_PARM_INT, static_cast<int>(timeout), VLG_PARM_INT,
           static_cast<int>(cached), VLG_PARM_END);
  return 1;
}

// Returns 0 for a command outside the four groups, a failed read and a non-positive period alike;
// callers cannot tell these apart.
int64_t serverCommandPeriod(int commandId) {
  for (const PeriodGroup *g : kPeriodGroups) {
    if (getCommandID(g->handler) != commandId) continue;
    qel_int64 period = 0;
    if (getAgentCacheIntValue(g->cacheId, &period) != 0 || period <= 0) return 0;
    return period;
  }
  return 0;
}

int processHWScanPeriodParameters(PropList *parameters) { return applyPeriod(parameters, kHwScanPeriod); }
int processUploadDataPeriodParameters(PropList *parameters) { return applyPeriod(parameters, kUploadPeriod); }
int processPingPeriodParameters(PropList *parameters) { return applyPeriod(parameters, kPingPeriod); }
int processDownloadParametersPeriod(PropList *parameters) { return applyPeriod(parameters, kParamPeriod); }

int processGUIDUpdate(PropList *parameters) {
  const char *guid = getPropValueNoTrace(parameters, "serverGUID");
  if (guid == nullptr) {
    SP_ERROR("ERROR - null value for %s property, probably server didn't sent it!", VLG_PARM_STRING, "serverGUID",
             VLG_PARM_END);
    // This 0 ends the pass before the dependency scan group, the first software scan and the final
    // cache write.
    return 0;
  }
  // The cache refuses what its file could not give back; such an identity is as bad as none.
  if (setAgentCacheCharValue(AGENT_CACHE_serverGUID, guid) != 0) {
    SP_ERROR("ERROR - wrong value of %s property: %s", VLG_PARM_STRING, "serverGUID", VLG_PARM_STRING, guid,
             VLG_PARM_END);
    return 0;
  }
  return 1;
}

// The result doubles as the command result, where 1 is CMD_RESULT_EXECUTED. A download passes a
// null localDir; the local read may pass a directory, which goes on to the groups that handle
// scanner files.
int processParameters(PropList *parameters, const char *localDir) {
  int rc = checkOldVersions(parameters);
  // Old versions are not treated as a failure: a cache reset is scheduled and the pass ends as
  // executed, with no group applied.
  if (rc == -1) {
    SP_TRACE("Old scanner file version received in Download Parameters. Scheduling Reset Cache.", VLG_PARM_END);
    scheduleResetCache(5);
    return 1;
  }
  if (rc != 1) return rc;
  using Group = int (*)(PropList *);
  using LocalGroup = int (*)(PropList *, const char *);
  for (Group g : {processSwScanParameters, processFullHWScanParameters, processServiceTimeoutParameters,
                  processHWScanPeriodParameters, processUploadDataPeriodParameters, processPingPeriodParameters,
                  processDownloadParametersPeriod})
    if ((rc = g(parameters)) != 1) return rc;
  if ((rc = processSWCatUpdateParameters(parameters, localDir)) != 1) return rc;
  if ((rc = processSelfUpdateParameters(parameters)) != 1) return rc;
  if ((rc = processUseScanProperties(parameters, localDir)) != 1) return rc;
  for (LocalGroup g : {processHWScanConfigVersionParameter, processFullHWScanConfigVersionParameter,
                       processSWScanConfigVersionParameter, processRemoteSWScanConfigVersionParameter})
    if ((rc = g(parameters, localDir)) != 1) return rc;
  cleanUpScannerDir("");
  if ((rc = processGUIDUpdate(parameters)) != 1) return rc;
  if ((rc = processDependencyScanParameters(parameters, localDir)) != 1) return rc;
  if ((rc = firstSoftwareScan()) != 1) return rc;
  // An early return above skips this call, although the groups before it may already have set
  // cache values.
  writeAllToAgentCache();
  SP_TRACE("%s - Parameters updated", VLG_PARM_STRING, "processParameters", VLG_PARM_END);
  return 1;
}

int qelAgentDownloadParametersCommand(CommandRequest *, const char *) {
  PropListPtr result(createList(sizeof(PropEntry)));
  if (result == nullptr) {
    SP_ERROR("ERROR qelAgentDownloadParametersCommand - createList has failed!", VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  switch (ctrlCommService(nullptr, kDownloadParametersService, nullptr, result.get(), cachedServiceTimeout())) {
    case 0:
      SP_TRACE("Net service for Download parameters OK", VLG_PARM_END);
      return processParameters(result.get(), nullptr);
    case 1:
      SP_TRACE("qelAgentDownloadParametersCommand - Connection error", VLG_PARM_END);
      return CMD_RESULT_NO_CONNECTION;
    case 16:
      SP_TRACE("qelAgentDownloadParametersCommand - Nothing to update", VLG_PARM_END);
      return CMD_RESULT_EXECUTED;
    // Counts as executed although the received list is not applied.
    case 20:
      executeInvalidCatalogProcessing(20);
      SP_TRACE("qelAgentDownloadParametersCommand - Parameters update not executed because of a cache reset",
               VLG_PARM_END);
      return CMD_RESULT_EXECUTED;
    default:
      SP_ERROR("qelAgentDownloadParametersCommand - Parameters update fail", VLG_PARM_END);
      return CMD_RESULT_FAILED;
  }
}

int qelAgentReadParametersCommand(CommandRequest *, const char *argument) {
  // The handler's char pointer carries an array of strings: the property file and an optional
  // directory. The second entry is read whenever the first is set, so the array needs at least two
  // entries, the second possibly null.
  const auto *arguments = reinterpret_cast<const char *const *>(argument);
  if (arguments == nullptr || arguments[0] == nullptr) return 0;
  const char *path = arguments[0];
  PropList *raw = nullptr;
  int rc = createPropList(path, &raw);
  if (rc != 0) {
    if (rc == 2 || rc == 4)
      CORE_ERR(TRACE_AGENT_CLI, "%s - file not found.", VLG_PARM_STRING, path, VLG_PARM_END);
    else
      CORE_ERR(TRACE_AGENT_CLI, "%s - could not parse the file", VLG_PARM_STRING, path, VLG_PARM_END);
    return 0;
  }
  PropListPtr list(raw);
  const char *localDir = arguments[1] != nullptr && arguments[1][0] != '\0' ? arguments[1] : nullptr;
  return processParameters(list.get(), localDir);
}

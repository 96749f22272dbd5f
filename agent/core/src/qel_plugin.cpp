// Plug-in handler and the queueing around it.
#include "qel_plugin.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent_comm.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_catalog.h"
#include "qel_command_handlers.h"
#include "qel_commands.h"
#include "qel_config.h"
#include "qel_hostname.h"
#include "qel_props.h"
#include "qel_scanfiles.h"
#include "qel_scheduler.h"
#include "qel_server_params.h"
#include "qel_time.h"
#include "qel_upload.h"

namespace {

// Registers the agent with the server and decides what follows from the reply. Requests are queued
// by pushPlugin; the handler gathers version, catalog, configuration and host data into a property
// list, sends it through handlerService, and answer turns the reply into a command result while
// updating the cached agentState. That state feeds the next request's forceDeniedPlugin.
// unknownAgentStatus keeps repeated "unknown agent" replies from queueing further plug-ins, and is
// reopened by a successful plug-in or by qelAgentInitPolling.
constexpr int kPluginService = 2;
constexpr int64_t kPluginPeriod = 180;
constexpr int kEpisodeOpen = 0;
constexpr int kEpisodeQueued = 4;

// 0 a re-plug may be queued; 4 one has been, until a plug-in succeeds. Service calls on several
// threads may meet "unknown agent" at once.
std::atomic<int> unknownAgentStatus{kEpisodeOpen};

int defaultService(int serviceId, void *input, int timeout) {
  return ctrlCommService(0, serviceId, input, nullptr, timeout);
}

// Start and End are the same moment, so a delay of 3 gives a request whose window opens and closes
// at now plus 3. Returns 0 when the request was queued.
int pushPlugin(int delaySeconds) {
  CommandRequest request{};
  request.handler = qelAgentGetNodeCommand;
  request.Start = getNowWithOffset(delaySeconds);
  request.End = request.Start;
  request.Period = kPluginPeriod;
  return pushCommand(&request, 0);
}

// The read's return code is not looked at; value starts at 0, so a read that stores nothing is
// sent as "0". The 25 bytes are enough for a signed 64-bit number, which takes at most 20
// characters and a terminator.
std::string cacheNumber(int id) {
  qel_int64 value = 0;
  getAgentCacheIntValue(id, &value);
  char text[25];
  qelInt64ToString(text, value);
  return text;
}

std::string configValue(int key, size_t size) {
  std::string buffer(size, '\0');
  getConfigurationValue(key, buffer.data(), static_cast<int>(size));
  // Going through c_str cuts the string at the first zero byte. Returning the buffer itself would
  // keep its full size, and an unset userdata value would no longer look empty to the handler.
  return buffer.c_str();
}

// Lets the handler leave at any return without freeing the list by hand.
struct ListFree {
  void operator()(PropList *list) const { deletePropList(list); }
};

// What the ServiceResult makes of the plug-in: whether the connection is up and the
// CommandResult, for the rows that need nothing else.
struct PluginAnswer {
  int serviceResult;
  bool connectionUp;
  int commandResult;
};
const PluginAnswer kPlainAnswers[] = {
    {8, true, 7},   // time not in sync
    {18, true, 0},  // unknown division
};
// Kept apart from the plain rows because these replies also run executeInvalidCatalogProcessing:
// 21, for example, marks the connection up, runs that processing and gives 6.
const PluginAnswer kCatalogAnswers[] = {
    {20, true, 6},   // invalid agent catalog
    {21, true, 6},   // invalid catalog timestamp
    {22, true, 12},  // plug-in refused
};

// Replies 0 and 17 both count as success and differ only in the trace. Reply 1 and replies found
// in no branch or table leave the connection state untouched; the others mark it up, since even a
// refusal means that the server answered.
int answer(int rc) {
  if (rc == 0 || rc == 17) {
    setConnectionUp();
    if (rc == 17)
      CORE_MIN(TRACE_SERVICES, "qelAgentGetNodeCommand - First plug-in to server, resetting cache data", VLG_PARM_END);
    unknownAgentPlugged(1);
    CORE_MIN(TRACE_SERVICES, "qelAgentGetNodeCommand - Schedule data upload in 5 seconds", VLG_PARM_END);
    scheduleDataUpload(5);
    return CMD_RESULT_EXECUTED_DEQUEUE;
  }
  if (rc == 1) {
    CORE_MIN(TRACE_SERVICES, "qelAgentGetNodeCommand - Connection error", VLG_PARM_END);
    CORE_ERR(TRACE_SERVICES,
             "Could not connect to server - check if it is up&runnig and if address specified in zelagent.ini is "
             "correct.",
             VLG_PARM_END);
    return CMD_RESULT_NO_CONNECTION;
  }
  if (rc == 19) {
    setConnectionUp();
    // With the state at 0 the next plug-in sends forceDeniedPlugin as "false"; only a state of 1
    // sends "true".
    setAgentCacheIntValue(AGENT_CACHE_agentState, 0);
    CORE_MIN(TRACE_SERVICES, "qelAgentGetNodeCommand - Unknown node id/division id", VLG_PARM_END);
    writeAllToAgentCache();
    return CMD_RESULT_FAILED;
  }
  for (const auto &row : kPlainAnswers)
    if (row.serviceResult == rc) {
      setConnectionUp();
      return row.commandResult;
    }
  for (const auto &row : kCatalogAnswers)
    if (row.serviceResult == rc) {
      setConnectionUp();
      executeInvalidCatalogProcessing(rc);
      return row.commandResult;
    }
  CORE_ERR(TRACE_SERVICES, "qelAgentGetNodeCommand - Unable to plug-in", VLG_PARM_END);
  return CMD_RESULT_FAILED;
}

}  // namespace

// The plug-in handler calls the service through this pointer, so a replacement must take the same
// arguments and return the service result that answer expects.
HandlerServiceFn handlerService = defaultService;

int qelAgentGetNodeCommand(CommandRequest *, const char *) {
  std::unique_ptr<PropList, ListFree> list(createList(sizeof(PropEntry)));
  if (!list) return CMD_RESULT_FAILED;
  PropList *raw = list.get();
  auto add = [&](const char *key, const std::string &value) { return addPropToList(&raw, key, value.c_str()); };

  add("agentVersion", "7.5.0.111");
  add("osName", "Solaris_SPARC32");
  add("securityLevel", configValue(CONF_security_level, 25));
  add("scanGroupName", configValue(CONF_scan_group, 121));
  add("catalogMajorVersion", cacheNumber(getCatalogMajorVersionCacheID("Solaris")));
  add("catalogMinorVersion", cacheNumber(getCatalogMinorVersionCacheID("Solaris")));
  add("catalogHash", cacheNumber(getCatalogHashCacheID("Solaris")));
  qel_int64 state = 0;
  const int stateRc = getAgentCacheIntValue(AGENT_CACHE_agentState, &state);
  if (stateRc != 0) {
    CORE_ERR(TRACE_SERVICES, "qelAgentGetNodeCommand - Unable to get agent status (%d)", VLG_PARM_INT, stateRc,
             VLG_PARM_END);
    // An unreadable state is treated as not plugged in, so the request still goes out, with
    // forceDeniedPlugin "false".
    state = 0;
  }
  add("forceDeniedPlugin", state == 1 ? "true" : "false");
  static const struct {
    const char *key;
    int conf;
  } kUserData[] = {{"userdata1", CONF_userdata1}, {"userdata2", CONF_userdata2}, {"userdata3", CONF_userdata3}};
  for (const auto &u : kUserData) {
    const std::string value = configValue(u.conf, 121);
    if (!value.empty()) add(u.key, value);
  }
  char dsd[8] = {};
  // Success is 1 for this call. A missing flag is only traced and the plug-in goes on without it,
  // whereas a missing hostname ends the command.
  if (getConfigurationValue(CONF_dsd_enabled, dsd, sizeof dsd) != 1) {
    CORE_ERR(TRACE_SYSTEM, "qelAgentGetNodeCommand: error reading dsd_enabled flag from memory!", VLG_PARM_END);
  } else if (add("dsdEnabled", dsd) != 0) {
    CORE_ERR(TRACE_SERVICES, "failed to append plugin property %s value %s, addPropToList", VLG_PARM_STRING,
             "dsdEnabled", VLG_PARM_STRING, dsd, VLG_PARM_END);
  }
  // One byte more than the size passed on, and zeroed, so a name filling all 128 bytes is still
  // terminated. A failed allocation becomes -1 and takes the same error path, where freeing null
  // does nothing.
  char *host = static_cast<char *>(std::calloc(129, 1));
  const int hostRc = host != nullptr ? qel_get_hostname(host, 128) : -1;
  if (hostRc != 0) {
    CORE_ERR(TRACE_SERVICES, "failed to get hostname qel_get_hostname rc: %d", VLG_PARM_INT, hostRc, VLG_PARM_END);
    std::free(host);
    return CMD_RESULT_FAILED;
  }
  const int addRc = add("hostname", host);
  if (addRc != 0) {
    CORE_ERR(TRACE_SERVICES, "failed to append plugin property %s value %s, addPropToList rc: %d", VLG_PARM_STRING,
             "hostname", VLG_PARM_STRING, host, VLG_PARM_INT, addRc, VLG_PARM_END);
    std::free(host);
    return CMD_RESULT_FAILED;
  }
  std::free(host);

  const int rc = handlerService(kPluginService, raw, cachedServiceTimeout());
  const int result = answer(rc);
  CORE_MIN(TRACE_SERVICES, "qelAgentGetNodeCommand returning %d", VLG_PARM_INT, result, VLG_PARM_END);
  return result;
}

// Queues a plug-in without looking at unknownAgentStatus, and reports any push failure as -1.
int schedulePlugin(int delaySeconds) {
  if (pushPlugin(delaySeconds) != 0) {
    CORE_ERR(TRACE_CORE, "schedulePlugin -push plugin failure", VLG_PARM_END);
    return -1;
  }
  CORE_MIN(TRACE_CORE, "schedulePlugin -push plugin successfull", VLG_PARM_END);
  return 0;
}

void pluginUnknownAgent(void) {
  if (unknownAgentStatus == kEpisodeQueued) return;
  setAgentCacheIntValue(AGENT_CACHE_agentState, 0);
  writeAllToAgentCache();
  if (pushPlugin(3) != 0) {
    CORE_ERR(TRACE_CORE, "pluginUnknownAgent -push plugin failure", VLG_PARM_END);
    return;
  }
  CORE_MIN(TRACE_CORE, "pluginUnknownAgent -push plugin successfull", VLG_PARM_END);
  // Set only after the push succeeded. If it were set earlier, a failed push would block further
  // attempts until something reopened the episode.
  unknownAgentStatus = kEpisodeQueued;
}

void unknownAgentPlugged(int dequeueResetCache) {
  unknownAgentStatus = kEpisodeOpen;
  setAgentCacheIntValue(AGENT_CACHE_agentState, 1);
  // A non-zero argument also drops a cache reset still waiting in the queue, as answer asks after
  // a successful plug-in.
  if (dequeueResetCache != 0) dequeueCommand(qelAgentResetCacheCommand, nullptr);
  writeAllToAgentCache();
}

int qelAgentInitPolling(void) {
  unknownAgentStatus = kEpisodeOpen;
  return 1;
}

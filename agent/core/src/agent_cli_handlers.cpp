// The daemon options' handlers: scheduled work run at once under its task permission, work
// queued for the scheduler, a configuration change, and the scanner programs run by hand.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent_handlers.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_inventory.h"
#include "qel_scan.h"
#include "qel_scheduler.h"
#include "qel_server_params.h"
#include "qel_system.h"
#include "qel_time.h"
#include "ruv_conv.h"
#include "ruv_str.h"

// Runs the daemon's command-line options and turns each outcome into an option result code.
// Handlers take the parsed arguments as fixed-size text slots with a count, call their command
// through `cliTargets`, usually by way of `executeSerializedCommand` under a task id, and
// translate its result with `mapResult`. An inventory scan and the plugin run that follows a
// userdata change are queued for a later start instead, while the scanner programs run as child
// processes. The flag below is shared state: `execSyncHwScan` claims it before a hardware scan and
// clears it afterwards.
std::atomic<int> sync_hw_scan_pending{0};

namespace {

// Gives `prepareUpload` the signature of a command handler, so that it can go through
// `executeSerializedCommand`; the request and the argument are ignored.
int prepareUploadCommand(CommandRequest *, const char *) { return cliTargets.prepareUpload(); }

// The task ids of the options' work.
enum {
  kTaskPlugin = 0,
  kTaskHwScan = 1,
  kTaskSwScan = 2,
  // Used by both `getNewParameters` and `readParametersFile`, so the two ways of taking in
  // parameters run under one task.
  kTaskParameters = 5,
  kTaskFullHwScan = 6,
  kTaskPrepareUpload = 7,
  kTaskSelfUpdate = 10,
};

// A command's result mapped to the option's result; unlisted results give `otherwise`.
struct ResultMap {
  int result, cli;
};
// Scans the pairs in order and takes the first match. With {{1, 0}, {3, 4}} and 25 as fallback, 1
// gives 0, 3 gives 4 and 2 gives 25.
int mapResult(int result, std::initializer_list<ResultMap> map, int otherwise) {
  for (const ResultMap &m : map)
    if (m.result == result) return m.cli;
  return otherwise;
}

// The names "-set" accepts, in the order of the configuration table. `alias` is the short form;
// a prefix row takes any name beginning with it, the name then being its own key name.
struct SetName {
  const char *name;
  const char *alias;
  bool prefix;
  bool utf8;  // the value is converted from the machine's code set
};
const SetName kSetNames[] = {
    {"scan_group", nullptr, false, true},
    {"server", nullptr, false, false},
    {"port", nullptr, false, false},
    {"security_level", nullptr, false, false},
    {"secure_port", nullptr, false, false},
    {"client_auth_secure_port", nullptr, false, false},
    {"fips_enabled", nullptr, false, false},
    {"use_proxy", nullptr, false, false},
    {"proxy", nullptr, false, false},
    {"proxy_port", nullptr, false, false},
    {"trace_level", nullptr, false, false},
    {"trace_size", nullptr, false, false},
    {"trace_files", nullptr, false, false},
    {"msglog_size", nullptr, false, false},
    {"msglog_files", nullptr, false, false},
    {"orvane_common_dir", nullptr, false, false},
    {"assume_auto_fs", "afs", false, false},
    {"userdata", nullptr, true, true},
    {"dsd_enabled", "dsd", false, false},
};
static_assert(sizeof kSetNames / sizeof kSetNames[0] == 19, "-set accepts 19 names");

// Returns the first matching row, or null when no name or alias fits. "dsd" finds the dsd_enabled
// row through its alias, and "userdata3" finds the userdata row because only the first eight
// characters are compared. A new prefix row would hide any later row whose name starts the same
// way.
const SetName *setNameOf(const char *name) {
  for (const SetName &row : kSetNames) {
    if (row.prefix ? std::strncmp(name, row.name, std::strlen(row.name)) == 0 : std::strcmp(name, row.name) == 0)
      return &row;
    if (row.alias != nullptr && std::strcmp(name, row.alias) == 0) return &row;
  }
  return nullptr;
}

// bxscansw or bxscanfs from BEXcfgDir with the arguments as received, in BEXcfgDir.
int runScanner(const char *scanner, char args[][kCliParmSize], int count) {
  const std::string program = std::string(BEXcfgDir) + "/" + scanner;
  std::string command = "\"" + program + "\"";
  // Holds pointers into `program` and `args` rather than copies, so both must stay unchanged until
  // the call below has returned.
  std::vector<const char *> argv{program.c_str()};
  for (int i = 0; i < count; ++i) {
    command += std::string(" ") + args[i];
    argv.push_back(args[i]);
  }
  argv.push_back(nullptr);
  // The joined command text serves the trace alone, so this cut shortens what is logged and not
  // what is run.
  if (command.size() > 4095) command.resize(4095);
  CORE_MIN(TRACE_AGENT_CLI, "execBexScan - executing bex %s: command %s", VLG_PARM_STRING, scanner, VLG_PARM_STRING,
           command.c_str(), VLG_PARM_END);
  int status = 0;
  if (qel_systemv(0, argv.data(), BEXcfgDir, QEL_SPLIT_COMMAND_ARGS, &status) != 1) {
    CORE_ERR(TRACE_AGENT_CLI, "%s execution failed - abnormal termination, (system) error code %d.", VLG_PARM_STRING,
             scanner, VLG_PARM_INT, status, VLG_PARM_END);
    return 47;
  }
  if (status != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "%s execution failed - status = %d", VLG_PARM_STRING, scanner, VLG_PARM_INT, status,
             VLG_PARM_END);
    return 47;
  }
  CORE_MIN(TRACE_AGENT_CLI, "%s execution successfull - status = %d", VLG_PARM_STRING, scanner, VLG_PARM_INT, status,
           VLG_PARM_END);
  return 0;
}

}  // namespace

// Filled by position, so the entries must follow the order of the struct's fields. The handlers
// read the table at the time of the call, so a replaced entry takes effect from the next call on.
CliCommandTargets cliTargets = {
    qelAgentGetNodeCommand,        qelScanInventoryCommand, qelAgentDownloadParametersCommand,
    qelAgentReadParametersCommand, qelScanInvFunctionSynchCommand, qelSyncHwScanCommand,
    qelFullHwScanCommand,          qelAgentCheckForNewAgentCommand, qelAgentPrepareUpload,
};

// Queues the handler to start ten seconds from now: at time 1000 the request gets Start 1010.
// Success is reported as 19 and a refused push as 18, so callers must not take 0 as the sign of
// success here.
int scheduleCLICommands(CommandHandler handler) {
  const AgentTime now = qelNow();
  CommandRequest request{};
  request.handler = handler;
  request.Start = static_cast<decltype(request.Start)>(now + 10);
  request.End = 0;
  request.Period = 10;
  if (pushCLICommand(&request, 0) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "ERROR - command not scheduled", VLG_PARM_END);
    return 18;
  }
  CORE_MIN(TRACE_AGENT_CLI, "scheduleCLICommands - command scheduled in %d seconds from now %d, start at %d",
           VLG_PARM_INT, 10, VLG_PARM_LONG, static_cast<long>(now), VLG_PARM_LONG, static_cast<long>(request.Start),
           VLG_PARM_END);
  return 19;
}

// Reduces the reset to 0 or 7, and `scheduleInventory` hands the 7 on as its own result.
int execResetBEXcache(void) {
  if (resetBEXcache() == 0) {
    CORE_MIN(TRACE_AGENT_CLI, "execResetBEXcache: Reset BEX cache ok", VLG_PARM_END);
    return 0;
  }
  CORE_ERR(TRACE_AGENT_CLI, "execResetBEXcache: Reset BEX cache error", VLG_PARM_END);
  return 7;
}

// The cache reset has to succeed before the scan is queued; otherwise nothing is scheduled and the
// caller gets 7. When it does succeed, the result is the 18 or 19 of `scheduleCLICommands`.
int scheduleInventory(char[][kCliParmSize], int) {
  const int rc = execResetBEXcache();
  if (rc != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "scheduleInventory : bex cache cannot be scratched, probably because bxscansw is running",
             VLG_PARM_END);
    return rc;
  }
  return scheduleCLICommands(cliTargets.inventoryScan);
}

int execPlugin(char[][kCliParmSize], int) {
  const int rc = executeSerializedCommand(kTaskPlugin, cliTargets.plugin, nullptr);
  return mapResult(rc, {{1, 0}, {2, 0}, {0, 1}, {3, 1}, {6, 39}, {7, 38}, {12, 66}}, 25);
}

int getNewParameters(char args[][kCliParmSize], int) {
  std::string dir = args[0];
  // One trailing separator of either kind is dropped before the check, so "/tmp/in/" is tested and
  // passed on as "/tmp/in".
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    CORE_ERR(TRACE_CORE, "the directory does not exist. Exiting...", VLG_PARM_END);
    return 1;
  }
  // The command receives a pointer into the local `dir`, which is valid only until this function
  // returns.
  const int rc = executeSerializedCommand(kTaskParameters, cliTargets.downloadParameters, dir.c_str());
  return mapResult(rc, {{1, 0}, {3, 4}}, 25);
}

int readParametersFile(char args[][kCliParmSize], int) {
  // The read command takes the parameters file and the scanner-file directory as an array of two
  // texts, handed over through the argument pointer of the command form.
  const char *pair[2] = {args[0], args[1]};
  // `pair` lives on this stack frame, so the command must be finished with both texts when the
  // call returns. Only result 1 counts as success.
  const int rc =
      executeSerializedCommand(kTaskParameters, cliTargets.readParameters, reinterpret_cast<const char *>(pair));
  return rc == 1 ? 0 : 1;
}

// The checks come before the store, so results 52, 53 and 54 leave the configuration as it was.
// Once `setConfigurationValue` has succeeded, the later steps can still return an error, such as a
// failed reload, 57 or a scan result, and the new value is not rolled back.
int setConfigValue(char args[][kCliParmSize], int) {
  const char *typed = args[0];
  std::string value = args[1];
  const SetName *row = discardAllButUnsupported(typed) != 0 ? setNameOf(typed) : nullptr;
  if (row == nullptr) {
    CORE_ERR(TRACE_AGENT_CLI, "The passed key: %s cannot be accepted.", VLG_PARM_STRING, typed, VLG_PARM_END);
    return 53;
  }
  if (row->utf8) {
    // The conversion buffers hold 2047 bytes and a terminating zero, so a longer value is refused
    // with 54 instead of being cut.
    if (value.size() > 2047) return 54;
    char utf8[2048] = {};
    ruv_to_utf8(default_codeset, value.c_str(), -1, utf8, sizeof utf8);
    char copy[2048] = {};
    ruv_strncpy(utf8_codeset, copy, utf8, sizeof copy - 1);
    value = copy;
  }
  // An alias is replaced by the full name, so "dsd" looks up the key of "dsd_enabled". A prefix
  // row keeps what was typed, because "userdata1" and "userdata2" are different keys.
  const std::string name = row->prefix ? typed : row->name;
  const int key = keyFromString(name.c_str());
  if (key < 0 || key >= QEL_CONF_KEYS) return 52;
  if (acceptReloadableVal(value.c_str(), key) != 1) return 54;
  if (setConfigurationValue(key, value.c_str()) != 1) return 25;
  // A reload is attempted just for keys that support it; for others the value is stored and the
  // reload is skipped, which is no error.
  if (isKeyReloadable(key)) {
    const int rc = reload_configuration_file(nullptr, 0);
    if (rc != 0) {
      CORE_ERR(TRACE_AGENT_CLI, "error %d occurred on reloading the agent config file.", VLG_PARM_INT, rc,
               VLG_PARM_END);
      return rc;
    }
  } else {
    CORE_MIN(TRACE_AGENT_CLI, "Given key %s is not reloadable. Agent's config file reloading skipped.",
             VLG_PARM_STRING, name.c_str(), VLG_PARM_END);
  }
  if (row->prefix) {
    CORE_MIN(TRACE_AGENT_CLI, "Plugin command to be eventually dequeued and then pushed", VLG_PARM_END);
    // Comes before the push so that the run queued below takes the place of a plugin command
    // already waiting. If that push then fails, the option ends with 57 although the value has
    // been stored.
    dequeueCommand(cliTargets.plugin, nullptr);
    CommandRequest plugin{};
    plugin.handler = cliTargets.plugin;
    // Half a minute ahead; Period stays 0 from the zeroed request, unlike the 10 that
    // `scheduleCLICommands` sets.
    plugin.Start = static_cast<decltype(plugin.Start)>(qelNow() + 30);
    if (pushCommand(&plugin, 0) != 0) {
      CORE_ERR(TRACE_AGENT_CLI, "ERROR! Plugin command not pushed. go ahead and issue a warning", VLG_PARM_END);
      return 57;
    }
    CORE_MIN(TRACE_AGENT_CLI, "a new Plugin will start at %lu with period: %d", VLG_PARM_LONG,
             static_cast<long>(plugin.Start), VLG_PARM_INT, 0, VLG_PARM_END);
  }
  if (key == CONF_dsd_enabled) {
    char dsd[16] = {};
    // Reads the value back from the configuration, so the decision rests on what was stored and
    // not on the typed text. Only the first letter counts, in either case.
    getConfigurationValue(CONF_dsd_enabled, dsd, sizeof dsd);
    if (dsd[0] == 'y' || dsd[0] == 'Y') {
      CORE_MIN(TRACE_AGENT_CLI, "Executing hw scan and server update as a result of modifying dsd option.",
               VLG_PARM_END);
      char hw[1][kCliParmSize] = {"hw"};
      // The scan's result becomes the result of the whole option, so a 61 or 63 here does not mean
      // that the change was refused.
      return execSyncHwScan(hw, 1);
    }
  }
  return 0;
}

// Unlike the hardware scan, no flag is claimed here: a scan already pending is reported by the
// command itself as 17 and becomes 51.
int execSyncSwScan(char[][kCliParmSize], int) {
  const int rc = executeSerializedCommand(kTaskSwScan, cliTargets.syncSwScan, nullptr);
  return mapResult(rc, {{1, 0}, {14, 47}, {16, 50}, {17, 51}, {47, 47}}, 25);
}

// Migration is tested before the flag is claimed, so leaving with 61 has nothing to undo. Leaving
// with 63 must not clear the flag either, since it then belongs to another piece of work.
int execSyncHwScan(char[][kCliParmSize], int) {
  if (mobility_pending) {
    CORE_MIN(TRACE_INVENTORY, "Mobility: Command -hw can not be executed because migration is in progress.",
             VLG_PARM_END);
    return 61;
  }
  // One exchange, so that two threads asking at once cannot both start a scan.
  if (sync_hw_scan_pending.exchange(1) != 0) {
    CORE_MIN(TRACE_AGENT_CLI,
             "Hardware scan command is currently pending(plugin, upload_vm_hierarchies, upload_measures), cannot run "
             "another one in the same time.",
             VLG_PARM_END);
    return 63;
  }
  const int rc = executeSerializedCommand(kTaskHwScan, cliTargets.syncHwScan, nullptr);
  // Cleared before the result is looked at, so a failed scan releases the flag as well. A return
  // added between the exchange and this line would make later calls end with 63.
  sync_hw_scan_pending = 0;
  return mapResult(rc, {{1, 0}, {18, 48}, {19, 49}, {20, 50}}, 25);
}

int execFullHwScan(char[][kCliParmSize], int) {
  if (mobility_pending) {
    CORE_MIN(TRACE_INVENTORY, "Mobility: Command -fullhw can not be executed because migration is in progress.",
             VLG_PARM_END);
    return 61;
  }
  const int rc = executeSerializedCommand(kTaskFullHwScan, cliTargets.fullHwScan, nullptr);
  return mapResult(rc, {{1, 0}, {18, 48}}, 25);
}

// The argument is optional and a null pointer stands for its absence. No result maps to 0: command
// result 1 gives 65, 4 gives 64 and the rest 25.
int execSelfUpdate(char args[][kCliParmSize], int count) {
  const int rc = executeSerializedCommand(kTaskSelfUpdate, cliTargets.checkForNewAgent, count > 0 ? args[0] : nullptr);
  return mapResult(rc, {{1, 65}, {4, 64}}, 25);
}

// The second parameter is no argument count here but a choice: 1 calls the command directly in
// this process, any other value runs it as a serialized task. Both paths treat 1 as success.
int prepareUpload(char[][kCliParmSize], int local) {
  int rc;
  if (local == 1) {
    CORE_MIN(TRACE_AGENT_CLI, "The daemon is not running. Calling qelAgentPrepareUpload locally.", VLG_PARM_END);
    rc = cliTargets.prepareUpload();
  } else {
    CORE_MIN(TRACE_AGENT_CLI, "Executing qelAgentPrepareUpload on daemon.", VLG_PARM_END);
    rc = executeSerializedCommand(kTaskPrepareUpload, prepareUploadCommand, nullptr);
  }
  return rc == 1 ? 0 : 1;
}

int dumpCmds(char[][kCliParmSize], int) {
  if (dumpToCmdsCache() != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Error while dumping data to cmds.properties", VLG_PARM_END);
    return 1;
  }
  return 0;
}

// The two scanner options differ only in the program name; the arguments go on in the order
// received.
int execBexSwScan(char args[][kCliParmSize], int count) { return runScanner("bxscansw", args, count); }
int execBexFsScan(char args[][kCliParmSize], int count) { return runScanner("bxscanfs", args, count); }

// The command-line front end: the option table, the argument check, local or daemon execution
// and the result messages.
#include "agent_cli.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "agent_daemon.h"
#include "agent_handlers.h"
#include "agent_maintenance.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "qel_certimport.h"
#include "qel_dirs.h"
#include "qel_zelagt.h"

// Turns the command line into one request, runs it here or in the daemon, and maps the result to a
// catalog message and an exit code. processCommand leads: parse checks the arguments and copies
// the matching row of this table into the request, whose runInDaemon field then chooses between
// executeCommand and runDaemonCommand. The daemon receives only the id and the arguments, so ids
// must be unique and mean the same on both sides. A few options get extra steps afterwards:
// certificate imports, the upload preparation and the stop.
AgentCommand agentCommands[kAgentCommandCount] = {
    {"-g", 0, 1, 0, startAsDaemon},
    {"-e", 1, 1, 1, stopAgentCMD},
    {"-capture", 2, 1, 0, captureCoreData},
    {"-p", 3, 1, 1, execPlugin},
    {"", 4, 1, 1, scheduleInventory},
    {"-f", 5, 1, 0, serviceMainNotDeamon},
    {"-v", 6, 1, 0, printVersion},
    {"-r", 7, 1, 0, serviceRemove},
    {"-reload", 8, 1, 1, reload_configuration_file},
    {"-i", 9, 1, 0, serviceInstall},
    {"-impcert", 10, 1, 0, importCertificate},
    {"-sslreload", 11, 1, 1, SSLReload},
    {"-s", 12, 1, 1, scheduleInventory},
    {"-resetcache", 13, 1, 0, execResetCache},
    {"-clone", 14, 1, 0, prepareAgentClone},
    {"-sw", 15, 1, 1, execSyncSwScan},
    {"-hw", 16, 1, 1, execSyncHwScan},
    {"-param", 17, 1, 1, getNewParameters},
    {"-read_parameters", 18, 1, 1, readParametersFile},
    {"-prepare_upload", 19, 1, 1, prepareUpload},
    {"-cmds", 20, 1, 0, execCmds},
    {"-dump_cmds", 21, 1, 1, dumpCmds},
    {"-set", 22, 1, 1, setConfigValue},
    {"-swscan", 23, 1, 1, execBexSwScan},
    {"-scanfs", 24, 1, 1, execBexFsScan},
    {"-innerimpcert", 25, 1, 0, innerImportCertificate},
    {"-fullhw", 26, 1, 1, execFullHwScan},
    {"-selfupdate", 27, 1, 1, execSelfUpdate},
};

namespace {

// Options with arguments; every other option takes none.
struct ArgRule { const char *option; int least, most; };
// Bounds on the number of arguments after the option, both inclusive.
const ArgRule kArgRules[] = {
    {"-impcert", 2, 2}, {"-innerimpcert", 2, 2}, {"-set", 2, 2},   {"-param", 1, 1},
    {"-scanfs", 1, 8},  {"-swscan", 1, 8},       {"-read_parameters", 2, 8}, {"-selfupdate", 0, 1},
};

// Result -> catalog message; options that pick another message for the same result come first.
struct ResultMessage { int rc; const char *option; int message; };
// The first match wins: result 6 gives message 7 for "-e" and 16 for the other options. Message 0
// means that nothing is logged, as for result 20.
const ResultMessage kResultMessages[] = {
    {0, "-g", 1},   {0, nullptr, 14},  {1, nullptr, 15},  {2, nullptr, 20},  {4, nullptr, 18},  {5, nullptr, 3},
    {6, "-e", 7},   {6, nullptr, 16},  {7, nullptr, 17},  {63, nullptr, 17}, {12, nullptr, 6},  {18, nullptr, 24},
    {19, nullptr, 25}, {20, nullptr, 0}, {22, nullptr, 27}, {26, nullptr, 29}, {28, nullptr, 32}, {29, nullptr, 39},
    {30, nullptr, 34}, {31, nullptr, 36}, {32, nullptr, 37}, {33, nullptr, 40}, {34, nullptr, 41}, {35, nullptr, 42},
    {36, nullptr, 43}, {37, nullptr, 44}, {38, nullptr, 45}, {39, nullptr, 46}, {47, nullptr, 54}, {48, nullptr, 55},
    {49, nullptr, 56}, {50, nullptr, 57}, {51, nullptr, 58}, {52, nullptr, 59}, {53, nullptr, 60}, {54, nullptr, 61},
    {55, nullptr, 62}, {57, nullptr, 64}, {58, nullptr, 31}, {59, nullptr, 66}, {61, nullptr, 68}, {64, nullptr, 117},
    {65, nullptr, 118}, {66, nullptr, 119},
};

// The stop request is repeated while the daemon answers anything but these.
const int kStopFinal[] = {1, 2, 4, 5, 6, 7, 9, 11, 20};

// The daemon answers a stop before its process has ended; callers that start it again next
// (-resetcache, the boot script, the configuration tool) would otherwise find the lock still
// held and leave no agent running. Waits at most 30 s for the lock to be released.
void waitForDaemonExit() {
  char path[1024];
  lockFilePath(path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  // Without a lock file that can be opened there is nothing to wait for.
  if (fd < 0) return;
  // A read-only descriptor cannot take a write lock, but it can ask who holds one.
  auto held = [fd] { return lock_test(fd, F_WRLCK, 0, SEEK_SET, 0) > 0; };
  // 300 rounds of 100 ms make the 30 seconds; poll without descriptors serves as the sleep.
  for (int tenths = 0; tenths < 300 && held(); ++tenths) poll(nullptr, 0, 100);
  // Asked once more, because the lock may have been released during the last sleep.
  const bool still = held();
  close(fd);
  if (still)
    CORE_ERR(TRACE_AGENT_CLI, "processCommand: the agent still runs 30 seconds after it answered the stop request",
             VLG_PARM_END);
}

void logMessage(VlgObject logger, int number) {
  VlgLogMsg(logger, zelagt[0], kZelagtSet, number, zelagt[number], VLG_PARM_STRING, filenames[0], VLG_PARM_END);
}

}  // namespace

// Matches the whole option exactly and copies its row into req; for an unknown option req->command
// stays unchanged and the result is 1.
int getCommand(const char *option, AgentCommandRequest *req) {
  for (const AgentCommand &c : agentCommands)
    if (std::strcmp(c.name, option) == 0) {
      req->command = c;
      return 0;
    }
  return 1;
}

// Looks up by id, for a request that is not typed by the user, such as the reload after a
// certificate import.
int getCommand_from_id(int id, AgentCommandRequest *req) {
  for (const AgentCommand &c : agentCommands)
    if (c.id == id) {
      req->command = c;
      return 0;
    }
  return 1;
}

int parse(int argc, char **argv, AgentCommandRequest *req) {
  if (argc < 2 || argv[1] == nullptr) return 1;
  // Leaves out the program name and the option: "-set a b" has argc 4, so 2 arguments.
  const int args = argc - 2;
  // Options without a rule keep 0 and 0, so any argument to them is rejected. An unknown option
  // without arguments passes this check and fails in getCommand.
  int least = 0, most = 0;
  for (const ArgRule &r : kArgRules)
    if (std::strcmp(r.option, argv[1]) == 0) least = r.least, most = r.most;
  if (args < least || args > most) return 1;
  req->parm_num = args;
  for (int i = 0; i < args; ++i) {
    // An argument must leave room for its terminator in the fixed slot; a longer one is rejected,
    // not cut.
    if (std::strlen(argv[i + 2]) >= kCliParmSize) return 1;
    std::strcpy(req->parms[i], argv[i + 2]);
  }
  return getCommand(argv[1], req);
}

int executeCommand(AgentCommandRequest *req) {
  CORE_MAX(TRACE_AGENT_CLI, "executeCommand: running %s", VLG_PARM_STRING, req->command.name, VLG_PARM_END);
  const int rc = req->command.handler(req->parms, req->parm_num);
  CORE_MIN(TRACE_AGENT_CLI, "executeCommand: return code from executed command: %d ", VLG_PARM_INT, rc, VLG_PARM_END);
  return rc;
}

// Returns the daemon's answer, or the channel's code when no answer was obtained. Both share one
// range of numbers, so callers read them through the same message table. The connection is closed
// on every path.
int runDaemonCommand(AgentCommandRequest *req) {
  int rc = initClient();
  if (rc != CLI_DONE) {
    CORE_MIN(TRACE_AGENT_CLI, "runDaemonCommand:  failure connecting to the daemon code %d", VLG_PARM_INT, rc,
             VLG_PARM_END);
    closeClient();
    return rc;
  }
  rc = askService(req);
  if (rc != CLI_DONE) {
    CORE_ERR(TRACE_AGENT_CLI, "runDaemonCommand:  failure asking daemon service code %d", VLG_PARM_INT, rc,
             VLG_PARM_END);
    closeClient();
    return rc;
  }
  int answer = 0;
  rc = getServiceAnsw(&answer);
  closeClient();
  if (rc == CLI_DONE) return answer;
  // For the stop command (id 1) a lost connection counts as success and gives 5, the value on
  // which processCommand waits for the daemon to exit.
  if (req->command.id == 1) {
    // A daemon that closes the connection while stopping has stopped.
    CORE_MIN(TRACE_AGENT_CLI, "runDaemonCommand: on STOP agent a communication error occured!", VLG_PARM_END);
    return 5;
  }
  if (rc == CLI_PEER_CLOSED)
    CORE_MIN(TRACE_AGENT_CLI, "runDaemonCommand:  probably agent stopped", VLG_PARM_END);
  else
    CORE_ERR(TRACE_AGENT_CLI, "runDaemonCommand:  failure asking daemon service code %d", VLG_PARM_INT, rc,
             VLG_PARM_END);
  return rc;
}

int cliResultMessage(int rc, const char *option) {
  for (const ResultMessage &m : kResultMessages)
    if (m.rc == rc && (m.option == nullptr || std::strcmp(m.option, option) == 0)) return m.message;
  // Results without a row fall back to message 15, the one used for result 1.
  return 15;
}

int processCommand(int argc, char **argv) {
  AgentCommandRequest req{};
  // Wrong usage prints the help and exits with 25, before anything is run or sent.
  if (parse(argc, argv, &req) != 0) {
    printHelp();
    return 25;
  }
  const char *option = req.command.name;
  if (req.command.enabled == 0) {
    CORE_MIN(TRACE_AGENT_CLI, "processCommand:  command not supported: %d ", VLG_PARM_INT, req.command.id,
             VLG_PARM_END);
    logMessage(messageLogger, 23);
    printHelp();
    return 24;
  }
  int rc = req.command.runInDaemon ? runDaemonCommand(&req) : executeCommand(&req);
  const bool certificate = std::strcmp(option, "-impcert") == 0 || std::strcmp(option, "-innerimpcert") == 0;
  bool followUp = false;
  // After a successful import the running daemon is asked to reload (id 11, "-sslreload"). The
  // reload's result replaces the import's, and followUp records that for the evaluation below.
  if (rc == 0 && certificate) {
    AgentCommandRequest reload{};
    getCommand_from_id(11, &reload);
    rc = runDaemonCommand(&reload);
    followUp = true;
  }
  // With no daemon to do the work, the preparation runs in this process instead.
  if (std::strcmp(option, "-prepare_upload") == 0 && rc == CLI_NOT_RUNNING) rc = prepareUpload(req.parms, 1);
  if (std::strcmp(option, "-e") == 0) {
    int repeats = 0;
    // Asks again up to five times, one second apart, until the result is one of kStopFinal.
    while (std::ranges::find(kStopFinal, rc) == std::end(kStopFinal) && repeats < 5) {
      ++repeats;
      CORE_MIN(TRACE_AGENT_CLI,
               "processCommand: Daemon returned retVal=%d when stopping the agent. Trying to stop again: iteration %d.",
               VLG_PARM_INT, rc, VLG_PARM_INT, repeats, VLG_PARM_END);
      sleep(1);
      rc = runDaemonCommand(&req);
    }
    // After a repeat, "not running" means that an earlier request took effect, so it becomes 5. On
    // the first try it stays as it is, since there was no daemon to stop.
    if (repeats > 0 && rc == CLI_NOT_RUNNING) rc = 5;
    if (rc == 5) waitForDaemonExit();
  }
  CORE_MIN(TRACE_AGENT_CLI, "processCommand:  command executed with return code: %d ", VLG_PARM_INT, rc,
           VLG_PARM_END);
  if (followUp) {
    // The import itself succeeded and no daemon needs the reload, so this counts as success.
    if (rc == CLI_NOT_RUNNING) {
      rc = 0;
    } else if (rc != 0) {
      // A failed reload gets message 35 instead of the table's entry, and its code is returned
      // although the import had succeeded.
      logMessage(messageLogger, 35);
      return rc;
    }
  }
  const int message = cliResultMessage(rc, option);
  if (message != 0) logMessage(messageLogger, message);
  // Result 19 logs its own message, 25, but the exit code reports success.
  return rc == 19 ? 0 : rc;
}

void printHelp(void) {
  VlgLogMsg(consoleLogger, zelagt[0], kZelagtSet, 9, zelagt[9], VLG_PARM_STRING, filenames[0], VLG_PARM_STRING,
            kAgentVersion, VLG_PARM_STRING, kAgentBuildLevel, VLG_PARM_END);
  // The messages appear in this order, after the version line.
  for (int n : {134, 10, 12}) logMessage(consoleLogger, n);
}

// The agent's logging set-up: each process mode's start-up sequence writes its trace, error and
// message logs where they belong (in a private mount namespace with a tmpfs over /var, and a
// private IPC namespace for the multi-process handlers' semaphore), the shipped
// zellog.properties defines what the set-up looks up, and the trace settings' ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bry_memory.h"
#include "zel_namespaces.h"
#include "qel_dirs.h"
#include "qel_logconf.h"
#include "qel_logdir.h"
#include "qel_logsetup.h"
#include "qel_logsetup_capture.h"
#include "qel_trace.h"
#include "vlg_object.h"
#include "zel_tempdir.h"

namespace {

const char kProps[] = ZEL_DATA_DIR "/zellog.properties";
// Lies below /var, so with the tmpfs mounted there the directories and logs stay inside the test's
// namespace.
const char kCommon[] = "/var/x";

using zeltest::readFile;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A file that cannot be examined gives -1, which equals no set of permission bits, so a missing
// log fails the comparison.
int bitsOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The doubled percent signs leave %L and %N in nlsDir as templates for the catalog search. LC_ALL
// outranks LANG and the other LC_ variables, so the machine's locale has no say in the texts. Both
// users call this before qelLocalizationInit.
void useAgentCatalogs() {
  setenv("LC_ALL", "C", 1);
  std::snprintf(ruvDir, sizeof ruvDir, "%s", ZEL_DATA_DIR);
  std::snprintf(nlsDir, sizeof nlsDir, "%s/nls/%%L/%%N.cat", ZEL_DATA_DIR);
}

// The value of an object's property, "" when it is missing.
std::string objProp(const char *object, const char *name) {
  // The property's text is handed over to the caller, so it is copied and freed here, and the
  // object reference is released as well. A null text ends up as "", which is why a missing
  // property and an empty one look alike.
  VlgObject o = VlgGetObject(object, nullptr);
  uint8_t found = 0;
  char *v = VlgGetObjProp(o, name, &found);
  std::string out = v != nullptr ? v : "";
  BryMemoryFree(v);
  VlgReleaseObject(o);
  return out;
}

// The first file named name in the directories just below dir, "" when there is none.
std::string findBelow(const std::string &dir, const char *name) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent *e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name + "/" + name;
    // Names starting with a dot are passed over; otherwise "." and ".." would make a file in dir
    // itself or in its parent count as one found below it.
    if (e->d_name[0] != '.' && access(path.c_str(), F_OK) == 0) found = path;
  }
  closedir(d);
  return found;
}

struct ModeCase {
  const char *what;
  int mode;
  const char *props;  // NULL: the configuration tool's built-in objects
  const char *traceName, *errorName, *msgName;
  const char *traceFile, *errorFile, *messageFile;  // below the common directory; NULL: none
  bool messageShown;                                // the message logger also writes to the terminal
  bool consoleShown;                                // the console logger writes to the terminal
};

// The configuration tool gives no error or message name: its messages are still expected in
// msg.log, below install instead of agent, and no separate error log is checked.
const ModeCase kModes[] = {
    {"daemon", QEL_LOG_MODE_DAEMON, kProps, "trace", "error", "msg", "KAR/logs/agent/trace/trace.log",
     "KAR/logs/agent/trace/error.log", "KAR/logs/agent/message/msg.log", false, false},
    {"front end", QEL_LOG_MODE_CLI, kProps, "trace_CLI", "error_CLI", "msg_CLI", "KAR/logs/agent/trace/trace_CLI.log",
     "KAR/logs/agent/trace/error_CLI.log", "KAR/logs/agent/message/msg_CLI.log", true, true},
    {"configuration tool", QEL_LOG_MODE_INSTALL, nullptr, "traceDeployagent", nullptr, nullptr,
     "KAR/logs/install/trace/traceDeployagent.log", nullptr, "KAR/logs/install/message/msg.log", false, true},
};

// The start-up sequence of the mode, one trace, one error trace and one message; then the
// checks of where they went.
void runMode(NsReport &r, const ModeCase &c) {
  const std::string C = std::string(kCommon) + "/";
  NS_EQ(r, CreateCommonDirs(kCommon), 0);
  NS_EQ(r, chdir(kCommon), 0);  // a handler never placed would write default.log here
  // Set before setFFDCProperties, because the capture list checked below names two files in this
  // directory.
  std::snprintf(cacheDir, sizeof cacheDir, "%s/cache", kCommon);
  // With this mask the trace log is expected to have bits 0644, whatever mask the test was started
  // with.
  umask(022);
  const std::string out = C + "stdout";
  // Text already buffered has to leave before descriptor 1 is redirected, or it would land in the
  // file and be taken for logger output. The saved duplicate is what brings the real standard
  // output back at the end.
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 1);
  close(fd);

  useAgentCatalogs();
  qelLocalizationInit();
  NS_EQ(r, loggerConfiguration(c.props, c.mode), 0);
  // Placing the logs follows loggerConfiguration, which sets up the objects, and comes before the
  // first event, so that nothing is written to a handler without its path.
  setOrvaneCommonDir(kCommon, c.traceName, c.errorName, c.msgName, c.mode);
  confTraceLevel("MIN");
  confTraceSize("1048576");
  // The first figure counts trace files, the second error files. With 3 and 2 the capture list
  // holds trace.log, trace1.log and trace2.log, but of the error logs only the plain one and
  // number 1, hence the check that error_CLI2.log is absent.
  confTraceNumber("3", 2);
  confMsgLogNumber("2");
  confMsgLogSize("1048576");
  NS_EQ(r, std::string(orvane_common_dir_for_trace), C + c.traceFile);
  NS_EQ(r, std::string(orvane_common_dir_for_message), C + c.messageFile);
  NS_EQ(r, std::string(getOrvaneCommonDirForFfdc()), C + "KAR/ffdc/agent");
  if (c.props != nullptr) {
    // Called after the names and numbers are set, since the list is expected to reflect them. It
    // names the files of the daemon and of the front end alike: the same checks hold in both
    // modes, whichever one is running.
    NS_EQ(r, setFFDCProperties((C + "upload").c_str(), (C + "scanner").c_str(), " \"/etc/zelagent.ini\""), 0);
    const std::string list = getFilesToCopy();
    NS_EXPECT(r, has(list, "\"" + C + "KAR/logs/agent/trace/trace2.log\""));
    NS_EXPECT(r, has(list, "\"" + C + "KAR/logs/agent/trace/error_CLI1.log\""));
    NS_EXPECT(r, !has(list, "error_CLI2.log"));
    NS_EXPECT(r, has(list, "\"" + C + "KAR/logs/agent/message/msg_CLI1.log\""));
    NS_EXPECT(r, has(list, " \"" + C + "cache/cmds.properties\" \"" + C + "cache/agent.properties\""));
    NS_EXPECT(r, has(list, " \"/etc/zelsubcapacity.cfg\""));
    // The tail is 21 characters: 17 for the path, two quotes and two spaces. One space is the
    // separator put before the extra entries, the other came with the argument.
    NS_EQ(r, list.substr(list.size() - 21), std::string("  \"/etc/zelagent.ini\""));
    NS_EQ(r, objProp("filecopyhandler", "filesToCopy"), list);
    NS_EQ(r, objProp("filecopyhandler", "baseDir"), C + "KAR/ffdc/agent");
  } else {
    NS_EQ(r, setFFDCProperties(nullptr, nullptr, ""), 1);  // no capture handler without a file
  }

  // One event for each route: the plain trace belongs in the trace log alone, the error trace in
  // the trace log and, where there is one, the error log. The last two tell the message logger
  // from the console logger.
  VlgLogDebugMin(traceLoggers[TRACE_SYSTEM], __FILE__, __func__, __LINE__, "plain trace %s", VLG_PARM_STRING,
                 c.what, VLG_PARM_END);
  Error(traceLoggers[TRACE_CORE], __FILE__, __func__, __LINE__, "error trace %d", VLG_PARM_INT, 42, VLG_PARM_END);
  VlgLogInfo(messageLogger, "zelagt", 2, 1, "KARAG001I Agent started successfully.\n", VLG_PARM_END);
  VlgLogInfo(consoleLogger, "zelagt", 2, 3, "KARAG003I Agent has been stopped successfully.\n", VLG_PARM_END);
  qelLocalizationFree();
  // The argument comes back as the result, so a caller can pass its exit code through. The logs
  // are read only after this.
  NS_EQ(r, shutDownLogger(7), 7);
  // Flushed while descriptor 1 still leads to the file; done after the dup2, any buffered text
  // would go to the real standard output and be missed by the checks.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);

  const std::string trace = readFile(C + c.traceFile);
  NS_EXPECT(r, has(trace, std::string("plain trace ") + c.what));
  NS_EXPECT(r, has(trace, "error trace 42"));
  NS_EQ(r, bitsOf(C + c.traceFile), 0644);
  if (c.errorFile != nullptr) {
    const std::string errors = readFile(C + c.errorFile);
    NS_EXPECT(r, has(errors, "error trace 42"));
    NS_EXPECT(r, !has(errors, "plain trace"));
  }
  const std::string messages = readFile(C + c.messageFile);
  NS_EXPECT(r, has(messages, "KARAG001I Agent started successfully."));
  NS_EXPECT(r, !has(messages, "plain trace"));
  const std::string shown = readFile(out);
  // Two newlines are expected: one ends the message itself, the other is added by the console
  // formatter.
  NS_EQ(r, has(shown, "KARAG001I Agent started successfully.\n\n"), c.messageShown);
  NS_EQ(r, has(shown, "KARAG003I Agent has been stopped successfully.\n\n"), c.consoleShown);
  // The console logger's message must stay out of the message log, even in the modes that show it
  // on the terminal.
  NS_EXPECT(r, !has(messages, "KARAG003I"));
  NS_EXPECT(r, !has(shown, "trace"));
  // The toolkit's error file is placed only when the configuration asks for it.
  NS_EQ(r, access((C + "KAR/logs/" + (c.mode == 2 ? "install" : "agent") + "/trace/traceNODLOGErrs.log").c_str(), F_OK) == 0,
        c.props != nullptr);
  NS_EXPECT(r, access((C + "default.log").c_str(), F_OK) != 0);
}

// Each mode gets its own namespaces and an empty /var, so a log left by one mode cannot satisfy
// the checks of the next.
TEST(QelLogSetup, EachModeWritesItsLogsWhereExpected) {
  for (const ModeCase &c : kModes) {
    SCOPED_TRACE(c.what);
    RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWIPC, [&](NsReport &r) {
      if (mount("tmpfs", "/var", "tmpfs", 0, "size=64m,mode=0755") != 0) {
        r.expect(false, "mounting a tmpfs over /var failed", __LINE__);
        return;
      }
      runMode(r, c);
    });
  }
}

// Shows the capture from end to end: a trace line is written, an error message sets off the
// copying, and the copy of trace.log must hold that line.
TEST(QelLogSetup, AnErrorMessageCapturesTheListedFiles) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWIPC, [&](NsReport &r) {
    if (mount("tmpfs", "/var", "tmpfs", 0, "size=64m,mode=0755") != 0) {
      r.expect(false, "mounting a tmpfs over /var failed", __LINE__);
      return;
    }
    const std::string C = std::string(kCommon) + "/";
    NS_EQ(r, CreateCommonDirs(kCommon), 0);
    NS_EQ(r, chdir(kCommon), 0);
    useAgentCatalogs();
    qelLocalizationInit();
    NS_EQ(r, loggerConfiguration(kProps, QEL_LOG_MODE_DAEMON), 0);
    setOrvaneCommonDir(kCommon, "trace", "error", "msg", QEL_LOG_MODE_DAEMON);
    // One file of each kind, so the trace line can only be in trace.log, the name searched for
    // below.
    confTraceNumber("1", 1);
    confMsgLogNumber("1");
    NS_EQ(r, setFFDCProperties((C + "upload").c_str(), (C + "scanner").c_str(), ""), 0);
    // Has to precede the error message, as the copy is expected to contain it. The level is not
    // set here, so the line depends on the one the configuration gives.
    VlgLogDebugMin(traceLoggers[TRACE_CORE], __FILE__, __func__, __LINE__, "before the failure", VLG_PARM_END);
    VlgLogError(messageLogger, "zelagt", 2, 4, "KARAG004E - The agent cannot be stopped.\n", VLG_PARM_END);
    qelLocalizationFree();
    shutDownLogger(0);
    // The copies are looked for one level down, in a subdirectory of the capture directory whose
    // name the test does not need to know.
    const std::string copy = findBelow(C + "KAR/ffdc/agent", "trace.log");
    NS_EXPECT(r, !copy.empty());
    NS_EXPECT(r, has(readFile(copy), "before the failure"));
  });
}

}  // namespace

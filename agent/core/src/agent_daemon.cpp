// The daemon's start from the front end, its status pipe, its single-instance lock and its
// request loop.
#include "agent_daemon.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "agent_bex.h"
#include "agent_bootservice.h"
#include "agent_handlers.h"
#include "agent_signals.h"
#include "agent_startup.h"
#include "agent_text.h"
#include "agent_trace.h"
#include "qel_agentcache.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_popen.h"
#include "qel_rsa.h"
#include "qel_scoped.h"
#include "qel_system.h"
#include "vallox_environment.h"
#include "vallox_loader.h"

// Starts the agent as a detached process and runs it until a stop is asked for. startAsDaemon
// forks with a pipe between the two processes, and the child executes the program again with the
// pipe's write end as descriptor 0. The new process comes through startServiceCMD into
// serviceMain, which takes the lock, initializes, reports its code and serves requests until one
// gives 5. The starter reads codes until the write end closes and keeps the last one. The write
// lock on the lock file is what marks a running daemon; isDaemonRunning only tests it.
time_t agent_startup_time;

namespace {

// A POSIX record lock belongs to the process and is dropped when the process closes any descriptor
// of the file. Once serviceMain holds the lock, a call of isDaemonRunning in the same process
// would lose it, because that function opens and closes the file.
int lockFd = -1;  // held open for the life of the daemon

// Opened for writing too, since F_WRLCK needs a writable descriptor. O_CREAT lets the first start
// on a new data directory work, and O_CLOEXEC keeps the descriptor out of executed programs.
int openLockFile() {
  char path[1024];
  lockFilePath(path);
  return open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

// Repeats short transfers: op(offset) moves bytes from offset on; false on a failure or the end
// of data.
template <typename Op>
bool transferFull(size_t size, Op op) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = op(done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 fails as well, so a pipe that closes in the middle of a message is not taken
    // for a whole one. For size 8, transfers of 3 and 5 succeed, while 3 and then 0 give false.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeFull(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  return transferFull(size, [&](size_t at) { return write(fd, p + at, size - at); });
}

bool readFull(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  return transferFull(size, [&](size_t at) { return read(fd, p + at, size - at); });
}

void devNullOnto(int target) {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  if (fd != target) {
    dup2(fd, target);  // dup2 leaves the copy open across exec
    close(fd);
  } else {
    // Here open returned the target itself because it was the lowest free descriptor. A dup2 onto
    // itself would change nothing, so the close-on-exec flag is cleared by hand.
    fcntl(fd, F_SETFD, 0);
  }
}

// In the forked child of -g: sends the code to the starting process and gives up.
int childGivesUp(int code) {
  notifyFatherProc(code);
  return DAEMON_LOOP_ENDED;
}

// Traces a script's output line by line until its end. The pending text carries an unfinished line
// over to the next read: blocks "ab\ncd" and "ef\n" are traced as "ab" and "cdef".
void traceScriptOutput(int fd) {
  std::string pending;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      CORE_ERR(TRACE_START_STOP, "Error: error reading from stdout (errno: %d)", VLG_PARM_INT, errno, VLG_PARM_END);
      break;
    }
    if (n > 0) pending.append(block, static_cast<size_t>(n));
    size_t nl;
    // The second condition holds only at the end of data and lets out a last line that has no
    // newline. That pass erases all of the pending text, so the loop ends after it.
    while ((nl = pending.find('\n')) != std::string::npos || (n == 0 && !pending.empty())) {
      // Only the traced text is cut to 1023 characters; the erase below still removes the whole
      // line, so the rest does not turn up as a line of its own.
      const std::string line = pending.substr(0, nl == std::string::npos ? pending.size() : nl).substr(0, 1023);
      CORE_MIN(TRACE_START_STOP, "stdout: \"%s\"", VLG_PARM_STRING, line.c_str(), VLG_PARM_END);
      pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
    }
    if (n == 0) break;
  }
}

// The braces zero the remaining fields. A length of 0 means up to the end of the file however far
// it grows, so start 0, SEEK_SET and length 0 cover the whole file even when it is empty.
struct flock lockRange(int type, off_t start, int whence, off_t len) {
  struct flock lock{};
  lock.l_type = static_cast<short>(type);
  lock.l_start = start;
  lock.l_whence = static_cast<short>(whence);
  lock.l_len = len;
  return lock;
}

// Runs the given change to the boot service only while no daemon holds the lock. An unclear lock
// state (2) counts as a refusal, not as a free lock, and from a successful qel_system_init on
// every path goes through qel_system_shutdown.
int bootServiceChange(int (*change)(void)) {
  if (qel_system_init() == -1) {
    CORE_ERR(TRACE_SYSTEM, "agt_service - error on qel_system_init()", VLG_PARM_END);
    return 1;
  }
  const int running = isDaemonRunning();
  int rc;
  if (running == 1) {
    CORE_MIN(TRACE_SYSTEM, "agt_service: the daemon is running, cannot go on.", VLG_PARM_END);
    rc = DAEMON_ALREADY_RUNNING;
  } else if (running == 2) {
    CORE_MIN(TRACE_SYSTEM, "agt_service: error on the pid file, cannot go on.", VLG_PARM_END);
    rc = 1;
  } else {
    CORE_MIN(TRACE_SYSTEM, "agt_service: the daemon is not running, go on...", VLG_PARM_END);
    // The change functions report success as 1, while this function's own success is 0.
    rc = change() == 1 ? 0 : 1;
  }
  qel_system_shutdown();
  return rc;
}

}  // namespace

// The lock works between processes only if they open the same file, so openLockFile takes its path
// from here for the test as well as for the real lock.
void lockFilePath(char path[1024]) {
  copyCut(path, 1024, std::string(baseDataDir) + "/.agentpid.dat");
}

// With F_SETLK the call does not wait: a lock held by another process gives -1 at once, with errno
// EAGAIN or EACCES, which serviceMain tells apart from other failures.
int lock_reg(int fd, int cmd, int type, off_t start, int whence, off_t len) {
  struct flock lock = lockRange(type, start, whence, len);
  return fcntl(fd, cmd, &lock);
}

// Gives 0 when the lock could be taken, the holder's process id when it could not, and -1 on an
// error. F_GETLK takes nothing and overwrites the structure with its answer. A process's own lock
// never conflicts, so the holder asking about itself gets 0.
pid_t lock_test(int fd, int type, off_t start, int whence, off_t len) {
  struct flock lock = lockRange(type, start, whence, len);
  if (fcntl(fd, F_GETLK, &lock) < 0) return -1;
  return lock.l_type == F_UNLCK ? 0 : lock.l_pid;
}

// A message is two 32-bit integers, the code and the text length, followed by that many bytes of
// text. They go in the machine's own byte order, which is enough between two processes of one
// host. get_msg must read the same layout.
int put_msg(int fd, int code, const char *text, int length) {
  const int32_t header[2] = {code, length};
  if (!writeFull(fd, header, sizeof header)) return 1;
  if (length >= 1 && !writeFull(fd, text, static_cast<size_t>(length))) return 1;
  return 0;
}

// Reads one message of put_msg, copies its text to standard output and hands over the code. The
// code is stored only after the whole message has arrived, so on a failure or at the end of the
// pipe (both give 1) the caller's variable is unchanged.
int get_msg(int fd, int *code) {
  int32_t header[2];
  if (!readFull(fd, header, sizeof header)) return 1;
  if (header[1] > 0) {
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(header[1])));
    if (text == nullptr) return 1;
    if (!readFull(fd, text, static_cast<size_t>(header[1]))) {
      std::free(text);
      return 1;
    }
    std::fwrite(text, 1, static_cast<size_t>(header[1]), stdout);
    std::fflush(stdout);
    std::free(text);
  }
  *code = header[0];
  return 0;
}

// Sends the code to the starting process, then replaces the pipe on descriptor 0 with /dev/null.
// That closes this process's end, which lets the starter's read loop finish. It works once per
// process: a later call writes its message to /dev/null.
void notifyFatherProc(int code) {
  put_msg(0, code, nullptr, 0);
  // Descriptor 0 must stay taken, or the next file opened would become standard input.
  devNullOnto(0);
}

// Gives 0 for a free lock, 1 for a held one and 2 when the state could not be found out, so
// callers must not treat the result as a plain yes or no.
int isDaemonRunning(void) {
  const int fd = openLockFile();
  if (fd < 0) {
    CORE_ERR(TRACE_SYSTEM, "ERROR - Couldn't open agentpid.dat. Errno:%d", VLG_PARM_INT, errno, VLG_PARM_END);
    return 2;
  }
  const pid_t holder = lock_test(fd, F_WRLCK, 0, SEEK_SET, 0);
  // Saved before close, which may change errno.
  const int err = errno;
  close(fd);
  if (holder == 0) {
    CORE_MIN(TRACE_SYSTEM, "agt_service: DAEMON NOT RUNNING, return 0.", VLG_PARM_END);
    return 0;
  }
  if (holder > 0) {
    CORE_MIN(TRACE_SYSTEM, "agt_service: DAEMON ALREADY RUNNING return 1.", VLG_PARM_END);
    return 1;
  }
  CORE_ERR(TRACE_SYSTEM, "ERROR - Unknown error checking if agentpid.dat was lockable. Ret code:%d, Errno:%d",
           VLG_PARM_INT, static_cast<int>(holder), VLG_PARM_INT, err, VLG_PARM_END);
  return 2;
}

// Returns in both processes. The starter returns the last code received from the pipe; the child
// returns only when it never became the new program, and then with DAEMON_LOOP_ENDED, its real
// code having gone through the pipe.
int startAsDaemon(char[][kCliParmSize], int) {
  int fds[2];
  // Both ends close by themselves at exec. Only the copy that dup2 makes on descriptor 0 reaches
  // the new program.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Couldn't create pipe. Errno:%d", VLG_PARM_INT, errno, VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  QelFd readEnd(fds[0]), writeEnd(fds[1]);
  char libDir[1024];
  if (getVLXLibDir(valloxDir, libDir, sizeof libDir) != 0) {
    CORE_ERR(TRACE_START_STOP, "Couldn't retrieve Vallox installation directory", VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  const char *old = std::getenv("LD_LIBRARY_PATH");
  // Set before the fork so that the child inherits it; the dynamic linker reads it when the
  // program is executed again. The library directory goes first: with libDir "/v/lib" and an old
  // value "/x", the result is "/v/lib:/x".
  std::string value = std::string("LD_LIBRARY_PATH=") + libDir;
  if (old != nullptr) value += std::string(":") + old;
  char *entry = strdup(value.c_str());  // stays in the environment
  if (entry == nullptr) {
    CORE_ERR(TRACE_START_STOP, "Failed malloc for the setting of the environemnt variable", VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  if (putenv(entry) != 0) {
    CORE_ERR(TRACE_START_STOP, "Couldn't put environment variable %s", VLG_PARM_STRING, entry, VLG_PARM_END);
    std::free(entry);
    return DAEMON_START_FAILED;
  }
  // Output still in the stdio buffers would be copied by fork and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Couldn't fork. Errno:%d", VLG_PARM_INT, errno, VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  if (pid > 0) {
    // While the starter itself held a write end, its reads would never see the end of the pipe.
    writeEnd.close();
    int code = DAEMON_START_FAILED;  // silence means the daemon died before it could report
    int last;
    while (get_msg(readEnd.get(), &last) == 0) code = last;
    return code;
  }
  readEnd.close();
  close(0);
  // The copy made by dup2 does not have the close-on-exec flag, so descriptor 0 stays connected to
  // the starter after the exec.
  if (dup2(writeEnd.get(), 0) != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Couldn't dup communication pipe. Errno:%d", VLG_PARM_INT, errno,
             VLG_PARM_END);
    put_msg(writeEnd.get(), DAEMON_START_FAILED, nullptr, 0);
    return DAEMON_LOOP_ENDED;
  }
  writeEnd.close();
  // An early answer for the common case. No lock is taken here, so two starts can both pass;
  // serviceMain settles that when it takes the lock.
  const int running = isDaemonRunning();
  if (running == 1) return childGivesUp(DAEMON_ALREADY_RUNNING);
  if (running == 2) return childGivesUp(DAEMON_START_FAILED);
  // A new session takes the process away from the starter's terminal and process group.
  if (setsid() < 0) {
    if (errno == EPERM)
      CORE_ERR(TRACE_START_STOP, "ERROR - Failed starting as damon. Don't have the needed authority", VLG_PARM_END);
    else
      CORE_ERR(TRACE_START_STOP, "ERROR - Failed starting as damon. Unknown error. Errno:%d", VLG_PARM_INT, errno,
               VLG_PARM_END);
    return childGivesUp(DAEMON_START_FAILED);
  }
  char program[512];
  copyCut(program, sizeof program, global_argv);
  // No arguments are passed: agentMain takes argc 1 with a descriptor 0 that is not a terminal as
  // the sign to run as the daemon.
  char *argv[] = {program, nullptr};
  close_open_descriptors();
  // Standard output and error on /dev/null: later files must not take descriptors 1 and 2.
  devNullOnto(1);
  devNullOnto(2);
  // The signal mask survives an exec, so one inherited from the starter would otherwise still hold
  // in the daemon.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Returns only on failure, so the lines after it are the error path.
  execvp(program, argv);
  CORE_ERR(TRACE_START_STOP, "ERROR - Execv failed. Errno:%d", VLG_PARM_INT, errno, VLG_PARM_END);
  return childGivesUp(DAEMON_START_FAILED);
}

int dispatchService(void) { return startDaemon(); }
// The argument 1 makes serviceMain report the start through descriptor 0; serviceMainNotDeamon
// passes 0 and runs the same service without that report.
int startDaemon(void) { return startServiceCMD(1); }
int serviceMainNotDeamon(char[][kCliParmSize], int) { return startServiceCMD(0); }

// Not a yes or no: 0 means required (levels 1 and 2), 21 not required (level 0), and 1 a missing
// or unknown level, on which startServiceCMD gives up.
int isValloxRequired(void) {
  char value[64];
  if (getConfigurationValue(CONF_security_level, value, sizeof value) != 1) {
    CORE_ERR(TRACE_START_STOP, "Error getting security level", VLG_PARM_END);
    return 1;
  }
  const auto level = static_cast<signed char>(std::atoi(value));
  if (level == 1 || level == 2) return 0;
  if (level == 0) return 21;
  CORE_ERR(TRACE_START_STOP, "main - The security level is not valid", VLG_PARM_END);
  return 1;
}

int checkValloxPrerequisites(const char *dir) {
  char script[1024];
  // The cut at 1000 keeps the script name whole: 1000 characters, 21 for "/private_checkinstall"
  // and the terminator make 1022, within the 1024 of the buffer.
  std::snprintf(script, sizeof script, "%.1000s/private_checkinstall", dir);
  CORE_MIN(TRACE_START_STOP, "Executing check install script %s ...", VLG_PARM_STRING, script, VLG_PARM_END);
  char *argv[] = {script, nullptr};
  int outFd = -1;
  qel_child_process child{};
  const int flags = QEL_WAIT_PROCESS_DIRECTLY | QEL_C_LOCALE_PROCESS;
  if (qel_popen(argv, nullptr, &outFd, &child, flags) == 0) {
    CORE_ERR(TRACE_START_STOP, "Error: qel_popen failed to exec command %s", VLG_PARM_STRING, script, VLG_PARM_END);
    return 1;
  }
  // The output is read to its end before qel_pclose collects the exit code, since a script writing
  // more than a pipe holds would block if nobody read it.
  if (outFd >= 0) traceScriptOutput(outFd);
  // Starts as a failure, so only a 0 stored by qel_pclose passes the check.
  int exitCode = -1;
  qel_pclose(nullptr, &outFd, &child, &exitCode, flags);
  if (exitCode == 0) {
    CORE_MIN(TRACE_START_STOP, "Command returned 0, vallox prerequisites are OK!!", VLG_PARM_END);
    return 0;
  }
  CORE_ERR(TRACE_START_STOP, "Error: command %s return code is not zero (rc=%d)", VLG_PARM_STRING, script,
           VLG_PARM_INT, exitCode, VLG_PARM_END);
  return 1;
}

// Brings up what the service needs, stays in serviceMain for as long as the service runs, then
// takes down the RSA context and the Vallox environment in reverse order. The code it returns is
// the one dispatchDaemon may pass to the starter.
int startServiceCMD(int daemonFlag) {
  agent_startup_time = time(nullptr);
  if (qel_system_init() != 0) {
    CORE_ERR(TRACE_START_STOP, "startServiceCMD : Failed the system initialization", VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  char fips[256];
  if (getConfigurationValue(CONF_fips_enabled, fips, sizeof fips) != 1) {
    CORE_ERR(TRACE_START_STOP, "startServiceCMD : Fips enabled tag not found.", VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  int fipsMode;
  // Just "Y", "y", "N" and "n" are accepted. A value such as "yes" stops the start instead of
  // being read as one of the two modes.
  if (std::strcmp(fips, "Y") == 0 || std::strcmp(fips, "y") == 0) {
    fipsMode = 1;
  } else if (std::strcmp(fips, "N") == 0 || std::strcmp(fips, "n") == 0) {
    fipsMode = 0;
  } else {
    CORE_ERR(TRACE_START_STOP, "startServiceCMD : Bad fips enabled tag value: %s", VLG_PARM_STRING, fips,
             VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  const int required = isValloxRequired();
  if (required == 1) return DAEMON_START_FAILED;
  if (required == 0) {
    CORE_MIN(TRACE_START_STOP, "Vallox is Required", VLG_PARM_END);
    CORE_MIN(TRACE_START_STOP, "Checking Vallox prerequisites...", VLG_PARM_END);
    if (checkValloxPrerequisites(valloxDir) != 0) {
      CORE_ERR(TRACE_START_STOP, "startServiceCMD : Failed Vallox prerequisites checking", VLG_PARM_END);
      return DAEMON_PREREQ_FAILED;
    }
    // Here 0 is the failure, the opposite of checkValloxPrerequisites and initQelRSAContext around
    // it.
    if (initValloxEnvironment(valloxDir, baseDataDir, fipsMode) == 0) {
      CORE_ERR(TRACE_START_STOP, "startServiceCMD : Failed to initialize Vallox environment", VLG_PARM_END);
      return DAEMON_START_FAILED;
    }
  } else {
    CORE_MIN(TRACE_START_STOP, "Vallox is not required", VLG_PARM_END);
  }
  if (initQelRSAContext(valloxDir, fipsMode) != 0) {
    CORE_ERR(TRACE_START_STOP, "startServiceCMD : Failed to initialize RSA context... ", VLG_PARM_END);
    closeValloxEnvironment();
    return DAEMON_START_FAILED;
  }
  if (initBEXinfo() == 1) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Failure initialzing BEX information", VLG_PARM_END);
    return DAEMON_NO_BEX;
  }
  const int rc = serviceMain(daemonFlag);
  disposeQelRSAContext();
  closeValloxEnvironment();
  return rc;
}

// The order matters: the lock comes first, so a second daemon stops before it touches the channel
// or the cache, and the start is reported only after the initialization has succeeded.
int serviceMain(int daemonFlag) {
  lockFd = openLockFile();
  // F_SETLK tests and takes the lock in one step, so of two daemons starting together exactly one
  // gets past this line.
  if (lockFd < 0 || lock_reg(lockFd, F_SETLK, F_WRLCK, 0, SEEK_SET, 0) < 0) {
    const int err = errno;
    // Taken by another process: a daemon started at the same moment won the race and is
    // starting, which the front end reports as for a running one.
    if (lockFd >= 0 && (err == EAGAIN || err == EACCES)) {
      CORE_MIN(TRACE_START_STOP, "serviceMain: agentpid.dat is locked by another daemon, already running",
               VLG_PARM_END);
      close(lockFd);
      lockFd = -1;
      return DAEMON_ALREADY_RUNNING;
    }
    CORE_ERR(TRACE_START_STOP, "ERROR - Couldn't get a write lock on agentpid.dat. Errno:%d", VLG_PARM_INT, err,
             VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  const pid_t pid = getpid();
  // Done before the agent's threads are created, because a new thread inherits the mask of its
  // creator. Signals then stay pending until the listener thread collects them.
  block_signals();
  if (initServer() != CLI_DONE) {
    CORE_ERR(TRACE_START_STOP, "ERROR - Failure initialzing the CLI channel", VLG_PARM_END);
    return DAEMON_START_FAILED;
  }
  const int init = serviceInitialization();
  if (init != 0) {
    CORE_ERR(TRACE_START_STOP, "ERROR - serviceInitialization failed. Return code:%d", VLG_PARM_INT, init,
             VLG_PARM_END);
    closeServer();
    return DAEMON_START_FAILED;
  }
  if (setAgentCacheIntValue(144, pid) != 0)
    CORE_ERR(TRACE_START_STOP, "ERROR - Cannot set new pid into agent.properties cache", VLG_PARM_END);
  // The starter is released here. What goes wrong in startAgent afterwards appears only in the
  // traces.
  if (daemonFlag == 1) notifyFatherProc(DAEMON_STARTED);
  startAgent();
  // Only 5, the code of stopAgentCMD, ends the loop. Any other result, a failed request included,
  // leads to the next request.
  while (handleCLIRequest() != 5) {
  }
  closeServer();
  CORE_MIN(TRACE_START_STOP, "serviceMain : Exit", VLG_PARM_END);
  return DAEMON_LOOP_ENDED;
}

int stopAgentCMD(char[][kCliParmSize], int) {
  CORE_MIN(TRACE_START_STOP, "stopAgentCMD: stopping the agent", VLG_PARM_END);
  serviceFinalization();
  CORE_MIN(TRACE_START_STOP, "stopAgentCMD: agent stopped", VLG_PARM_END);
  // The value that serviceMain's loop and handleCLIRequest take as the end of the service.
  return 5;
}

int serviceInstall(char[][kCliParmSize], int) { return bootServiceChange(installService); }
int serviceRemove(char[][kCliParmSize], int) { return bootServiceChange(removeService); }

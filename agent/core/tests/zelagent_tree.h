// Test helper for whole-program tests of zelagent: a temporary agent tree (base directory with
// the built code sets and catalogs, data, temporary and log directories), /etc overlaid in a
// private mount namespace so that the program's fixed files (/etc/zelagent.ini,
// /etc/zellog.properties, /etc/bex/bex.ini) are the test's, and runs of the program with its
// exit status and output. Use inside RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, ...): a
// daemon left running ends with the namespace.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zel_namespaces.h"
#include "zel_run.h"
#include "zel_tempdir.h"

namespace agent_test {

// Writes the file (parents made) and gives it the mode.
inline void putFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  zeltest::writeFile(path, text);
  chmod(path.c_str(), mode);
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// Waits up to seconds for cond, checking every 50 ms.
template <typename Cond>
bool waitFor(double seconds, Cond cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

// The names in a directory, sorted; none when it cannot be read.
inline std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Voluntary context switches of each thread of the process.
inline std::map<std::string, long> switchesByThread(pid_t pid) {
  std::map<std::string, long> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const std::string &tid : entries(tasks)) {
    std::istringstream in(zeltest::readFile(tasks + tid + "/status"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out[tid] = std::stol(line.substr(24));
  }
  return out;
}

// One line of /proc/<pid>/status ("VmRSS:\t 8616 kB"), or "".
inline std::string statusLine(pid_t pid, const std::string &key) {
  std::istringstream in(zeltest::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return line;
  return "";
}

// A quiet stretch of a running daemon: each thread's voluntary context switches and the trace
// log before and after it.
struct IdleWindow {
  long most = 0;             // wake-ups of the busiest thread
  size_t threads = 0;        // threads at the end
  bool sameThreads = false;  // no thread came or went
  std::string busy;          // the threads over the limit, with the system call each sleeps in
  std::string traced;        // what the trace log gained
};

// The most wake-ups a daemon thread may have in an idle minute: one per 10 s slice, and one more
// for a slice boundary the window cuts. ThreadSanitizer's runtime adds a thread of its own that
// wakes every 100 ms, so that build counts nothing.
#if defined(__SANITIZE_THREAD__)
constexpr long kIdleMinuteWakeLimit = std::numeric_limits<long>::max();
#else
constexpr long kIdleMinuteWakeLimit = 7;
#endif

// Sleeps a minute and measures the daemon meanwhile; trace gives the log it writes.
template <typename TraceLog>
IdleWindow idleMinute(pid_t pid, TraceLog trace) {
  const std::map<std::string, long> before = switchesByThread(pid);
  const std::string traceBefore = trace();
  sleep(60);
  const std::map<std::string, long> after = switchesByThread(pid);
  const std::string traceAfter = trace();
  IdleWindow w;
  for (const auto &[tid, count] : before) {
    const auto it = after.find(tid);
    if (it == after.end()) continue;
    const long wakes = it->second - count;
    w.most = std::max(w.most, wakes);
    if (wakes > kIdleMinuteWakeLimit)
      w.busy += "thread " + tid + " woke " + std::to_string(wakes) + " times in 60 s, in system call " +
                zeltest::readFile("/proc/" + std::to_string(pid) + "/task/" + tid + "/syscall") + "\n";
  }
  w.threads = after.size();
  w.sameThreads = after.size() == before.size();
  w.traced =
      traceAfter.size() < traceBefore.size() ? "(the trace log was rotated)" : traceAfter.substr(traceBefore.size());
  return w;
}

// A parameter download's reply: a complete, valid set with nothing due soon (scans a month
// away, day-long periods, the held catalog and scanner-file versions, self-update off with a
// period of 1 s), with the values in `changes` put in place of the set's.
inline std::string parameterReply(const std::map<std::string, std::string> &changes = {}) {
  const std::string later = std::to_string((static_cast<long long>(time(nullptr)) + 30 * 86400) * 1000);
  const std::pair<const char *, std::string> kv[] = {{"catalogMajorVersion", "0"},
                                                     {"catalogMinorVersion", "0"},
                                                     {"useSignaturesVersion", "0"},
                                                     {"hwScanConfigVersion", "0"},
                                                     {"fullHwScanConfigVersion", "0"},
                                                     {"swScanConfigVersion", "0"},
                                                     {"remoteSwScanConfigVersion", "0"},
                                                     {"swInvStartDate", later},
                                                     {"swInvRateType", "1"},
                                                     {"swInvRateValue", "2"},
                                                     {"hwScanEnabled", "yes"},
                                                     {"hwInvStartDate", later},
                                                     {"hwInvRateType", "2"},
                                                     {"hwInvRateValue", "1"},
                                                     {"serviceTimeout", "120"},
                                                     {"sysConfUpdatePeriod", "86400"},
                                                     {"uploadDataPeriod", "86400"},
                                                     {"pingPeriod", "86400"},
                                                     {"paramPeriod", "86400"},
                                                     {"remoteScanEnabled", "0"},
                                                     {"updateEnabled", "no"},
                                                     {"updatePeriod", "1"},
                                                     {"updateStart", "0"},
                                                     {"updateIntervalInHours", "0"},
                                                     {"useScanEnabled", "0"},
                                                     {"serverGUID", "guid-road"},
                                                     {"dependencyScanEnabled", "no"}};
  std::string body = "HTTP/1.0 200 OK\r\n\r\n";
  for (const auto &[k, v] : kv) {
    const auto changed = changes.find(k);
    body += std::string(k) + "=" + (changed != changes.end() ? changed->second : v) + "\r\n";
  }
  return body + "<response:0,0,0:OK>";
}

// The requests recorded in recordDir that carried the service header value.
inline int requestsFor(const std::string &recordDir, int service) {
  int n = 0;
  const std::string header = "\r\nService: " + std::to_string(service) + "\r\n";
  for (const std::string &e : entries(recordDir))
    if (e.size() > 4 && e.compare(e.size() - 4, 4, ".req") == 0 &&
        zeltest::readFile(recordDir + "/" + e).find(header) != std::string::npos)
      ++n;
  return n;
}

// Reaps the process first when it is a child of this one (in a PID namespace of its own the test
// body adopts the orphaned daemons).
inline bool processGone(pid_t pid) {
  if (pid <= 0) return true;
  waitpid(pid, nullptr, WNOHANG);
  return kill(pid, 0) != 0 && errno == ESRCH;
}

class AgentTree {
 public:
  AgentTree() : root_(tmp_.path()) {
    for (const char *d : {"base", "data", "tmp", "common", "etc"}) std::filesystem::create_directories(root_ + "/" + d);
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/codeset", root_ + "/base/codeset");
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/nls", root_ + "/base/nls");
    // The toolkit's libraries as installed: the daemon binds the crypto library at start for its
    // signature checks and digests, the certificate import the key-management one.
    std::filesystem::create_directories(root_ + "/base/vallox/lib");
    for (const char *lib : {"libvlx7naxs.so", "libvlx7km.so", "libvlx7ssl.so", "libvlx7kjni.so"})
      std::filesystem::create_symlink(std::string(ZEL_VALLOX_LIB_DIR "/") + lib, root_ + "/base/vallox/lib/" + lib);
    chmod(root_.c_str(), 0755);
    chmod((root_ + "/tmp").c_str(), 0700);
  }
  ~AgentTree() { stopDaemon(); }
  AgentTree(const AgentTree &) = delete;
  AgentTree &operator=(const AgentTree &) = delete;

  const std::string &root() const { return root_; }
  std::string path(const std::string &rel) const { return root_ + "/" + rel; }

  // Inside the namespace: /etc overlaid once, then the three files written as reset does.
  bool install() {
    if (!nsOverlayOver("/etc", root_ + "/etc")) return false;
    reset();
    return true;
  }
  // A level-0 agent configuration, the shipped logging configuration and a registry file.
  void reset() {
    ini_ = {{"agent_version", "7.5.0.111"}, {"agentid", "%AGENT_ID"}, {"scan_group", "g"},
            {"organization", "o"},         {"server", "127.0.0.1"},   {"port", "9988"},
            {"path", "/x"},                {"security_level", "0"},   {"secure_port", "9999"},
            {"client_auth_secure_port", "9977"}, {"fips_enabled", "n"}, {"use_proxy", "n"},
            {"proxy", "none"},             {"proxy_port", "3128"},    {"trace_level", "MIN"},
            {"trace_size", "1048576"},     {"trace_files", "3"},      {"msglog_size", "1048576"},
            {"msglog_files", "3"},         {"agent_base_dir", root_ + "/base"},
            {"agent_base_data_dir", root_ + "/data"}, {"orvane_common_dir", root_ + "/common"},
            {"agent_temp_dir", root_ + "/tmp"}};
    writeIni();
    putFile("/etc/zellog.properties", zeltest::readFile(ZEL_DATA_DIR "/zellog.properties"));
    putFile("/etc/bex/bex.ini", "BEX_HomeDirectory = /opt/bex\nBEX_Version = 9.1\n");
  }
  // Sets (or with an empty value removes) a key and rewrites /etc/zelagent.ini.
  void set(const std::string &key, const std::string &value) {
    if (value.empty())
      ini_.erase(key);
    else
      ini_[key] = value;
    writeIni();
  }
  void writeIni() const {
    std::string text;
    for (const auto &kv : ini_) text += kv.first + "=" + kv.second + "\n";
    putFile("/etc/zelagent.ini", text);
  }

  // The stand-in hardware scanner in <root>/bex/bin giving that output, the scanning component
  // registered there in /etc/bex/bex.ini, and the default scan configurations; the bin directory.
  std::string installHardwareScanner(const std::string &output) const {
    const std::string bin = path("bex/bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(ZEL_SCANNER_STANDINS "/bxscan_stub.sh", bin + "/bxscan_stub.sh");
    std::filesystem::create_symlink("bxscan_stub.sh", bin + "/bxscanhw");
    putFile(bin + "/stub_output.bxscanhw", output);
    putFile("/etc/bex/bex.ini", "BEX_HomeDirectory = " + path("bex") + "\nBEX_Version = 9.1\n");
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/scanner_default", path("data/scanner_default"));
    return bin;
  }

  // Runs the program with args (argv[0] as given in program), standard input from /dev/null,
  // output and error together; env entries "NAME=value" are added, "-NAME" removed.
  static RunResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                       const std::string &program = ZELAGENT_PROGRAM) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const zeltest::ProgramRun run = zeltest::runProgram(argv, env);
    return {run.status, run.output};
  }

  // Starts the program without waiting: standard input /dev/null, output and error appended to
  // the file. The child's pid.
  static pid_t start(const std::vector<std::string> &args, const std::string &outputFile) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char *> argv{const_cast<char *>(ZELAGENT_PROGRAM)};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZELAGENT_PROGRAM, argv.data());
      _exit(127);
    }
    return pid;
  }

  // The process holding the single-instance lock, or 0.
  pid_t daemonPid() const {
    const int fd = open(path("data/.agentpid.dat").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool ok = fcntl(fd, F_GETLK, &lock) == 0;
    close(fd);
    return ok && lock.l_type != F_UNLCK ? lock.l_pid : 0;
  }
  // Starts the daemon ("-g") and gives the pid holding the lock, or 0 with the program's output
  // in *output.
  pid_t startDaemon(std::string *output) const {
    const RunResult started = run({"-g"});
    const pid_t pid = started.status == 0 ? daemonPid() : 0;
    if (pid <= 0) *output = "status " + std::to_string(started.status) + ": " + started.output;
    return pid;
  }
  // Ends a daemon still running (SIGKILL): tests never leave one behind.
  void stopDaemon() const {
    const pid_t pid = daemonPid();
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitFor(5, [&] { return processGone(pid); });
    }
  }
  std::string traceLog() const { return zeltest::readFile(path("common/KAR/logs/agent/trace/trace.log")); }

 private:
  zeltest::TempDir tmp_;
  std::string root_;
  std::map<std::string, std::string> ini_;
};

}  // namespace agent_test

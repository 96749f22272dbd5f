// The zelagent program as a whole, in private mount namespaces over a temporary agent tree:
// start statuses, the daemon's life cycle, its descriptors and environment, and its idle cost.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>

#include "agent_channel.h"
#include "zel_loopback_peer.h"
#include "zel_namespaces.h"
#include "zelagent_tree.h"

using agent_test::AgentTree;
using agent_test::putFile;
using agent_test::waitFor;

namespace {

std::string readLink(const std::string &path) {
  char buf[1024];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The value of one variable in a process's environment, or "<unset>".
std::string environOf(pid_t pid, const std::string &name) {
  const std::string env = zeltest::readFile("/proc/" + std::to_string(pid) + "/environ");
  std::istringstream in(env);
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return "<unset>";
}

// Processes of this program in this mount namespace.
int programsHere() {
  const std::string ns = readLink("/proc/self/ns/mnt");
  int count = 0;
  DIR *proc = opendir("/proc");
  while (dirent *e = readdir(proc)) {
    const std::string dir = std::string("/proc/") + e->d_name;
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && readLink(dir + "/exe") == ZELAGENT_PROGRAM &&
        readLink(dir + "/ns/mnt") == ns)
      ++count;
  }
  closedir(proc);
  return count;
}

// The lines of the stop sequence, in the order the trace log holds them from offset on.
std::vector<std::string> stopSequence(const std::string &log, size_t offset) {
  static const char *const kMarks[] = {"stopAgentCMD: stopping the agent", "Agent stopped.",
                                       "stopAgentCMD: agent stopped", "closeServer: channel closed",
                                       "serviceMain : Exit"};
  std::vector<std::pair<size_t, std::string>> found;
  for (const char *m : kMarks)
    for (size_t at = log.find(m, offset); at != std::string::npos; at = log.find(m, at + 1)) found.push_back({at, m});
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (auto &f : found) order.push_back(f.second);
  return order;
}

// Sends one raw block (no arguments) to the daemon's socket. Without awaitAnswer it closes at
// once and gives 0; with it, the daemon's answer within 15 s. -1 when the exchange failed.
int rawRequest(const std::string &socketPath, int serviceId, bool awaitAnswer) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval limit{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
  CliServiceRequest block{};
  block.serviceId = serviceId;
  int answer = 0;
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                  send(fd, &block, sizeof block, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof block) &&
                  (!awaitAnswer || readInt(fd, &answer) == CLI_DONE);
  close(fd);
  return ok ? answer : -1;
}

}  // namespace

TEST(ZelagentProgram, StartStatusesAndMessages) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    const std::string wrapper = tree.path("wrap.sh");
    // Started with no argument (the daemon child), it ends without a word.
    putFile(wrapper, std::string("#!/bin/bash\n[ $# -eq 0 ] && exit 0\nexec -a \"$0\" ") + ZELAGENT_PROGRAM +
                         " \"$@\"\n", 0755);
    // Only what the program writes on standard error.
    const std::string errorsOnly = tree.path("errors_only.sh");
    putFile(errorsOnly, std::string("#!/bin/sh\nexec ") + ZELAGENT_PROGRAM + " \"$@\" 2>&1 >/dev/null\n", 0755);
    const std::string script = tree.path("base/vallox/private_checkinstall");
    struct Case {
      const char *name;
      std::function<void()> setup;
      const char *option;
      int status;
      std::string text;
      std::string program = ZELAGENT_PROGRAM;
      bool whole = false;  // text is all the program printed
    };
    // A refusal of a directory: one line on standard error, naming it and the directory on its
    // way that breaks the rule.
    auto untrusted = [&](const std::string &dir, const std::string &culprit) {
      return "KARAG117E The directory " + tree.path(dir) + " cannot be used by the agent: " + tree.path(culprit) +
             " may be written by its group or by others and is not sticky.\n";
    };
    const std::string other = "KARAG116E The directory " + tree.path("data/cache") +
                              " cannot be used by the agent: " + tree.path("data") +
                              " belongs to a user other than root and the agent's user.\n";
    auto daemonUp = [&] { AgentTree::run({"-g"}); };
    const char *const kLinks[] = {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel"};
    const Case kCases[] = {
        {"started", [] {}, "-g", 0, "KARAG001I Agent started successfully."},
        {"second -g", daemonUp, "-g", 12, "KARAG006W - zelagent is already running."},
        {"fips yes", [&] { tree.set("fips_enabled", "yes"); }, "-g", 2, "KARAG016E"},
        // fips_enabled is a mandatory key: the front end's own load already fails.
        {"fips missing", [&] { tree.set("fips_enabled", ""); }, "-g", 22, "KARAG023E"},
        // The loader replaces an out-of-range level by its default 0.
        {"security level 3", [&] { tree.set("security_level", "3"); }, "-g", 0, "KARAG027W"},
        {"prerequisites fail",
         [&] {
           tree.set("security_level", "1");
           putFile(script, "#!/bin/sh\necho checking\nexit 1\n", 0755);
         },
         "-g", 58, "KARAG029W"},
        {"prerequisites met, no TLS environment",
         [&] {
           tree.set("security_level", "2");
           putFile(script, "#!/bin/sh\nexit 0\n", 0755);
         },
         "-g", 2, "KARAG016E"},
        {"no registry file", [] { unlink("/etc/bex/bex.ini"); }, "-g", 28, "KARAG030E"},
        {"no zelagent.ini", [] { unlink("/etc/zelagent.ini"); }, "-g", 22, "KARAG023E"},
        {"-i with a daemon up", daemonUp, "-i", 12, "KARAG006W"},
        {"-r with a daemon up", daemonUp, "-r", 12, "KARAG006W"},
        {"-i makes the run-level links", [] {}, "-i", 0, "KARAG010I"},
        {"-r removes them",
         [&] {
           for (const char *link : kLinks) NS_EQ(r, readLink(link), std::string("/etc/init.d/zel"));
         },
         "-r", 0, "KARAG010I"},
        {"pipe closed with no message", [] {}, "-g", 2, "KARAG016E", wrapper},
        {"no zellog.properties", [] { unlink("/etc/zellog.properties"); }, "-g", 23, "KARAG024E"},
        {"a temporary directory others may write", [&] { chmod(tree.path("tmp").c_str(), 0777); }, "-g", 1,
         untrusted("tmp", "tmp"), errorsOnly, true},
        {"-v with that temporary directory", [&] { chmod(tree.path("tmp").c_str(), 0777); }, "-v", 1,
         untrusted("tmp", "tmp"), errorsOnly, true},
        {"-selfupdate with that temporary directory", [&] { chmod(tree.path("tmp").c_str(), 0777); }, "-selfupdate", 1,
         untrusted("tmp", "tmp"), errorsOnly, true},
        {"a private temporary directory in one others may write",
         [&] {
           std::filesystem::create_directories(tree.path("open/tmp"));
           chmod(tree.path("open").c_str(), 0777);
           tree.set("agent_temp_dir", tree.path("open/tmp"));
         },
         "-g", 1, untrusted("open/tmp", "open"), errorsOnly, true},
        {"a data directory others may write", [&] { chmod(tree.path("data").c_str(), 0777); }, "-g", 1,
         untrusted("data/cache", "data"), errorsOnly, true},
        {"a data directory of another user", [&] { NS_EQ(r, chown(tree.path("data").c_str(), 65534, 65534), 0); },
         "-g", 1, other, errorsOnly, true},
        {"a cache directory others may write",
         [&] {
           std::filesystem::create_directories(tree.path("data/cache"));
           chmod(tree.path("data/cache").c_str(), 0777);
         },
         "-g", 1, untrusted("data/cache", "data/cache"), errorsOnly, true},
        {"a temporary directory that cannot be made", [&] { tree.set("agent_temp_dir", tree.path("wrap.sh/tmp")); },
         "-g", 1, "KARAG118E The directory " + tree.path("wrap.sh/tmp") + " cannot be created: Not a directory.\n",
         errorsOnly, true},
        {"unknown option", [] {}, "-x", 25, "\t-g : Start agent service"},
        {"-e with no daemon", [] {}, "-e", 6, "KARAG007W - zelagent is not running and cannot be stopped."},
    };
    for (const Case &c : kCases) {
      c.setup();
      const agent_test::RunResult got = AgentTree::run({c.option}, {}, c.program);
      NS_EQ(r, got.status, c.status);
      const bool said = c.whole ? got.output == c.text : got.output.find(c.text) != std::string::npos;
      NS_EXPECT(r, said);
      if (got.status != c.status || !said) r.expect(false, std::string(c.name) + ": " + got.output, __LINE__);
      NS_EXPECT(r, c.status != 1 || tree.daemonPid() == 0);
      tree.stopDaemon();
      unlink(script.c_str());
      chmod(tree.path("tmp").c_str(), 0700);
      chmod(tree.path("data").c_str(), 0755);
      (void)!chown(tree.path("data").c_str(), 0, 0);
      chmod(tree.path("data/cache").c_str(), 0700);
      tree.reset();
    }
    for (const char *link : kLinks) NS_EXPECT(r, readLink(link).empty());
  });
}

TEST(ZelagentProgram, DaemonLifeCycle) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    // A lock file left by a crashed daemon holds no lock.
    putFile(tree.path("data/.agentpid.dat"), "4242\n");
    agent_test::RunResult started = AgentTree::run({"-g"}, {"-LD_LIBRARY_PATH"});
    NS_EQ(r, started.status, 0);
    const pid_t pid = tree.daemonPid();
    NS_EXPECT(r, pid > 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int fd : {0, 1, 2}) NS_EQ(r, readLink(proc + "/fd/" + std::to_string(fd)), std::string("/dev/null"));
    NS_EQ(r, environOf(pid, "LD_LIBRARY_PATH"), tree.path("base/vallox/lib"));
    struct stat st{};
    NS_EQ(r, stat(tree.path("data/clisock").c_str(), &st), 0);
    NS_EQ(r, st.st_mode & 0777, 0600u);

    // A client that leaves before its answer does not disturb the daemon.
    NS_EQ(r, rawRequest(tree.path("data/clisock"), 8, false), 0);
    NS_EQ(r, AgentTree::run({"-reload"}).status, 0);

    // SIGHUP reloads: a new trace level applies to the next trace of the listener.
    kill(pid, SIGCHLD);
    usleep(300000);
    const char kWoken[] = "Signals listener thread woken up";
    NS_EXPECT(r, tree.traceLog().find(kWoken) == std::string::npos);
    tree.set("trace_level", "MAX");
    kill(pid, SIGHUP);
    usleep(300000);
    kill(pid, SIGCHLD);
    NS_EXPECT(r, waitFor(3, [&] { return tree.traceLog().find(kWoken) != std::string::npos; }));
    tree.set("trace_level", "MIN");
    kill(pid, SIGHUP);

    // -e and SIGTERM stop in the same order.
    size_t offset = tree.traceLog().size();
    agent_test::RunResult stopped = AgentTree::run({"-e"});
    NS_EQ(r, stopped.status, 5);
    NS_EXPECT(r, stopped.output.find("KARAG003I") != std::string::npos);
    NS_EQ(r, tree.daemonPid(), 0);  // -e answers once the lock is free, so a start can follow at once
    NS_EXPECT(r, waitFor(5, [&] { return agent_test::processGone(pid); }));
    const std::vector<std::string> byCommand = stopSequence(tree.traceLog(), offset);
    NS_EQ(r, AgentTree::run({"-e"}).status, 6);

    NS_EQ(r, AgentTree::run({"-g"}).status, 0);
    const pid_t second = tree.daemonPid();
    offset = tree.traceLog().size();
    kill(second, SIGTERM);
    NS_EXPECT(r, waitFor(5, [&] { return agent_test::processGone(second); }));
    const std::vector<std::string> bySignal = stopSequence(tree.traceLog(), offset);
    NS_EQ(r, byCommand.size(), 5u);
    NS_EXPECT(r, byCommand == bySignal);
  });
}

TEST(ZelagentProgram, WithoutADataDirectoryEverythingLiesUnderTheBase) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    tree.set("agent_base_data_dir", "");
    NS_EQ(r, AgentTree::run({"-g"}).status, 0);
    for (const char *entry : {"base/cache", "base/scanner", "base/upload", "base/vallox", "base/clisock",
                              "base/.agentpid.dat"})
      r.expect(std::filesystem::exists(tree.path(entry)), std::string("present: ") + entry, __LINE__);
    NS_EXPECT(r, !std::filesystem::exists(tree.path("data/cache")));
    NS_EQ(r, AgentTree::run({"-e"}).status, 5);
  });
}

// Rewrites killed before their rename leave their temporary files beside the caches and
// zelagent.ini; the daemon's start removes those and only those. A front-end run leaves them,
// as a running daemon may be in the middle of a rewrite.
TEST(ZelagentProgram, TheDaemonStartRemovesWhatUnfinishedRewritesLeft) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    const std::string cache = tree.path("data/cache/");
    const std::string kLeft[] = {cache + "cmds.properties.tmpAb12Cd", cache + "cmds.properties.tmp9zYx8W",
                                 cache + "agent.properties.tmpQ1w2E3", "/etc/zelagent.ini.tmpR4t5Y6"};
    const std::string kKept[] = {cache + "cmds.properties.tmp12345", cache + "cmds.properties.old",
                                 cache + "other.properties.tmpAb12Cd", "/etc/zelagent.ini.tmpAb12Cd7",
                                 "/etc/zelagent.ini.bak"};
    for (const std::string &f : kLeft) putFile(f, "half");
    for (const std::string &f : kKept) putFile(f, "kept");
    NS_EQ(r, AgentTree::run({"-v"}).status, 0);
    for (const std::string &f : kLeft) r.expect(std::filesystem::exists(f), "kept by -v: " + f, __LINE__);
    std::string why;
    NS_EXPECT(r, tree.startDaemon(&why) > 0);
    if (!why.empty()) r.expect(false, why, __LINE__);
    for (const std::string &f : kLeft) r.expect(!std::filesystem::exists(f), "removed: " + f, __LINE__);
    for (const std::string &f : kKept) r.expect(zeltest::readFile(f) == "kept", "kept: " + f, __LINE__);
    NS_EXPECT(r, tree.traceLog().find("temporary files of unfinished rewrites of " + cache + "cmds.properties") !=
                     std::string::npos);
    tree.stopDaemon();
  });
}

TEST(ZelagentProgram, SimultaneousStartsGiveOneDaemon) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    // Every loser finds the lock taken by a daemon that is still starting, or one that runs:
    // either way the agent is already running.
    constexpr int kStarts = 8;
    pid_t starts[kStarts];
    for (int i = 0; i < kStarts; ++i) starts[i] = AgentTree::start({"-g"}, tree.path("s" + std::to_string(i) + ".out"));
    int started = 0, already = 0;
    for (int i = 0; i < kStarts; ++i) {
      int st = 0;
      waitpid(starts[i], &st, 0);
      const int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      const std::string out = zeltest::readFile(tree.path("s" + std::to_string(i) + ".out"));
      if (status == 0 && out.find("KARAG001I") != std::string::npos) ++started;
      if (status == 12 && out.find("KARAG006W - zelagent is already running.") != std::string::npos) ++already;
      if (status != 0 && status != 12) r.expect(false, "start " + std::to_string(status) + ": " + out, __LINE__);
    }
    NS_EQ(r, started, 1);
    NS_EQ(r, already, kStarts - 1);
    NS_EXPECT(r, tree.daemonPid() > 0);
    NS_EQ(r, programsHere(), 1);
  });
}

TEST(ZelagentProgram, FrontEndOptionsSentOnTheChannelAreRefused) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    std::string output;
    const pid_t pid = tree.startDaemon(&output);
    NS_EXPECT(r, pid > 0);
    if (pid <= 0) r.expect(false, output, __LINE__);
    // -g, -f, -r, -i, -resetcache, -clone and -cmds as raw blocks: each answered as unknown,
    // nothing started, no boot link changed, the lock still the daemon's.
    for (int id : {0, 5, 7, 9, 13, 14, 20}) {
      const int answer = rawRequest(tree.path("data/clisock"), id, true);
      if (answer != 1) r.expect(false, "id " + std::to_string(id) + " answered " + std::to_string(answer), __LINE__);
    }
    NS_EQ(r, tree.daemonPid(), pid);
    NS_EQ(r, programsHere(), 1);
    for (const char *link : {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel", "/etc/init.d/zel"})
      NS_EXPECT(r, !std::filesystem::exists(std::filesystem::symlink_status(link)));
    NS_EXPECT(r, tree.traceLog().find("is no daemon option") != std::string::npos);
    // It still answers, a second start finds it, and it stops.
    NS_EQ(r, AgentTree::run({"-reload"}).status, 0);
    NS_EQ(r, AgentTree::run({"-g"}).status, 12);
    NS_EQ(r, AgentTree::run({"-e"}).status, 5);
    NS_EXPECT(r, waitFor(5, [&] { return agent_test::processGone(pid); }));
  });
}

TEST(ZelagentProgram, ForegroundRunServesStopAndSendsNoStatus) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    const std::string out = tree.path("f.out");
    // Run in the foreground, the agent is not re-executed: its caller gives it the search path
    // of the crypto library (this body runs in a child process of its own).
    setenv("LD_LIBRARY_PATH", tree.path("base/vallox/lib").c_str(), 1);
    const pid_t f = AgentTree::start({"-f"}, out);
    NS_EXPECT(r, waitFor(10, [&] { return tree.daemonPid() == f; }));
    NS_EQ(r, AgentTree::run({"-e"}).status, 5);
    int st = 0;
    waitpid(f, &st, 0);
    NS_EXPECT(r, WIFEXITED(st));
    NS_EQ(r, WEXITSTATUS(st), 20);
    NS_EXPECT(r, zeltest::readFile(out).find("KARAG001I") == std::string::npos);
  });
}

TEST(ZelagentProgram, NoArgumentOnATerminalStartsTheDaemon) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    const std::string driver = tree.path("terminal_start.py");
    putFile(driver,
            "import os, pty, sys\n"
            "pid, fd = pty.fork()\n"
            "if pid == 0:\n"
            "    os.execv(sys.argv[1], [sys.argv[1]])\n"
            "out = b''\n"
            "while True:\n"
            "    try:\n"
            "        chunk = os.read(fd, 4096)\n"
            "    except OSError:\n"
            "        break\n"
            "    if not chunk:\n"
            "        break\n"
            "    out += chunk\n"
            "_, status = os.waitpid(pid, 0)\n"
            "sys.stdout.write(out.decode(errors='replace'))\n"
            "sys.exit(os.waitstatus_to_exitcode(status))\n");
    const agent_test::RunResult got = AgentTree::run({driver, ZELAGENT_PROGRAM}, {}, "/usr/bin/python3");
    NS_EQ(r, got.status, 0);
    NS_EXPECT(r, got.output.find("KARAG001I") != std::string::npos);
    NS_EXPECT(r, tree.daemonPid() > 0);
    if (got.status != 0) r.expect(false, got.output, __LINE__);
  });
}

// Idle at level 0 and at level 1 (TLS environment up, the server unreachable on both): the same
// threads, a main thread that never wakes, a signal listener that wakes only for its periodic
// checks.
TEST(ZelagentProgram, IdleDaemonSleeps) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    // The tree holds the libraries already; the prerequisite script as installed beside them.
    std::filesystem::create_symlink(ZEL_BINARY_DIR "/vallox/private_checkinstall", tree.path("base/vallox/private_checkinstall"));
    putFile(tree.path("data/keydb/cert.arm"), zeltest::readFile(ZEL_BINARY_DIR "/standins/vallox/testpki/root.pem"), 0600);
    size_t threadsAtLevel0 = 0;
    for (const char *level : {"0", "1"}) {
      tree.set("security_level", level);
      NS_EQ(r, AgentTree::run({"-g"}).status, 0);
      const pid_t pid = tree.daemonPid();
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
      auto switches = [&](const std::string &tid) {
        std::istringstream in(zeltest::readFile(tasks + tid + "/status"));
        for (std::string line; std::getline(in, line);)
          if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        return -1L;
      };
      sleep(2);
      std::map<std::string, long> before;
      std::string listener;
      for (const auto &e : std::filesystem::directory_iterator(tasks)) {
        const std::string tid = e.path().filename();
        before[tid] = switches(tid);
        if (zeltest::readFile(tasks + tid + "/syscall").rfind("128 ", 0) == 0) listener = tid;  // rt_sigtimedwait
      }
      NS_EXPECT(r, !listener.empty());
      if (threadsAtLevel0 == 0) threadsAtLevel0 = before.size();
      NS_EQ(r, before.size(), threadsAtLevel0);
      sleep(60);
      const long listenerWakes = switches(listener) - before[listener];
      const long mainWakes = switches(std::to_string(pid)) - before[std::to_string(pid)];
      NS_EXPECT(r, listenerWakes <= 7);
      NS_EQ(r, mainWakes, 0L);
      std::istringstream status(zeltest::readFile("/proc/" + std::to_string(pid) + "/status"));
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
          std::printf("idle daemon at level %s: %s; %zu threads; listener woke %ld times in 60 s\n", level, line.c_str(),
                      before.size(), listenerWakes);
      std::fflush(stdout);
      tree.stopDaemon();
    }
  });
}

// The daemon's start runs the first hardware scan with the stand-in scanner of the directory the
// registry file names, on the shipped default configuration, in that directory; the plug-in is
// queued after it (the daemon stays up whatever the scan gives).
TEST(ZelagentProgram, StartRunsTheFirstHardwareScanFromTheRegistryDirectory) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    const std::string bin = tree.path("bex/bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(ZEL_SOURCE_DIR "/standins/scanners/bxscan_stub.sh", bin + "/bxscan_stub.sh");
    std::filesystem::create_symlink("bxscan_stub.sh", bin + "/bxscanhw");
    putFile(bin + "/stub_output.bxscanhw", "hardware\n");
    putFile("/etc/bex/bex.ini", "BEX_HomeDirectory = " + tree.path("bex") + "\nBEX_Version = 9.1\n");
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/scanner_default", tree.path("data/scanner_default"));
    NS_EQ(r, AgentTree::run({"-g"}).status, 0);
    const std::string log = bin + "/stub.log";
    NS_EXPECT(r, waitFor(10, [&] { return !zeltest::readFile(log).empty(); }));
    NS_EQ(r, zeltest::readFile(log), "bxscanhw [-zip] [-c] [" + tree.path("data/scanner_default") +
                                         "/zel_hw_config_default.xml] [-o] [" + tree.path("data/scanner/zel_hw_output.gz") +
                                         "]\n");
    NS_EXPECT(r, std::filesystem::exists(tree.path("data/scanner/zel_hw_output.gz")));
    NS_EXPECT(r, tree.daemonPid() > 0);
    tree.stopDaemon();
  });
}

// Security levels 1 and 2: the daemon binds the toolkit stand-in (base/vallox), creates its key
// database with the delivered CA certificate, and its first request reaches the TLS peer on the
// secure port (level 2 without a client certificate falls back to the server-authenticated one).
// Level 2 as an installation from a response file leaves it: the CA certificate and the client
// certificate delivered together (keydb/cert.arm, keydb/private/), the client certificate is
// imported by the certificate polling after the start, as it verifies up to that CA.
TEST(ZelagentProgram, SecureLevelsStartAndTheirRequestsTravelInTls) {
  const std::string pki = ZEL_BINARY_DIR "/standins/vallox/testpki";
  zeltest::LoopbackPeer peer;
  ASSERT_TRUE(peer.start({"python3", ZEL_SOURCE_DIR "/standins/vallox/tests/data/tls_peer.py", "{port}",
                          pki + "/server-chain.pem", pki + "/server.key", "http"}))
      << peer.describe();
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    AgentTree tree;
    NS_EXPECT(r, tree.install());
    // The tree holds the libraries already; the prerequisite script as installed beside them.
    std::filesystem::create_symlink(ZEL_BINARY_DIR "/vallox/private_checkinstall", tree.path("base/vallox/private_checkinstall"));
    tree.set("organization", "Zel Org");
    const struct {
      const char *level;
      bool clientCertificate;
    } kCases[] = {{"1", false}, {"2", false}, {"2", true}};
    for (const auto &c : kCases) {
      const char *level = c.level;
      const std::string delivered = tree.path("data/keydb/private/agent.kdb");
      if (c.clientCertificate) {
        std::filesystem::remove_all(tree.path("data/keydb"));
        std::filesystem::create_directories(tree.path("data/keydb/private"));
        std::filesystem::permissions(tree.path("data/keydb"), std::filesystem::perms::owner_all);
        std::filesystem::permissions(tree.path("data/keydb/private"), std::filesystem::perms::owner_all);
        putFile(delivered, zeltest::readFile(pki + "/client.p12"), 0600);
        tree.set("agentid", "0");
      }
      putFile(tree.path("data/keydb/cert.arm"), zeltest::readFile(pki + "/root.pem"), 0600);
      tree.set("security_level", level);
      tree.set("secure_port", std::to_string(peer.port()));
      tree.set("client_auth_secure_port", std::to_string(peer.port()));
      const size_t seen = peer.output().size();
      const agent_test::RunResult got = AgentTree::run({"-g"});
      NS_EQ(r, got.status, 0);
      if (got.status != 0) r.expect(false, std::string("level ") + level + ": " + got.output + tree.traceLog(), __LINE__);
      // The request line as the peer decrypted it.
      if (!waitFor(30, [&] { return peer.output().find(" /x", seen) != std::string::npos; }))
        r.expect(false, std::string("level ") + level + ": no request reached the peer\n" + peer.output() + tree.traceLog(), __LINE__);
      NS_EXPECT(r, !std::filesystem::exists(tree.path("data/keydb/cert.arm")));
      NS_EXPECT(r, tree.traceLog().find("Vallox successfully loaded") != std::string::npos);
      if (c.clientCertificate) {
        if (!waitFor(30, [&] { return tree.traceLog().find("The reload of configuration was ok!") != std::string::npos; }))
          r.expect(false, "the delivered client certificate was not imported\n" + tree.traceLog(), __LINE__);
        NS_EXPECT(r, !std::filesystem::exists(delivered));
        std::string ini = "\n" + zeltest::readFile("/etc/zelagent.ini");
        std::erase(ini, ' ');
        NS_EXPECT(r, ini.find("\nagentid=12345\n") != std::string::npos);  // the reload took the certificate's id
      }
      tree.stopDaemon();
    }
  });
}

// Child-process runner with real /bin/sh, env and sleep under a real SIGCHLD handler that runs on
// a listener thread (as in the daemon, every other thread blocks SIGCHLD): exit codes, signals,
// stopped children, split arguments, detach, no-wait, LD_LIBRARY_PATH and LC_ALL as the flags
// say, shutdown with waiters, and no zombies or leaked descriptors afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "qel_child_internal.h"
#include "qel_dirs.h"
#include "qel_popen.h"
#include "qel_process_exec.h"
#include "qel_system.h"
#include "zel_sigchld.h"
#include "zel_tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
// Fractional milliseconds from the steady clock, so that a change of the wall clock cannot disturb
// the timing limits below.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }



// The listing contains the descriptor opendir itself uses; it is taken out while d is still open,
// because dirfd needs the live stream.
std::set<std::string> openDescriptors() {
  std::set<std::string> fds;
  DIR *d = opendir("/proc/self/fd");
  for (dirent *e; (e = readdir(d)) != nullptr;)
    if (e->d_name[0] != '.') fds.insert(e->d_name);
  fds.erase(std::to_string(dirfd(d)));
  closedir(d);
  return fds;
}

// Polls every 5 ms for up to 10 s. The condition runs before the deadline is looked at, so it is
// tried at least once, and it may run many times: callers let it store what it found.
bool eventually(const std::function<bool()> &condition) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Takes no lock itself: call it between qel_system_pre and qel_system_post, since other threads
// add and mark records. Null means that no record has this pid.
qel_child_process *recordOf(int pid) {
  for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e))
    if (static_cast<qel_child_process *>(e)->pid == pid) return static_cast<qel_child_process *>(e);
  return nullptr;
}

// Each test gets a running SIGCHLD listener, an initialised runner and a temporary directory. The
// teardown checks what the test left behind: descriptors at once, zombies through the result that
// checkNoZombies stored.
struct Runner : ::testing::Test {
  zeltest::TempDir tmp{"qelsys"};
  // Must stay below tmp: members are initialised in declaration order, and this pointer is taken
  // from tmp.
  const char *dir = tmp.path().c_str();
  std::unique_ptr<zeltest::ChildListener> listener;
  std::set<std::string> fdsBefore;

  void SetUp() override {
    ASSERT_TRUE(tmp.ok());
    listener = std::make_unique<zeltest::ChildListener>([] { qel_child_exited(); });
    ASSERT_EQ(qel_system_init(), 0);
    // Taken last, so that descriptors opened by the listener or by the initialisation belong to
    // the baseline.
    fdsBefore = openDescriptors();
  }

  // The descriptors are compared first, while the runner and the listener are still up as they
  // were at the snapshot. Shutting down earlier could close some of the baseline and make the sets
  // differ.
  void TearDown() override {
    EXPECT_EQ(openDescriptors(), fdsBefore);  // nothing leaked by the runner
    qel_system_shutdown();
    listener.reset();
    EXPECT_TRUE(noZombies);
    // Detached children may outlive the test; collect them so that the next test starts clean.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    // A global that would otherwise carry one test's directory into the library path of the next.
    BEXcfgDir[0] = '\0';
  }

  // Every child the runner started has been collected (none is left to wait for, or none ended).
  bool noZombiesNow() {
    // WNOWAIT only peeks: the ended child stays collectable, so this check cannot take an exit
    // status away from the reaper. With WNOHANG, rc 0 and si_pid 0 mean that children exist but
    // none has ended; ECHILD means there are none.
    siginfo_t info{};
    int rc = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    return (rc < 0 && errno == ECHILD) || (rc == 0 && info.si_pid == 0);
  }
  // Starts true, so a test that never calls checkNoZombies passes this part of the teardown.
  bool noZombies = true;
  // Polls because the reaper works on another thread: a child that has just ended may be a zombie
  // for a moment.
  void checkNoZombies() { noZombies = eventually([&] { return noZombiesNow(); }); }

  std::string path(const char *name) { return std::string(dir) + "/" + name; }
};

// Uses plain TEST, not the fixture, so no qel_system_init comes first. Every way to start a child
// must then return 0 and start nothing.
TEST(RunnerOff, NothingStartsBeforeInitialisation) {
  zeltest::TempDir dir("qelsysoff");
  ASSERT_TRUE(dir.ok());
  const std::string marker = dir / "ran";
  // A value none of the commands would yield; finding it unchanged at the end shows that no call
  // stored an exit code.
  int code = 77;
  EXPECT_EQ(qel_system(0, ("touch " + marker).c_str(), nullptr, QEL_WAIT_PROCESS_DIRECTLY, &code), 0);
  const char *touch[] = {"/usr/bin/touch", marker.c_str(), nullptr};
  EXPECT_EQ(qel_systemv(0, touch, nullptr, QEL_WAIT_PROCESS_DIRECTLY, &code), 0);
  char *argv[] = {const_cast<char *>("true"), nullptr};
  qel_child_process child{};
  int out = -1;
  EXPECT_EQ(qel_popen(argv, nullptr, &out, &child, QEL_WAIT_PROCESS_DIRECTLY), 0);
  EXPECT_EQ(qel_pclose(nullptr, &out, &child, &code, QEL_WAIT_PROCESS_DIRECTLY), 0);
  EXPECT_EQ(qel_child_exited(), -1);
  EXPECT_EQ(code, 77);
  // The return values alone would not prove it: the missing file shows that neither touch ran.
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

// The return value tells how the child ended: 1 for a normal exit, whatever its code, and 0 for a
// signal or a program that could not be run. The stored code is then the exit code or the signal
// number, and 9 also stands for a failed start.
TEST_F(Runner, ExitCodesAndSignalsForEveryWaitingKind) {
  struct Case {
    const char *command;
    int flags, want, code;
  };
  // "exit 3" gives 1 and 3, "kill -15 $$" gives 0 and 15. A missing command under the shell is a
  // normal exit with 127, but with split arguments no shell is there to report it, so the result
  // is 0 and 9.
  const Case kCases[] = {
      {"exit 3", 0, 1, 3},
      {"exit 3", QEL_WAIT_PROCESS_DIRECTLY, 1, 3},
      {"true", 0, 1, 0},
      {"kill -15 $$", 0, 0, 15},
      {"kill -15 $$", QEL_WAIT_PROCESS_DIRECTLY, 0, 15},
      {"kill -STOP $$", 0, 0, 9},  // a stopped child is killed
      {"kill -STOP $$", QEL_WAIT_PROCESS_DIRECTLY, 0, 9},
      {"nonexistent-command-xyz", 0, 1, 127},  // the shell reports it
      {"/nonexistent/program arg", QEL_SPLIT_COMMAND_ARGS, 0, 9},
      {"/nonexistent/program", QEL_SPLIT_COMMAND_ARGS | QEL_WAIT_PROCESS_DIRECTLY, 0, 9},
      {"   ", QEL_SPLIT_COMMAND_ARGS, 0, 9},  // no argument at all
      {"/bin/sh -c 'exit 5'", QEL_SPLIT_COMMAND_ARGS | QEL_WAIT_PROCESS_DIRECTLY, 1, 5},
  };
  for (const auto &c : kCases) {
    // Set anew for each row, so that a code left by the row before cannot satisfy the check.
    int code = -77;
    EXPECT_EQ(qel_system(0, c.command, nullptr, c.flags, &code), c.want) << c.command << " " << c.flags;
    EXPECT_EQ(code, c.code) << c.command << " " << c.flags;
  }
  EXPECT_EQ(qel_system(0, nullptr, nullptr, 0, nullptr), 0);
  // Each waited call has taken its record out of the table again.
  EXPECT_EQ(entries(child_processes), 0u);
  checkNoZombies();
}

// The waiter thread blocks in qel_system while the shell has stopped itself. This thread finds the
// pid in the table, sees the stop in /proc and continues the shell, which then reaches exit 4.
TEST_F(Runner, AKeptStoppedChildStaysStoppedUntilContinued) {
  int code = -77;
  std::thread waiter([&] { qel_system(0, "kill -STOP $$; exit 4", nullptr, QEL_KEEP_STOPPED_PROCESS, &code); });
  int pid = 0;
  ASSERT_TRUE(eventually([&] {
    // The waiter thread registers the child at an unknown moment, so the table is read under its
    // lock. Until then pid is 0 and the poll goes on.
    qel_system_pre();
    auto *r = static_cast<qel_child_process *>(getNext(child_processes, nullptr));
    pid = r != nullptr ? r->pid : 0;
    qel_system_post();
    if (pid == 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string a, b, state;
    // The third field is the state. Splitting at blanks works because the name field, "(sh)" or
    // similar, has none inside.
    stat >> a >> b >> state;
    return state == "T" || state == "t";
  }));
  // Sent only after the stop was seen: a SIGCONT that came before the stop would have no effect on
  // it, and the waiter would hang.
  kill(pid, SIGCONT);
  waiter.join();
  EXPECT_EQ(code, 4);
  checkNoZombies();
}

TEST_F(Runner, SplitArgumentsReachTheProgramWhole) {
  const std::string out = path("args");
  // The shell takes the first argument after the script as $0, hence the "$0" beside "$@" in
  // printf. A closing quote ends an argument here, unlike in a shell: "c'd"e becomes c'd and e.
  const std::string command = "/bin/sh -c 'printf \"%s|\" \"$0\" \"$@\" > " + out + "' 'a b' \"c'd\"e  f ";
  int code = -1;
  ASSERT_EQ(qel_system(0, command.c_str(), nullptr, QEL_SPLIT_COMMAND_ARGS, &code), 1);
  EXPECT_EQ(zeltest::readFile(out), "a b|c'd|e|f|");

  struct Case {
    const char *text;
    std::vector<std::string> want;
  };
  // An empty pair of quotes is an argument of its own, so x''y gives three. An open quote runs to
  // the end of the text, and blanks alone give no argument.
  const Case kCases[] = {
      {"/bin/echo 'a b' \"c'd\"e  f ", {"/bin/echo", "a b", "c'd", "e", "f"}},
      {"x''y", {"x", "", "y"}},
      {"'open to the end", {"open to the end"}},
      {"a\tb\nc\vd\fe\rf", {"a", "b", "c", "d", "e", "f"}},
      {"", {}},
      {" \t ", {}},
      {"\"\"", {""}},
  };
  for (const auto &c : kCases) EXPECT_EQ(splitCommandArgs(c.text), c.want) << c.text;
  // At most 68 arguments are kept: of w0 to w69 the last two are dropped.
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "w" + std::to_string(i) + " ";
  auto args = splitCommandArgs(seventy.c_str());
  ASSERT_EQ(args.size(), 68u);
  EXPECT_EQ(args.back(), "w67");
}

TEST_F(Runner, WorkingDirectoryDescriptorsAndStandardStreams) {
  // A descriptor without close-on-exec must not reach the child.
  int leaky = dup(2);
  ASSERT_GE(leaky, 0);
  // Opened after the snapshot, so it joins the baseline by hand; otherwise a failed ASSERT before
  // the close would also show up as a leak.
  fdsBefore.insert(std::to_string(leaky));
  int code = -1;
  // The redirections use relative names, so finding the files under dir already shows where the
  // command ran.
  ASSERT_EQ(qel_system(0, "pwd > where; ls /proc/self/fd > fds; echo noise; echo err >&2", dir,
                       QEL_WAIT_PROCESS_DIRECTLY, &code),
            1);
  EXPECT_EQ(zeltest::readFile(path("where")), std::string(dir) + "\n");
  EXPECT_EQ(zeltest::readFile(path("fds")), "0\n1\n2\n3\n");  // ls's own listing descriptor is 3
  // $$ is the shell's pid even inside readlink's arguments, so this names the shell's own error
  // stream.
  ASSERT_EQ(qel_system(0, ("readlink /proc/$$/fd/2 > " + path("stderr")).c_str(), nullptr, 0, &code), 1);
  EXPECT_EQ(zeltest::readFile(path("stderr")), "/dev/null\n");
  close(leaky);
  fdsBefore.erase(std::to_string(leaky));
  // A missing directory is ignored: the command runs where we are.
  ASSERT_EQ(qel_system(0, "exit 6", "/nonexistent/dir", 0, &code), 1);
  EXPECT_EQ(code, 6);
}

// Both calls return before the child ends but differ in what they leave: a detached child has no
// record, while a no-wait child keeps one that the reaper fills in.
TEST_F(Runner, DetachAndNoWaitReturnAtOnce) {
  int code = -77;
  auto start = Clock::now();
  const std::string sid = path("sid");
  // Writes two lines after its sleep: field 6 of the stat file, which is the session id, and then
  // the shell's pid.
  ASSERT_EQ(qel_system(0, ("sleep 0.3; cut -d' ' -f6 /proc/$$/stat > " + sid + "; echo $$ >> " + sid).c_str(),
                       nullptr, QEL_DETACH_PROCESS, &code),
            1);
  EXPECT_EQ(code, -77);
  // The limit lies below the child's 300 ms sleep, so a call that waited for the child would fail
  // here.
  EXPECT_LT(msSince(start), 250);
  EXPECT_EQ(entries(child_processes), 0u);  // not registered

  start = Clock::now();
  // Returns 0 although the child was started; the record in the table is what shows the start.
  EXPECT_EQ(qel_system(0, "sleep 0.3; exit 2", nullptr, QEL_NO_WAIT_PROCESS, &code), 0);
  EXPECT_EQ(code, -77);
  EXPECT_LT(msSince(start), 250);
  ASSERT_EQ(entries(child_processes), 1u);
  auto *record = static_cast<qel_child_process *>(getNext(child_processes, nullptr));
  // Marked by the reaper, under the table lock.
  EXPECT_TRUE(eventually([&] {
    if (!qel_system_pre()) return false;
    const bool done = record->done == 1;
    qel_system_post();
    return done;
  }));
  EXPECT_EQ(record->exit_code, 2);

  // True once the file has two newlines: with none or just one, find and rfind give the same
  // position.
  ASSERT_TRUE(eventually([&] { return zeltest::readFile(sid).find('\n') != zeltest::readFile(sid).rfind('\n'); }));
  std::istringstream lines(zeltest::readFile(sid));
  std::string session, shell;
  lines >> session >> shell;
  EXPECT_EQ(session, shell);  // the shell leads its own session
  checkNoZombies();
}

TEST_F(Runner, LibraryPathFollowsTheProgramDirectory) {
  std::snprintf(BEXcfgDir, sizeof BEXcfgDir, "%s/bin", dir);
  setenv("LD_LIBRARY_PATH", "/inherited/lib", 1);
  int code;
  // The directory stands behind a # and is only a comment to the shell. Its presence in the
  // command text is enough to switch the library path.
  const std::string with = std::string("echo \"$LD_LIBRARY_PATH\" > ") + path("with") + " # " + BEXcfgDir;
  const std::string without = std::string("echo \"$LD_LIBRARY_PATH\" > ") + path("without");
  ASSERT_EQ(qel_system(0, with.c_str(), nullptr, 0, &code), 1);
  ASSERT_EQ(qel_system(0, without.c_str(), nullptr, 0, &code), 1);
  // The directory replaces the inherited value; it is not put in front of it.
  EXPECT_EQ(zeltest::readFile(path("with")), std::string(BEXcfgDir) + "\n");
  EXPECT_EQ(zeltest::readFile(path("without")), "/inherited/lib\n");
  BEXcfgDir[0] = '\0';  // an empty directory is in no command
  ASSERT_EQ(qel_system(0, without.c_str(), nullptr, 0, &code), 1);
  EXPECT_EQ(zeltest::readFile(path("without")), "/inherited/lib\n");
  unsetenv("LD_LIBRARY_PATH");
}

// Covers for qel_systemv what the tests above cover for command strings: arguments, directory,
// exit codes, library path and detaching.
TEST_F(Runner, VectorFormPassesEachArgumentWhole) {
  // Each argument arrives as given: no shell, no splitting, no expansion.
  const std::string out = path("args");
  // "sh" becomes $0 and is not part of "$@". The four arguments behind it give a b|"q"|$(touch
  // x)||, where the last bar belongs to the empty one.
  const std::string script = "printf '%s|' \"$@\" > " + out + "; pwd >> " + out + "; echo noise; exit 3";
  const char *argv[] = {"/bin/sh", "-c", script.c_str(), "sh", "a b", "\"q\"", "$(touch x)", "", nullptr};
  // int{...} gives both elements one type, which a loop over a braced list needs.
  for (int flags : {0, int{QEL_WAIT_PROCESS_DIRECTLY}}) {
    int code = -77;
    ASSERT_EQ(qel_systemv(0, argv, dir, flags, &code), 1) << flags;
    EXPECT_EQ(code, 3);
    EXPECT_EQ(zeltest::readFile(out), std::string("a b|\"q\"|$(touch x)||") + dir + "\n");
  }
  // The children ran in dir, so an expanded $(touch x) would have left its file there.
  EXPECT_NE(access(path("x").c_str(), F_OK), 0);

  struct Case {
    std::vector<const char *> argv;
    int flags, want, code;
  };
  const Case kCases[] = {
      {{"/nonexistent/program", "a"}, 0, 0, 9},
      {{"sh", "-c", "exit 0"}, QEL_WAIT_PROCESS_DIRECTLY, 0, 9},  // by path only: no PATH search
      {{}, 0, 0, 9},
      {{"/bin/sh", "-c", "kill -15 $$"}, QEL_WAIT_PROCESS_DIRECTLY, 0, 15},
  };
  for (const auto &c : kCases) {
    std::vector<const char *> v = c.argv;
    // The rows leave out the closing null pointer. The empty row thus becomes an array holding
    // only that null, which differs from the null array passed further down.
    v.push_back(nullptr);
    int code = -77;
    EXPECT_EQ(qel_systemv(0, v.data(), nullptr, c.flags, &code), c.want) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(qel_systemv(0, nullptr, nullptr, 0, nullptr), 0);

  // The library path follows an argument naming the component directory.
  std::snprintf(BEXcfgDir, sizeof BEXcfgDir, "%s/b x", dir);
  setenv("LD_LIBRARY_PATH", "/inherited/lib", 1);
  const std::string print = "echo \"$LD_LIBRARY_PATH\" > " + path("lib");
  // The directory name has a blank in it ("b x"). The script gets this argument as $1 and never
  // uses it, so only its presence counts.
  const std::string named = std::string(BEXcfgDir) + "/bxscanhw";
  const char *withDir[] = {"/bin/sh", "-c", print.c_str(), "sh", named.c_str(), nullptr};
  const char *withoutDir[] = {"/bin/sh", "-c", print.c_str(), nullptr};
  int code = -1;
  ASSERT_EQ(qel_systemv(0, withDir, nullptr, 0, &code), 1);
  EXPECT_EQ(zeltest::readFile(path("lib")), std::string(BEXcfgDir) + "\n");
  ASSERT_EQ(qel_systemv(0, withoutDir, nullptr, 0, &code), 1);
  EXPECT_EQ(zeltest::readFile(path("lib")), "/inherited/lib\n");
  unsetenv("LD_LIBRARY_PATH");

  // Detached: at once, in a session of its own.
  const std::string sid = path("sid");
  const std::string detached = "sleep 0.3; cut -d' ' -f6 /proc/$$/stat > " + sid + "; echo $$ >> " + sid;
  const char *detach[] = {"/bin/sh", "-c", detached.c_str(), nullptr};
  const auto start = Clock::now();
  code = -77;
  ASSERT_EQ(qel_systemv(0, detach, nullptr, QEL_DETACH_PROCESS, &code), 1);
  EXPECT_EQ(code, -77);
  EXPECT_LT(msSince(start), 250);
  ASSERT_TRUE(eventually([&] { return zeltest::readFile(sid).find('\n') != zeltest::readFile(sid).rfind('\n'); }));
  std::istringstream lines(zeltest::readFile(sid));
  std::string session, shell;
  lines >> session >> shell;
  EXPECT_EQ(session, shell);
  checkNoZombies();
}

// Reads until every writer has closed the pipe, so it blocks while the child holds its output
// open. A read error ends it too. The descriptor stays open for qel_pclose.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// The output is read to its end before each qel_pclose, so that a child cannot be stuck on a full
// pipe while its parent waits for it.
TEST_F(Runner, PopenPipesLocaleAndExitCodes) {
  setenv("LC_ALL", "POSIX", 1);
  // A bare name works here, whereas qel_systemv takes programs by path only.
  char *env[] = {const_cast<char *>("env"), nullptr};
  for (int flags : {int{QEL_WAIT_PROCESS_DIRECTLY}, QEL_WAIT_PROCESS_DIRECTLY | QEL_C_LOCALE_PROCESS, 0}) {
    qel_child_process child{};
    int out = -1, code = -77;
    int pid = qel_popen(env, nullptr, &out, &child, flags);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(child.pid, pid);
    // The leading newline lets the search for a whole line match even if LC_ALL is the first
    // variable printed.
    std::string text = "\n" + readAll(out);
    EXPECT_EQ(qel_pclose(nullptr, &out, &child, &code, flags), 0);
    // qel_pclose has replaced the caller's descriptor with -1.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(child.done, 1);
    const bool cLocale = flags & QEL_C_LOCALE_PROCESS;
    EXPECT_EQ(text.find("\nLC_ALL=C\n") != std::string::npos, cLocale) << flags;
    EXPECT_EQ(text.find("\nLC_ALL=POSIX\n") != std::string::npos, !cLocale) << flags;
  }
  unsetenv("LC_ALL");

  // Both pipes: the child reads its exit code and writes to both of its output streams.
  char *sh[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                const_cast<char *>("read x; echo out; echo err >&2; ls /proc/self/fd; exit $x"), nullptr};
  qel_child_process child{};
  int in = -1, out = -1, code = -77;
  ASSERT_GT(qel_popen(sh, &in, &out, &child, QEL_WAIT_PROCESS_DIRECTLY), 0);
  // The newline completes the shell's read, so the input end may stay open while the output is
  // read.
  ASSERT_EQ(write(in, "7\n", 2), 2);
  std::string text = readAll(out);
  // "err" arrives through the same pipe as "out". Of the descriptors, 3 is the one ls opens for
  // its listing, so the child has no other pipe ends.
  EXPECT_EQ(text, "out\nerr\n0\n1\n2\n3\n");
  EXPECT_EQ(qel_pclose(&in, &out, &child, &code, QEL_WAIT_PROCESS_DIRECTLY), 0);
  EXPECT_EQ(code, 7);

  char *missing[] = {const_cast<char *>("no-such-program-xyz"), nullptr};
  // The start still yields a pid; that the program is missing shows only in the code 9 at the
  // close.
  ASSERT_GT(qel_popen(missing, nullptr, nullptr, &child, 0), 0);
  EXPECT_EQ(qel_pclose(nullptr, nullptr, &child, &code, 0), 0);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(qel_popen(missing, nullptr, nullptr, nullptr, 0), 0);

  FILE *stream = exec_pcmd(sh, &child, QEL_WAIT_PROCESS_DIRECTLY);  // reads /dev/null: x empty
  ASSERT_NE(stream, nullptr);
  char line[16] = {};
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "out\n");
  while (fgets(line, sizeof line, stream) != nullptr) {
  }
  EXPECT_EQ(close_pcmd(stream, &child, &code, QEL_WAIT_PROCESS_DIRECTLY), 0);
  // With x empty, exit passes on the status of the last command, ls, which is 0.
  EXPECT_EQ(code, 0);
  checkNoZombies();
}

// Waits until the reaper has marked the record before closing. The process is then already
// collected, so the code 4 has to come from the record.
TEST_F(Runner, PcloseAfterTheReaperStillGivesTheExitCode) {
  char *sh[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>("exit 4"), nullptr};
  for (int flags : {int{QEL_WAIT_PROCESS_DIRECTLY}, 0}) {
    qel_child_process child{};
    int code = -77;
    int pid = qel_popen(sh, nullptr, nullptr, &child, flags);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] {
      qel_system_pre();
      // The null check comes first because the record may not be there; the poll then simply tries
      // again.
      bool done = recordOf(pid) != nullptr && recordOf(pid)->done;
      qel_system_post();
      return done;
    }));
    EXPECT_EQ(qel_pclose(nullptr, nullptr, &child, &code, flags), 0);
    EXPECT_EQ(code, 4);
    // Unregistered: nothing to retrieve.
    pid = qel_popen(sh, nullptr, nullptr, &child, flags | QEL_UNREGISTERED_PROCESS);
    EXPECT_EQ(qel_pclose(nullptr, nullptr, &child, &code, flags | QEL_UNREGISTERED_PROCESS), 0);
    // Without a record the code becomes -1, while a detached child, below, leaves it as it was.
    EXPECT_EQ(code, -1);
    waitpid(pid, nullptr, 0);  // when the reaper has not collected it first
  }
  // Detached: the exit code is left alone.
  qel_child_process child{};
  int code = -77;
  ASSERT_GT(qel_popen(sh, nullptr, nullptr, &child, QEL_DETACH_PROCESS), 0);
  EXPECT_EQ(qel_pclose(nullptr, nullptr, &child, &code, QEL_DETACH_PROCESS), 0);
  EXPECT_EQ(code, -77);
  checkNoZombies();
}

TEST_F(Runner, ShutdownKillsWaitedChildrenButSparesDirectOnes) {
  int slowResult = -1, directResult = -1, directCode = -77;
  // exec turns the shell into sleep, so the registered pid is the sleeping process and the kill
  // leaves no orphan running for 30 s.
  std::thread slow([&] { slowResult = qel_system(0, "exec sleep 30", nullptr, 0, nullptr); });
  const std::string marker = path("direct-done");
  std::thread direct([&] {
    directResult = qel_system(0, ("sleep 0.5; touch " + marker).c_str(), nullptr, QEL_WAIT_PROCESS_DIRECTLY,
                              &directCode);
  });
  int slowPid = 0;
  // Waits for both records, so that the shutdown meets two waiters. The one without the direct
  // flag gives the pid that is collected by hand later.
  ASSERT_TRUE(eventually([&] {
    qel_system_pre();
    int n = static_cast<int>(entries(child_processes));
    for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e))
      if (!(static_cast<qel_child_process *>(e)->flags & QEL_WAIT_PROCESS_DIRECTLY))
        slowPid = static_cast<qel_child_process *>(e)->pid;
    qel_system_post();
    return n == 2;
  }));
  const auto start = Clock::now();
  qel_system_shutdown();
  slow.join();
  // Far below the other child's 0.5 s: the shutdown releases this waiter without waiting for the
  // direct child.
  EXPECT_LT(msSince(start), 200);
  EXPECT_EQ(slowResult, 0);
  int status = 0;
  ASSERT_EQ(waitpid(slowPid, &status, 0), slowPid);  // the reaper is off now
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  direct.join();
  // The command ran to its end, yet its caller gets 0 and no exit code because the runner was shut
  // down meanwhile.
  EXPECT_EQ(directResult, 0);
  EXPECT_EQ(directCode, -77);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);  // it ran to its end
  // After the shutdown the calls refuse again as they do before initialisation.
  EXPECT_EQ(qel_system(0, "true", nullptr, 0, nullptr), 0);
  EXPECT_EQ(qel_child_exited(), -1);
  checkNoZombies();
}

}  // namespace

// The boot service against real files and real commands: the script byte for byte and what its
// branches do with a stand-in agent, the run-level links made and removed by the shell commands,
// the paths the script refuses to embed, and the start and stop exit-code tables. Whatever
// touches /etc runs in a private mount namespace over an overlay of /etc; the script's stop
// branch (which finds and kills processes by name) also runs in a PID namespace of its own.
#include "agent_bootservice.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "qel_system.h"
#include "zel_envguard.h"
#include "zel_namespaces.h"
#include "zel_run.h"
#include "zel_tempdir.h"

using zeltest::readFile;
using zeltest::TempDir;

namespace {

const char *const kLinkPaths[] = {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel"};

bool putFile(const std::string &path, const std::string &content, mode_t mode) {
  return zeltest::writeFile(path, content) && chmod(path.c_str(), mode) == 0;
}

bool present(const std::string &path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string linkTarget(const std::string &path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// The expected script for the directory and program, from the shipped expected text.
std::string expectedScript(const std::string &dir, const std::string &program) {
  std::string text = readFile(ZEL_BOOT_EXPECTED_SCRIPT);
  for (const auto &[mark, value] : {std::pair<std::string, std::string>{"@D@", dir}, {"@P@", program}})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

// Entries of /etc/init.d whose names start with ".zel" (temporary scripts left behind).
int leftTemporaries() {
  int count = 0;
  if (DIR *d = opendir("/etc/init.d")) {
    while (dirent *e = readdir(d)) count += std::string(e->d_name).rfind(".zel", 0) == 0;
    closedir(d);
  }
  return count;
}

// Runs the boot script as the run-level scripts do.
zeltest::ProgramRun runScript(const std::string &argument) {
  return zeltest::runProgram({"/bin/sh", QEL_BOOT_SCRIPT, argument});
}

class BootService : public ::testing::Test {
 protected:
  TempDir s{"bootsvc"};
  std::string install;  // ends in '/'
  std::string log;

  void SetUp() override {
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(qel_system_init(), 0);
    install = s.mkdir("install") + "/";
    log = s / "agent.log";
  }
  void TearDown() override { qel_system_shutdown(); }

  // A stand-in agent at dir + "zelagent": logs its arguments as "[a][b]" lines, exits with the
  // number in <s>/exit.<option without '-'> (0 without one); with LINGER set it stays running.
  bool putAgent(const std::string &dir) {
    return putFile(dir + "zelagent",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + log + "'\necho >> '" + log +
                       "'\n[ -n \"$LINGER\" ] && while :; do sleep 1; done\nopt=${1#-}\n"
                       "[ -f '" + s.path() + "/exit.'$opt ] && exit $(cat '" + s.path() + "/exit.'$opt)\nexit 0\n",
                   0755);
  }
  bool agentExits(const char *option, int code) {
    return zeltest::writeFile(s / (std::string("exit.") + option), std::to_string(code));
  }

  // Inside the namespace: /etc as an overlay without the script or any link.
  std::string privateEtc() {
    const std::string scratch = s.mkdir("etc" + std::to_string(++overlays_));
    if (!nsOverlayOver("/etc", scratch)) return "no overlay on /etc";
    std::error_code ec;
    std::filesystem::remove(QEL_BOOT_SCRIPT, ec);
    for (const char *link : kLinkPaths) std::filesystem::remove(link, ec);
    for (const char *dir : {"/etc/init.d", "/etc/rc0.d", "/etc/rc1.d", "/etc/rc2.d"})
      std::filesystem::create_directories(dir, ec);
    return "";
  }

  // Puts logging wrappers of ln and rm first in PATH; their calls go to <s>/commands.log.
  void logCommands(zeltest::EnvGuard &env) {
    const std::string bin = s.mkdir("bin");
    for (const char *tool : {"ln", "rm"})
      putFile(bin + "/" + tool,
              std::string("#!/bin/sh\necho \"") + tool + " $*\" >> '" + s.path() + "/commands.log'\nexec /bin/" +
                  tool + " \"$@\"\n",
              0755);
    env.set("PATH", bin + ":/usr/bin:/bin");
  }
  // The commands logged since the last call, a line each.
  std::string commandsRun() {
    const std::string lines = readFile(s / "commands.log");
    unlink((s / "commands.log").c_str());
    return lines;
  }
  size_t commandCount() { return zeltest::linesOf(commandsRun()).size(); }

  int overlays_ = 0;
};

#define IN_PRIVATE_ETC(flags, ...)                              \
  RUN_IN_NAMESPACES(flags, [&](NsReport &r) {                    \
    if (const std::string why = privateEtc(); !why.empty()) {    \
      r.expect(false, why, __LINE__);                            \
      return;                                                    \
    }                                                            \
    __VA_ARGS__                                                  \
  })

TEST(BootPath, OnlyPathsTheScriptCanEmbedUnquoted) {
  const std::string longDir = "/" + std::string(127 - sizeof "/zelagent", 'a') + "/";
  ASSERT_EQ((longDir + "zelagent").size(), 127u);
  struct Case {
    std::string dir;
    int want;
  };
  const Case kCases[] = {
      {"/opt/zel/", 1},
      {"/opt/a+b,c@d%e_f-g.h/", 1},
      {"/opt/\xc3\xa9t\xc3\xa9/", 1},
      {longDir, 1},
      {"/a" + longDir, 0},  // 128 bytes
      {"/opt/$(touch x)/", 0},
      {"/opt/a b/", 0},
      {"/opt/a:b/", 0},
      {"/opt/a`id`/", 0},
      {"/opt/a;b/", 0},
      {"/opt/a'b/", 0},
      {"/opt/a\"b/", 0},
      {"/opt/a*/", 0},
      {"/opt/a\nb/", 0},
      {"/opt/a\tb/", 0},
  };
  for (const Case &c : kCases) {
    const char *why = "unset";
    EXPECT_EQ(bootPathAccepted("zelagent", c.dir.c_str(), &why), c.want) << c.dir;
    EXPECT_EQ(why == nullptr, c.want == 1) << c.dir;
  }
  EXPECT_EQ(bootPathAccepted("zel agent", "/opt/", nullptr), 0);
}

TEST_F(BootService, ScriptIsTheExpectedTextAndRefusedPathsWriteNothing) {
  IN_PRIVATE_ETC(CLONE_NEWNS, {
    const std::string longName(127 - s.path().size() - sizeof "/zelagent", 'b');
    const std::string longDir = s.mkdir(longName) + "/";
    const std::string odd = s.mkdir("a+b,c@d%e_f-g.h\xc3\xa9") + "/";
    const std::string kAccepted[] = {s.mkdir("plain") + "/", longDir, odd};
    // The directory as given, and as the script writes it.
    struct Given { std::string given, dir; };
    const Given kGiven[] = {{kAccepted[0], kAccepted[0]}, {longDir, longDir}, {odd, odd},
                            {s.path() + "/plain", kAccepted[0]}, {s.path() + "/plain//", kAccepted[0]}};
    for (const auto &[given, dir] : kGiven) {
      NS_EXPECT(r, putAgent(dir));
      NS_EXPECT(r, zeltest::writeFile(QEL_BOOT_SCRIPT, "an older script\n"));
      NS_EQ(r, setAsService("zelagent", given.c_str()), 1);
      NS_EXPECT(r, readFile(QEL_BOOT_SCRIPT) == expectedScript(dir, "zelagent"));
      NS_EQ(r, modeOf(QEL_BOOT_SCRIPT), 0700u);
      NS_EQ(r, modeOf(dir + "zelagent"), 0700u);
      NS_EQ(r, leftTemporaries(), 0);
      for (const char *link : kLinkPaths) NS_EQ(r, linkTarget(link), std::string(QEL_BOOT_SCRIPT));
    }

    // Refused: nothing written, nothing linked, nothing run, the program's mode untouched.
    for (const char *link : kLinkPaths) unlink(link);
    unlink(QEL_BOOT_SCRIPT);
    const std::string kRefused[] = {s.mkdir("$(touch x)") + "/", s.mkdir("a b") + "/", s.mkdir("a:b") + "/",
                                    s.mkdir("c" + longName) + "/"};
    for (const std::string &dir : kRefused) {
      NS_EXPECT(r, putAgent(dir));
      NS_EQ(r, setAsService("zelagent", dir.c_str()), 0);
      NS_EXPECT(r, !present(QEL_BOOT_SCRIPT));
      for (const char *link : kLinkPaths) NS_EXPECT(r, !present(link));
      NS_EQ(r, modeOf(dir + "zelagent"), 0755u);
    }
    NS_EXPECT(r, !present("x") && !present(s / "x"));

    // A link that cannot be made leaves the result at 1.
    std::filesystem::remove_all("/etc/rc1.d");
    NS_EQ(r, setAsService("zelagent", kAccepted[0].c_str()), 1);
    NS_EXPECT(r, present(kLinkPaths[0]) && !present(kLinkPaths[2]));
    for (const char *link : kLinkPaths) unlink(link);

    // No directory for the script: 0, no link attempted.
    std::filesystem::remove_all("/etc/init.d");
    NS_EQ(r, setAsService("zelagent", kAccepted[0].c_str()), 0);
    for (const char *link : kLinkPaths) NS_EXPECT(r, !present(link));
  });
}

TEST_F(BootService, ScriptBranchesRunTheAgentOptions) {
  IN_PRIVATE_ETC(CLONE_NEWNS | CLONE_NEWPID, {
    NS_EXPECT(r, putAgent(install));
    NS_EQ(r, setAsService("zelagent", install.c_str()), 1);
    struct Case {
      const char *argument;
      const char *option;  // whose exit code is set, or null
      int code;
      int status;
      const char *logged;
    };
    const Case kCases[] = {
        {"start", "g", 0, 0, "[-g]"},     {"start", "g", 12, 1, "[-g]"},
        {"reload", "reload", 0, 0, "[-reload]"}, {"reload", "reload", 2, 1, "[-reload]"},
        {"capture", "capture", 0, 0, "[-capture]"}, {"capture", "capture", 1, 1, "[-capture]"},
        {"stop", "e", 5, 0, "[-e]"},      {"stop", "e", 6, 1, "[-e]"},
        {"x", nullptr, 0, 1, ""},         {"start stop", nullptr, 0, 1, ""},
    };
    for (const Case &c : kCases) {
      unlink(log.c_str());
      if (c.option != nullptr) NS_EXPECT(r, agentExits(c.option, c.code));
      const zeltest::ProgramRun run = runScript(c.argument);
      NS_EQ(r, run.status, c.status);
      NS_EQ(r, readFile(log), c.logged[0] != '\0' ? std::string(c.logged) + "\n" : std::string());
      if (c.option == nullptr)
        NS_EQ(r, run.output, std::string("Usage: " QEL_BOOT_SCRIPT " { start | stop | reload | capture }\n"));
      if (c.option != nullptr) unlink((s / (std::string("exit.") + c.option)).c_str());
    }
    // Without the program every branch ends at once with 1.
    unlink((install + "zelagent").c_str());
    for (const char *argument : {"start", "stop", "x"}) NS_EQ(r, runScript(argument).status, 1);
  });
}

TEST_F(BootService, StopKillsALingeringDaemonOfProcessOneAfterTenPolls) {
  IN_PRIVATE_ETC(CLONE_NEWNS | CLONE_NEWPID, {
    NS_EXPECT(r, putAgent(install));
    NS_EQ(r, setAsService("zelagent", install.c_str()), 1);
    NS_EXPECT(r, agentExits("e", 5));
    const std::string agent = install + "zelagent";
    auto startLingering = [&] {
      const pid_t pid = fork();
      if (pid == 0) {
        setenv("LINGER", "1", 1);
        execl(agent.c_str(), agent.c_str(), "-g", static_cast<char *>(nullptr));
        _exit(127);
      }
      return pid;
    };
    // This body is process 1: the first one's parent is 1; the second one's is a keeper.
    const pid_t orphan = startLingering();
    int keeperPipe[2];
    NS_EXPECT(r, pipe(keeperPipe) == 0);
    const pid_t keeper = fork();
    if (keeper == 0) {
      const pid_t child = startLingering();
      write(keeperPipe[1], &child, sizeof child);
      int status = 0;
      waitpid(child, &status, 0);
      _exit(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : 0);
    }
    pid_t kept = -1;
    NS_EXPECT(r, read(keeperPipe[0], &kept, sizeof kept) == sizeof kept);
    usleep(300000);

    const auto begin = std::chrono::steady_clock::now();
    const zeltest::ProgramRun run = runScript("stop");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin).count();
    NS_EQ(r, run.status, 0);
    NS_EXPECT(r, seconds >= 29 && seconds < 45);
    int status = 0;
    // SIGKILL ends the process a moment after the script has sent it.
    pid_t reaped = 0;
    for (int i = 0; i < 100 && (reaped = waitpid(orphan, &status, WNOHANG)) == 0; ++i) usleep(50000);
    NS_EQ(r, reaped, orphan);
    NS_EXPECT(r, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    NS_EQ(r, kill(kept, 0), 0);  // its parent is not process 1
    kill(kept, SIGKILL);
    waitpid(keeper, &status, 0);
  });
}

TEST_F(BootService, LinksAreMadeOnlyWhereMissingAndRemovedInOrder) {
  IN_PRIVATE_ETC(CLONE_NEWNS, {
    zeltest::EnvGuard env;
    logCommands(env);
    NS_EXPECT(r, putFile(QEL_BOOT_SCRIPT, "#!/bin/sh\n", 0700));
    const std::string ln = "ln -s " QEL_BOOT_SCRIPT " ";

    NS_EQ(r, makeLinks(), 1);
    NS_EQ(r, commandsRun(), ln + kLinkPaths[0] + "\n" + ln + kLinkPaths[1] + "\n" + ln + kLinkPaths[2] + "\n");
    for (const char *link : kLinkPaths) NS_EQ(r, linkTarget(link), std::string(QEL_BOOT_SCRIPT));

    NS_EQ(r, installService(), 1);
    NS_EQ(r, commandCount(), 0u);

    // Only rc1.d's missing: one command. Others are left whatever they point to.
    unlink(kLinkPaths[1]);
    unlink(kLinkPaths[2]);
    NS_EXPECT(r, symlink("/nowhere", kLinkPaths[2]) == 0);
    NS_EQ(r, enableService(), 1);
    NS_EQ(r, commandsRun(), ln + kLinkPaths[1] + "\n");
    NS_EQ(r, linkTarget(kLinkPaths[2]), std::string("/nowhere"));

    NS_EQ(r, removeService(), 1);
    NS_EQ(r, commandCount(), 3u);
    for (const char *link : kLinkPaths) NS_EXPECT(r, !present(link));
    NS_EQ(r, disableService(), 1);  // none there
    NS_EQ(r, commandsRun(), std::string("rm -f /etc/rc0.d/K01zel\nrm -f /etc/rc1.d/K01zel\nrm -f /etc/rc2.d/S01zel\n"));

    // A run-level directory missing: the earlier link stays, the later one is not tried.
    std::filesystem::remove_all("/etc/rc1.d");
    NS_EQ(r, makeLinks(), 0);
    NS_EXPECT(r, present(kLinkPaths[0]) && !present(kLinkPaths[2]));
    NS_EQ(r, commandCount(), 2u);
    // A removal that fails stops there.
    std::filesystem::create_directories("/etc/rc1.d/K01zel/inside");
    NS_EQ(r, removeLinks(), 0);
    NS_EXPECT(r, !present(kLinkPaths[0]) && present(kLinkPaths[1]));
    NS_EQ(r, commandCount(), 2u);
  });
}

TEST_F(BootService, ExecuteSucceedsOnlyOnExitZero) {
  const std::string marker = s / "ran";
  struct Case {
    std::string command;
    int want;
  };
  const Case kCases[] = {
      {"touch '" + marker + "'", 1},
      {"exit 3", 0},
      {"kill -9 $$", 0},
      {"echo noise; echo more >&2", 1},
      {"/nonexistent/program", 0},
      {"touch '" + marker + "2' #" + std::string(600, 'x'), 0},  // too long: refused, not cut
  };
  for (const Case &c : kCases) EXPECT_EQ(qel_execute(c.command.c_str(), nullptr, "test"), c.want) << c.command;
  EXPECT_TRUE(present(marker));
  EXPECT_FALSE(present(marker + "2"));
}

TEST_F(BootService, StartAndStopMapTheAgentExitCodes) {
  install = s.mkdir("install dir") + "/";
  ASSERT_TRUE(putAgent(install));
  struct Case {
    int (*call)(const char *);
    const char *option;
    int code;  // -9: killed by SIGKILL
    int want;
  };
  const Case kCases[] = {
      {startService, "g", 0, 0},  {startService, "g", 12, 0}, {startService, "g", 58, 3},
      {startService, "g", 1, 2},  {startService, "g", 6, 2},   {startService, "g", -9, 2},
      {stopService, "e", 5, 0},   {stopService, "e", 6, 0},    {stopService, "e", 0, 2},
      {stopService, "e", 1, 2},   {stopService, "e", 58, 2},   {stopService, "e", -9, 2},
  };
  for (const Case &c : kCases) {
    unlink(log.c_str());
    if (c.code == -9) {
      ASSERT_TRUE(putFile(install + "zelagent", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >> '" + log + "'\nkill -9 $$\n",
                          0755));
    } else {
      ASSERT_TRUE(putAgent(install));
      ASSERT_TRUE(agentExits(c.option, c.code));
    }
    EXPECT_EQ(c.call(install.c_str()), c.want) << c.option << " " << c.code;
    // One argument, whole, though the directory holds a blank.
    EXPECT_EQ(readFile(log), std::string("[-") + c.option + "]\n") << c.option << " " << c.code;
  }
  // An install directory written without its final "/" names the same program.
  const std::string bare = install.substr(0, install.size() - 1);
  ASSERT_TRUE(putAgent(install));
  struct Bare { int (*call)(const char *); const char *option; int code; };
  for (const Bare &b : {Bare{startService, "g", 0}, Bare{stopService, "e", 5}}) {
    unlink(log.c_str());
    ASSERT_TRUE(agentExits(b.option, b.code));
    EXPECT_EQ(b.call(bare.c_str()), 0) << b.option;
    EXPECT_EQ(readFile(log), std::string("[-") + b.option + "]\n") << b.option;
  }
  unlink((install + "zelagent").c_str());
  unlink(log.c_str());
  EXPECT_EQ(startService(install.c_str()), 1);
  EXPECT_EQ(stopService(install.c_str()), 1);
  EXPECT_FALSE(present(log));
}

}  // namespace

// zelsetup as a whole program, run in a private mount namespace with an overlay on /etc, an
// install image of stand-ins (an agent program and a component installer that log their
// arguments and exit as told) and a response file: the result codes and messages, what a fresh
// installation and an upgrade leave, and that a refused run writes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_test_env.h"
#include "zel_namespaces.h"
#include "zel_run.h"

using namespace setuptest;

namespace {

using ToolRun = zeltest::ProgramRun;

// Runs the program with the arguments (behind setpriv as user 65534 when asked), standard
// output and error collected.
ToolRun runTool(const std::vector<std::string> &args, bool asNobody = false) {
  // setpriv replaces itself with the program it starts, so the status collected is still the
  // tool's own. With both user and group changed and the extra groups cleared, nothing of root's
  // access is left to the run.
  std::vector<std::string> words;
  if (asNobody) words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  words.push_back(ZELSETUP_PROGRAM);
  words.insert(words.end(), args.begin(), args.end());
  return zeltest::runProgram(words);
}

// The fixture builds an install image whose agent and component installer are shell scripts that
// log their arguments, plus a data directory and a response file. A test body runs the real
// program inside a private mount namespace after freshEtc has prepared /etc, then compares status,
// output, files and logs. The temporary tree lies outside the overlay, so logs, traces and the
// files that steer the scripts outlive one namespace body. A test must remove a steering file
// before a later body that expects success.
class Zelsetup : public ::testing::Test {
 protected:
  TempDir s;
  std::string install, data, response;

  void SetUp() override {
    ASSERT_TRUE(s.ok());
    install = s / "install/";
    data = s / "data/";
    response = s / "resp.txt";
    const std::string log = s / "agent.log";
    // The script strips the dash from its first argument and looks for a matching steering file:
    // for "-g" it reads agent_exit.g and exits with the number found there. Without such a file
    // "-e" exits with 5 and any other option with 0. The upgrade tests rely on the tool going on
    // after that 5.
    writeFile(install + "zelagent",
              "#!/bin/sh\necho \"$*\" >> '" + log + "'\nopt=${1#-}\n"
              "if [ -f '" + s.path() + "'/agent_exit.$opt ]; then exit $(cat '" + s.path() + "'/agent_exit.$opt); fi\n"
              "case \"$1\" in -e) exit 5 ;; *) exit 0 ;; esac\n",
              0755);
    writeFile(install + "utilities/bex/wbexinst",
              "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done >> '" + s.path() + "/wbexinst.log'\n"
              "echo >> '" + s.path() + "/wbexinst.log'\necho installing the component\n"
              "[ -f '" + s.path() + "/wbexinst_exit' ] && exit $(cat '" + s.path() + "/wbexinst_exit')\nexit 0\n",
              0755);
    writeFile(install + "utilities/bex/bex.dxp", "package");
    // The logging link made by the tool points at this file, so it has to be part of the image.
    writeFile(install + "utilities/default/zellog.properties", readFile(ZEL_DATA_DIR "/zellog.properties"));
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/codeset", install + "codeset");
    std::filesystem::create_directory_symlink(ZEL_DATA_DIR "/nls", install + "nls");
    std::filesystem::create_directories(data);
    // The response names a destination for the component but neither a private instance nor
    // single-user mode, so a default run passes -d without -p or -r.
    writeFile(response, "server=127.0.0.1\nport=8080\nsecurity_level=0\nfips_enabled=n\nagt_tmp_path=" +
                            s.path() + "/tmp\nBEX_DestinationDirectory=" + s.path() + "/bex\n");
  }

  // Inside the namespace: /etc as an overlay without any trace of an agent, and the common
  // directory under S.
  // Each call starts from the machine's /etc again; the logs of earlier runs are removed.
  std::string freshEtc() {
    // A separate scratch directory holds the changes of an overlay, so the machine's own /etc is
    // not written to.
    const std::string scratch = s / ("etcfs" + std::to_string(++overlays_));
    std::filesystem::create_directories(scratch);
    // The result is a reason text, and an empty one means that /etc is ready. With a reason the
    // macro reports it and leaves before the body runs, so no test continues on the real /etc.
    if (!nsOverlayOver("/etc", scratch)) return std::string(zeltest::kSkipMark) + "no overlay on /etc";
    std::error_code ec;
    // These logs lie in the temporary tree, which a new overlay does not reset, and the scripts
    // append to them. A leftover line would break the exact comparisons.
    for (const char *log : {"agent.log", "wbexinst.log"}) std::filesystem::remove(s / log, ec);
    // A machine may have some of these already. Removing them inside the overlay lets a test take
    // the presence of one as the work of the run, and keeps a fresh installation from looking like
    // an upgrade.
    for (const char *p : {"/etc/zelagent.ini", "/etc/zellog.properties", "/etc/bex", "/etc/kdn", "/etc/init.d/zel",
                          "/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel", "/etc/response_file.txt"})
      std::filesystem::remove_all(p, ec);
    // This property sends the common directory into the temporary tree, where the installation
    // trace is later read. The same value reappears as orvane_common_dir in the written
    // configuration.
    writeFile("/etc/kdn/orvane/common/cfg/log.properties", "orvane_common_dir=" + s.path() + "/common");
    return "";
  }

  int overlays_ = 0;

  // Whether the run changed nothing in /etc.
  static bool nothingWritten() {
    // freshEtc has removed these four, so finding one of them means that the run created it.
    for (const char *p : {"/etc/zelagent.ini", "/etc/zellog.properties", "/etc/init.d/zel", "/etc/rc2.d/S01zel"})
      if (exists(p)) return false;
    return true;
  }
};

// Runs the body in a mount namespace with a fresh /etc.
#define IN_PRIVATE_ETC(...)                                  \
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&](NsReport &r) {          \
    if (const std::string why = freshEtc(); !why.empty()) {  \
      NS_EXPECT(r, why.empty());                             \
      return;                                                \
    }                                                        \
    __VA_ARGS__                                              \
  })

TEST_F(Zelsetup, CommandLineAndUser) {
  // The body is passed as macro arguments, and __VA_ARGS__ puts its commas back, so it can hold
  // initializer lists and several statements. A process status keeps the low eight bits of the
  // returned value, so a result of -1 would be seen as 255. The run without root gets valid
  // arguments and a readable response file, so that the missing privilege is the reason for the
  // refusal.
  IN_PRIVATE_ETC({
    const std::string usage = "Usage: \"zelsetup [install_path] [response_file]\"\n";
    const ToolRun none = runTool({});
    NS_EQ(r, none.status, 255);
    NS_EQ(r, none.output, usage);
    const ToolRun help = runTool({"--help"});
    NS_EQ(r, help.status, 255);
    NS_EQ(r, help.output, usage);
    NS_EQ(r, runTool({install, data, s / "missing.txt"}).status, 255);
    chmod(s.path().c_str(), 0755);  // the response file must be found by the other user
    const ToolRun nobody = runTool({install, data, response}, true);
    NS_EQ(r, nobody.status, 242);
    NS_EQ(r, nobody.output,
          std::string("KARAG074E Agent installation failed because you do not have sufficient privileges to install "
                      "the agent.\n"));
    NS_EXPECT(r, nothingWritten());
  });
}

TEST_F(Zelsetup, AFreshInstallation) {
  // The configuration lines are searched with a newline on both sides, so a value that merely
  // begins the same way does not match. The agent log fixes the order of the calls: "-g" first and
  // then "-p", with no "-e" because there is no earlier agent. The three boot links must all lead
  // to the one script, which has to contain the path of the installed program.
  IN_PRIVATE_ETC({
    const ToolRun run = runTool({install, data, response});
    NS_EQ(r, run.status, 0);
    NS_EQ(r, run.output, std::string("KARAG010I The command has been successfully executed.\n\n"));
    const std::string ini = readFile("/etc/zelagent.ini");
    for (const std::string &line : std::vector<std::string>{"agent_version = 7.5.0.111", "server = 127.0.0.1", "port = 8080",
                                    "agent_base_dir = " + install, "agent_base_data_dir = " + data,
                                    "agent_temp_dir = " + s.path() + "/tmp", "orvane_common_dir = " + s.path() +
                                    "/common", "trace_level = MIN"})
      NS_EXPECT(r, ini.find("\n" + line + "\n") != std::string::npos);
    NS_EQ(r, std::filesystem::read_symlink("/etc/zellog.properties").string(),
          install + "utilities/default/zellog.properties");
    NS_EXPECT(r, readFile("/etc/init.d/zel").find(install + "zelagent") != std::string::npos);
    NS_EQ(r, modeOf("/etc/init.d/zel"), 0700u);
    for (const char *link : {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel"})
      NS_EQ(r, std::filesystem::read_symlink(link).string(), std::string("/etc/init.d/zel"));
    const std::string bex = install + "utilities/bex/";
    NS_EQ(r, readFile(s / "wbexinst.log"),
          "[" + bex + "wbexinst][i][9031-K77][-s][" + bex + "bex.dxp][-d][" + s.path() + "/bex]\n");
    NS_EQ(r, readFile(s / "agent.log"), std::string("-g\n-p\n"));  // nothing to stop on a fresh install
    NS_EXPECT(r, !exists(data + "keydb"));  // no certificate requested
    NS_EXPECT(r, exists(s / "common/KAR/logs/install/trace/traceDeployagent.log"));
  });
}

TEST_F(Zelsetup, ResponseFileChoicesAndTheComponentVector) {
  // With two arguments the tool falls back to the response file in /etc. Both "yes" and "y" switch
  // an option on. The vector then has nine entries, because -p and -r follow the destination.
  IN_PRIVATE_ETC({
    // No file named: /etc/response_file.txt, whose component switches give nine entries.
    writeFile("/etc/response_file.txt", "port=7777\nBEX_DestinationDirectory=" + s.path() +
                                            "/bex\nBEX_PrivateInstance=yes\nBEXSingleUserMode=y\n");
    NS_EQ(r, runTool({install, data}).status, 0);
    NS_EXPECT(r, readFile("/etc/zelagent.ini").find("\nport = 7777\n") != std::string::npos);
    NS_EXPECT(r, readFile("/etc/zelagent.ini").find("\nprivate_bex_path = " + s.path() + "/bex\n") !=
                     std::string::npos);
    const std::string bex = install + "utilities/bex/";
    NS_EQ(r, readFile(s / "wbexinst.log"),
          "[" + bex + "wbexinst][i][9031-K77][-s][" + bex + "bex.dxp][-d][" + s.path() + "/bex][-p][-r]\n");
  });
  // A second body gets a new /etc, so the fallback file written above is gone and the defaults
  // apply. The later run with an empty response file shows that naming an unusable file is an
  // error, whereas having none is not.
  IN_PRIVATE_ETC({
    // None at all: the defaults, and the data path is the install path.
    NS_EQ(r, runTool({install}).status, 0);
    const std::string ini = readFile("/etc/zelagent.ini");
    NS_EXPECT(r, ini.find("\nport = 9988\n") != std::string::npos);
    NS_EXPECT(r, ini.find("\nagent_base_data_dir = " + install + "\n") != std::string::npos);
    // An empty response file is unusable.
    writeFile(response, "");
    const ToolRun empty = runTool({install, data, response});
    NS_EQ(r, empty.status, 255);
    NS_EQ(r, empty.output, std::string("KARAG085E An error occurred while parsing agent installation parameters.\n"));
  });
}

TEST_F(Zelsetup, RefusedRunsWriteNothing) {
  // An empty previousIni means that no earlier configuration is written before the run.
  struct Case {
    const char *name;
    std::string previousIni, installPath;
    int status;
    const char *message;
  };
  const std::string otherPath = "agent_base_dir=/opt/elsewhere/\n";
  // Each case is stopped by a different check: an earlier path that differs from the requested
  // one, an earlier file that names no path, and an install path that the boot script cannot
  // embed. The third directory does not even exist, so the refusal depends on the text of the path
  // alone.
  const Case kCases[] = {
      {"another previous path", otherPath, install, 215,
       "KARAG056E The value that you specified for the parameter is not valid.\n"},
      {"previous file without its path", "server=x\n", install, 254,
       "KARAG085E An error occurred while parsing agent installation parameters.\n"},
      {"a blank in the install path", "", s / "in stall/", 227,
       "KARAG017E An error occurred creating the agent service.\n\n"},
  };
  for (const Case &c : kCases) {
    // readFile gives the empty text for a missing file, so one comparison covers both situations:
    // an earlier file must be unchanged, and where there was none, none may appear. The missing
    // logs show that neither the component installer nor the agent was started.
    IN_PRIVATE_ETC({
      if (!c.previousIni.empty()) writeFile("/etc/zelagent.ini", c.previousIni);
      const ToolRun run = runTool({c.installPath, data, response});
      NS_EQ(r, run.status, c.status);
      NS_EQ(r, run.output, std::string(c.message));
      NS_EQ(r, readFile("/etc/zelagent.ini"), c.previousIni);
      NS_EXPECT(r, !exists("/etc/zellog.properties") && !exists("/etc/init.d/zel"));
      NS_EXPECT(r, !exists(s / "wbexinst.log") && !exists(s / "agent.log"));
    });
  }
  // A previous file of no known format.
  IN_PRIVATE_ETC({
    writeFile("/etc/zelagent.ini", "agent_base_dir=" + install + "\n");
    const ToolRun run = runTool({install, data, response});
    NS_EQ(r, run.status, 250);
    NS_EQ(r, run.output, std::string("KARAG023E An error occurred loading the zelagent.ini agent configuration file.\n\n"));
  });
}

TEST_F(Zelsetup, ResponseFilesThatAreNoFilesOrHoldNulBytesAreRefused) {
  using namespace std::string_literals;
  // Opening a FIFO for reading normally blocks until a writer appears. No writer ever comes here,
  // so the tool has to refuse the file without waiting on it.
  ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = s / "sock";
  // A socket address has room for a short path only. A temporary directory with too long a name
  // stops the test here and not in a truncated bind.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  // The address was zeroed, and the path is shorter than the field, so a terminating NUL follows
  // the copied bytes.
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  // The s suffix keeps the NUL bytes, since a plain literal would end at the first one when turned
  // into a string. The literal is split after "12\0" because "\07" would be read as one octal
  // escape and the NUL would be lost.
  writeFile(s / "nul.txt", "server=12\0" "7.0.0.1\nscanGroup=G\0H\norganization=\0\n"s);
  writeFile(s / "noeq.txt", "server=127.0.0.1\n# a note\nscanGroup G\n");
  struct Case {
    const char *name;
    std::string file;
    const char *why;  // in the one-line refusal
  } const kCases[] = {
      {"a FIFO without a writer", s / "fifo", "not a readable regular file"},
      {"a device", "/dev/null", "not a readable regular file"},
      {"a socket", sockPath, "not a readable regular file"},
      {"a line without '='", s / "noeq.txt", "line 3 has no '=' or holds a NUL byte"},
      {"NUL bytes inside lines", s / "nul.txt", "line 1 has no '=' or holds a NUL byte"},
  };
  for (const Case &c : kCases) {
    // Each file is tried twice, on a clean /etc and over a finished installation, because a
    // refusal must neither create a configuration nor alter an existing one.
    for (const bool over : {false, true}) {
      IN_PRIVATE_ETC({
        std::string before;
        if (over) {
          // The successful installation leaves its own log lines. They are removed below, so that
          // logs found after the refused run could only come from that run.
          NS_EQ(r, runTool({install, data, response}).status, 0);
          before = readFile("/etc/zelagent.ini");
          std::error_code ec;
          for (const char *log : {"agent.log", "wbexinst.log"}) std::filesystem::remove(s / log, ec);
        }
        // A hang would be ended by the timeout (status 124).
        const ToolRun run = zeltest::runProgram({"/usr/bin/timeout", "60", ZELSETUP_PROGRAM, install, data, c.file});
        NS_EQ(r, run.status, 255);
        NS_EXPECT(r, run.output.find("zelsetup: response file " + c.file + " refused: " + c.why + "\n") !=
                         std::string::npos);
        NS_EXPECT(r, run.output.find("KARAG085E") != std::string::npos);
        if (over) NS_EQ(r, readFile("/etc/zelagent.ini"), before);
        else NS_EXPECT(r, nothingWritten());
        NS_EXPECT(r, !exists(s / "wbexinst.log") && !exists(s / "agent.log"));
      });
    }
  }
  // The trace holds the last run's refusal with its line number.
  const std::string trace = readFile(s / "common/KAR/logs/install/trace/traceDeployagent.log");
  EXPECT_NE(trace.find("line 1 of " + s / "nul.txt is malformed"), std::string::npos);
  close(sock);
}

TEST_F(Zelsetup, TheComponentInstallerOrTheAgentFails) {
  // The steering file makes the component installer exit with 1. The tool answers with its own
  // status 7 and stops before the agent is started, so the agent's log must not exist.
  IN_PRIVATE_ETC({
    writeFile(s / "wbexinst_exit", "1");
    const ToolRun run = runTool({install, data, response});
    NS_EQ(r, run.status, 7);
    NS_EQ(r, run.output,
          std::string("KARAG099E The installation of the Bexalon (BEX) infrastructure element DXP has failed.\n"));
    NS_EXPECT(r, !exists(s / "agent.log"));  // not started
  });
  // The steering file lies outside the overlay and would make the next body fail at the component
  // as well.
  std::remove((s / "wbexinst_exit").c_str());
  // The component step succeeds here, and the first agent call fails. The log ends after "-g", so
  // a failed start also keeps the plug-in call from being made.
  IN_PRIVATE_ETC({
    writeFile(s / "agent_exit.g", "2");
    const ToolRun run = runTool({install, data, response});
    NS_EQ(r, run.status, 248);
    NS_EXPECT(r, run.output.rfind("KARAG072E The agent failed to start", 0) == 0);
    NS_EQ(r, readFile(s / "agent.log"), std::string("-g\n"));  // no plug-in
  });
  std::remove((s / "agent_exit.g").c_str());
  // The log matches that of a normal installation: the failing "-p" call was made, and its status
  // 1 was not passed on.
  IN_PRIVATE_ETC({
    writeFile(s / "agent_exit.p", "1");  // a failed plug-in never fails the tool
    NS_EQ(r, runTool({install, data, response}).status, 0);
    NS_EQ(r, readFile(s / "agent.log"), std::string("-g\n-p\n"));
  });
}

TEST_F(Zelsetup, AnUpgradeOverTheSamePath) {
  // The runs build on one another inside one namespace, so their order matters. The first
  // installs, the second upgrades the same release, the third finds an altered version line, and
  // the last finds no agent program to stop. The identity text is 30 characters long: 11 for the
  // newline and "agentid = ", then 19 of what follows. The version line replaced is 25 characters
  // long, 16 for the name with " = " and 9 for the number.
  IN_PRIVATE_ETC({
    NS_EQ(r, runTool({install, data, response}).status, 0);
    const std::string firstIni = readFile("/etc/zelagent.ini");
    const std::string agentId = firstIni.substr(firstIni.find("\nagentid = "), 30);
    writeFile(data + "cache/agent.properties", "kept\n");
    writeFile(data + "scanner/old.mif", "x");
    writeFile(data + "scanner/signatures.xml", "x");
    writeFile(data + "scanner/zel_hw_config.xml", "kept");
    writeFile(install + "ZELAGENT0203.sys2", "x");
    writeFile("/etc/zel_mobility.cfg", "x");
    writeFile(install + "qastmp/file", "x");
    std::remove((s / "agent.log").c_str());
    // The same release again: the cache stays; the previous values win over the response file.
    writeFile(response, "server=other.example\n");
    NS_EQ(r, runTool({install, data, response}).status, 0);
    NS_EQ(r, readFile(s / "agent.log"), std::string("-e\n-g\n-p\n"));
    NS_EQ(r, readFile(data + "cache/agent.properties"), std::string("kept\n"));
    const std::string ini = readFile("/etc/zelagent.ini");
    NS_EXPECT(r, ini.find("\nserver = 127.0.0.1\n") != std::string::npos);
    NS_EXPECT(r, ini.find(agentId) != std::string::npos);  // the identity is carried over
    for (const std::string &gone : std::vector<std::string>{data + "scanner/old.mif", data + "scanner/signatures.xml",
                                    install + "ZELAGENT0203.sys2", std::string("/etc/zel_mobility.cfg"),
                                    install + "qastmp"})
      NS_EXPECT(r, !exists(gone));
    NS_EQ(r, readFile(data + "scanner/zel_hw_config.xml"), std::string("kept"));
    // Another previous release: the cache goes.
    std::string older = readFile("/etc/zelagent.ini");
    older.replace(older.find("agent_version = 7.5.0.111"), 25, "agent_version = 7.5.0.10");
    // A previous path without its final "/" is the same path.
    const std::string dirLine = "agent_base_dir = " + install;
    older.replace(older.find(dirLine), dirLine.size(), dirLine.substr(0, dirLine.size() - 1));
    writeFile("/etc/zelagent.ini", older);
    NS_EQ(r, runTool({install, data, response}).status, 0);
    NS_EXPECT(r, !exists(data + "cache"));
    // The agent program gone: it cannot be stopped.
    std::remove((install + "zelagent").c_str());
    const ToolRun run = runTool({install, data, response});
    NS_EQ(r, run.status, 246);
    NS_EQ(r, run.output, std::string("KARAG004E - The agent cannot be stopped.\n\n"));
  });
}

TEST_F(Zelsetup, AnUpgradeRemovesWhatOlderReleasesLeft) {
  // The first run leaves a configuration behind, which turns the second into an upgrade. The
  // distribution command is added in between and prints a directory with a blank in its name,
  // which must be removed whole. The directory "qasagent sibling" begins with the name of a
  // removed one and must survive, so a removal by prefix, or a path split at the blank, would be
  // noticed.
  IN_PRIVATE_ETC({
    NS_EQ(r, runTool({install, data, response}).status, 0);
    // The older software-distribution command line names its product directory.
    const std::string product = s / "kpd product";
    writeFile(product + "/bin/x", "x");
    writeFile(install + "utilities/kpdcli/bin/wdkpdvar", "#!/bin/sh\necho '" + product + "'\n", 0755);
    writeFile(install + "kpdis_tmp/x", "x");
    writeFile(install + "qasagent/lib/x", "x");
    writeFile(s / "install/qasagent sibling/x", "x");
    NS_EQ(r, runTool({install, data, response}).status, 0);
    for (const std::string &gone : std::vector<std::string>{product, install + "kpdis_tmp", install + "qasagent"})
      NS_EXPECT(r, !exists(gone));
    NS_EXPECT(r, exists(s / "install/qasagent sibling/x"));
  });
}

}  // namespace

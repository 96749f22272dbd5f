// PLACEHOLDER for the boot-service library (see setup_boot_placeholder.h): a short init script,
// the three run-level links, and the agent's start and stop through its own options.
#include "setup_boot_placeholder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qel_child.h"
#include "qel_system.h"
#include "setup_flow.h"
#include "setup_text.h"

namespace {

// Installs the agent's boot script with its run-level links, and starts or stops the agent by
// running its own program and judging the exit code. setAsService writes the script under a
// temporary name, renames it into place and then adds the missing links. startService and
// stopService share runAgent, which tells a missing program from one that ran, and turn its exit
// code into their small result numbers.
constexpr char kScript[] = "/etc/init.d/zel";
const char *const kLinks[] = {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel"};

// Runs installDir + "zelagent" with the option, waiting; true with its exit code when it ran
// and exited. 1 in *absent when there is no program.
bool runAgent(const char *installDir, const char *option, int *code, bool *absent) {
  // The two texts are joined without a separator, so installDir must end with "/": "/opt/zel/"
  // gives "/opt/zel/zelagent".
  const std::string agent = std::string(installDir) + "zelagent";
  *absent = access(agent.c_str(), F_OK) != 0;
  if (*absent) return false;
  const char *argv[] = {agent.c_str(), option, nullptr};
  *code = 0;
  return qel_systemv(0, argv, nullptr, QEL_WAIT_PROCESS_DIRECTLY, code) == 1;
}

}  // namespace

int setAsService(const char *program, const char *installDir) {
  const std::string agent = std::string(installDir) + program;
  // The script holds the path unquoted, so a path with a space or a shell character has to be
  // refused before anything is written.
  if (installPathFitsService(installDir) == 0) {
    SETUP_ERROR("Cannot create auto startup file.", VLG_PARM_END);
    return 0;
  }
  chmod(agent.c_str(), 0700);
  const std::string temp = std::string(kScript) + ".new";
  FILE *f = std::fopen(temp.c_str(), "we");
  if (f == nullptr) {
    SETUP_ERROR("Cannot create auto startup file.", VLG_PARM_END);
    return 0;
  }
  const bool written =
      std::fprintf(f,
                   "#!/bin/sh\n\n# Starts and stops the agent at boot.\n\n[ -f %s ] || exit 1\n\ncase \"$*\" in\n"
                   "'start') %s -g 1>&0 2>&0 || exit 1 ;;\n'reload') %s -reload || exit 1 ;;\n"
                   "'stop') %s -e ;;\n'capture') %s -capture || exit 1 ;;\n"
                   "*) echo \"Usage: $0 { start | stop | reload | capture }\"; exit 1 ;;\nesac\nexit 0\n",
                   agent.c_str(), agent.c_str(), agent.c_str(), agent.c_str(), agent.c_str()) > 0;
  // fclose counts too, since buffered text may fail to reach the file only then. The rename swaps
  // the script in whole, so a failure at any step leaves a previous script as it was.
  if (std::fclose(f) != 0 || !written || chmod(temp.c_str(), 0700) != 0 || rename(temp.c_str(), kScript) != 0) {
    unlink(temp.c_str());
    SETUP_ERROR("Cannot create auto startup file.", VLG_PARM_END);
    return 0;
  }
  for (const char *link : kLinks) {
    struct stat st {};
    // lstat looks at the link itself, so an existing entry, even a dangling link, is kept. A link
    // that cannot be made ends the loop but not the result, which stays 1.
    if (lstat(link, &st) != 0 && symlink(kScript, link) != 0) {
      SETUP_TRACE("agt_service: link %s not created", VLG_PARM_STRING, link, VLG_PARM_END);
      break;
    }
  }
  return 1;
}

int startService(const char *installDir) {
  int code = 0;
  bool absent = false;
  const bool ran = runAgent(installDir, "-g", &code, &absent);
  if (absent) return 1;
  // When the program did not run, code may still be 0, so ran has to be tested with it.
  if (ran && (code == 0 || code == 12)) return 0;
  SETUP_ERROR(code == 58 ? "Error starting %s missing vallox prereq" : "Error starting %s", VLG_PARM_STRING, installDir,
              VLG_PARM_END);
  return ran && code == 58 ? 3 : 2;
}

int stopService(const char *installDir) {
  int code = 0;
  bool absent = false;
  const bool ran = runAgent(installDir, "-e", &code, &absent);
  if (absent) return 1;
  // Only 5 and 6 count as success here; unlike in startService, exit 0 gives 2.
  if (ran && (code == 5 || code == 6)) return 0;
  SETUP_ERROR("Error stopping %s", VLG_PARM_STRING, installDir, VLG_PARM_END);
  return 2;
}

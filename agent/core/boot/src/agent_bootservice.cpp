// The boot service: the init script and its run-level links, and the agent's start and stop
// for another program, mapped from the agent's exit codes.
#include "agent_bootservice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qel_agentdirs.h"
#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_scoped.h"
#include "qel_system.h"

namespace {

// The arguments after the format are pairs of a type tag and a value, closed by VLG_PARM_END. The
// list is variadic, so the compiler does not notice a tag that does not fit its value.
#define BOOT_SYSTEM_MAX(...) QEL_TRACE_MAX(traceLoggers[TRACE_SYSTEM], __VA_ARGS__)
#define BOOT_INSTALL_MIN(...) QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], __VA_ARGS__)
#define BOOT_INSTALL_ERROR(...) QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], __VA_ARGS__)

constexpr char kAgentProgram[] = "zelagent";
// The limit itself is refused: 511 bytes is the longest command that runs.
constexpr size_t kCommandMax = 512;

// The run-level links in the order they are made: the step number is what a failure trace reports.
const char *const kLinks[] = {"/etc/rc0.d/K01zel", "/etc/rc1.d/K01zel", "/etc/rc2.d/S01zel"};

// What fills a "%s" of a script item: the install directory, the program file name, the agent's
// path (the two joined), or text.
constexpr const char *kDir = "\x01";
// scriptText recognises these markers by address, not by content, so a script row must name the
// constant; writing the same bytes as a literal could put the raw control character into the
// script.
constexpr const char *kProgram = "\x02";
constexpr const char *kAgent = "\x03";

// One item of the script: its format as stored ("%s" and "%i"), the texts for its "%s" in order,
// and the number for its "%i".
struct ScriptItem {
  // Only "%s" and "%i" are replaced and everything else is copied as it stands, so a percent sign
  // needs no doubling.
  const char *format;
  // Nothing checks the count: each "%s" in the format needs an entry here, three at most. The ps
  // row uses all three.
  const char *args[3];
  int number;
};

// "$?" is the status of the last command run, so this text must directly follow the row whose
// command it tests. Each use supplies the accepted code as the row's number.
#define BOOT_EXIT_UNLESS "\t if [ $? -ne %i ] ; then\n\t\t exit 1\n\t fi\n"

// Rows are written in this order. In the stop branch only a comment and blank lines stand between
// "-e" and the test for 6, because another command would overwrite "$?". The wait loop adds one
// dot to i every 3 seconds, from 1 dot to 11, so ten rounds make the 30 seconds; reaching 11 dots
// triggers the kill, which picks processes whose parent is process 1. The egrep does not find
// itself, as its own command line ends in a dollar sign.
const ScriptItem kScript[] = {
    {"#!/bin/sh\n\n", {}, 0},
    {"#\n# Boot-time start and stop of the monitoring agent daemon.\n"
     "# Written by the agent's configuration tool; run-level links point here.\n#\n\n",
     {},
     0},
    {"PATH=/usr:/usr/bin:/sbin:/usr/sbin:/bin:%s; export PATH\n\n", {kDir}, 0},
    {"[ -f %s ] || exit 1\n\n", {kAgent}, 0},
    {"case \"$*\" in\n", {}, 0},
    {"'start')\n", {}, 0},
    {"\t # %s Start Command\n", {kProgram}, 0},
    {"\t %s %s 1>&0 2>&0\n", {kAgent, "-g"}, 0},
    {BOOT_EXIT_UNLESS, {}, 0},
    {"\t ;;\n\n", {}, 0},
    {"'reload')\n", {}, 0},
    {"\t # %s Reload Command\n", {kProgram}, 0},
    {"\t %s %s\n", {kAgent, "-reload"}, 0},
    {BOOT_EXIT_UNLESS, {}, 0},
    {"\t ;;\n\n", {}, 0},
    {"'stop')\n", {}, 0},
    {"\t # %s Stop Command\n", {kProgram}, 0},
    {"\t %s %s\n\n", {kAgent, "-e"}, 0},
    {"\t # If %s was not running exit now\n", {kProgram}, 0},
    {"\t if [ $? -eq %i ] ; then\n\t\t exit 1\n\t fi\n\n", {}, 6},
    {"\t # Wait until process(es) termination\n", {}, 0},
    {"\t i=\".\"\n", {}, 0},
    {"\t while [ $i != \"...........\" ]\n", {}, 0},
    {"\t do\n", {}, 0},
    {"\t\t ps -ef | egrep '%s %s$|%s$' >/dev/null 2>&1\n", {kProgram, "-g", kProgram}, 0},
    {"\t\t if [ $? -eq 0 ] ; then\n", {}, 0},
    {"\t\t\t sleep 3\n", {}, 0},
    {"\t\t\t i=${i}\".\"\n", {}, 0},
    {"\t\t else\n\t\t\t break\n", {}, 0},
    {"\t\t fi\n", {}, 0},
    {"\t done\n\n", {}, 0},
    {"\t # If 30 seconds have elapsed kill process(es) brutally\n", {}, 0},
    {"\t if [ $i = \"...........\" ] ; then\n", {}, 0},
    {"\t\t kill -9 `ps -eo comm,pid,ppid | grep %s | tr -s ' ' | cut -d ' ' -f2,3 | grep \" 1$\" | cut -d ' ' "
     "-f1`>/dev/null 2>&1\n",
     {kProgram},
     0},
    {"\t fi\n", {}, 0},
    {"\t ;;\n\n", {}, 0},
    {"'capture')\n", {}, 0},
    {"\t # %s Capture Command\n", {kProgram}, 0},
    {"\t %s %s\n", {kAgent, "-capture"}, 0},
    {BOOT_EXIT_UNLESS, {}, 0},
    {"\t ;;\n\n", {}, 0},
    {"*)\n", {}, 0},
    {"\t echo \"Usage: $0 { start | stop | reload | capture }\"\n", {}, 0},
    {"\t exit 1\n", {}, 0},
    {"\t ;;\n\n", {}, 0},
    {"esac\nexit 0\n", {}, 0},
};

// The script's text for the install directory and program; the directory is written with its
// final "/" whether or not it was given with one.
std::string scriptText(std::string_view installDir, std::string_view program) {
  // Joining with an empty name yields the directory with its final "/".
  const std::string dir = qelJoinPath(installDir, "");
  const std::string agent = qelJoinPath(installDir, program);
  std::string text;
  for (const ScriptItem &item : kScript) {
    // Starts again for each row, so arguments are counted within one row.
    size_t next = 0;
    for (const char *f = item.format; *f != '\0'; ++f) {
      if (f[0] == '%' && f[1] == 's') {
        const char *arg = item.args[next++];
        // Pointer comparison picks the marker's replacement; other pointers are taken as text. For
        // "/opt/zel" and "zelagent", the row "\t %s %s\n" with kAgent and "-reload" becomes
        // "/opt/zel/zelagent -reload" after the tab and blank.
        text += arg == kDir       ? std::string_view(dir)
                : arg == kProgram ? program
                : arg == kAgent   ? std::string_view(agent)
                                  : std::string_view(arg);
        // Steps onto the letter after "%"; the loop's own increment then passes it.
        ++f;
      } else if (f[0] == '%' && f[1] == 'i') {
        text += std::to_string(item.number);
        ++f;
      } else {
        text += *f;
      }
    }
  }
  return text;
}

// A write may take only part of the text, so the loop goes on from the bytes already done. An
// interrupted call is repeated, while a result of 0 counts as failure because it would otherwise
// loop forever.
bool writeAll(int fd, const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the script through a temporary file beside it, so that the boot never sees half of one.
bool replaceScript(const std::string &text) {
  // sizeof counts the terminating null, so the offset is 12 and the name becomes
  // "/etc/init.d/.zel.XXXXXX". Staying in the same directory keeps the rename within one file
  // system, where it replaces the old script in one step.
  std::string temp = std::string(QEL_BOOT_SCRIPT).insert(sizeof "/etc/init.d/" - 1, ".") + ".XXXXXX";
  // mkostemp overwrites the X's in temp itself, so from here on temp holds the real name that
  // rename and unlink need.
  QelFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.ok()) return false;
  // The data is flushed before the rename, so that a crash does not leave the final name on an
  // empty file. mkostemp creates the file without execute permission, hence the fchmod, done
  // before the script becomes visible.
  const bool written = writeAll(fd.get(), text) && fsync(fd.get()) == 0 && fchmod(fd.get(), 0700) == 0;
  // close comes first so that it runs, and its error counts, even after a failed write. The rename
  // is reached only when everything before it succeeded; otherwise the temporary file is removed
  // and the old script stays.
  if (fd.close() != 0 || !written || rename(temp.c_str(), QEL_BOOT_SCRIPT) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// installDir + "zelagent", run with the option and waited for: true when it exited (its code in
// *code); false when it could not be run or ended otherwise.
bool runAgent(const std::string &agent, const char *option, int *code) {
  // No shell reads this vector, so the path needs no quoting here, unlike in the boot script.
  const char *const argv[] = {agent.c_str(), option, nullptr};
  *code = 0;
  return qel_systemv(0, argv, nullptr, QEL_WAIT_PROCESS_DIRECTLY, code) == 1;
}

// The command line as the traces show it.
std::string commandLine(const std::string &agent, const char *option) {
  // For display only: the quotes are never passed to the agent.
  return "\"" + agent + "\" " + option;
}

}  // namespace

// The first reason found is kept, so a path that is both too long and badly spelled is reported as
// too long. On acceptance *why is set to null.
int bootPathAccepted(const char *program, const char *installDir, const char **why) {
  const std::string agent = qelJoinPath(installDir, program);
  const char *reason = nullptr;
  if (agent.size() > kBootPathMax) reason = "the agent path is longer than 127 bytes";
  // The bytes are read as unsigned; as signed characters those from 0x80 up would be negative and
  // fail the range test.
  for (unsigned char c : agent) {
    // A blank, quote, "$" or ";" would split the command or be interpreted by the shell. strchr
    // also finds the terminating null, so that byte is excluded first.
    const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                      (c != '\0' && std::strchr("/._-+,@%", c) != nullptr);
    if (!fine && reason == nullptr) reason = "the agent path holds a character the boot script cannot take unquoted";
  }
  if (why != nullptr) *why = reason;
  return reason == nullptr ? 1 : 0;
}

int setAsService(const char *program, const char *installDir) {
  const char *why = nullptr;
  if (bootPathAccepted(program, installDir, &why) == 0) {
    BOOT_INSTALL_MIN("agt_service: %s: %s%s", VLG_PARM_STRING, why, VLG_PARM_STRING, installDir, VLG_PARM_STRING,
                     program, VLG_PARM_END);
    BOOT_INSTALL_ERROR("Cannot create auto startup file.", VLG_PARM_END);
    return 0;
  }
  // chmod(2) rather than qel_chmod, which would create an empty program that the script's file
  // test then takes for the agent.
  const std::string agent = qelJoinPath(installDir, program);
  // A failure here is only traced, and the script is still written.
  if (chmod(agent.c_str(), 0700) != 0)
    BOOT_INSTALL_MIN("agt_service: cannot set the mode of %s (errno %d)", VLG_PARM_STRING, agent.c_str(), VLG_PARM_INT,
                     errno, VLG_PARM_END);
  // The links are made only after the script is in place, so no new link is created for a script
  // that could not be written.
  if (!replaceScript(scriptText(installDir, program))) {
    BOOT_INSTALL_ERROR("Cannot create auto startup file.", VLG_PARM_END);
    return 0;
  }
  const int links = makeLinks();
  BOOT_INSTALL_MIN("agt_service: makeLinks returned %d", VLG_PARM_INT, links, VLG_PARM_END);
  return 1;
}

int installService(void) {
  const int rc = enableService();
  BOOT_SYSTEM_MAX("rc = %d", VLG_PARM_INT, rc, VLG_PARM_END);
  return rc;
}

int removeService(void) { return disableService(); }

int enableService(void) { return makeLinks(); }

int disableService(void) { return removeLinks(); }

int makeLinks(void) {
  int rc = 1;
  int step = 0;
  for (const char *link : kLinks) {
    struct stat st{};
    const std::string create = std::string("ln -s " QEL_BOOT_SCRIPT " ") + link;
    // lstat looks at the link itself, so a dangling one counts as present; "ln -s" without "-f"
    // would fail on it. If lstat fails for another reason, such as a missing directory, ln is
    // tried and its failure ends the loop.
    if (lstat(link, &st) != 0 && qel_execute(create.c_str(), traceLoggers[TRACE_SYSTEM], "makeLinks") == 0) {
      rc = 0;
      break;
    }
    ++step;
  }
  // A full pass leaves step at 3, which is pulled back to 2, the index of the last link. A failure
  // at rc2.d also reports step 2, so rc is what tells the two apart.
  if (step == static_cast<int>(std::size(kLinks))) --step;
  BOOT_SYSTEM_MAX("agt_service: return rc = %d on step %d", VLG_PARM_INT, rc, VLG_PARM_INT, step, VLG_PARM_END);
  return rc;
}

int removeLinks(void) {
  // Links after the first failed command are left untouched.
  for (const char *link : kLinks)
    if (qel_execute(("rm -f " + std::string(link)).c_str(), traceLoggers[TRACE_SYSTEM], "removeLinks") == 0) return 0;
  return 1;
}

void writeScriptInitInfo(void) { BOOT_SYSTEM_MAX("agt_service: just invoked.", VLG_PARM_END); }

int qel_execute(const char *command, VlgObject logger, const char *function) {
  // The text goes to the error record in full, but nothing is run.
  if (std::strlen(command) >= kCommandMax) {
    Error(logger, __FILE__, function, __LINE__, "Error while executing command %s", VLG_PARM_STRING, command,
          VLG_PARM_END);
    return 0;
  }
  BOOT_SYSTEM_MAX("agt_service: executing command %s ", VLG_PARM_STRING, command, VLG_PARM_END);
  int code = 0;
  // Both tests are needed: code starts at 0, so a command that could not be run would look
  // successful if only the code were checked.
  if (qel_system(0, command, nullptr, QEL_WAIT_PROCESS_DIRECTLY, &code) == 1 && code == 0) {
    BOOT_SYSTEM_MAX("success: returning 1", VLG_PARM_END);
    return 1;
  }
  Error(logger, __FILE__, function, __LINE__, "Error while executing command %s", VLG_PARM_STRING, command,
        VLG_PARM_END);
  return 0;
}

int startService(const char *installDir) {
  const std::string agent = qelJoinPath(installDir, kAgentProgram);
  // Checked first so that an absent agent gives 1 instead of being reported as a failed start.
  if (checkPath(agent.c_str()) == 0) {
    BOOT_INSTALL_MIN("Warning: file %s is not present", VLG_PARM_STRING, agent.c_str(), VLG_PARM_END);
    return 1;
  }
  int code = 0;
  const bool ran = runAgent(agent, "-g", &code);
  // The code means something only when the agent ran and exited; without ran, the initial 0 would
  // pass for a successful start. Exit 12 also gives 0, 58 gives 3 below, and another code such as
  // 1 ends in 2.
  if (ran && (code == 0 || code == 12)) return 0;
  BOOT_INSTALL_MIN("Agent controller: Executing zelagent -g command returned with code %d", VLG_PARM_INT, code,
                   VLG_PARM_END);
  if (ran && code == 58) {
    BOOT_INSTALL_ERROR("Error starting %s missing vallox prereq", VLG_PARM_STRING, agent.c_str(), VLG_PARM_END);
    return 3;
  }
  BOOT_INSTALL_ERROR("Error starting %s", VLG_PARM_STRING, agent.c_str(), VLG_PARM_END);
  return 2;
}

int stopService(const char *installDir) {
  const std::string agent = qelJoinPath(installDir, kAgentProgram);
  if (checkPath(agent.c_str()) == 0) {
    BOOT_INSTALL_MIN("File %s is not present: don't need to stop", VLG_PARM_STRING, agent.c_str(), VLG_PARM_END);
    return 1;
  }
  BOOT_INSTALL_MIN("Invoking command %s ", VLG_PARM_STRING, commandLine(agent, "-e").c_str(), VLG_PARM_END);
  int code = 0;
  // Exit 0 is deliberately not in the list: for "-e" the good answers are 5 and 6, and the boot
  // script tests the same 6 for an agent that was not running.
  if (runAgent(agent, "-e", &code) && (code == 5 || code == 6)) return 0;
  BOOT_INSTALL_ERROR("Error stopping %s", VLG_PARM_STRING, agent.c_str(), VLG_PARM_END);
  return 2;
}

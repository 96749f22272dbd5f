// Helpers of the tool's main flow: start-up, messages, the command line, removals of an earlier
// release's leftovers, and the child programs it runs with their output traced.
#include "setup_flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent_bootservice.h"
#include "qel_agentdirs.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_env.h"
#include "qel_fileutil.h"
#include "qel_fileutil_misc.h"
#include "qel_logsetup.h"
#include "qel_popen.h"
#include "qel_system.h"
#include "qel_zelagt.h"
#include "ruv_cat.h"
#include "ruv_printf.h"
#include "setup_conffiles.h"
#include "setup_lines.h"
#include "setup_params.h"
#include "setup_text.h"

// Supplies the steps the configuration tool's main flow is built from: start-up and shutdown,
// console messages, argument checks, removal of leftovers and the running of child programs.
// qelInit comes first and QelShutDown last; the started flag they share makes a second shutdown
// harmless. The child runners follow one pattern: qel_popen starts the program, its output is read
// to the end, and qel_pclose collects the exit code. Failures go to the log, and the fatal forms
// of the removal helpers also print a message and shut the tool down before returning their code.
const char *const obsoleteSys2Files[3] = {"QPFVOL3XAGENT0702.SYS2", "QPFAGENT0701.SYS2", "ZELAGENT0203.sys2"};
const char *const obsoleteScannerFiles[8] = {"matched_signatures.xml", "signatures.xml",    "bxscanner_hw.xml",
                                             "scanner_hw_full.xml",    "scanner_sw.xml",    "bxscanner_hw_full.xml",
                                             "bxscanner_sw.xml",       "zel_mobility.cfg"};

namespace {

bool started = false;

// For messages only: the words are joined by spaces without quoting, so a word that itself holds a
// space can no longer be told apart. The array must end with a null pointer.
std::string joined(char *const argv[]) {
  std::string text;
  for (char *const *a = argv; *a != nullptr; ++a) text += std::string(*a) + " ";
  return text;
}

// lstat does not follow links, so a dangling link counts as existing and can still be removed.
bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// dir, then "/" when dir lacks one and more follows.
std::string under(const char *dir, const char *more) {
  // "/opt/zel" and "/opt/zel/" with "bin" both give "/opt/zel/bin". An empty dir gets no "/",
  // which would turn a relative name into one below the root.
  std::string path = dir;
  if (more != nullptr && more[0] != '\0' && !path.empty() && path.back() != '/') path += '/';
  if (more != nullptr) path += more;
  return path;
}

// Copies an argument into a 512-byte buffer with "/" appended when asked; false when it does
// not fit whole.
bool takeArgument(char *buffer, const char *argument, bool slash) {
  const std::string text = slash ? withSlash(argument) : std::string(argument);
  // The buffer also needs its final zero byte, so 511 bytes is the longest text, an appended "/"
  // included: a path of 511 bytes without one is refused. Refusing beats cutting, as a cut path
  // would name another place.
  if (text.size() >= kSetupBufSize) {
    SETUP_ERROR("Error: argument too long: %s", VLG_PARM_STRING, argument, VLG_PARM_END);
    return false;
  }
  joinInto(buffer, kSetupBufSize, {text});
  return true;
}

// Given to both qel_popen and qel_pclose for the same child, so a change here reaches both ends.
constexpr int kChildFlags = QEL_WAIT_PROCESS_DIRECTLY | QEL_C_LOCALE_PROCESS;

}  // namespace

// Reads until end of file and hands the lines to sink. Returns 0, or the errno of the failed read;
// an interrupted read is simply repeated. The descriptor stays open for the caller's qel_pclose.
int readOutputLines(int fd, const OutputLines::Sink &sink) {
  OutputLines lines(sink);
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      lines.feed(block, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Kept before finish, because the sink may run once more and change errno.
    const int error = n < 0 ? errno : 0;
    lines.finish();
    return error;
  }
}

int qelInit(void) {
  qel_system_init();
  initParameters();
  // The result is not looked at: a tool without its trace file still goes on.
  initLogging();
  setRuvDir();
  setNlsDir();
  started = true;
  return qelLocalizationInit();
}

int QelShutDown(int code) {
  // The first call clears the flag, so later calls, or one without qelInit, only hand the code
  // back.
  if (!started) return code;
  started = false;
  qel_system_shutdown();
  qelLocalizationFree();
  return shutDownLogger(code);
}

int getNlsMsg(int number, char *buffer, int size) {
  // Row 0 of the table holds the catalog's name, so messages begin at 1; kZelagtRows itself is
  // already past the end.
  if (number < 1 || number >= kZelagtRows || buffer == nullptr || size < 1) return -1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  MCCatT *cat = ruv_catopen(zelagt[0], 0, nullptr);
  const char *text = ruv_catgets(cat, kZelagtSet, number, zelagt[number], default_codeset);
  // Copied before the catalog is closed, since text may point into it. With size 512 at most 511
  // bytes are copied, and the cleared buffer supplies the final zero.
  if (text != nullptr) std::strncpy(buffer, text, static_cast<size_t>(size) - 1);
  if (cat != nullptr) ruv_catclose_fully(cat);
  return 0;
}

void printNlsMsg(int number) {
  char text[kSetupBufSize];
  if (getNlsMsg(number, text, sizeof text) != 0) return;
  std::string shown = text;
  // The usage line names the program; its text is never used as a format.
  if (const size_t at = shown.find("%1$s"); number == 111 && at != std::string::npos) shown.replace(at, 4, "zelsetup");
  ruv_printf(default_codeset, 0, "%s\n", shown.c_str());
  // Brings the message out at once, even when stdout is a pipe or file, and so ahead of what
  // follows.
  std::fflush(stdout);
}

// On a refusal the buffers may already be partly filled. With fewer arguments data and response
// are not touched, so the caller has to set them beforehand.
int readNewAgentBaseDir(int argc, char *argv[], char *install, char *data, char *response) {
  if (argc == 4) {
    if (!takeArgument(response, argv[3], false)) return 0;
    if (!exists(response)) {
      SETUP_ERROR("Error: response file %s does not exist", VLG_PARM_STRING, response, VLG_PARM_END);
      return 0;
    }
  }
  // Has to stand before argv[1] is read below, as argc may be 1.
  if (argc < 2 || argc > 4) {
    SETUP_ERROR("Error: zelsetup error (wrong number of arguments)", VLG_PARM_END);
    return 0;
  }
  if (argc >= 3 && !takeArgument(data, argv[2], true)) return 0;
  // Compared in its raw form, before takeArgument would make it "--help/".
  if (std::strcmp(argv[1], "--help") == 0) return 0;
  if (!takeArgument(install, argv[1], true)) return 0;
  // Comes after the final "/" was added, so the resolved path is what the rest of the tool sees.
  resolvePath(install);
  SETUP_TRACE("main : agtInstDirPath: %s", VLG_PARM_STRING, install, VLG_PARM_END);
  return 1;
}

char *rcToString(int code, char *buffer) {
  struct Group {
    int code;
    const char *name;
  };
  static const Group kGroups[] = {{-1, "ALL KEYS"},       {2, "SERVER"},       {3, "PORT"},
                                  {4, "SECUREPORT"},      {6, "ORGANIZATIONKEY"}, {7, "USEPROXY"},
                                  {9, "PROXYPORT"},       {10, "SECURITYLEVEL"}, {11, "FIPSENABLED"},
                                  {12, "MAXCACHESIZE"},   {27, "CLIENTAUTHSECUREPORT"}, {28, "DSD"},
                                  {29, "MACHINE_TYPE"}};
  // Stands for codes without a row, such as 5.
  const char *name = "UNKNOW";
  for (const Group &g : kGroups)
    if (g.code == code) name = g.name;
  // Copies without a limit: the longest name now takes 21 bytes with its zero, and a new one must
  // stay within the caller's 32.
  std::strcpy(buffer, name);
  return buffer;
}

int remove_directory(const char *dir, const char *sub, int fatal) {
  char path[kSetupBufSize];
  joinInto(path, {under(dir, sub)});
  struct stat st {};
  // lstat again, so a link in the directory's place is seen as itself.
  if (lstat(path, &st) != 0) {
    SETUP_TRACE("directory: %s does not exists, %s", VLG_PARM_STRING, path, VLG_PARM_STRING, std::strerror(errno),
                VLG_PARM_END);
    return 0;
  }
  if (qel_rmdir(path) != 0) {
    SETUP_ERROR("Error: failed to remove %s directory", VLG_PARM_STRING, path, VLG_PARM_END);
    if (fatal) {
      // Printed before QelShutDown, while the i18n state still exists. After a result other than 0
      // the tool is already shut down, so the caller can only pass the code on.
      printNlsMsg(79);
      return QelShutDown(-7);
    }
    return 0;
  }
  SETUP_TRACE("Successfully deleted directory %s", VLG_PARM_STRING, path, VLG_PARM_END);
  return 0;
}

int remove_file_list(const char *dir, const char *sub, const char *const names[], int count, int fatal) {
  for (int i = 0; i < count; i++) {
    // A null sub means the names lie directly in dir. Dir "/opt/zel", sub "lib" and name "a.xml"
    // give "/opt/zel/lib/a.xml".
    const std::string base = sub != nullptr ? withSlash(under(dir, sub)) : std::string(dir);
    const std::string where = under(base.c_str(), names[i]);
    char path[kSetupBufSize];
    joinInto(path, {where});
    if (!exists(path)) continue;
    SETUP_TRACE("Try to remove %s file", VLG_PARM_STRING, path, VLG_PARM_END);
    if (unlink(path) != 0) {
      SETUP_ERROR("Error: failed to remove file: %s ", VLG_PARM_STRING, path, VLG_PARM_END);
      if (fatal) {
        printNlsMsg(79);
        return QelShutDown(-43);
      }
      // Without fatal the remaining names are still tried; with it, files removed before the
      // failure stay removed.
      continue;
    }
    SETUP_TRACE("Successfully deleted file %s", VLG_PARM_STRING, path, VLG_PARM_END);
  }
  return 0;
}

int execkpd(char *const argv[], List *lines, int *rc, int flags) {
  const std::string command = joined(argv);
  SETUP_TRACE("KPDCLI command: %s", VLG_PARM_STRING, command.c_str(), VLG_PARM_END);
  qel_child_process child{};
  int out = -1;
  // Without a list no output pipe is requested. When the start fails *rc keeps the caller's value,
  // which is why get_directory_kpdis presets -1.
  if (qel_popen(argv, nullptr, lines != nullptr ? &out : nullptr, &child, flags) == 0) {
    SETUP_ERROR("Error: KPDCLI command %s not started", VLG_PARM_STRING, command.c_str(), VLG_PARM_END);
    return 0;
  }
  if (lines != nullptr) {
    const int error = readOutputLines(out, [&](const std::string &line) {
      // Has exactly the element size the list must have been created with.
      char element[kSetupLineMax + 1] = {};
      joinInto(element, {line});
      append(lines, element);
      SETUP_TRACE("%s", VLG_PARM_STRING, element, VLG_PARM_END);
    });
    if (error != 0)
      SETUP_ERROR("Error: error reading from KPDCLI stdout (errno: %d)", VLG_PARM_INT, error, VLG_PARM_END);
  }
  // Follows the reading, because a child that fills its pipe waits for a reader and would not
  // exit. A read error is only logged; the exit code is collected all the same.
  qel_pclose(nullptr, lines != nullptr ? &out : nullptr, &child, rc, flags);
  SETUP_TRACE("KPDCLI command executed (rc = %d)", VLG_PARM_INT, *rc, VLG_PARM_END);
  return 1;
}

int get_directory_kpdis(const char *dir, char *out, int size) {
  char bin[1024], lib[1024];
  joinInto(bin, {under(dir, "bin")});
  joinInto(lib, {under(dir, "lib")});
  SETUP_TRACE("KPDCLI BIN = %s, LIB = %s", VLG_PARM_STRING, bin, VLG_PARM_STRING, lib, VLG_PARM_END);
  // Changes this process's own environment, so the settings stay for children started later. PATH
  // lets the program be found by its bare name; the three library variables serve different Unix
  // systems.
  if (set_env_var("KPDIS_INI_SECTION", "9031-K77") != 0 || env_var_prepend("PATH", bin) != 0 ||
      env_var_prepend("LD_LIBRARY_PATH", lib) != 0 || env_var_prepend("LIBPATH", lib) != 0 ||
      env_var_prepend("SHLIB_PATH", lib) != 0)
    return 0;
  char program[] = "wdkpdvar", option[] = "-g", name[] = "product_dir";
  char *argv[] = {program, option, name, nullptr};
  List *lines = createList(kSetupLineMax + 1);
  if (lines == nullptr) return 0;
  int rc = -1;
  int result = 0;
  if (execkpd(argv, lines, &rc, kChildFlags) == 1 && rc == 0) {
    // Only the first output line counts. Success without any output gives 0, like a failed
    // command.
    if (auto *first = static_cast<char *>(getNext(lines, nullptr)); first != nullptr) {
      qel_trim(first);
      std::memset(out, 0, static_cast<size_t>(size));
      // Copied out before deleteList, as first belongs to the list. size must be at least 1.
      std::strncpy(out, first, static_cast<size_t>(size) - 1);
      SETUP_TRACE("get_directory_kpdis() function successfully executed: %s", VLG_PARM_STRING, out, VLG_PARM_END);
      result = 1;
    } else {
      SETUP_ERROR("Error: getNext tmp_directory = NULL", VLG_PARM_END);
    }
  } else {
    SETUP_ERROR("Error: KPDCLI %s cmd failed (rc=%d)", VLG_PARM_STRING, program, VLG_PARM_INT, rc, VLG_PARM_END);
  }
  deleteList(lines);
  return result;
}

void check_BEX_install(int pipe, qel_child_process *child, int *rc) {
  const int error = readOutputLines(pipe, [](const std::string &line) {
    SETUP_TRACE("%s", VLG_PARM_STRING, line.c_str(), VLG_PARM_END);
  });
  if (error != 0) SETUP_ERROR("Error: error reading from BEX install stdout (errno: %d)", VLG_PARM_INT, error, VLG_PARM_END);
  // pipe is this function's own copy, so the caller's variable is not updated and must not be used
  // afterwards.
  qel_pclose(nullptr, &pipe, child, rc, kChildFlags);
  SETUP_TRACE("BEX install command executed (rc = %d)", VLG_PARM_INT, *rc, VLG_PARM_END);
}

// "zelagent" takes 8 of the 127 bytes, which leaves 119 for the path with its final "/".
int installPathFitsService(const char *installPath) { return bootPathAccepted("zelagent", installPath, nullptr); }

int invokeInstallBEX(const char *installPath) {
  const std::string bex = std::string(installPath) + "utilities" + "/" + "bex" + "/";
  std::vector<std::string> words = {bex + "wbexinst", "i", "9031-K77", "-s", bex + "bex.dxp"};
  // The private-instance switch is nested because it is only passed along with a directory: "y"
  // without one adds nothing.
  if (getBEXInstallPath()[0] != '\0') {
    words.insert(words.end(), {"-d", getBEXInstallPath()});
    if (std::strcmp(inst_params.bexPrivateInstance, "y") == 0) words.emplace_back("-p");
  }
  if (getBEXSingleUserMode() == 1) words.emplace_back("-r");
  // Entries of 513-byte buffers filled within 512, as the installer has always been given.
  std::vector<char *> argv;
  std::vector<std::string> entries;
  for (const std::string &w : words) entries.push_back(w.substr(0, kSetupBufSize));
  // Pointers are taken only once entries is complete, since a growing vector moves its strings and
  // would leave them dangling. entries must also outlive the qel_popen call.
  for (std::string &e : entries) argv.push_back(e.data());
  argv.push_back(nullptr);
  // Only for the trace; the child gets argv itself.
  char command[2048];
  joinInto(command, {joined(argv.data())});
  SETUP_TRACE("BEX install command: %s", VLG_PARM_STRING, command, VLG_PARM_END);
  qel_child_process child{};
  int out = -1;
  if (qel_popen(argv.data(), nullptr, &out, &child, kChildFlags) == 0) {
    SETUP_ERROR("Install BEX error, qel_popen error.", VLG_PARM_END);
    return -505;
  }
  // Starts as -1, so that an exit code that was not delivered is not taken for success.
  int rc = -1;
  check_BEX_install(out, &child, &rc);
  if (rc != 0) {
    SETUP_ERROR("Install BEX error rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return -505;
  }
  SETUP_TRACE("Agent installed BEX successful", VLG_PARM_END);
  return 0;
}

namespace {

bool writeLines(const std::string &path, std::initializer_list<const char *> lines) {
  FILE *f = std::fopen(path.c_str(), "we");
  if (f == nullptr) return false;
  bool ok = true;
  // After a failed line the others are skipped, but the file is still closed below, because fclose
  // stands first in that test.
  for (const char *l : lines) ok = ok && std::fprintf(f, "%s\n", l) > 0;
  return std::fclose(f) == 0 && ok;
}

// Copies everything from one descriptor to another; false on a failed read or write.
bool pump(int from, int to) {
  char block[4096];
  for (;;) {
    ssize_t n = read(from, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    // A write may take only part of the block: if 1000 of 4096 bytes go out, the next turn offers
    // the remaining 3096.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

int installVALLOX(const char *dir, const char *package) {
  // dir must end with "/" here and for the log below, as both names are joined directly.
  const std::string archive = std::string(dir) + package;
  if (!exists(archive)) return 2;
  // zcat | tar, as two programs joined by a pipe of our own; tar lists nothing, as its output
  // would go nowhere.
  char zcat[] = "/usr/bin/zcat", tar[] = "/usr/bin/tar", x[] = "-xf", dash[] = "-", into[] = "-C";
  std::string source = archive, target = dir;
  char *unpack[] = {zcat, source.data(), nullptr};
  char *extract[] = {tar, x, dash, into, target.data(), nullptr};
  qel_child_process unpacker{}, extractor{};
  int packed = -1, feed = -1, unpackCode = -1, extractCode = -1;
  if (qel_popen(unpack, nullptr, &packed, &unpacker, kChildFlags) == 0) return 0;
  if (qel_popen(extract, &feed, nullptr, &extractor, kChildFlags) == 0) {
    // tar did not start, but zcat is already running and still has to be collected.
    qel_pclose(nullptr, &packed, &unpacker, &unpackCode, kChildFlags);
    return 0;
  }
  const bool pumped = pump(packed, feed);
  // tar reads until its input ends, so its input pipe is handed to qel_pclose as soon as pumping
  // is over. Both exit codes are needed, because a broken archive may show in either program.
  qel_pclose(&feed, nullptr, &extractor, &extractCode, kChildFlags);
  qel_pclose(nullptr, &packed, &unpacker, &unpackCode, kChildFlags);
  if (!pumped || unpackCode != 0 || extractCode != 0) return 0;
  const std::string admin = under(dir, "admin"), response = under(dir, "response");
  if (!writeLines(admin, {"basedir=default", "conflict=nochange", "setuid=nocheck", "action=nocheck",
                          "partial=nocheck", "instance=overwrite", "idepend=quit", "rdepend=quit", "space=quit"}) ||
      !writeLines(response, {"VLX_UPGRADE_ONLY=1", "VLX_ENFORCE_PREREQUISITES=1"}))
    return 0;
  std::string name = package;
  // "VLXbase.tar.Z" becomes "VLXbase"; a name that is nothing but the ending is kept, so it cannot
  // become empty.
  if (name.size() > 6 && name.compare(name.size() - 6, 6, ".tar.Z") == 0) name.resize(name.size() - 6);
  std::string adminOption = "-a" + admin, from = dir;
  char pkgadd[] = "pkgadd", n[] = "-n", d[] = "-d", r[] = "-r";
  char *add[] = {pkgadd, n, adminOption.data(), d, from.data(), r, const_cast<char *>(response.c_str()), name.data(),
                 nullptr};
  const std::string log = std::string(dir) + "vlx_out.log";
  // Append mode keeps the output of earlier runs.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (logFd < 0) return 0;
  qel_child_process adder{};
  int output = -1, code = -1;
  if (qel_popen(add, nullptr, &output, &adder, kChildFlags) == 0) {
    close(logFd);
    return 0;
  }
  // The result is ignored, so a log that cannot be written does not decide the outcome; the exit
  // code does, with 4 accepted as well as 0.
  pump(output, logFd);
  close(logFd);
  qel_pclose(nullptr, &output, &adder, &code, kChildFlags);
  return code == 0 || code == 4 ? 1 : 0;
}

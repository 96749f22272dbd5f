// Certificate import, the daemon's SSL reload after it, and the polling of delivered key
// databases.
#include "qel_certimport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "agent_comm.h"
#include "agent_trace.h"
#include "qel_command_handlers.h"
#include "qel_commands.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_keystore.h"
#include "qel_scoped.h"
#include "vallox_environment.h"
#include "vallox_loader.h"

namespace {

// Clears a password buffer in a way the compiler keeps.
void wipe(char *buffer, size_t size) { explicit_bzero(buffer, size); }

// Holds one password with its terminator. The destructor clears the whole array, so a function
// that keeps its password here leaves nothing in the buffer on an early return. A copy of the
// struct would be a second buffer with its own clearing, so it is handed on by pointer.
struct Password {
  char text[kCertPasswordMax + 1] = {};
  ~Password() { wipe(text, sizeof text); }
};

// The password argument, or a line of standard input for "-": 0, or -1.
int takePassword(const char *argument, Password *out) {
  // A lone dash selects standard input, which is how the re-executed program receives the password
  // from importCertificate. A literal password that is itself "-" therefore can't be given as an
  // argument.
  if (std::strcmp(argument, "-") == 0) return readPasswordLine(STDIN_FILENO, out->text);
  // The length check comes before the copy: a text of exactly kCertPasswordMax characters still
  // fits, because the array has one more place for the terminator.
  if (std::strlen(argument) > kCertPasswordMax) return -1;
  std::strcpy(out->text, argument);
  return 0;
}

// A missing value, a failed read and a text without leading digits give 0, and "12abc" gives 12.
// The callers rely on this: 0 means no agent id yet for CONF_agentid, and plain communication for
// CONF_security_level.
qel_int64 configuredInt(int key) {
  char value[64] = "";
  if (getConfigurationValue(key, value, sizeof value) != 1) return 0;
  return std::strtoll(value, nullptr, 10);
}

// Text for traces, in the form of the current locale; in the C locale 0 gives "Thu Jan  1 00:00:00
// 1970". A time that gmtime_r can't convert gives an empty string, so the trace goes on without
// it.
std::string utcText(qel_int64 seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  char text[64] = "";
  if (gmtime_r(&t, &parts) != nullptr) std::strftime(text, sizeof text, "%c", &parts);
  return text;
}

// A delivered file or its directory may be used only when nobody but the agent's own user can
// have put it there: the entry itself (never a link), owned by the effective user, writable by
// neither group nor others. name: an entry of the open directory dirFd, or none for dirFd itself.
bool ownedAndPrivate(int dirFd, const char *name, bool directory) {
  // The entry is examined through the open directory and without following a link, so a link shows
  // up as a link and fails the type test below. A failed stat counts as a refusal.
  struct stat st {};
  if (name != nullptr ? ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 : ::fstat(dirFd, &st) != 0) return false;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  // The mode test keeps the two foreign write bits: 0644 leaves nothing and passes, 0664 leaves
  // 0020 and is refused. Foreign read permission doesn't matter here.
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names in the open directory that end in "kdb", in directory order: false when they
// cannot be read.
bool deliveredNames(int dirFd, std::vector<std::string> *names) {
  // Opening "." gives the listing its own descriptor and read position. closedir closes that one,
  // while dirFd stays open for the caller's later checks and for the path the import uses.
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  // fdopendir takes over the descriptor when it succeeds; when it fails the descriptor is still
  // ours and must be closed here.
  if (d == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return false;
  }
  static const char kSuffix[] = "kdb";
  while (const dirent *e = ::readdir(d)) {
    const size_t n = std::strlen(e->d_name);
    // The length test keeps the pointer from starting before the name. For "a.kdb" the comparison
    // starts at 5 - 3 = 2 and matches; a file named just "kdb" matches too, since no dot is asked
    // for.
    if (n >= sizeof kSuffix - 1 && std::strcmp(e->d_name + n - (sizeof kSuffix - 1), kSuffix) == 0) names->push_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

// The import into key.kdb behind its backup: 0, 4 (backup restored) or -1.
int replaceCertificate(const char *file, const char *password, bool current) {
  if (current)
    CORE_MIN(TRACE_CORE, "The import certificate is more recent,doing the backup of the keystore...", VLG_PARM_END);
  // Also without a current certificate: a failed import can leave chain entries behind.
  int rc = backupKeystore();
  // Without a backup there is nothing to return to, so the key database is left untouched and the
  // caller gets -1.
  if (rc != 0) {
    CORE_ERR(TRACE_CORE, "backupKeystore failed - rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  // The old certificate has to go before the new one comes in. With none present there is nothing
  // to remove and the import follows directly.
  if (current) {
    CORE_MIN(TRACE_CORE, "Removing private certificate...", VLG_PARM_END);
    rc = removeClientCertificate();
    if (rc != 0) {
      CORE_ERR(TRACE_CORE, "removeClientCertificate failed - rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
      removeBackup();
      return -1;
    }
  }
  // From here a failure has to undo what was done: the restore brings back the removed
  // certificate. The result 4 is kept apart from -1 because the polling goes on to the next file
  // after 4 but stops after -1.
  if (importClientCertificate(file, password) != 0) {
    CORE_ERR(TRACE_CORE, "importClientCertificate failed", VLG_PARM_END);
    restoreKeystore();
    return 4;
  }
  removeBackup();
  return 0;
}

}  // namespace

// Reads one line into a buffer that must hold kCertPasswordMax + 1 bytes. It takes a byte at a
// time, so input after the newline stays unread for whoever uses the descriptor next. An empty
// line is a valid empty password, whereas an end of input before the first byte gives -1.
int readPasswordLine(int fd, char *buffer) {
  size_t n = 0;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    // A signal that interrupts the read isn't the end of input, so the read is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    // Tested after the newline check, so a line of exactly kCertPasswordMax characters is accepted
    // and one more character is refused. The part already read is cleared, not returned as a
    // shortened password.
    if (n == kCertPasswordMax) {
      wipe(buffer, kCertPasswordMax + 1);
      return -1;
    }
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  // A last line without a newline counts as well: "abc" followed by the end of input gives "abc"
  // and 0.
  return any ? 0 : -1;
}

// The dash in the password's place tells innerImportCertificate to read it from standard input,
// which keeps it out of the process's argument list. The array borrows program and file, so both
// must live until the exec, and execvp needs the closing null.
void innerImportArgv(const char *program, const char *file, const char *argv[5]) {
  argv[0] = program;
  argv[1] = "-innerimpcert";
  argv[2] = file;
  argv[3] = "-";
  argv[4] = nullptr;
}

// First half of the command-line import: it prepares the library path and the password, then
// replaces the process with the same program running innerImportCertificate. It returns just on
// failure, 1 for the preparation and -1 for the exec.
int importCertificate(char args[][kCliParmSize], int count) {
  if (count < 2) return 1;
  char libDir[1024];
  if (getVLXLibDir(valloxDir, libDir, sizeof libDir) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Couldn't retrieve Vallox installation directory", VLG_PARM_END);
    return 1;
  }
  const char *old = std::getenv("LD_LIBRARY_PATH");
  // The dynamic loader reads LD_LIBRARY_PATH when a program starts, so setting it helps the
  // program started below and not this one. Our directory goes first: "/a/lib" with an old value
  // "/b" gives "/a/lib:/b".
  const std::string path = old != nullptr ? std::string(libDir) + ":" + old : std::string(libDir);
  if (::setenv("LD_LIBRARY_PATH", path.c_str(), 1) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Couldn't put environment variable %s", VLG_PARM_STRING, "LD_LIBRARY_PATH", VLG_PARM_END);
    return 1;
  }
  Password password;
  const int taken = takePassword(args[1], &password);
  // Cleared before the result is looked at, so the argument is gone on the failure path too.
  wipe(args[1], kCliParmSize);
  if (taken != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "The password could not be read", VLG_PARM_END);
    return 1;
  }
  // The password goes through a pipe that becomes standard input; at most 512 bytes fit in any
  // pipe's buffer, so the write cannot block.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    CORE_ERR(TRACE_AGENT_CLI, "Couldn't make the pipe of the password", VLG_PARM_END);
    return 1;
  }
  const std::string line = std::string(password.text) + "\n";
  // A short write counts as a failure, since the reader would take the truncated text for the
  // whole password.
  const bool written = ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  explicit_bzero(const_cast<char *>(line.data()), line.size());
  ::close(fds[1]);
  // The duplicate made by dup2 doesn't inherit close-on-exec, so standard input survives the exec
  // while the pipe's own descriptors don't. The write end is already closed, so the reader sees
  // the end of input after the line.
  if (!written || ::dup2(fds[0], STDIN_FILENO) < 0) {
    ::close(fds[0]);
    CORE_ERR(TRACE_AGENT_CLI, "Couldn't pass the password to the import", VLG_PARM_END);
    return 1;
  }
  ::close(fds[0]);
  const std::string program = qelJoinPath(baseDir, filenames[0]);
  const char *argv[5];
  innerImportArgv(program.c_str(), args[0], argv);
  ::execvp(argv[0], const_cast<char *const *>(argv));
  // Reached only when execvp failed, because a successful call doesn't return.
  CORE_ERR(TRACE_AGENT_CLI, "Failure executing execvp...", VLG_PARM_END);
  return -1;
}

// Second half of the import, run in the re-executed program. It loads the libraries, opens the
// keystore and leaves the decisions to impCert, whose result it turns into the exit code of the
// command line.
int innerImportCertificate(char args[][kCliParmSize], int count) {
  CORE_MIN(TRACE_AGENT_CLI, "innerImportCertificate : entry", VLG_PARM_END);
  if (count < 2) return 1;
  // The literal password argument is cleared on every way out.
  struct Clear {
    char *text;
    ~Clear() { wipe(text, kCliParmSize); }
  } clearArgument{args[1]};
  const char *file = args[0];
  CORE_MIN(TRACE_CORE, "Checking the presence of the input file (%s)...", VLG_PARM_STRING, file, VLG_PARM_END);
  struct stat st {};
  // Checked ahead of the password, so a missing file is reported as 34 without reading standard
  // input.
  if (::stat(file, &st) != 0) {
    CORE_ERR(TRACE_CORE, "The file does not exist", VLG_PARM_END);
    return 34;
  }
  Password password;
  if (takePassword(args[1], &password) != 0) {
    CORE_ERR(TRACE_CORE, "The password could not be read", VLG_PARM_END);
    return 1;
  }
  char version[256];
  if (loadVallox(valloxDir, version, sizeof version) != 0) {
    CORE_ERR(TRACE_CORE, "Error during loading of vallox libraries...", VLG_PARM_END);
    return 1;
  }
  if (initKeystoreManager(baseDataDir) != 0) {
    CORE_ERR(TRACE_CORE, "Error during init of keystore", VLG_PARM_END);
    return 1;
  }
  const int rc = impCert(file, password.text);
  // Starts at 1 so that -1 and other codes without a case end as the general failure. An
  // unreadable file and one without a private certificate share 35; 36 means that the import
  // succeeded but the file could not be deleted.
  int result = 1;
  switch (rc) {
    case 0: result = 0; break;
    case 1: case 6: result = 35; break;
    case 2: result = 31; break;
    case 3: result = 30; break;
    case 4: result = 29; break;
    case 7: result = 32; break;
    case 8: result = 33; break;
    case 9: result = 36; break;
    case 10: result = 37; break;
    case 12: result = 55; break;
    default: break;
  }
  CORE_MIN(TRACE_AGENT_CLI, "innerImportCertificate : exit with rc= %d", VLG_PARM_INT, result, VLG_PARM_END);
  return result;
}

// Runs the checks from the file itself to the comparison with the agent, and changes the key
// database only after the last one passed. The numbers returned are a contract:
// innerImportCertificate maps them to exit codes and the polling decides by them whether to try
// the next file.
int impCert(const char *file, const char *password) {
  int found = 0;
  qel_int64 newId = 0, newStart = 0, newEnd = 0;
  char organization[512];
  int rc = extractClientCertificateInfoFromFile(file, password, &found, &newId, organization, sizeof organization,
                                                &newStart, &newEnd);
  if (rc == -3) {
    CORE_ERR(TRACE_CORE, "The password provided was wrong", VLG_PARM_END);
    return 7;
  }
  if (rc == -4) {
    CORE_ERR(TRACE_CORE, "At least one certificate of certificate chain has expired!", VLG_PARM_END);
    return 12;
  }
  if (rc != 0) {
    CORE_ERR(TRACE_CORE, "extractClientCertificateInfoFromFile failed - rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return 1;
  }
  if (!found) {
    CORE_MIN(TRACE_CORE, "The input keystore does not contain any private certificate", VLG_PARM_END);
    return 6;
  }
  const time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    CORE_ERR(TRACE_CORE, "Cannot get current time (very strange)", VLG_PARM_END);
    return -1;
  }
  CORE_MIN(TRACE_CORE, "Now=%s,StartTime=%s,EndTime=%s", VLG_PARM_STRING, utcText(now).c_str(), VLG_PARM_STRING,
           utcText(newStart).c_str(), VLG_PARM_STRING, utcText(newEnd).c_str(), VLG_PARM_END);
  // Both ends of the validity are inclusive: a certificate valid from 100 to 200 is accepted at
  // 100 and at 200, and refused at 201.
  if (now < newStart || now > newEnd) {
    CORE_ERR(TRACE_CORE, "ERROR: the system time is outside the certificate validity", VLG_PARM_END);
    return 8;
  }
  char agentOrganization[512] = "";
  // The buffer starts empty, so an unset organization compares as an empty name. The comparison is
  // exact, including case.
  getConfigurationValue(CONF_organization, agentOrganization, sizeof agentOrganization);
  if (std::strcmp(organization, agentOrganization) != 0) {
    CORE_ERR(TRACE_CORE, "different organization name, cert orgame= %s, agent orgname= %s", VLG_PARM_STRING,
             organization, VLG_PARM_STRING, agentOrganization, VLG_PARM_END);
    return 2;
  }
  const qel_int64 agentId = configuredInt(CONF_agentid);
  // An agent without an id accepts any id from the certificate; reloadConfiguration later writes
  // that id to the configuration. Once an id is set, the certificate has to carry the same one.
  if (agentId != 0 && agentId != newId) {
    CORE_ERR(TRACE_CORE, "different agent id, cert id= %ld, agent id= %ld", VLG_PARM_LONG, static_cast<long>(newId),
             VLG_PARM_LONG, static_cast<long>(agentId), VLG_PARM_END);
    return 3;
  }
  int curFound = 0;
  qel_int64 curId = 0, curStart = 0, curEnd = 0;
  char curOrganization[512];
  rc = extractClientCertificateInfo(&curFound, &curId, curOrganization, sizeof curOrganization, &curStart, &curEnd);
  if (rc != 0) {
    CORE_ERR(TRACE_CORE, "extractClientCertificateInfo failed - rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  // Both dates must be strictly later. Against a current 100 to 200, a new 150 to 300 goes on,
  // while 150 to 200 gives 10 because its end is no later.
  if (curFound && !(newStart > curStart && newEnd > curEnd)) {
    CORE_MIN(TRACE_CORE, "The agent has already a certificate more recent", VLG_PARM_END);
    return 10;
  }
  // Whoever hands over a client certificate must not bring the CA the agent then trusts.
  rc = verifyClientCertificateChain(file, password);
  if (rc == -4) {
    CORE_ERR(TRACE_CORE, "At least one certificate of certificate chain has expired!", VLG_PARM_END);
    return 12;
  }
  if (rc == 0) {
    CORE_ERR(TRACE_CORE, "The certificate chain does not verify up to a CA certificate of the agent's key database", VLG_PARM_END);
    return 12;
  }
  if (rc != 1) {
    CORE_ERR(TRACE_CORE, "verifyClientCertificateChain failed - rc=%d", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  rc = replaceCertificate(file, password, curFound != 0);
  if (rc != 0) return rc;
  // The certificate is already in place here, so 9 reports a leftover file and not a failed
  // import. The polling treats it like 0 for that reason.
  if (::unlink(file) != 0) {
    CORE_ERR(TRACE_CORE, "remove file failed", VLG_PARM_END);
    return 9;
  }
  return 0;
}

// Brings the running agent in line with the certificate in its key database: configuration first,
// then the communication settings, and the SSL environment last so that it is rebuilt with the new
// values. An early return leaves the steps already taken in force.
int reloadConfiguration(void) {
  if (configuredInt(CONF_security_level) == 0) {
    CORE_ERR(TRACE_CORE, "Error: sslreload option is not valid when plain communication is used.", VLG_PARM_END);
    return 21;
  }
  const qel_int64 agentId = configuredInt(CONF_agentid);
  int found = 0;
  qel_int64 certId = 0, start = 0, end = 0;
  char organization[512];
  if (extractClientCertificateInfo(&found, &certId, organization, sizeof organization, &start, &end) != 0) {
    CORE_ERR(TRACE_CORE, "extractClientCertificateInfo failed", VLG_PARM_END);
    return 1;
  }
  if (!found) {
    CORE_MIN(TRACE_CORE, "Certificate not present, return", VLG_PARM_END);
    return 6;
  }
  const std::string certIdText = std::to_string(certId);
  CORE_MIN(TRACE_CORE, "certificate present with agent id= %s", VLG_PARM_STRING, certIdText.c_str(), VLG_PARM_END);
  if (setConfigurationValue(CONF_security_level, "2") != 1) {
    CORE_ERR(TRACE_CORE, "Cannot write security level to configuration file", VLG_PARM_END);
    return -1;
  }
  CommSettings settings{};
  // The structure was zeroed, so the agent id in it stays empty unless the branch for an agent
  // without an id fills it in.
  settings.securityLevel = 2;
  if (agentId != 0) {
    if (changeCommSettings(&settings) != 0) {
      CORE_MIN(TRACE_CORE, "Security level not updated", VLG_PARM_END);
      return -1;
    }
  } else {
    // The first certificate gives the agent its identity: with no id configured and a certificate
    // id of 4711, both the settings and the configuration get "4711".
    std::snprintf(settings.agentId, sizeof settings.agentId, "%s", certIdText.c_str());
    if (setConfigurationValue(CONF_agentid, certIdText.c_str()) != 1) {
      CORE_ERR(TRACE_CORE, "Cannot write agent id to configuration file", VLG_PARM_END);
      return -1;
    }
    if (changeCommSettings(&settings) != 0) {
      CORE_ERR(TRACE_CORE, "Security level and agent id not updated", VLG_PARM_END);
      return -1;
    }
  }
  if (reloadSslEnvironment() != 0) {
    CORE_ERR(TRACE_CORE, "Error during reload of SSL handles...", VLG_PARM_END);
    return 5;
  }
  return 0;
}

int SSLReload(char[][kCliParmSize], int) {
  const int rc = reloadConfiguration();
  // Results without a branch, among them -1 and 5, end as 1.
  int result = 1;
  if (rc == 0) result = 0;
  else if (rc == 1 || rc == 6) result = 35;
  else if (rc == 21) result = 59;
  CORE_MIN(TRACE_CORE, "SSLReload exiting with rc= %d", VLG_PARM_INT, result, VLG_PARM_END);
  return result;
}

int qelCertificatePollingCommand(CommandRequest *, const char *) {
  // This text with its slash serves the traces. The open below leaves the slash off, because with
  // it the system would follow a link in spite of O_NOFOLLOW.
  const std::string dir = std::string(keyDir) + "private/";
  // An imported chain becomes trusted: private/ is taken only as a directory of its own (not
  // through a link), and its entries are checked and imported through that one descriptor.
  const QelFd privateDir(::open((std::string(keyDir) + "private").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int dirFd = privateDir.get();
  // A missing directory just means that nothing was delivered: the list stays empty and the
  // command ends as executed.
  if (dirFd < 0 && errno != ENOENT) {
    CORE_ERR(TRACE_SERVICES, "The directory %s is not a directory of its own (a link?), nothing imported", VLG_PARM_STRING,
             dir.c_str(), VLG_PARM_END);
    return CMD_RESULT_EXECUTED;
  }
  std::vector<std::string> names;
  if (dirFd >= 0 && !deliveredNames(dirFd, &names)) {
    CORE_MIN(TRACE_SERVICES, "qelCertificatePollingCommand - Error allocating files list", VLG_PARM_END);
    return CMD_RESULT_FAILED;
  }
  const int count = static_cast<int>(names.size());
  CORE_MIN(TRACE_SERVICES, "Scanning directory %s to search for *.kdb files, found %d", VLG_PARM_STRING, dir.c_str(),
           VLG_PARM_INT, count, VLG_PARM_END);
  // Nothing is taken from a directory others could write.
  if (count > 0 && !ownedAndPrivate(dirFd, nullptr, true)) {
    CORE_ERR(TRACE_SERVICES, "The directory %s is not the agent's own or writable by others, nothing imported",
             VLG_PARM_STRING, dir.c_str(), VLG_PARM_END);
    return CMD_RESULT_EXECUTED;
  }
  int result = CMD_RESULT_EXECUTED;
  bool done = false;
  // Files are tried in directory order until one is both imported and reloaded. Since impCert
  // deletes what it imports, the next poll doesn't meet the same file again.
  for (size_t i = 0; i < names.size() && !done; ++i) {
    const std::string shown = dir + names[i];
    if (!ownedAndPrivate(dirFd, names[i].c_str(), false)) {
      CORE_ERR(TRACE_SERVICES, "Skipping %s: not a regular file of the agent's own user, or writable by others",
               VLG_PARM_STRING, shown.c_str(), VLG_PARM_END);
      continue;
    }
    CORE_MIN(TRACE_SERVICES, "Trying to import certificate %s", VLG_PARM_STRING, shown.c_str(), VLG_PARM_END);
    // The entry of the directory checked above, whatever its path names by now.
    const std::string file = "/proc/self/fd/" + std::to_string(dirFd) + "/" + names[i];
    const int rc = impCert(file.c_str(), getDefaultKeyRingPassword());
    if (rc == 0 || rc == 9) {
      CORE_MIN(TRACE_SERVICES, "Import was ok, go on", VLG_PARM_END);
    } else if ((rc >= 1 && rc <= 4) || (rc >= 6 && rc <= 8) || rc == 10 || rc == 12) {
      CORE_MIN(TRACE_SERVICES, "Error during importing, processing next file", VLG_PARM_END);
      continue;
    } else {
      CORE_MIN(TRACE_SERVICES, rc == -1 ? "Internal error occured, stop the command" : "Unknwon return code, stop the command",
               VLG_PARM_END);
      result = CMD_RESULT_FAILED;
      break;
    }
    const int reload = reloadConfiguration();
    CORE_MIN(TRACE_SERVICES, "reloadConfiguration called, returning %d", VLG_PARM_INT, reload, VLG_PARM_END);
    if (reload == 0) {
      CORE_MIN(TRACE_SERVICES, "The reload of configuration was ok!", VLG_PARM_END);
      CORE_MIN(TRACE_SERVICES, "Dequeuing the command...", VLG_PARM_END);
      // The flag goes down before the command leaves the queue: dequeueCommand ends the present
      // schedule, and the flag keeps initCmdCache from queueing it again.
      setCertificatePollingNeeded(0);
      dequeueCommand(qelCertificatePollingCommand, nullptr);
      done = true;
    } else if (reload == 1 || reload == 5 || reload == 6) {
      CORE_MIN(TRACE_SERVICES, "Error during reload of configuration, processing next file", VLG_PARM_END);
    } else {
      CORE_MIN(TRACE_SERVICES, reload == -1 || reload == 21 ? "Internal error occured, stop the command"
                                                             : "Unkwnon error occured, stop the command",
               VLG_PARM_END);
      result = CMD_RESULT_FAILED;
      break;
    }
  }
  if (result == CMD_RESULT_EXECUTED && !done)
    CORE_MIN(TRACE_SERVICES, "qelCertificatePollingCommand successful", VLG_PARM_END);
  return result;
}

// Self-update check (command 11) and its parameter group.
#include "qel_selfupdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "agent_comm.h"
#include "agent_startup.h"
#include "agent_trace.h"
#include "ktp_bodies.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_config.h"
#include "qel_dirs.h"
#include "qel_fileutil.h"
#include "qel_fileutil_misc.h"
#include "qel_filereplace.h"
#include "qel_int64.h"
#include "qel_list.h"
#include "qel_params.h"
#include "qel_server_params.h"
#include "qel_status.h"
#include "qel_system.h"
#include "qel_time.h"

namespace {

constexpr int kSelfUpdateService = 12;
// This and the next two are results of ctrlCommService that qelAgentCheckForNewAgentCommand tells
// apart. Only this one counts as a check that worked, so it clears the agent error; the other two
// set it.
constexpr int kNoNewAgent = 49;
constexpr int kAgentNotAvailable = 50;
constexpr int kConnectionProblem = 1;
constexpr int kInstallFileSize = 256;
// One less than the 1024-byte target buffer in install(), which leaves room for the terminator.
constexpr int kPathLimit = 1023;
constexpr int kLineSize = 512;
// Entry of this command in the commands cache, the base plus the command number; periodic() reads
// the last run and the last try from it.
constexpr int kSelfUpdateCacheEntry = kCmdsCommandFirst + static_cast<int>(CMD_SELF_UPDATE);
// Serves twice in timeWindow(): as the repeat period of a newly queued window command and as the
// seconds in an hour when the window's end is worked out. Changing it for a quicker retry would
// also shorten the window.
constexpr int64_t kWindowRetry = 3600;
constexpr int kWindowSpread = 3600;
constexpr char kInstaller[] = "installagent";
// The names an offer puts into the temporary directory, one a line, so that the next offer
// can remove them before its own downloads.
constexpr char kOfferRecord[] = ".selfupdate_files";

#define SU_TRACE(...) CORE_MIN(TRACE_SERVICES, __VA_ARGS__)
#define SU_ERROR(...) CORE_ERR(TRACE_SERVICES, __VA_ARGS__)

// A value that cannot be read comes back as an empty string, so callers cannot tell it from one
// that is set but empty. The length is bounded to 127 bytes, so a buffer filled without a
// terminator is not read past its end.
std::string configText(int key) {
  char buffer[128] = {};
  if (getConfigurationValue(key, buffer, sizeof buffer) != 1) return "";
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

// Missing or non-numeric text gives 0, the same as a configured 0.
int configNumber(int key) {
  qel_int64 value = 0;
  std::string text = configText(key);
  if (stringToQelInt64(text.c_str(), &value) != 1) return 0;
  return static_cast<int>(value);
}

// Builds the download server from the current configuration. install() keeps the host, ports and
// security level for the whole offer but puts each file's listed name over the path.
ServerRecord serverFromConfiguration() {
  ServerRecord server{};
  std::snprintf(server.host, sizeof server.host, "%s", configText(CONF_server).c_str());
  std::snprintf(server.path, sizeof server.path, "%s", configText(CONF_path).c_str());
  server.port = static_cast<uint16_t>(configNumber(CONF_port));
  server.securePort = static_cast<uint16_t>(configNumber(CONF_secure_port));
  server.clientAuthSecurePort = static_cast<uint16_t>(configNumber(CONF_client_auth_secure_port));
  server.securityLevel = static_cast<int8_t>(configNumber(CONF_security_level));
  return server;
}

// The cached value is multiplied by 1000 for the request: 1700000000 is sent as 1700000000000. A
// value that cannot be read is sent as 0 instead of stopping the check.
std::string millisecondsOf(int cacheId) {
  qel_int64 value = 0;
  if (getAgentCacheIntValue(cacheId, &value) != 0) value = 0;
  char text[128];
  qelInt64ToString(text, value * 1000);
  return text;
}

// Shortens a long path to kPathLimit bytes instead of reporting it, so the caller gets no sign
// that the end of the name was dropped.
std::string cut(const std::string &path) { return path.size() > kPathLimit ? path.substr(0, kPathLimit) : path; }

// Lets a unique_ptr release the list on every return path of the command; ListFree does the same
// for the install files.
struct PropListFree {
  void operator()(PropList *list) const { deletePropList(list); }
};
struct ListFree {
  void operator()(List *list) const { deleteList(list); }
};

// Sets the error and gives the result in one step, so an exit through here cannot report failure
// without raising the flag. A completed launch or a "no new agent" answer clears it again.
int failed() {
  setAgentErrors(ERR_SELF_UPDATE_FAILED);
  return CMD_RESULT_FAILED;
}

std::string lastComponent(const char *name) {
  const char *slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

// The reply's file (and the offer's record): written beside its place and renamed over it, mode
// 0600, so that a link planted under its name is replaced, not followed, and an installer still
// reading the file an earlier check wrote never finds it missing or half written.
int writeReplyFile(const std::string &path, const char *content) {
  // The mode is set before the first byte is written, so the content is never in the file under
  // wider permissions. A short write makes the callback return false, which is how qelReplaceFile
  // learns of the failure. Empty content passes, since 0 bytes written equals length 0.
  const bool written = qelReplaceFile(path.c_str(), [content](FILE *f) {
    const size_t length = std::strlen(content);
    return fchmod(fileno(f), 0600) == 0 && std::fwrite(content, 1, length, f) == length;
  });
  if (!written) {
    SU_ERROR("SelfUpdate - Error writing the %s file, errno = %d", VLG_PARM_STRING, path.c_str(), VLG_PARM_INT, errno,
             VLG_PARM_END);
    return 0;
  }
  return 1;
}

// The name a listed install file gets in the download directory: its last component, the
// mark of an unsigned file left out.
std::string localNameOf(const char *listed) { return lastComponent(listed[0] == 'S' ? listed + 1 : listed); }

// Filter for names read back from the record. A slash could lead unlinkat out of the opened
// directory, and an empty name, "." or ".." is no file that an offer could have written.
bool plainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\n') == std::string::npos;
}

// This offer's install files by the names they get in the directory.
std::set<std::string> offeredNames(List *files) {
  // A set, so listed files that share a last component count once: "Sa/x" and "b/x" both become
  // "x".
  std::set<std::string> names;
  for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e))
    names.insert(localNameOf(static_cast<const char *>(e)));
  return names;
}

// Removes, from the opened directory (nothing below it followed), the installer and every file
// an earlier offer recorded, then the record itself; a name this offer writes again (kept: its
// install files and its reply file) stays, its new file replaces it whole (an installer still
// running keeps what it opened) or the offer fails. A line cut short by a crash (no line end)
// names nothing.
void removeEarlierOffer(const std::string &dir, const std::set<std::string> &kept) {
  // Every removal goes through this descriptor, so all of them act on the same directory even if
  // its path is renamed meanwhile. If it cannot be opened, nothing is removed and the offer still
  // goes on.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return;
  // A name that is already gone is no error: the record is written before the downloads, so it may
  // list files that never arrived.
  auto remove = [&](const std::string &name) {
    if (kept.count(name) != 0) return;
    if (unlinkat(dirFd, name.c_str(), 0) == 0)
      SU_TRACE("SelfUpdate - Removed %s left by an earlier offer", VLG_PARM_STRING, name.c_str(), VLG_PARM_END);
    else if (errno != ENOENT)
      SU_ERROR("SelfUpdate - Cannot remove %s/%s, errno = %d", VLG_PARM_STRING, dir.c_str(), VLG_PARM_STRING,
               name.c_str(), VLG_PARM_INT, errno, VLG_PARM_END);
  };
  // Removed by its fixed name, so this works even when no record exists. It stays if the new offer
  // lists an installer too.
  remove(kInstaller);
  const int recordFd = openat(dirFd, kOfferRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (recordFd >= 0) {
    std::string text;
    char block[4096];
    ssize_t n;
    // Reading stops at the end, on an error or once 1 MiB is held; the names read up to then are
    // still processed.
    while ((n = read(recordFd, block, sizeof block)) > 0 && text.size() < (1u << 20))
      text.append(block, static_cast<size_t>(n));
    close(recordFd);
    // Takes only names closed by a line end. With "a\nb\nc", the finds at 1 and 3 give "a" and
    // "b"; the search from 4 finds nothing, so "c" is ignored.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string name = text.substr(at, end - at);
      if (plainName(name) && name != kOfferRecord) remove(name);
    }
    // The record goes last: if the process dies during the loop above, the list is still there for
    // the next offer to work from.
    if (unlinkat(dirFd, kOfferRecord, 0) != 0 && errno != ENOENT)
      SU_ERROR("SelfUpdate - Cannot remove %s/%s, errno = %d", VLG_PARM_STRING, dir.c_str(), VLG_PARM_STRING,
               kOfferRecord, VLG_PARM_INT, errno, VLG_PARM_END);
  }
  close(dirFd);
}

// Records this offer's reply file and install files before any of them is written.
int recordOffer(const std::string &dir, const SelfUpdateReply &reply, const std::set<std::string> &offered) {
  // Every name, the last included, ends with a line end, because removeEarlierOffer() ignores one
  // without it. Reply file "r" with install files "Sx/installagent" and "y/a" gives
  // "r\na\ninstallagent\n", the install files in the set's sorted order.
  std::string text = std::string(reply.fileName) + "\n";
  for (const std::string &name : offered) text += name + "\n";
  return writeReplyFile(cut(dir + "/" + kOfferRecord), text.c_str());
}

// Uses lstat, so a symbolic link under the name does not count as a regular file, whatever it
// points to. A missing file gives false as well.
bool regularFile(const std::string &path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The answer of a check that found a new agent: its file, the downloads, the installer.
int install(SelfUpdateReply &reply, List *files) {
  SU_TRACE("SelfUpdate - New agent present ... preparing to download and install", VLG_PARM_END);
  const std::string dir(tempDir);
  // A failure here does not end the offer, since the directory normally exists already; the check
  // that follows decides whether it can be used.
  if (mkdir(dir.c_str(), 0700) == 0)
    SU_TRACE("SelfUpdate - Directory %s created", VLG_PARM_STRING, dir.c_str(), VLG_PARM_END);
  else
    SU_TRACE("SelfUpdate - Directory %s exists (errno=%d)", VLG_PARM_STRING, dir.c_str(), VLG_PARM_INT, errno,
             VLG_PARM_END);
  // It may have been removed and recreated by someone else since start-up.
  if (!tempDirTrusted(dir.c_str())) {
    SU_ERROR("SelfUpdate - Directory %s is not safe for the installation files", VLG_PARM_STRING, dir.c_str(),
             VLG_PARM_END);
    return failed();
  }
  // From here to the command line, everything that can be refused is checked before the first
  // removal or write. A refused offer therefore leaves the files of the earlier one as they were.
  if (selfUpdateReplyFileNameValid(reply.fileName) != 1) {
    SU_ERROR("SelfUpdate - Invalid file name '%s' in the server's answer", VLG_PARM_STRING, reply.fileName, VLG_PARM_END);
    return failed();
  }
  // The whole list is checked before any download, so a bad last entry does not leave the files
  // before it half installed.
  for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e)) {
    const char *name = static_cast<const char *>(e);
    if (selfUpdateInstallFileValid(name) != 1) {
      SU_ERROR("SelfUpdate - Failed downloading file %s - the installer must be signed.", VLG_PARM_STRING, name,
               VLG_PARM_END);
      return failed();
    }
  }
  // Built this early so that arguments that are too long refuse the offer before the directory is
  // changed; the line is used only at the launch.
  char line[kLineSize];
  if (buildSelfUpdateInstallerLine(dir.c_str(), reply.firstText, line, sizeof line) != 1) {
    SU_ERROR("SelfUpdate - The installer's command line is too long", VLG_PARM_END);
    return failed();
  }
  // What an earlier offer left goes before this offer's files arrive.
  const std::set<std::string> offered = offeredNames(files);
  // The reply file is kept apart from the offered set because recordOffer() writes its name
  // separately.
  std::set<std::string> kept = offered;
  kept.insert(reply.fileName);
  removeEarlierOffer(dir, kept);
  // Has to follow removeEarlierOffer(), which deletes the record and would otherwise delete this
  // new one. It also has to precede the writes below, so that an offer broken off at any point
  // leaves its names for the next one to remove.
  if (recordOffer(dir, reply, offered) != 1) return failed();
  if (writeReplyFile(cut(dir + "/" + reply.fileName), reply.fileContent) != 1) return failed();

  ServerRecord server = serverFromConfiguration();
  // Set only by a download of this offer, so an old installer that could not be removed is not
  // launched in its place.
  bool installerFetched = false;
  for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e)) {
    const char *name = static_cast<const char *>(e);
    char target[1024];
    // Starts again from the directory for each file, because the download call gets target as a
    // writable buffer and may change it.
    std::snprintf(target, sizeof target, "%s", cut(dir + "/").c_str());
    // The listed name is passed on whole, with its mark and directories; only the local name is
    // reduced to the last component.
    std::snprintf(server.path, sizeof server.path, "%s", name);
    SU_TRACE("SelfUpdate - Download install file %s from %s", VLG_PARM_STRING, name, VLG_PARM_STRING, server.host,
             VLG_PARM_END);
    // One failed file ends the offer without a launch. Files already fetched stay in the directory
    // until the next offer finds them in the record.
    if (qelGetSignedFile(&server, target, sizeof target, 1) != 0) {
      SU_ERROR("SelfUpdate - Failed downloading file %s - Command failed.", VLG_PARM_STRING, name, VLG_PARM_END);
      return failed();
    }
    // An unsigned installer was refused above: a downloaded one has passed its signature check.
    if (localNameOf(name) == kInstaller) installerFetched = true;
  }
  SU_TRACE("SelfUpdate - Launching \"%s\" for new agent installation", VLG_PARM_STRING, line, VLG_PARM_END);
  const std::string installer = cut(dir + "/" + kInstaller);
  // Without the file, the mode change would make an empty one whose start "succeeds".
  if (!installerFetched || !regularFile(installer)) {
    SU_ERROR("SelfUpdate - Error launching %s - no installer.", VLG_PARM_STRING, line, VLG_PARM_END);
    return failed();
  }
  int rc = qel_chmod(installer.c_str(), 0700);
  SU_TRACE("SelfUpdate - chmod on file %s; exit %d.", VLG_PARM_STRING, installer.c_str(), VLG_PARM_INT, rc,
           VLG_PARM_END);
  // Here 0 means failure, the opposite of qelGetSignedFile above. The launch is detached, so the
  // result tells only that the installer was started, not how the installation ended.
  if (qel_system(0, line, nullptr, QEL_DETACH_PROCESS | QEL_SPLIT_COMMAND_ARGS, nullptr) == 0) {
    SU_ERROR("SelfUpdate - Error launching %s - Command failed.", VLG_PARM_STRING, line, VLG_PARM_END);
    return failed();
  }
  SU_TRACE("SelfUpdate - command completed successfully", VLG_PARM_END);
  unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
  return CMD_RESULT_EXECUTED;
}

// Both schedules build their request here: periodic() passes 0 as the end, timeWindow() a real
// one. That difference is how periodic() later recognises a queued window command.
CommandRequest selfUpdateRequest(AgentTime start, AgentTime end, int64_t period) {
  CommandRequest r{};
  r.handler = qelAgentCheckForNewAgentCommand;
  r.Start = start;
  r.End = end;
  r.Period = period;
  return r;
}

// Replaces the queued check and returns pushCommand's result, 0 for success. The removal goes by
// handler, so pushing first could take the new entry out again.
int requeue(const CommandRequest &request) {
  dequeueCommand(request.handler, nullptr);
  return pushCommand(&request, 0);
}

// Handles four states of the queue: no check queued, one with an end time, one with the same
// period, and one with another period. Only the last needs the cache, to learn whether the check
// has run yet.
int periodic(qel_int64 period) {
  // The first run is now plus a random share of the period, so agents that receive the parameters
  // together do not all check at once.
  const AgentTime start = getNowWithOffset(0) + qel_rand(static_cast<int>(period));
  const CommandRequest request = selfUpdateRequest(start, 0, period);
  int64_t queuedPeriod = 0;
  if (getCommandPeriod(qelAgentCheckForNewAgentCommand, &queuedPeriod) != 0) {
    if (pushCommand(&request, 0) == 0)
      SU_TRACE("OK - Agent SelfUpdate new: period %d from %lu", VLG_PARM_INT, static_cast<int>(period), VLG_PARM_LONG,
               start, VLG_PARM_END);
    else
      SU_ERROR("ERROR - Command SelfUpdate agent not queued", VLG_PARM_END);
    return 1;
  }
  AgentTime end = 0;
  // A non-zero end belongs to a window command, so the switch to periodic checks replaces it
  // whole, whatever its period.
  if (getCommandEnd(qelAgentCheckForNewAgentCommand, &end) == 0 && end != 0) {
    SU_TRACE("Setting new SelfUpdate data: Period = %d, Start= %lu", VLG_PARM_INT, static_cast<int>(period),
             VLG_PARM_LONG, start, VLG_PARM_END);
    if (requeue(request) == 0)
      SU_TRACE("OK - Agent SelfUpdate updated", VLG_PARM_END);
    else
      SU_ERROR("ERROR - Command SelfUpdate not scheduled", VLG_PARM_END);
    return 1;
  }
  // An unchanged period leaves the queue alone. Requeueing would draw a new random start each time
  // the parameters arrive and could keep putting the check off.
  if (queuedPeriod == period) return 1;
  const int fields[] = {CMDS_FIELD_LAST_EXEC, CMDS_FIELD_LAST_TRY};
  // Preset to -1, so values left unfilled by a failed read are not mistaken for the zeros that
  // mean "never run".
  qel_int64 values[2] = {-1, -1};
  if (getCmdsCacheCommandIntValues(kSelfUpdateCacheEntry, fields, 2, values) != 0)
    SU_ERROR("%s: Error while getting cmds cache values for SelfUpdate", VLG_PARM_STRING, __func__, VLG_PARM_END);
  // Neither run nor tried yet: the queued start was drawn from the old period, so the command is
  // queued anew with a start drawn from the new one.
  if (values[0] == 0 && values[1] == 0) {
    if (requeue(request) == 0)
      SU_TRACE("OK - Agent SelfUpdate updated", VLG_PARM_END);
    else
      SU_ERROR("%s: SelfUpdate not scheduled", VLG_PARM_STRING, __func__, VLG_PARM_END);
    return 1;
  }
  // Already run (or unknown): the next run follows from the last one.
  setCommandPeriod(qelAgentCheckForNewAgentCommand, period);
  SU_TRACE("OK - Agent SelfUpdate update: max period  %d", VLG_PARM_INT, static_cast<int>(period), VLG_PARM_END);
  return 1;
}

// Turns the window into seconds. With startMs 7200000 and hours 3, s0 is 7200 before the time zone
// correction, the end is 10800 seconds after the corrected s0, and the start is s0 plus a random
// share of an hour.
int timeWindow(qel_int64 updatePeriod, qel_int64 startMs, qel_int64 hours) {
  AgentTime s0 = startMs / 1000;
  correctWithTimeZone(&s0);
  const AgentTime end = s0 + kWindowRetry * hours;
  const AgentTime start = s0 + qel_rand(kWindowSpread);
  const AgentTime now = getNowWithOffset(0);
  AgentTime queuedEnd = 0;
  if (isCommandScheduled(qelAgentCheckForNewAgentCommand) != 1) {
    SU_TRACE("Try to set SelfUpdate data: Start: %lu, End = %lu, Retry = %d, now= %lu", VLG_PARM_LONG, start,
             VLG_PARM_LONG, end, VLG_PARM_INT, static_cast<int>(kWindowRetry), VLG_PARM_LONG, now, VLG_PARM_END);
    // Only a window that is wholly over is dropped; one already open is still queued, even if its
    // start has passed.
    if (now >= end) {
      SU_TRACE("SelfUpdate not scheduled because scheduled window has passed", VLG_PARM_END);
      return 1;
    }
    const CommandRequest request = selfUpdateRequest(start, end, kWindowRetry);
    if (pushCommand(&request, 0) == 0)
      SU_TRACE("OK - Command SelfUpdate agent queued", VLG_PARM_END);
    else
      SU_ERROR("ERROR - Command SelfUpdate agent not queued", VLG_PARM_END);
    return 1;
  }
  getCommandEnd(qelAgentCheckForNewAgentCommand, &queuedEnd);
  // The end identifies the window, since the start contains a random draw and differs from call to
  // call. Two windows with the same end count as the same one: a start of 7200 with 3 hours and a
  // start of 10800 with 2 both end at 18000.
  if (queuedEnd == end) return 1;
  // Once something is queued, a window whose drawn start has passed does not replace it.
  if (start < now) return 1;
  SU_TRACE("Setting new SelfUpdate data: Start: %lu, End = %lu, Retry = %d, now= %lu", VLG_PARM_LONG, start,
           VLG_PARM_LONG, end, VLG_PARM_INT, static_cast<int>(kWindowRetry), VLG_PARM_LONG, now, VLG_PARM_END);
  if (requeue(selfUpdateRequest(start, end, updatePeriod)) == 0)
    SU_TRACE("OK - Agent SelfUpdate updated", VLG_PARM_END);
  else
    SU_ERROR("ERROR - Command SelfUpdate not scheduled", VLG_PARM_END);
  return 1;
}

}  // namespace

// The reply file shares the directory with the installer and the offer's record, so their names
// are refused: the reply would otherwise take the place of one of them. Returns 1 for a usable
// name.
int selfUpdateReplyFileNameValid(const char *name) {
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, kInstaller) == 0 ||
      std::strcmp(name, kOfferRecord) == 0)
    return 0;
  return 1;
}

// A leading 'S' marks an unsigned file, which is accepted unless it is the installer: "Sx/tool"
// and "x/installagent" pass, "Sx/installagent" does not.
int selfUpdateInstallFileValid(const char *name) {
  if (name == nullptr) return 0;
  // The mark goes before the name is used, as the download does.
  if (name[0] == 'S' && lastComponent(name + 1) == kInstaller) return 0;
  // Marked or not, a file with the record's name is refused, since its download would overwrite
  // the list that the next offer's cleanup reads.
  return localNameOf(name) == kOfferRecord ? 0 : 1;
}

// Puts the installer's path in quotes, followed by a space and the arguments: "/d" and "-a" give
// "/d/installagent" in quotes, then -a. Null arguments count as empty.
int buildSelfUpdateInstallerLine(const char *dir, const char *arguments, char *out, int size) {
  if (dir == nullptr || out == nullptr || size <= 0) return 0;
  std::string line = std::string("\"") + cut(std::string(dir) + "/" + kInstaller) + "\" " + (arguments ? arguments : "");
  const size_t limit = static_cast<size_t>(size < kLineSize ? size : kLineSize) - 1;
  // A line that does not fit is refused, not cut, because shortened arguments could start a
  // different installation. With 512 bytes, 511 characters still fit; on refusal the output buffer
  // is not touched.
  if (line.size() > limit) return 0;
  std::memcpy(out, line.c_str(), line.size() + 1);
  return 1;
}

// Sends the agent's version, platform and certificate dates, then acts on the service's result: 0
// goes on to install(), and the other results end the check with or without the agent error set.
int qelAgentCheckForNewAgentCommand(CommandRequest *, const char *argument) {
  SU_TRACE("Start of SelfUpdate", VLG_PARM_END);
  PropList *raw = createList(sizeof(PropEntry));
  if (raw == nullptr) return CMD_RESULT_FAILED;
  std::unique_ptr<PropList, PropListFree> properties(raw);
  addPropToList(&raw, "agentVersion", kAgentVersion);
  addPropToList(&raw, "osName", "Solaris");
  addPropToList(&raw, "osArch", "Solaris_SPARC32");
  addPropToList(&raw, "certStartDate", millisecondsOf(AGENT_CACHE_certificateStartDate).c_str());
  addPropToList(&raw, "certExpDate", millisecondsOf(AGENT_CACHE_certificateExpirationDate).c_str());
  if (argument != nullptr && std::strcmp(argument, "force") == 0) addPropToList(&raw, "forceUpdate", "1");

  std::unique_ptr<List, ListFree> files(createList(kInstallFileSize));
  if (files == nullptr) {
    SU_ERROR("SelfUpdate - Error allocating downloaded files list", VLG_PARM_END);
    return failed();
  }
  SelfUpdateRequest input{properties.get()};
  auto reply = std::make_unique<SelfUpdateReply>();
  // The reply only borrows the list, which stays owned by files. As files is declared first, it is
  // destroyed after the reply that points to it.
  reply->installFiles = files.get();
  int rc = ctrlCommService(nullptr, kSelfUpdateService, &input, reply.get(), cachedServiceTimeout());
  // Frees the request's properties before the downloads start. The input still holds the old
  // pointer, so it must not be used from here on.
  properties.reset();
  switch (rc) {
    case 0:
      return install(*reply, files.get());
    case kNoNewAgent:
      SU_TRACE("SelfUpdate - No new agent present", VLG_PARM_END);
      unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
      return 4;
    case kAgentNotAvailable:
      SU_ERROR("SelfUpdate - Agent not available for this os/arch ...", VLG_PARM_END);
      return failed();
    // Raises the same error as a failure but returns its own result, so the caller can tell an
    // unreachable server from a failed update.
    case kConnectionProblem:
      SU_TRACE("SelfUpdate - Connection error", VLG_PARM_END);
      setAgentErrors(ERR_SELF_UPDATE_FAILED);
      return CMD_RESULT_NO_CONNECTION;
    default:
      SU_ERROR("SelfUpdate - Download failed", VLG_PARM_END);
      return failed();
  }
}

// Returns 0 when the group is absent or has a bad value, leaving the queue unchanged. Returns 1
// once the values are accepted, even if queueing the command then fails, which is only traced.
int processSelfUpdateParameters(PropList *parameters) {
  const char *enabled = getPropValueNoTrace(parameters, "updateEnabled");
  if (enabled == nullptr) return 0;
  enum { kOff, kPeriodic, kWindow } mode;
  // Only the beginning of the value is compared, so any text starting with "no", "yes" or "tw"
  // selects that mode.
  if (std::strncmp(enabled, "no", 2) == 0)
    mode = kOff;
  else if (std::strncmp(enabled, "yes", 3) == 0)
    mode = kPeriodic;
  else if (std::strncmp(enabled, "tw", 2) == 0)
    mode = kWindow;
  else {
    SU_ERROR("ERROR - SelfUpdate: wrong value of updateEnabled property: %s", VLG_PARM_STRING, enabled, VLG_PARM_END);
    return 0;
  }
  qel_int64 period = 0, startMs = 0, hours = 0;
  // All three numbers are checked whatever the mode, so even a "no" has no effect when one of them
  // fails the check.
  if (getAndValidatePositiveIntProperty(parameters, "updatePeriod", &period) != 1 ||
      getAndValidatePositiveIntProperty(parameters, "updateStart", &startMs) != 1 ||
      getAndValidatePositiveIntProperty(parameters, "updateIntervalInHours", &hours) != 1)
    return 0;
  // Periods and spreads are int arguments of the random draw; larger values are clamped.
  if (period > INT32_MAX) period = INT32_MAX;
  // Also keeps the window's length in range: 2147483647 hours times 3600 is about 7.7e12 seconds,
  // which fits in 64 bits.
  if (hours > INT32_MAX) hours = INT32_MAX;
  switch (mode) {
    case kOff:
      dequeueCommand(qelAgentCheckForNewAgentCommand, nullptr);
      SU_TRACE("Agent SelfUpdate disabled", VLG_PARM_END);
      return 1;
    case kPeriodic:
      return periodic(period);
    case kWindow:
      return timeWindow(period, startMs, hours);
  }
  return 0;
}

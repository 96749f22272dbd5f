// Upload of the scan results in the upload directory, and the file operations around it.
#include "qel_upload.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "agent_trace.h"
#include "ktp_service.h"
#include "qel_abstime.h"
#include "qel_agentcache.h"
#include "qel_cmdscache.h"
#include "qel_commands.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_fileutil.h"
#include "qel_list.h"
#include "qel_logdir.h"
#include "qel_plugin.h"
#include "qel_scanfiles.h"
#include "qel_server_params.h"
#include "qel_time.h"

namespace {

// Sends the scan results found in a directory to the server, one request per result file, and
// prepares or removes the directories around them. uploadData lists the directory, optionally
// completes names that lack a server time and lists again, then gathers the parts of each request
// and lets the service result decide whether those files are deleted, kept, or the run stops.
// qelAgentUploadDataCommand runs it over uploadDir for six scan types, and scheduleDataUpload
// queues that command with its period from the commands cache. The files themselves carry the
// state between runs: what is not deleted is found again next time.
constexpr int kUploadService = 25;
// Serves both as the element size of the directory lists and as the size of the two name buffers
// in uploadData.
constexpr int kNameSize = 1024;
constexpr int kUploadDataEntry = 214;  // "Upload Data" in the commands cache
constexpr int kPeriodField = 5;
constexpr char kCapacityPrefix[] = "zel_subcapacity_";
// Marks a name whose server time is still open: the dash is there, but the extension follows it
// directly.
constexpr char kNoServerTime[] = "-.";

struct ListFree {
  void operator()(List *list) const { deleteList(list); }
};
using ListPtr = std::unique_ptr<List, ListFree>;

const char *nameAt(const void *element) { return static_cast<const char *>(element); }

bool listInto(const char *directory, ListPtr &list) {
  // The reset frees any list held before, so element pointers from an earlier call are dead after
  // this line.
  list.reset(createList(kNameSize));
  if (!list) {
    CORE_MIN(TRACE_SERVICES, "uploadData - Running upload data command.", VLG_PARM_END);
    return false;
  }
  if (listDirectory(directory, list.get()) != 1) {
    CORE_ERR(TRACE_SERVICES, "Error while reading directory: %s", VLG_PARM_STRING, directory, VLG_PARM_END);
    return false;
  }
  return true;
}

// <name cut before the "-" of "-."><"-"><server seconds><extension>, or "" when the name holds no
// agent seconds after its last "_".
std::string withServerTime(const std::string &name) {
  // Example: "a_100-.xml" is cut to "a_100", 100 is read after the last underscore, and if the
  // converted time is 105000 the result is "a_100-105.xml". The conversion takes and gives
  // thousandths, hence the factor 1000 on both sides.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name[dot - 1] != '-') return "";
  const std::string cut = name.substr(0, dot - 1);
  const size_t underscore = cut.rfind('_');
  if (underscore == std::string::npos) return "";
  char *end = nullptr;
  const qel_int64 agentSeconds = std::strtoll(cut.c_str() + underscore + 1, &end, 10);
  // Both tests are needed: the first refuses a name with no digits after the underscore, the
  // second one with trailing characters, such as "a_12x-.xml".
  if (end == cut.c_str() + underscore + 1 || *end != '\0') return "";
  const qel_int64 serverSeconds = serverTimeFromAgentTime(agentSeconds * 1000) / 1000;
  return cut + "-" + std::to_string(serverSeconds) + name.substr(dot);
}

// Renames on disk only and leaves the list with the old names, so the caller has to read the
// directory again. It does not filter by scan type: one pass covers every listed name that
// contains "-.", and a failed rename leaves that file as it was for a later run.
void fixServerTimes(const char *directory, List *list) {
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    const std::string name = nameAt(e);
    if (name.find(kNoServerTime) == std::string::npos) continue;
    CORE_MAX(TRACE_INVENTORY, "DataUpload: Update server time in file: %s", VLG_PARM_STRING, name.c_str(),
             VLG_PARM_END);
    const std::string renamed = withServerTime(name);
    const std::string from = std::string(directory) + "/" + name, to = std::string(directory) + "/" + renamed;
    // The empty test comes first so that a name which could not be completed is never renamed onto
    // the bare directory path.
    if (renamed.empty() || qel_frename(from.c_str(), to.c_str()) != 0) {
      CORE_ERR(TRACE_INVENTORY, "Error while moving file %s to %s", VLG_PARM_STRING, from.c_str(), VLG_PARM_STRING,
               to.c_str(), VLG_PARM_END);
      continue;
    }
    CORE_MAX(TRACE_INVENTORY, "DataUpload: Moved file %s to %s", VLG_PARM_STRING, from.c_str(), VLG_PARM_STRING,
             to.c_str(), VLG_PARM_END);
  }
}

bool addPart(List *parts, const std::string &directory, const char *name, const char *type, const char *content) {
  UploadFile part{};
  part.serviceId = kUploadService;
  const std::string path = directory + "/" + name;
  // A path or name that does not fit, terminator included, is refused rather than cut, since
  // deleteParts later removes exactly the path stored here. The check is also what makes the two
  // strcpy calls fit.
  if (path.size() >= sizeof part.path || std::strlen(name) >= sizeof part.fileName) return false;
  std::strcpy(part.path, path.c_str());
  std::strcpy(part.fileName, name);
  // Copying one byte less than the field keeps the zero from part{} as terminator, so a longer
  // type or content name is cut.
  std::strncpy(part.contentType, type, sizeof part.contentType - 1);
  std::strncpy(part.partName, content, sizeof part.partName - 1);
  return append(parts, &part) == 0;
}

void deleteParts(List *parts) {
  for (void *e = getNext(parts, nullptr); e != nullptr; e = getNext(parts, e)) {
    const char *path = static_cast<UploadFile *>(e)->path;
    if (qel_fremove(path) == 0)
      CORE_MAX(TRACE_INVENTORY, "DataUpload: Following file has been deleted: %s", VLG_PARM_STRING, path, VLG_PARM_END);
    else
      CORE_ERR(TRACE_INVENTORY, "DataUpload: Cannot delete following file: %s", VLG_PARM_STRING, path, VLG_PARM_END);
  }
}

// What the server's answer does with the files of one request.
enum class Then { kDelete, kKeep, kStop };
struct UploadAnswer {
  int serviceResult;
  Then then;
  const char *trace;
};
const UploadAnswer kAnswers[] = {
    {0, Then::kDelete, "DataUpload: Data has been uploaded successfully and will be deleted from upload directory."},
    {83, Then::kDelete,
     "Error, DataUpload: Data has NOT been uploaded successfully because of wrong file content and will be deleted "
     "from upload directory."},
    {84, Then::kDelete,
     "Error, DataUpload: Data has NOT been uploaded successfully because of unknown file being uploaded and will be "
     "deleted from upload directory."},
    {85, Then::kKeep,
     "Warning, DataUpload: Data not uploaded since server is not yet ready to receive it. Please verify in "
     "documentation what additional tasks need to be completed for the given virtualization technology. File(s) will "
     "be re-uploaded."},
};
// Stands for each result without a row in kAnswers; the -1 here is never compared. Unlike 85,
// which keeps the files and goes on to the next request, it ends the run.
const UploadAnswer kOtherAnswer = {-1, Then::kStop,
                                   "Warning, DataUpload: Data has NOT been uploaded successfully. It will be "
                                   "re-uploaded."};

const UploadAnswer &answerOf(int rc) {
  for (const auto &row : kAnswers)
    if (row.serviceResult == rc) return row;
  return kOtherAnswer;
}

bool removeTree(const char *dir) {
  struct stat st;
  // A path that lstat cannot find counts as removed, so cleaning up twice succeeds. Because lstat
  // does not follow links, a dangling link still counts as present.
  return lstat(dir, &st) != 0 || qel_rmdir(dir) == 0;
}

}  // namespace

// Each argument points at the characters of a name, not at a pointer to them as in a sort over an
// array of char pointers.
int cmpListElemString(const void *a, const void *b) { return std::strcmp(nameAt(a), nameAt(b)); }

// Returns nonzero only when the result of a request stops the run. A missing directory name, an
// unknown scan type or a failed listing is traced and returns 0, the same as success, so callers
// cannot tell these apart by the return value.
int uploadData(int scanType, const char *directory, int fixServerTime) {
  if (directory == nullptr || directory[0] == '\0') {
    CORE_ERR(TRACE_SERVICES, "Error, null or empty output directory", VLG_PARM_END);
    return 0;
  }
  const int timeout = cachedServiceTimeout();
  char prefix[kNameSize], content[kNameSize];
  if (getBexOutputFileBaseName(scanType, prefix) != 0) {
    CORE_ERR(TRACE_SERVICES, "Error, cannot get BEX output base name for type: %d", VLG_PARM_INT, scanType,
             VLG_PARM_END);
    return 0;
  }
  if (getUploadFileServiceContentName(scanType, content) != 0) {
    CORE_ERR(TRACE_SERVICES, "Error, cannot get uploading file content name: %d", VLG_PARM_INT, scanType,
             VLG_PARM_END);
    return 0;
  }
  ListPtr list;
  if (!listInto(directory, list)) return 0;
  if (fixServerTime) {
    fixServerTimes(directory, list.get());
    // The renames made the first listing stale; without a second one the completed files would
    // still show their "-." names and be skipped below.
    if (!listInto(directory, list)) return 0;
  }
  listSort(list.get(), cmpListElemString);
  bool sent = false;
  for (void *e = getNext(list.get(), nullptr); e != nullptr; e = getNext(list.get(), e)) {
    const std::string name = nameAt(e);
    // The prefix may stand anywhere in the name. Files still without a server time are left in the
    // directory, so they can go out once a later run has completed their names.
    if (name.find(prefix) == std::string::npos || name.find(kNoServerTime) != std::string::npos) continue;
    sent = true;
    // A fresh list for each result file, so the deletion after the answer touches only the files
    // of that request.
    ListPtr parts(createList(sizeof(UploadFile)));
    if (!parts || !addPart(parts.get(), directory, name.c_str(), "application/octet-stream", content)) {
      CORE_ERR(TRACE_SERVICES, "Error, DataUpload: cannot prepare the upload of %s", VLG_PARM_STRING, name.c_str(),
               VLG_PARM_END);
      continue;
    }
    CORE_MAX(TRACE_INVENTORY, "DataUpload: Uploading following file: %s", VLG_PARM_STRING,
             static_cast<UploadFile *>(getNext(parts.get(), nullptr))->path, VLG_PARM_END);
    if (scanType == 0) {
      // The text from the last underscore before the extension pairs a result with its capacity
      // files: "p_10-17.xml" gives "_10-17.", which matches "zel_subcapacity_10-17.xml" in the
      // same listing.
      const size_t dot = name.rfind('.'), underscore = name.rfind('_', dot);
      // The suffix with the dot after it: _10-17 alone would also take the capacity file of
      // _10-170.
      const std::string suffix = name.substr(underscore, dot - underscore) + ".";
      for (void *c = getNext(list.get(), nullptr); c != nullptr; c = getNext(list.get(), c)) {
        const std::string other = nameAt(c);
        if (other.find(kCapacityPrefix) == std::string::npos || other.find(suffix) == std::string::npos) continue;
        // A capacity file that cannot be added is passed over, and the result file is still sent
        // without it.
        if (!addPart(parts.get(), directory, other.c_str(), "text/xml", content)) continue;
        CORE_MAX(TRACE_INVENTORY, "DataUpload: Uploading additionally following file: %s", VLG_PARM_STRING,
                 other.c_str(), VLG_PARM_END);
      }
    }
    const int rc = handlerService(kUploadService, parts.get(), timeout);
    const UploadAnswer &what = answerOf(rc);
    CORE_MIN(TRACE_SERVICES, what.trace, VLG_PARM_END);
    // This also removes the capacity files sent along. Results 83 and 84 delete as well, so
    // content the server has rejected is not offered again in the next run.
    if (what.then == Then::kDelete) deleteParts(parts.get());
    if (what.then == Then::kStop) return rc;
  }
  if (!sent) CORE_MIN(TRACE_SERVICES, "DataUpload: No files to upload.", VLG_PARM_END);
  return 0;
}

// Type 1 goes first with the rename pass switched on; that pass covers the whole directory, so the
// other types can run without it. A failure of type 1 is only traced, whereas a failure of a later
// type ends the command and leaves the remaining types unsent.
int qelAgentUploadDataCommand(CommandRequest *, const char *) {
  if (uploadData(1, uploadDir, 1) != 0)
    CORE_ERR(TRACE_SERVICES,
             "qelAgentUploadDataCommand - Uploading Full HW scan data failed! Trying to upload rest of data.",
             VLG_PARM_END);
  static const struct {
    int scanType;
    const char *failure;
  } kRest[] = {
      {0, "qelAgentUploadDataCommand - Uploading HW scan data failed!"},
      {2, "qelAgentUploadDataCommand - Uploading SW scan data failed!"},
      {3, "qelAgentUploadDataCommand - Uploading Remote SW scan data failed!"},
      {6, "qelAgentUploadDataCommand - Uploading Use scan data failed!"},
      {9, "qelAgentUploadDataCommand - Uploading Dependency scan data failed!"},
  };
  for (const auto &r : kRest)
    if (uploadData(r.scanType, uploadDir, 0) != 0) {
      CORE_ERR(TRACE_SERVICES, r.failure, VLG_PARM_END);
      return CMD_RESULT_FAILED;
    }
  return CMD_RESULT_EXECUTED;
}

int scheduleDataUpload(int delaySeconds) {
  qel_int64 period = 0;
  if (getCmdsCacheCommandIntValue(kUploadDataEntry, kPeriodField, &period) != 0) {
    CORE_ERR(TRACE_CORE, "scheduleDataUpload -push DatUpload failure", VLG_PARM_END);
    return -1;
  }
  CommandRequest request{};
  request.handler = qelAgentUploadDataCommand;
  request.Start = getNowWithOffset(delaySeconds);
  request.End = 0;
  // Only the low 32 bits of the cached value survive: 0x100000005 would become 5.
  request.Period = static_cast<int32_t>(period & 0xffffffff);
  if (pushCommand(&request, 0) != 0) {
    CORE_ERR(TRACE_CORE, "scheduleDataUpload -push DatUpload failure", VLG_PARM_END);
    return -1;
  }
  CORE_MIN(TRACE_CORE, "scheduleDataUpload -push DatUpload successfull", VLG_PARM_END);
  return 0;
}

// Fills a fresh temp directory inside uploadDir with copies of its files. Returns 1 on success and
// 0 on failure, the reverse of deleteCacheUploadFiles.
int qelAgentPrepareUpload(void) {
  const std::string temp = std::string(uploadDir) + "/temp";
  if (temp.size() >= 512) {
    CORE_ERR(TRACE_CORE, "Could not build full path %s%s%s . Buffer too small.", VLG_PARM_STRING, uploadDir,
             VLG_PARM_STRING, "/", VLG_PARM_STRING, "temp", VLG_PARM_END);
    return 0;
  }
  // An old temp directory is removed first so that copies from an earlier run do not mix with the
  // new ones.
  if (fileExists(temp.c_str()) && qel_rmdir(temp.c_str()) != 0) {
    CORE_ERR(TRACE_CORE, "Could not delete %s .", VLG_PARM_STRING, temp.c_str(), VLG_PARM_END);
    return 0;
  }
  if (qel_mkdir(temp.c_str()) != 0) {
    CORE_ERR(TRACE_CORE, "%s could not be created.", VLG_PARM_STRING, temp.c_str(), VLG_PARM_END);
    return 0;
  }
  // The walk takes a writable pointer for its context, which the const temp cannot give, hence
  // this copy.
  std::string target = temp;
  if (foreachDirEntry(uploadDir, copyFileToDir, target.data(), 1) == 0) {
    CORE_ERR(TRACE_CORE, "error while copying files from upload directory.", VLG_PARM_END);
    return 0;
  }
  return 1;
}

int deleteCacheUploadFiles(void) {
  int result = 0;
  const struct {
    const char *dir;
    const char *label;
  } kDirs[] = {{cacheDir, "Cache"}, {uploadDir, "Upload"}};
  // Both directories are tried: a failure on the first sets the result to 1 but does not keep the
  // second from being removed.
  for (const auto &d : kDirs)
    if (!removeTree(d.dir)) {
      CORE_ERR(TRACE_AGENT_CLI, "%s dir could not be deleted. No further cleanup done.", VLG_PARM_STRING, d.label,
               VLG_PARM_END);
      result = 1;
    }
  return result;
}

// Works in place and removes a whole run of either separator: "/opt/x//" becomes "/opt/x", and a
// lone "/" becomes empty.
void stripOsSepChar(char *path) {
  if (path == nullptr) return;
  size_t n = std::strlen(path);
  while (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
}

void deleteLogAndFfdcFiles(void) {
  char common[kQelCommonDirSize] = {};
  if (OrvaneCommonDir(common) != 0) return;
  stripOsSepChar(common);
  const std::string ffdc = std::string(common) + "/KAR/ffdc/agent", logs = std::string(common) + "/KAR/logs/agent";
  // Both lengths are checked before either tree is touched, so an over-long path means nothing is
  // removed. The outcome of the removals is not reported to the caller.
  if (ffdc.size() >= 512 || logs.size() >= 512) return;
  removeTree(ffdc.c_str());
  removeTree(logs.c_str());
}

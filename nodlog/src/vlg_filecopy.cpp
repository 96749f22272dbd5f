// The file-copy handler: its extension of the capture settings, the event processing and the
// copy of the listed files into the capture directory.
#include "vlg_filecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_file.h"
#include "vlg_ffdc.h"
#include "vlg_ffdc_intl.h"
#include "vlg_filecopy_intl.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

namespace {

// Size of the stack buffer in copyOne, not a limit on the file: 20,000 bytes take reads of at most
// 8192 each until one returns 0.
constexpr size_t kCopyChunk = 8192;
// What vlgIsFilenameUnsafe accepts besides ASCII letters and digits. Blank, quotes and backslash
// are in the set; ';', '&', '|', '$' and control characters are not.
constexpr const char *kSafePunctuation = "_ \"'%+,-./:=@\\~";

// Also NULL for a plain trigger handler, whose record has no extension, so the setters below do
// nothing on one.
VlgFileCopyExt *extOf(VlgObject handler) {
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  return v != nullptr ? v->fileCopy : nullptr;
}

void logNotFound(const std::string &name, const char *handlerName) {
  vlgIntlLogVA(VLG_LEVEL_WARN, 162, kVlgMessages[162], VLG_PARM_STRING, name.c_str(),
               VLG_PARM_STRING, handlerName, VLG_PARM_END);
}
void logNotCopied(const char *handlerName, const std::string &copy) {
  vlgIntlLogVA(VLG_LEVEL_WARN, 163, kVlgMessages[163], VLG_PARM_STRING, handlerName,
               VLG_PARM_STRING, copy.c_str(), VLG_PARM_END);
}

// Writes all of data; false on the first failure.
bool writeAll(CxFile *file, const char *data, size_t left) {
  // A write may take only part of the data, so the rest is offered again. A count of 0 is treated
  // as failure, since the loop would otherwise never end.
  while (left > 0) {
    long count = 0;
    if (!cxStatusIsOk(CxFileWrite(file, data, left, &count)) || count <= 0) return false;
    data += count;
    left -= static_cast<size_t>(count);
  }
  return true;
}

// Copies one listed file into dir under its own name.
void copyOne(const std::string &listed, const std::string &dir, const char *handlerName) {
  std::string name = listed.substr(0, kVlgFFDCPathMax);
  // A name ending in '/' has no last component to name the copy after. The empty test must come
  // first, because back() needs at least one character.
  if (name.empty() || name.back() == '/') {
    logNotFound(listed, handlerName);
    return;
  }
  // dir is joined without a separator, so it must end in '/': "/var/log/app.log" into "/cap/d1/"
  // gives "/cap/d1/app.log".
  size_t slash = name.rfind('/');
  std::string copyPath = dir + (slash == std::string::npos ? name : name.substr(slash + 1));
  // The copy's path must fit the layer's name buffer; a longer one is reported, not cut.
  if (copyPath.size() >= kVlgFFDCPathMax) {
    logNotCopied(handlerName, copyPath);
    return;
  }
  CxFile source = -1;
  if (!cxStatusIsOk(CxFileOpen(&source, name.c_str(), O_RDONLY))) {
    logNotFound(name, handlerName);
    return;
  }
  CxFile copy = -1;
  // Mode 0600 keeps a newly created copy readable by its owner only.
  if (!cxStatusIsOk(CxFileOpenMode(&copy, copyPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600))) {
    logNotCopied(handlerName, copyPath);
    CxFileClose(&source);
    return;
  }
  char buffer[kCopyChunk];
  // Ends on end of file or the first error. A read error is reported like a missing file, and
  // whatever was copied until then stays in place; each way out reaches the closes below.
  for (;;) {
    long count = 0;
    if (!cxStatusIsOk(CxFileRead(&source, buffer, sizeof buffer, &count)) || count < 0) {
      logNotFound(name, handlerName);
      break;
    }
    if (count == 0) break;
    if (!writeAll(&copy, buffer, static_cast<size_t>(count))) {
      logNotCopied(handlerName, copyPath);
      break;
    }
  }
  CxFileFlush(&copy);
  CxFileClose(&copy);
  CxFileClose(&source);
}

// Runs op on the handler's extension under the API lock; fallback when it cannot.
template <class R, class Op>
R locked(VlgObject handler, R fallback, Op op) {
  return vlgFFDCLocked(extOf, handler, fallback, op);
}

}  // namespace

std::vector<std::string> vlgFileCopyNames(const char *files) {
  std::vector<std::string> names;
  if (files == nullptr) return names;
  std::string current;
  bool inQuotes = false;
  // Tells an empty quoted name from a run of blanks: "" yields an empty name, which
  // vlgFileCopyExists then rejects, while two blanks in a row yield nothing.
  bool any = false;
  for (const char *p = files;; ++p) {
    const char c = *p;
    // The terminator is handled like a separator, even inside quotes, so that the last name is
    // stored before the loop ends.
    if (c == '\0' || (!inQuotes && (c == ' ' || c == '\t'))) {
      if (any) names.push_back(current);
      current.clear();
      any = false;
      if (c == '\0') break;
      continue;
    }
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
      continue;
    }
    current += c == '\\' ? '/' : c;
    any = true;
  }
  return names;
}

// stat follows links, so a link to a regular file counts as present.
bool vlgFileCopyExists(const std::string &name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> vlgFileCopyValidate(const std::vector<std::string> &names,
                                             const char *handlerName) {
  std::vector<std::string> present;
  for (const auto &name : names) {
    if (vlgFileCopyExists(name))
      present.push_back(name);
    else
      logNotFound(name, handlerName);
  }
  return present;
}

// Returns 1 at the first character outside the accepted set, so "/opt/zip;x" fails at ';' and so
// does any byte above 127. NULL and empty text give 0; callers must test for those themselves.
int vlgIsFilenameUnsafe(const char *text) {
  if (text == nullptr) return 0;
  for (const char *p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && BryStringChr(kSafePunctuation, c) == nullptr) return 1;
  }
  return 0;
}

void vlgFileCopyHandlerCopyToDir(const char *files, const char *dir, const char *handlerName) {
  struct stat st {};
  if (dir == nullptr || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::vector<std::string> names = vlgFileCopyNames(files);
  // The validated list only decides whether there is anything to copy; the loop below still goes
  // through all the listed names.
  if (vlgFileCopyValidate(names, handlerName).empty()) return;
  for (const auto &name : names) copyOne(name, dir, handlerName);
}

// Extends the trigger handler's record, giving back both parts or neither. The zeroed extension
// means no files listed and no archive name.
void *VlgFileCopyHandlerFAllocVars(void) {
  auto *v = static_cast<VlgFFDCVars *>(VlgFFDCTriggerHandlerFAllocVars());
  if (v == nullptr) return nullptr;
  v->fileCopy = static_cast<VlgFileCopyExt *>(BryMemoryCalloc(1, sizeof(VlgFileCopyExt)));
  if (v->fileCopy == nullptr) {
    VlgFFDCTriggerHandlerFFreeVars(v);
    return nullptr;
  }
  return v;
}

void VlgFileCopyHandlerFFreeVars(void *vars) {
  auto *v = static_cast<VlgFFDCVars *>(vars);
  if (v == nullptr) return;
  // The extension goes first, since the only pointer to it lies in the record that the last call
  // gives up.
  if (v->fileCopy != nullptr) {
    BryMemoryFree(v->fileCopy->filesToCopy);
    BryMemoryFree(v->fileCopy->zipFileName);
    BryMemoryFree(v->fileCopy->zipCmdPath);
    BryMemoryFree(v->fileCopy);
    v->fileCopy = nullptr;
  }
  VlgFFDCTriggerHandlerFFreeVars(v);
}

// NULL keeps the present list, while an empty text replaces it and lists nothing. The vlgIntl
// setters take no lock themselves; the public ones wrap them in it.
void vlgIntlFileCopyHandlerSetFiles(VlgObject handler, const char *files) {
  VlgFileCopyExt *x = extOf(handler);
  if (x != nullptr && files != nullptr) vlgFFDCReplace(&x->filesToCopy, files);
}

void vlgIntlFileCopyHandlerSetZipFile(VlgObject handler, const char *name) {
  VlgFileCopyExt *x = extOf(handler);
  if (x == nullptr || name == nullptr) return;
  // An empty name clears the setting, which switches the handler back to copying file by file.
  if (name[0] == '\0') {
    vlgFFDCReplace(&x->zipFileName, nullptr);
    return;
  }
  const size_t length = BryStringLen(name);
  // The extension is compared without regard to case: "cap.ZIP" is kept, "cap" becomes "cap.zip".
  // The length test keeps the pointer from moving before the start of a short name.
  if (length >= 4 && BryStringICmp(name + length - 4, ".zip") == 0) {
    vlgFFDCReplace(&x->zipFileName, name);
  } else {
    std::string withExt = std::string(name) + ".zip";
    vlgFFDCReplace(&x->zipFileName, withExt.c_str());
  }
}

// A refused path leaves the former one in force. Empty text is refused too, as it does not begin
// with '/', so it cannot clear the setting.
void vlgIntlFileCopyHandlerSetZipCmdPath(VlgObject handler, const char *path) {
  VlgFileCopyExt *x = extOf(handler);
  if (x == nullptr || path == nullptr) return;
  // Only an absolute path to an existing file: the program is started without a search.
  if (vlgIsFilenameUnsafe(path) != 0 || path[0] != '/' || !vlgFileCopyExists(path)) {
    vlgIntlLogVA(VLG_LEVEL_ERROR, 165, kVlgMessages[165], VLG_PARM_STRING, path, VLG_PARM_END);
    return;
  }
  vlgFFDCReplace(&x->zipCmdPath, path);
}

// Handles the three properties of the extension and passes any other name on to the trigger
// handler. A property without a value leaves the setting as it was.
void VlgFileCopyHandlerFCfgChange(VlgObject handler, const char *name) {
  if (handler == nullptr || name == nullptr) return;
  void (*apply)(VlgObject, const char *) = nullptr;
  if (BryStringCmp(name, "filesToCopy") == 0) apply = vlgIntlFileCopyHandlerSetFiles;
  if (BryStringCmp(name, "zipFileName") == 0) apply = vlgIntlFileCopyHandlerSetZipFile;
  if (BryStringCmp(name, "zipCmdPath") == 0) apply = vlgIntlFileCopyHandlerSetZipCmdPath;
  if (apply == nullptr) {
    VlgFFDCTriggerHandlerFCfgChange(handler, name);
    return;
  }
  char *value = vlgIntlGetObjProp(handler, name, nullptr);
  if (value != nullptr) apply(handler, value);
  BryMemoryFree(value);
}

void VlgFileCopyHandlerFProcess(VlgObject handler, VlgEvent event) {
  if (handler == nullptr || handler->enabled == 0 || event == nullptr) return;
  VlgFFDCVars *v = vlgFFDCVarsOf(handler);
  VlgFileCopyExt *x = extOf(handler);
  // A non-NULL extension also proves that v is not NULL, so v needs no test of its own below.
  if (x == nullptr) return;
  if (v->isOpen == 0) VlgFFDCTriggerHandlerFOpen(handler);
  if (vlgShouldFFDCActionOccur(handler, event) == 1) {
    // One byte per listed name plus the size of each file that can be queried: files of 1000 and
    // 500 bytes and a missing one need 1001 + 501 + 1 = 1503. The archive case uses the same
    // uncompressed sum.
    int64_t needed = 0;
    for (const auto &name : vlgFileCopyNames(x->filesToCopy)) {
      needed += 1;
      uint64_t size = 0;
      if (cxStatusIsOk(CxFileNameGetSize(name.c_str(), &size)))
        needed += static_cast<int64_t>(size);
    }
    // Must come before the copying: under QUOTA_AUTODELETE the check may delete the oldest files,
    // and the new copies should be neither counted nor deleted.
    if (vlgIsFFDCSpaceAvailable(handler, needed) == 1) {
      char *dir = vlgMakeFFDCDir(handler, event);
      if (dir != nullptr) {
        // The archive name alone chooses the way. With a name but no zip program path,
        // vlgFileCopyHandlerCopyToZip returns at once and nothing is copied instead.
        if (x->zipFileName != nullptr)
          vlgFileCopyHandlerCopyToZip(x->zipCmdPath, x->filesToCopy, dir, x->zipFileName,
                                      handler->name);
        else
          vlgFileCopyHandlerCopyToDir(x->filesToCopy, dir, handler->name);
      }
      BryMemoryFree(dir);
    }
  }
  // Reached whether or not a capture took place, so a refused quota or a skipped action does not
  // hold the event back.
  VlgBasicObjectFLog(handler, event);
}

// The getters duplicate the string while the lock is held, so a later set cannot free what the
// caller received. NULL also results when the lock cannot be taken.
char *VlgFileCopyHandlerGetFiles(VlgObject handler) {
  return locked<char *>(handler, nullptr,
                        [](VlgFileCopyExt *x) { return BryStringDup(x->filesToCopy); });
}
void VlgFileCopyHandlerSetFiles(VlgObject handler, const char *files) {
  vlgIntlLockedVoid([&] { vlgIntlFileCopyHandlerSetFiles(handler, files); });
}
char *VlgFileCopyHandlerGetZipFile(VlgObject handler) {
  return locked<char *>(handler, nullptr,
                        [](VlgFileCopyExt *x) { return BryStringDup(x->zipFileName); });
}
void VlgFileCopyHandlerSetZipFile(VlgObject handler, const char *name) {
  vlgIntlLockedVoid([&] { vlgIntlFileCopyHandlerSetZipFile(handler, name); });
}
char *VlgFileCopyHandlerGetZipCmdPath(VlgObject handler) {
  return locked<char *>(handler, nullptr,
                        [](VlgFileCopyExt *x) { return BryStringDup(x->zipCmdPath); });
}
void VlgFileCopyHandlerSetZipCmdPath(VlgObject handler, const char *path) {
  vlgIntlLockedVoid([&] { vlgIntlFileCopyHandlerSetZipCmdPath(handler, path); });
}

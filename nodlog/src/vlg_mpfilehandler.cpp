// The multi-process file handler class.
#include "vlg_mpfilehandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bry_memory.h"
#include "cx_filepath.h"
#include "cx_sem.h"
#include "cx_strbuff.h"
#include "vlg_handler.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

namespace {

// Appends formatted log records to a file that several processes may share, and rolls it into
// numbered generations when it reaches its size limit. Processing an event opens the file on
// demand, formats and converts the record, and then takes the semaphore for the size check, the
// rollover and the write. The active file is rolled by copying it to generation 1 and emptying it
// in place, so descriptors held by other processes keep referring to the active file. The cached
// size is refreshed under the semaphore because other writers change the file too.
constexpr size_t kCopyChunk = 8192;

VlgFileHandlerVars *varsOf(VlgObject handler) {
  return handler != nullptr ? static_cast<VlgFileHandlerVars *>(handler->classVars) : nullptr;
}

// Ignores a good status, so calls can be wrapped in it directly.
void report(CxStatus st) {
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
}

void logPath(VlgFileHandlerVars *v, int key, const char *path) {
  if (v->logInternalErrs != 0)
    vlgIntlLogVA(VLG_LEVEL_WARN, key, kVlgMessages[key], VLG_PARM_STRING, path, VLG_PARM_END);
}

// Returns no result: if the directory can't be made, the open that follows fails and reports it.
void makeDirectory(VlgFileHandlerVars *v) {
  if (v->directory == nullptr || v->directory[0] == '\0') return;
  struct stat st {};
  if (::stat(v->directory, &st) == 0 && S_ISDIR(st.st_mode)) return;
  CxFilePath dir{};
  // The two calls signal success differently: nonzero from CxInitFilePath, zero from
  // CxFilePathMkdirs.
  if (CxInitFilePath(&dir, v->directory) != 0 &&
      CxFilePathMkdirs(&dir, static_cast<int>(v->dirPermission)) == 0)
    return;
  if (v->logInternalErrs != 0)
    vlgIntlLogVA(VLG_LEVEL_ERROR, 32, kVlgMessages[32], VLG_PARM_STRING, "fileName",
                 VLG_PARM_STRING, v->directory, VLG_PARM_END);
}

// Removes (or renames) a generation; a missing file is not an error.
void removeGeneration(VlgFileHandlerVars *v, int n) {
  char *name = vlgFileHandlerGenerationName(v, n);
  if (name != nullptr && ::unlink(name) != 0 && errno != ENOENT) report(cxStatusErr(errno));
  BryMemoryFree(name);
}

void renameGeneration(VlgFileHandlerVars *v, int from, int to) {
  char *a = vlgFileHandlerGenerationName(v, from);
  char *b = vlgFileHandlerGenerationName(v, to);
  if (a != nullptr && b != nullptr && ::rename(a, b) != 0 && errno != ENOENT)
    report(cxStatusErr(errno));
  BryMemoryFree(a);
  BryMemoryFree(b);
}

// Writes all of data to the file; the first failure is returned.
CxStatus writeAll(CxFile *file, const char *data, size_t left) {
  // Copes with short writes: if 4 of 10 bytes are taken, the next round offers the remaining 6.
  while (left > 0) {
    long count = 0;
    CxStatus st = CxFileWrite(file, data, left, &count);
    if (!cxStatusIsOk(st)) return st;
    // An ok status without progress would otherwise loop forever.
    if (count <= 0) return cxStatusErr(EIO);
    data += count;
    left -= static_cast<size_t>(count);
  }
  return cxStatusOk();
}

}  // namespace

int vlgMultiProcFileHandlerInitSem(VlgFileHandlerVars *v) {
  if (v == nullptr) return 0;
  CxStatus st = CxSemOpen(&v->semaphore, v->mpFileSemKey);
  if (!cxStatusIsOk(st)) {
    report(st);
    return 0;
  }
  // Set on success alone, so a failed open of the semaphore is tried again at the next file open.
  v->semOpened = 1;
  return 1;
}

// A 0 result means the semaphore is not held; the caller must then neither write nor unlock.
int vlgMultiProcFileHandlerLockSem(VlgFileHandlerVars *v) {
  if (v == nullptr) return 0;
  CxStatus st = CxSemLock(&v->semaphore);
  if (!cxStatusIsOk(st)) {
    report(st);
    return 0;
  }
  return 1;
}

void vlgMultiProcFileHandlerUnlockSem(VlgFileHandlerVars *v) {
  if (v != nullptr) report(CxSemUnlock(&v->semaphore));
}

// Expects the semaphore to be held and the active file to be open for reading as well as writing.
void vlgMultiProcFileHandlerRollActiveLog(VlgFileHandlerVars *v) {
  bool readFailed = false;
  bool writeFailed = false;
  char *first = vlgFileHandlerGenerationName(v, 1);
  // Copying starts at the beginning. Moving the offset does not affect later records, as O_APPEND
  // sends each write to the end of the file.
  if (!cxStatusIsOk(CxFileSeek(&v->file, 0, SEEK_SET))) {
    readFailed = true;
  } else {
    CxFile copy = -1;
    // O_TRUNC drops old content if generation 1 is still there because its rename failed.
    CxStatus st = CxFileOpenMode(&copy, first, O_RDWR | O_CREAT | O_TRUNC,
                                 static_cast<int>(v->filePermission));
    if (!cxStatusIsOk(st)) {
      std::printf("ERR opening %s pre rollover\n", first);
      writeFailed = true;
    } else {
      char buffer[kCopyChunk];
      for (;;) {
        long count = 0;
        if (!cxStatusIsOk(CxFileRead(&v->file, buffer, sizeof buffer, &count)) || count < 0) {
          readFailed = true;
          break;
        }
        if (count == 0) break;
        if (!cxStatusIsOk(writeAll(&copy, buffer, static_cast<size_t>(count)))) {
          writeFailed = true;
          break;
        }
      }
      // Data may be refused as late as the flush or the close, so both count as write failures.
      if (!cxStatusIsOk(CxFileFlush(&copy))) writeFailed = true;
      if (!cxStatusIsOk(CxFileClose(&copy))) writeFailed = true;
    }
  }
  // A read failure names the active file, a write failure the generation; both can be reported for
  // one rollover.
  if (readFailed) logPath(v, 72, v->path);
  if (writeFailed) logPath(v, 73, first);
  BryMemoryFree(first);
  // Emptied in every case: the active file must not grow past its limit for good.
  report(CxFileTrunc(&v->file));
}

void vlgMultiProcFileHandlerDoRollover(VlgFileHandlerVars *v) {
  // maxFiles includes the active file, so below 2 there is no generation to roll into.
  if (v == nullptr || v->path == nullptr || v->maxFiles < 2) return;
  removeGeneration(v, v->maxFiles - 1);
  // Goes from the oldest down so that no generation is overwritten before it has moved. With
  // maxFiles 4, generation 3 is deleted, 2 becomes 3, 1 becomes 2, and the active file is copied
  // to 1.
  for (int n = v->maxFiles - 2; n >= 1; --n) renameGeneration(v, n, n + 1);
  vlgMultiProcFileHandlerRollActiveLog(v);
}

void VlgMultiProcFileHandlerFOpen(VlgObject handler) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || v->path == nullptr || v->isOpen != 0) return;
  // The semaphore is opened once and stays open when the file is closed and reopened.
  if (v->semOpened == 0 && vlgMultiProcFileHandlerInitSem(v) == 0) return;
  makeDirectory(v);
  // O_RDWR lets the rollover read the file back. O_APPEND places each write at the current end,
  // even after another process has written to the file or emptied it.
  CxStatus st = CxFileOpenMode(&v->file, v->path, O_RDWR | O_CREAT | O_APPEND,
                               static_cast<int>(v->filePermission));
  if (!cxStatusIsOk(st)) {
    report(st);
    return;
  }
  v->isOpen = 1;
}

void VlgMultiProcFileHandlerFClose(VlgObject handler) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || v->isOpen == 0) return;
  report(CxFileClose(&v->file));
  // Cleared even if the close failed, so the next event opens the file afresh.
  v->isOpen = 0;
}

void VlgMultiProcFileHandlerFProcess(VlgObject handler, VlgEvent event) {
  VlgFileHandlerVars *v = varsOf(handler);
  if (v == nullptr || handler->enabled == 0) return;
  // Does nothing when the file is already open. If it can't be opened, the event is dropped here.
  VlgMultiProcFileHandlerFOpen(handler);
  if (v->isOpen == 0) return;

  char *record = vlgIntlHandlerDoFmt(handler, event);
  if (record != nullptr) {
    CxStringBuff converted{};
    // Falls back to the unconverted record if any conversion step fails. Otherwise data points
    // into converted, which must therefore outlive the write.
    const char *data = record;
    if (v->codeSet != nullptr && CxStringBuffAppendStr(&converted, record) != 0 &&
        CxStringBuffChangeFromUTF8(v->codeSet, &converted) != 0)
      data = CxStringBuffPeekStr(&converted);
    if (vlgMultiProcFileHandlerLockSem(v) != 0) {
      uint64_t size = v->size;
      // Another process may have extended or emptied the file. If the query fails, the last known
      // size is used.
      CxStatus st = CxFileGetSize(&v->file, &size);
      report(st);
      if (cxStatusIsOk(st)) v->size = size;
      // Checked before the write, so a file can exceed the limit by part of a record: with a limit
      // of 1000 and a size of 990, a 50-byte record brings it to 1040, and the next event rolls it
      // over.
      if (v->maxFiles > 1 &&
          v->size >= static_cast<uint64_t>(static_cast<int64_t>(v->maxFileBytes))) {
        vlgMultiProcFileHandlerDoRollover(v);
        v->size = 0;
      }
      const size_t length = std::strlen(data);
      st = writeAll(&v->file, data, length);
      report(st);
      if (cxStatusIsOk(st)) v->size += length;
      vlgMultiProcFileHandlerUnlockSem(v);
    }
    CxStringBuffDiscard(&converted);
    BryMemoryFree(record);
  }
  VlgBasicObjectFLog(handler, event);
}

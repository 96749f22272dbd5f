// The file handler class vlg_filehandler: each record appended to a log file that is rolled
// over into numbered generations (app.log, app1.log, app2.log) when it reaches its size limit,
// created with a given mode in directories made as needed, optionally in another code set.
// The class variables and the property handling serve the multi-process file handler too.
#pragma once
#include <cstdint>

#include "cx_file.h"
#include "cx_sem.h"
#include "vlg_event.h"
#include "vlg_handles.h"

struct ruv_cs_t;

// Class variables of one file handler object.
struct VlgFileHandlerVars {
  CxFile file;            // -1 while closed
  uint8_t isOpen;
  uint64_t size;          // bytes in the active file
  int32_t maxFileBytes;   // size limit (1,048,576)
  int32_t maxFiles;       // generations, the active file included (3)
  char *path;             // full path of the active file; NULL: writes nothing
  char *directory;        // directory part, "" for the root directory
  char *baseName;         // name without directory and extension
  char *extension;        // text after the last '.', or NULL
  ruv_cs_t *codeSet;      // NULL: UTF-8
  uint32_t filePermission;  // 0744
  uint32_t dirPermission;   // 0771
  uint8_t appending;        // 1: continue an existing file; 0: truncate at every open
  uint8_t semOpened;        // multi-process handler only
  int32_t mpFileSemKey;     // multi-process handler only (31821)
  CxSem semaphore;          // multi-process handler only
  uint8_t logInternalErrs;  // 1: report the conditions that depend on it
  int64_t pathCheckedAt;    // monotonic time the path was last found naming the open file
};

// The record with "default.log" in the current directory, or NULL when memory is short.
void *VlgFileHandlerFAllocVars(void);
// Closes the file when open (no trailer) and frees the record.
void VlgFileHandlerFFreeVars(void *vars);
// maxFileSize, maxFileBytes, maxFiles, fileName, appending, filePermission, dirPermission,
// fileEncoding, MPFileSemKey, logInternalErrs; others go to VlgBasicHandlerFCfgChange. Most of
// them close the file, so that the next event opens it with the new settings.
void VlgFileHandlerFCfgChange(VlgObject handler, const char *name);
// Opens the active file (rolling it over first when it is at its limit) and writes the header.
void VlgFileHandlerFOpen(VlgObject handler);
// Writes the trailer and closes the file.
void VlgFileHandlerFClose(VlgObject handler);
// Opens, writes the record, then passes the event on to the handler's listeners.
void VlgFileHandlerFProcess(VlgObject handler, VlgEvent event);

// Name of generation n (0: the active file) as the handler builds it; "" without a path.
// For the multi-process handler and tests.
char *vlgFileHandlerGenerationName(const VlgFileHandlerVars *vars, int n);
// Shifts the generations down by one (maxFiles at least 2). Failures other than a missing
// file are reported as platform errors.
void vlgFileHandlerRollover(VlgFileHandlerVars *vars);

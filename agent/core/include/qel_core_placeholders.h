// Calls of the daemon core into modules that are not in this tree yet: the communication
// manager's service entry, the inventory thread of the inventory scan commands, the file-name
// tables and upload part of the service layer, and the catalog processing of the scanner-file
// download. Each declaration moves to its module's header when that module is built.
#pragma once
#include <cstdint>

#include "qel_int64.h"
#include "qel_thread.h"

// The inventory thread, created on the first asynchronous software scan; null until then.
extern QelThread *inv_thread;

// Runs one server service (null server: the default address); a ServiceResult.
int ctrlCommService(const char *server, int serviceId, void *input, void *output, int timeout);

// One file part of an upload (service 25).
struct UploadFile {
  int32_t serviceId;
  char path[1025];
  char fileName[1025];
  char contentType[199];
  char partName[199];
};
// Each clears out (1024 bytes) and copies the name of the scan or downloaded-file kind; 0, or 6
// for a value without a name.
int getDownloadedFileName(int type, char *out);
int getBexOutputFileBaseName(int scanType, char *out);
int getUploadFileServiceContentName(int scanType, char *out);

// Schedules the cache reset a catalog problem asks for. Here it only records the reason
// (lastInvalidCatalogReason, -1 before any call).
void executeInvalidCatalogProcessing(qel_int64 reason);
extern qel_int64 lastInvalidCatalogReason;

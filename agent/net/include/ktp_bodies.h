// KTP service bodies: the service table (trace name, request body writer and reply body reader
// per ServiceId) with every writer and reader, the record shapes their callers pass, and the
// saving of a reply body into a file.
#pragma once
#include <cstdint>

#include "ktp_codec.h"
#include "qel_int64.h"
#include "qel_list.h"
#include "qel_props.h"
#include "qel_stream.h"

enum ServiceId {
  SERVICE_PING = 1,
  SERVICE_PLUGIN = 2,
  SERVICE_DOWNLOAD_CATALOG = 3,
  SERVICE_SEND_PARAMETERS = 4,
  SERVICE_UPLOAD_UNKNOWN_FILES = 7,
  SERVICE_DOWNLOAD_PARAMETERS = 8,
  SERVICE_DOWNLOAD_SYSTEM_INFO = 9,
  SERVICE_DOWNLOAD_DIVISION_INFO = 10,
  SERVICE_SELF_UPDATE = 12,
  SERVICE_UPLOAD_INVENTORY = 19,
  SERVICE_UPLOAD_HW_SCAN = 20,
  SERVICE_UPLOAD_REMOTE_INVENTORY = 22,
  SERVICE_DOWNLOAD_REMOTE_INVENTORY = 23,
  SERVICE_UPLOAD_NATIVE_INVENTORY = 24,
  SERVICE_UPLOAD_DATA = 25,
  SERVICE_DOWNLOAD_FILE = 26,
};
constexpr int kServiceSlots = 27;

// Result of service execution and of the body functions.
enum KtpCode {
  KTP_OK = 0,
  KTP_CONNECT_ERROR = 1,
  KTP_HTTP_ERROR = 2,
  KTP_IO_ERROR = 3,
  KTP_DATA_FORMAT_ERROR = 4,
  KTP_PROTOCOL_NOT_SUPPORTED = 5,
  KTP_INTERNAL_ERROR = 6,
  KTP_REDIRECTED_OK = 7,
  KTP_PROCESSING_ERROR = 8,
  KTP_CATALOG_NOT_NEWER = 11,
};

typedef int (*KtpSendFunction)(Stream *stream, void *input);
typedef int (*KtpReceiveFunction)(Stream *stream, void *output, StringBuffer *buffer);

extern const char *const servicesNames[kServiceSlots];

// Store the slot's function (null for none) and return 0; -1 for an id outside 0-26.
int getSendFunction(int id, KtpSendFunction *out);
int getReceiveFunction(int id, KtpReceiveFunction *out);
// Replace a slot; 0, or -1 for an id outside 0-26.
int setSendFunction(int id, KtpSendFunction function);
int setReceiveFunction(int id, KtpReceiveFunction function);

struct SelfUpdateRequest {
  PropList *properties;
};

struct SelfUpdateReply {
  char firstText[256];
  List *installFiles;  // of 256-byte names; created by the caller
  char fileName[255];
  char fileContent[4096];
  char controlLine[1024];
};

struct CatalogRequest {
  char text[32];
  int32_t number;
  qel_int64 timestamp;
};

struct CatalogComponent {
  qel_int64 id;
  int32_t values[3];
};

struct CatalogFile {
  char name[256];
  qel_int64 value;
  int32_t numbers[2];
  char optionalText[256];
  char optionalTextSet;  // 1 when field 6 was not null
  qel_int64 id;
  char *allocatedText;  // field 7; null for "&nil;"; owned by the element
  List *values;         // of qel_int64; owned by the element
};

// Download Catalog output: the timestamp is the one held on input, the new one on output. The
// reader creates the lists when they are null; the caller frees them with freeCatalogReplyLists.
struct CatalogReply {
  int32_t firstNumber;
  qel_int64 timestamp;
  List *components;  // of CatalogComponent
  List *files;       // of CatalogFile
  qel_int64 finalValue;
  int32_t count;
};

struct InventoryRecord {
  uint64_t id;
  char text[2008];
  uint64_t value;
  int32_t present;  // 0: text and value are sent as null
  uint64_t secondValue;
  int32_t number;
};

struct InventoryUpload {
  qel_int64 values[3];
  List *records;  // of InventoryRecord
};

// Download Remote Inventory input: a List of these.
struct RemoteInventoryItem {
  char name[128];
  char path[1024];
  int32_t number;
};

// Download Remote Inventory output: a List of these (2308-byte elements), created by the caller.
struct RemoteInventoryFile {
  char first[256];
  char third[1024];
  char second[1024];
  int32_t fourth;
};

// Body writers: 0, or 3 when a write fails.
int sendGenericData(Stream *stream, void *propList);
int sendSelfUpdateData(Stream *stream, void *selfUpdateRequest);
int sendDownloadCatalogData(Stream *stream, void *catalogRequest);
int sendUploadInventoryData(Stream *stream, void *inventoryUpload);
int sendUploadHwScanData(Stream *stream, void *int64Value);
int sendDownloadRemoteInventoryData(Stream *stream, void *itemList);

// Reply readers: 0, 4 data format, 6 internal, 8 an element cannot be stored, 11 catalog not newer.
int receiveGenericData(Stream *stream, void *propList, StringBuffer *buffer);
int receiveDownloadFileData(Stream *stream, void *propList, StringBuffer *buffer);
int receiveSelfUpdateData(Stream *stream, void *selfUpdateReply, StringBuffer *buffer);
int receiveDownloadCatalogData(Stream *stream, void *catalogReply, StringBuffer *buffer);
int receiveDownloadRemoteInventoryData(Stream *stream, void *fileList, StringBuffer *buffer);

// Saves body lines (CR LF becoming LF) into path up to the control line, which stays in the
// buffer, or the end of the stream (an unfinished last line is dropped). The file is written
// beside its place and renamed over it, mode 0644. 0, or 6.
int qelWriteStreamToFile(const char *path, Stream *stream, StringBuffer *buffer);

// Checks a downloaded service file's header: "QELAdmin", one line skipped, the version text, the
// service id. 0, 4 format error, 5 mismatch, 6 no buffer.
int parseAndCheckHeader(Stream *stream, StringBuffer *buffer, const char *version, int serviceId);
// Writes the reply back as a catalog file in the reply's own table format; 0, or 6.
int sendCatalogToFile(const char *path, const CatalogReply *reply);
// Strips leading and trailing white space from UTF-8 text in place.
void trim_string(char *text);

// Copies source cut to size - 1 and sets *flag to 1; for null stores "" and 0.
void setNullableString(const char *source, char *target, int size, char *flag);
// An allocated copy, or null for a null source; 0, or 6 when memory is short.
int allocateAndSetNullableString(const char *source, char **out);
// 0, or 8 when the element cannot be appended (6 when a copy cannot be made).
int appendToComponentsList(List *list, const CatalogComponent *component);
int appendToModulesList(List *list, const CatalogFile *file);
// Frees the deep parts of every CatalogFile, then both lists; they are set to null.
void freeCatalogReplyLists(CatalogReply *reply);

extern const char DOWNLOAD_SERVICE_SUBJECT_TYPE_H[];
extern const char DOWNLOAD_SERVICE_KTPVERSION_H[];

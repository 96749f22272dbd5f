// Service execution: one KTP service as an HTTP/1.0 POST (KTP headers, common properties,
// service body, end line, optional multipart file parts), a redirected reply fetched into a
// local file, the reply body read by the service's reader and the control line parsed; the GET
// download of plain files; the service layer's defaults; the KtpCode texts; and the file-name
// mappers of the scan and download kinds.
#pragma once
#include <cstdint>

#include "http_client.h"
#include "ktp_bodies.h"
#include "ktp_codec.h"
#include "qel_list.h"

constexpr int kDownloadPathSize = 1024;

// Service layer state, set by initServices and changeDefaultSettings, freed by closeServices;
// service calls only read it (the communication manager serialises the writers).
extern Url *defaultUrl;
extern Proxy *defaultProxy;
extern qel_int64 agentId;
extern char organizationName[256];
extern char defaultDownloadPath[kDownloadPathSize];  // ends with "/"
extern HeaderData *subjectId;

extern HeaderData acceptCharset;
extern HeaderData contentType;
extern HeaderData subjectType;
extern HeaderData ktpVersion;

// One file part of an upload (services 20 and 25).
struct UploadFile {
  int32_t serviceId;
  char path[1025];
  char fileName[1025];
  char contentType[199];
  char partName[199];
};

// One element of the service 22 upload: a text part of five lines, then the file part.
struct RemoteInventoryUploadFile {
  char first[32];
  int32_t number;
  char second[128];
  char third[1024];
  char fourth[1024];
  char path[1025];
  char fileName[1025];
  char contentType[199];
  char partName[199];
};

enum ScanType {
  SCAN_HW = 0,
  SCAN_FULL_HW = 1,
  SCAN_LOCAL_SW = 2,
  SCAN_REMOTE_SW = 3,
  SCAN_USE_SETUP = 4,
  SCAN_USE_SNAPSHOT = 5,
  SCAN_USE_REPORT = 6,
  SCAN_DEP_SETUP = 7,
  SCAN_DEP_SNAPSHOT = 8,
  SCAN_DEP_REPORT = 9,
};

enum DownloadedFileType {
  DOWNLOADED_HW_CONFIG = 0,
  DOWNLOADED_FULL_HW_CONFIG = 1,
  DOWNLOADED_LOCAL_SW_CONFIG = 2,
  DOWNLOADED_REMOTE_SW_CONFIG = 3,
  DOWNLOADED_USE_CONFIG = 4,
  DOWNLOADED_CATALOG = 5,
  DOWNLOADED_DEP_CONFIG = 7,
};

// Copies of url and proxy (when given), the id, organization and download path (each cut to
// 255 characters; the path to 1023) and the "SubjectID" header; 1, or -1 (nothing kept).
int initServices(const Url *url, const Proxy *proxy, qel_int64 id, const char *organization,
                 const char *subjectIdValue, const char *downloadPath);
// Null arguments keep what is set; 0, or 8 when a new record cannot be made (nothing changes).
int changeDefaultSettings(const Url *url, const Proxy *proxy, const qel_int64 *id, const char *organization,
                          const char *subjectIdValue, const char *downloadPath);
void closeServices(void);

// Runs one service; null url and proxy mean the defaults, timeout 0 means 180 seconds. A
// KtpCode, or the result of the body writer or reply reader. control receives the server's
// answer (message "ktp service failed" when the call failed before one was parsed).
int executeService(const Url *url, const Proxy *proxy, int serviceId, void *input, List *uploadFiles, void *output,
                   ServiceControlData *control, int16_t timeout);
// GET of the url into path (a buffer of size bytes; with appendName the url's file name is
// appended). Written beside its place and renamed over it when complete. 0, 2 (status, read
// failure or a body shorter than its Content-Length), 6 (local failure) or a connection code.
int retrieveFile(const Url *url, const Proxy *proxy, char *path, int size, int16_t timeout, int appendName);
// The extension of the uri's last segment, from its last "." (cut to size - 1); 0, or 6.
int getFileExtentionFromUrl(const Url *url, char *out, int size);
int getKtpCodeByHttpCode(int code);
const char *getKtpMessage(int code);
// The file parts of an upload and the closing boundary; 1 or -1. On a connection's body stream
// the files are taken by reference and sent from disk with the request (appendFileToBody).
int processMultipartContent(Stream *stream, List *uploadFiles);
int processRemoteInventoryFile(Stream *stream, List *files);
// Each clears out (1024 bytes) and copies the name; 0, or 6 for a value without a name.
int getDownloadedFileName(int type, char *out);
int getBexOutputFileBaseName(int scanType, char *out);
int getUploadFileServiceContentName(int scanType, char *out);

// Communication control: the default server address for the configured security level (with
// the fall-back from client to server authentication when the client certificate cannot be
// used), the mapping of transport results and server answers to a ServiceResult, the clock
// resynchronisation on a time-not-in-sync answer, and plain file downloads from the server.
// Runs under the communication manager's services_lock.
#pragma once
#include <cstdint>

#include "ktp_service.h"
#include "qel_int64.h"
#include "qel_list.h"

enum SecurityLevel { SECURITY_PLAIN = 0, SECURITY_SERVER_AUTH = 1, SECURITY_CLIENT_AUTH = 2 };

// ServiceResult values returned by ctrlHttpCommService (the manager converts 3, 4, 5, 82, 86).
enum {
  SERVICE_RESULT_OK = 0,
  SERVICE_RESULT_CONNECTION = 1,
  SERVICE_RESULT_FAILED = 2,
  SERVICE_RESULT_SERVER_OK = 3,
  SERVICE_RESULT_TIME_NOT_VALID = 4,
  SERVICE_RESULT_UNKNOWN_AGENT = 5,
  SERVICE_RESULT_PING_NOT_NEEDED = 16,
  SERVICE_RESULT_NEW_PLUGIN = 17,
  SERVICE_RESULT_HW_RESET = 82,
  SERVICE_RESULT_SW_RESET = 86,
};

struct CommSettings {
  char agentId[256];
  int32_t securityLevel;
  char organization[256];
  char server[256];
  char path[256];
  uint16_t port;
  uint16_t securePort;
  uint16_t clientAuthSecurePort;
  int16_t useProxy;
  char proxy[256];
  uint16_t proxyPort;
  char tempDir[256];
  char baseDir[256];
};

struct CommInitInfo {
  qel_int64 agentId;
  int valloxStatus;
  qel_int64 caValidityStart;  // seconds; 64-bit, so that dates past 2038 keep their value
  qel_int64 caValidityEnd;
  char valloxVersion[256];
  int32_t pollingNeeded;
};

// A server address in the shape of default_server; path names the service or the file.
struct ServerRecord {
  char host[256];
  char path[256];
  int32_t port;
  int32_t securePort;
  int32_t clientAuthSecurePort;
  int8_t securityLevel;
};

extern ServerRecord default_server;
extern int cur_sec;

// What the TLS environment tells the communication control: getValloxStatus, getValloxInfo and
// getClientCertInfo (vallox_environment.h) unless a test put others in.
typedef int (*ValloxStatusFn)(void);
typedef void (*ValloxInfoFn)(int *status, char *version, int length, qel_int64 *caStart, qel_int64 *caEnd);
typedef void (*ClientCertInfoFn)(int *present, qel_int64 *agentId, char *organization, int length, qel_int64 *start,
                                 qel_int64 *end);
extern ValloxStatusFn commValloxStatus;
extern ValloxInfoFn commValloxInfo;
extern ClientCertInfoFn commClientCertInfo;

// 0, or 2 (no host name, bad security level, no memory); info is filled for the caller.
int initHttpCommunication(CommSettings *settings, CommInitInfo *info);
// 0, or 2 for a level outside 0-2.
int changeHttpCommSettings(CommSettings *settings);
int closeHttpCommunication(void);
// Runs one service against the server record (null: the default address); a ServiceResult.
int ctrlHttpCommService(ServerRecord *server, int serviceId, void *input, List *uploadFiles, void *output,
                        int16_t timeout);
// Downloads the server record's path (null record: default_server) into path; 0, 1 connection
// problem, 2 failure.
int qelGetFileFromServer(ServerRecord *server, char *path, int size, int appendName);

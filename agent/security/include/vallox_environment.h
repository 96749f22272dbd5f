// The agent's TLS support in the daemon: starting binds the security toolkit, prepares the key
// database, reads the validity of the newest server CA certificate and of the agent's client
// certificate and builds the TLS handles (vallox_ssl_handles.h); the status says whether TLS
// can be used. A reload after a client certificate import rebuilds the handles and refreshes
// the client certificate's data. Start and close run on the main thread while no TLS user runs;
// a reload may run beside services (the handles change under their lock). vlxInfo and
// clientCertInfo have no lock: only the start and a reload write them.
#pragma once
#include "qel_int64.h"

// 0 not available (not started, failed, stopped); 1 available with a server CA certificate;
// 2 reboot needed (never set); 3 available without a server CA certificate.
typedef int ValloxStatus;

struct ValloxInfo {
  ValloxStatus status;
  char version[256];  // "-1" until the toolkit is bound
  qel_int64 caStart;  // validity of the newest server CA certificate, seconds; 0 without one
  qel_int64 caEnd;
};

struct ClientCertInfo {
  int present;  // 1 when the key database holds a usable client certificate
  char organization[256];
  qel_int64 agentId;
  qel_int64 start;  // validity, seconds since the epoch
  qel_int64 end;
};

extern ValloxInfo vlxInfo;
extern ClientCertInfo clientCertInfo;
// The texts of the statuses: the unknown one first, then those of 0 to 3.
extern const char *const vlxStatusMessages[5];

// Starts TLS (fips 1: FIPS mode): the new status, 1 or 3, or 0 with everything undone.
int initValloxEnvironment(const char *valloxDir, const char *dataDir, int fips);
// Closes the handles, frees their lock, unbinds the toolkit; status 0. Harmless when not started.
void closeValloxEnvironment(void);
// New handles (always with the client certificate label) and the client certificate's data
// refreshed: 0, or -1 (old handles kept when they could not be rebuilt).
int reloadSslEnvironment(void);

ValloxStatus getValloxStatus(void);
// The status, the version (cut to length - 1 characters and terminated) and the CA validity.
void getValloxInfo(ValloxStatus *status, char *version, int length, qel_int64 *caStart, qel_int64 *caEnd);
// The client certificate: present flag, agent id, organization (cut to length - 1 characters
// and terminated), validity.
void getClientCertInfo(int *present, qel_int64 *agentId, char *organization, int length, qel_int64 *start, qel_int64 *end);
// The text of a status; any value but 0 to 3 gives the unknown one.
const char *getVlxStatusMessage(ValloxStatus status);

// The TLS environment handles of the security toolkit: one handle configured for FIPS mode and,
// outside FIPS mode, one without it; the one new connections are opened on; and the peer id of
// the last TLS session, which the secure socket stream offers so that the server can resume it.
// All of it is guarded by ssl_handles_lock: connection opens take the read side, set-up,
// reload, close and peer id updates the write side. Handshakes run outside the lock; the
// handles are opened with the delayed close option, so a reload may close a handle that
// connections still use. Every toolkit call goes through the loader's pointers; failures are
// traced on the NETWORK logger.
#pragma once
#include "qel_rwl.h"
#include "vallox_ssl.h"

extern Rwl ssl_handles_lock;
extern vlx_handle env_handle_fips;
extern vlx_handle env_handle_not_fips;
extern vlx_handle current_env_handle;
extern char *peerId;  // private copy followed by a zero byte; null when none
extern int peerIdLen; // bytes of peerId, the zero not counted

typedef VlxCertInfoElement CertInfoElement;

// Creates ssl_handles_lock: 0, or -1.
int initSslHandlesLock(void);
// Frees the lock and forgets it.
void closeSslHandlesLock(void);

// Builds the handles under the write lock: with fips 1 the FIPS handle only, else the FIPS
// handle (which starts the crypto library) and the non-FIPS one, which becomes current. Handles
// already present are kept. 0, or -1 (the lock not had, or a handle not built).
int setupSsl(const char *keyDb, const char *stash, int fips, int useClientCert, const char *label);
// Replaces the handles that exist with fresh ones and drops the cached peer id: 0, or -1 with
// the old handles and the peer id untouched.
int reloadSsl(const char *keyDb, const char *stash, int useClientCert, const char *label);
// Closes both handles and drops the peer id: 0, or -1 when the lock cannot be taken.
int closeSsl(void);

// Opens, configures and initialises one environment handle into *place: 0, or -1 with *place
// left empty (a handle opened before the failure is closed again).
int initSslHandle(vlx_handle *place, const char *keyDb, const char *stash, int fips, int useClientCert, const char *label);
// Replaces the handle's V3 cipher list by the default one without the suites that do not
// encrypt (00, 01, 02); nothing is set when V3 is off or the list is empty. 0, or -1.
int setV3CipherSpecs(vlx_handle handle);
// Traces the protocols, cipher lists and session time-outs of an initialised handle.
void displayCipherSpecs(vlx_handle handle);

// Under the read lock, a new connection handle on the current environment into *connection and,
// when a peer id is cached, a copy of it (malloc'd, zero-terminated; the caller frees it) into
// *peerIdCopy with its length. 0 (the connection empty when no environment exists), or -1.
int getNewSslConnectionHandle(vlx_handle *connection, char **peerIdCopy, int *peerIdLength);
// Stores a copy of the length bytes as the cached peer id, unless the same id is cached. 0, or -1.
int updatePeerId(const char *id, int length);

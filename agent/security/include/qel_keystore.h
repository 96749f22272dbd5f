// The agent keystore: the key database directory <data directory>/keydb with the agent's key
// database key.kdb, its password stash key.sth, the backup key.kdb.bck of a certificate import,
// a delivered CA certificate cert.arm and the drop directory private/ for renewed client
// certificates; finding the database password, setting the database up, reading the newest CA
// certificate's validity and the client certificate, importing a renewed one, and backing up and
// restoring around an import. Each operation opens its database through a Kevrat of its own and
// closes it before it returns. initKeystoreManager or setupKeystore runs first in a process (both
// fill the globals below); only setupKeystore and extractClientCertificateInfoFromFile
// initialise the toolkit's library, which the other operations rely on. No locks: key.kdb is not
// guarded against two writers. Failures are traced through Error on the NETWORK logger;
// passwords never appear in a trace.
#pragma once
#include "qel_int64.h"

// Label of the agent's client certificate, in its key database and for the SSL handles.
#define KEYSTORE_CLIENT_LABEL "uvor agent certificate"
// Organizational unit a client certificate must name.
#define KEYSTORE_CLIENT_OU "UVOR AGENT"
// Room of the database password with its zero.
#define KEYSTORE_PASSWORD_SIZE 20

extern char qel_keyRingFile[1024];        // key.kdb
extern char qel_keyRingBackupFile[1024];  // key.kdb.bck
extern char qel_stashFile[1024];          // key.sth
extern char qel_cert_file[1024];          // cert.arm
extern char qel_keyRingPasswd[KEYSTORE_PASSWORD_SIZE];  // the password in use

// The default database password, a setting of the build (at most 19 characters): the password
// of a database without a stash, and of the databases delivered into private/.
const char *getDefaultKeyRingPassword(void);

// <dir>/key.kdb, key.kdb.bck, key.sth and cert.arm into their buffers and the default password
// into its one: 0, or -1 (nothing written) when any of them does not fit with its zero.
int initKeystoreInfo(const char *dir, char *keyRing, int keyRingSize, char *backup, int backupSize, char *stash,
                     int stashSize, char *password, int passwordSize, char *certFile, int certFileSize);
// The password of a 129-byte stash file into buffer (length bytes, the last one always zero):
// 0, or -1 when the file cannot be opened or holds fewer than 129 bytes.
int recoverStashPassword(const char *path, char *buffer, int length);
// Paths and password for the data directory (from the stash when there is one, else the
// default), the database untouched: 0, or -2.
int initKeystoreManager(const char *dataDir);
// As initKeystoreManager, then keydb/ and keydb/private/ made (0700) when missing, key.kdb
// opened or created, the stash written when there was none, and a cert.arm that is a regular
// file of the agent's own user, writable by nobody else, taken in and deleted (any other
// cert.arm stays, with an error traced). 0, or -2.
int setupKeystore(const char *dataDir);
// The client certificate of the database at path: found 1 when it is there, names the agent's
// organizational unit and a decimal agent id as common name; then the id, the organization
// (orgLength bytes) and the validity. Every output is cleared first. 0 (found says whether),
// -2 error, -3 wrong password, -4 a certificate of its chain has expired.
int extractClientCertificateInfoFromFile(const char *path, const char *password, int *found, qel_int64 *agentId, char *org,
                                         int orgLength, qel_int64 *start, qel_int64 *end);
// The same on the agent's own database with the password in use.
int extractClientCertificateInfo(int *found, qel_int64 *agentId, char *org, int orgLength, qel_int64 *start,
                                 qel_int64 *end);
// Copies the client certificate with its chain from the database at sourcePath into key.kdb:
// 0, or -2 (what was inserted stays; restoreKeystore puts the backup back).
int importClientCertificate(const char *sourcePath, const char *sourcePassword);
// Whether the client certificate of the database at sourcePath verifies up to a CA certificate
// that key.kdb holds (every certificate entry of key.kdb is one, as for the TLS handles); the
// source's other certificates serve only as intermediates. When key.kdb holds no CA certificate
// and a cert.arm waits (taken as setupKeystore takes it), it is taken in first. 1 it does; 0 it
// does not; -4 a certificate of the chain has expired; -2 error. Nothing else of key.kdb changes.
int verifyClientCertificateChain(const char *sourcePath, const char *sourcePassword);
// Validity of the newest CA certificate of key.kdb: 0 with found 1; 0 with found 0 and both
// times 0 when the database holds entries but no CA certificate; -2 on failure (also for a
// database without any entry). The export goes to a private temporary file in keydb/, deleted
// on every path.
int extractServerCertificateInfo(int *found, qel_int64 *start, qel_int64 *end);
// Deletes the client certificate from key.kdb: 0, or -2.
int removeClientCertificate(void);
// key.kdb copied to key.kdb.bck: 0, or -1.
int backupKeystore(void);
// key.kdb.bck renamed over key.kdb in one step.
void restoreKeystore(void);
void removeBackup(void);
const char *getKeyRingFileName(void);
const char *getStashFileName(void);

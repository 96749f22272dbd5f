// Kevrat: one key database of the security toolkit wrapped in a small object whose operation
// slots the keystore calls (initialise the library, create or open the database, take in and
// export CA certificates, delete an entry, write the password stash, read and copy the private
// client certificate). Every toolkit call goes through the loader's pointers (vallox_loader.h),
// so the toolkit must be bound, and `init` must have run once in the process before the first
// database operation. A wrapper serves one thread for one keystore operation; nothing here locks.
// Failures are traced through Error on the NETWORK logger; passwords never appear in a trace.
#pragma once
#include "qel_int64.h"
#include "vallox_km.h"

// Label of a CA certificate taken in by the agent: the prefix and the UTC time as 14 digits
// ("%Y%m%d%H%M%S"), so that the greatest label in text order is the newest.
#define KEVRAT_CA_LABEL_PREFIX "UVOR_Certificate_"
// Label of an intermediate certificate: the prefix, the same 14 digits, "_" and a number from 1.
#define KEVRAT_INTERMEDIATE_LABEL_PREFIX "UVOR_Intermediate_"
// Room of a label with its zero.
#define KEVRAT_LABEL_SIZE 80

// The wrapper's private data: the open database (empty while none is) and own copies of the
// database path and password.
typedef struct KevratPrivateData {
  VLXKM_DB_HANDLE handle;
  char *path;
  char *password;
} KevratPrivateData;

// The object: its private data and the nine operation slots, each taking the private data first.
typedef struct Kevrat {
  KevratPrivateData *data;
  // 0, or -1 when the library does not initialise. Empties the handle.
  int (*init)(KevratPrivateData *self);
  // 0 with a new, empty database open (an existing file is removed first); -1.
  int (*createDb)(KevratPrivateData *self);
  // 0 with the database open; -4 wrong password; -1 any other failure.
  int (*openDb)(KevratPrivateData *self);
  // Stores the first certificate of a base64 file under a new CA label: 0 (also when the
  // database holds it already), -1.
  int (*addCACertificate)(KevratPrivateData *self, const char *file);
  // Exports the newest CA certificate (base64 armoured) to file: 0; -1 error (also for a
  // database without any entry); -2 no CA label in the database.
  int (*extractCACertificate)(KevratPrivateData *self, const char *file);
  // 0, -1.
  int (*deleteKey)(KevratPrivateData *self, const char *label);
  // Has the toolkit write the password stash beside the database: 0, -1.
  int (*createStash)(KevratPrivateData *self, const char *password);
  // Copies the labelled private certificate with its chain from this database into the
  // destination's: the chain's certificates under a CA label and intermediate labels, the entry
  // under its own label, its key re-encrypted when the passwords differ. 0, -1; entries inserted
  // before a failure stay (the caller restores its backup).
  int (*importPrivateCertificate)(KevratPrivateData *self, const char *label, KevratPrivateData *destination);
  // Subject fields of the labelled private certificate into four buffers of length bytes each
  // (cut to length - 1 characters; an absent field is empty) and its validity (seconds since the
  // epoch). 0; -1 error; -3 label absent, or an entry without private key, certificate or
  // subject; -5 a certificate of its chain has expired (buffers and times filled).
  int (*extractPrivateCertificateInfo)(KevratPrivateData *self, const char *label, char *cn, char *ou, char *o, char *c,
                                       int length, qel_int64 *start, qel_int64 *end);
} Kevrat;

// A wrapper of the database at path with the password (both copied), closed; empty when memory
// is short (nothing stays allocated).
Kevrat *newKevrat(const char *path, const char *password);
// Closes an open database and frees the wrapper; an empty one is ignored.
void closeKevrat(Kevrat *kevrat);

int qel_kvrinit(KevratPrivateData *self);
int qel_kvrCreateDb(KevratPrivateData *self);
int qel_kvrOpenDb(KevratPrivateData *self);
int qel_kvrAddCACertificate(KevratPrivateData *self, const char *file);
int qel_kvrExtractCACertificate(KevratPrivateData *self, const char *file);
int qel_kvrDeleteKey(KevratPrivateData *self, const char *label);
int qel_kvrCreateStash(KevratPrivateData *self, const char *password);
int qel_kvrImportPrivateCertificate(KevratPrivateData *self, const char *label, KevratPrivateData *destination);
int qel_kvrExtractPrivateCertificateInfo(KevratPrivateData *self, const char *label, char *cn, char *ou, char *o, char *c,
                                         int length, qel_int64 *start, qel_int64 *end);

// The newest CA label of the open database into label (KEVRAT_LABEL_SIZE bytes, cut to 79
// characters): 0; -1 the label list cannot be read or is empty; -2 no label has the CA prefix.
int qel_kvrGetMostRecentLabel(VLXKM_DB_HANDLE handle, char *label);
// Whether the private certificate under label in the open database source verifies up to a
// certificate entry of the open database anchors (each one a trust anchor, as the TLS handles
// take them); the other certificates of source serve only as intermediates. The toolkit builds
// the chain (issuer names and signatures) in a scratch database made at scratchPath (a name that
// must not exist; the file is removed before the return). 1 it does; 0 it does not; -2 anchors
// holds no certificate entry; -5 a certificate of that chain has expired; -1 error.
int qel_kvrChainReachesAnchor(KevratPrivateData *source, const char *label, KevratPrivateData *anchors,
                              const char *scratchPath);
// Validity of the first certificate of a base64 file: 0, -1.
int extractCertTime(const char *file, qel_int64 *start, qel_int64 *end);

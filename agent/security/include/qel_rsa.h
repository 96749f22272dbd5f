// Signature checks of the agent's own downloads and the crypto library's start-up: the library
// is bound (loadNAX), its context made in FIPS or non-FIPS mode, the built-in RSA public key
// decoded, and a file's SHA-1 RSA signature (PKCS #1 v1.5) verified. The context and the key
// are made on the main thread before other threads start and not changed while they run.
#pragma once
#include <cstdio>

#include "nax_pointers.h"

// The crypto library context and the built-in key, empty until made.
extern NAX_CONTEXT *ctx;
extern NAX_EVP_PKEY *pubKey;

// Binds the library from <valloxDir>/lib, makes the context and decodes the key: 0, or -1
// (a failed key decode disposes the context again).
int initQelRSAContext(const char *valloxDir, int fips);
// Frees the key and the context and unbinds the library: 0, or -1 when the system refused to
// close the library.
int disposeQelRSAContext(void);
// ctx from initNaxCrypto: 0, or -1.
int setContext(const char *valloxDir, int fips);
void disposeContext(void);
// pubKey from read_public_key: 0, or -1.
int setPublicKey(void);
void disposePublicKey(void);
// A new library context: init, FIPS mode "on" or "off", attach, the self test in FIPS mode,
// the version read, the random generator seeded. Empty on any failure (the context cleaned up).
NAX_CONTEXT *initNaxCrypto(const char *valloxDir, int fips);

// 0 when signature (signatureLength() bytes) is a valid signature of the whole open file under
// the built-in key; -1 otherwise, also without a context or key.
int verifySignature(FILE *file, const unsigned char *signature);
// The whole open file in a new buffer (the caller frees it with free) and its length; empty
// when the file is empty-handed, unreadable or memory is short.
unsigned char *readFile(FILE *file, long *length);
// The built-in key as a library key object; empty on failure.
NAX_EVP_PKEY *read_public_key(NAX_CONTEXT *context);
// Decodes size bytes of base64 text with the library's decoder into *out (allocated with
// malloc, size bytes, when *out is empty): the decoded length, 0 on failure (an allocated
// buffer is freed again), -1 without a context.
int uvor_do_b64decode_string(NAX_CONTEXT *context, const char *text, int size, unsigned char **out);
// The length of a signature under the built-in key (its size in bytes); -1 without a key.
int signatureLength(void);

// The key text that read_public_key decodes: the build's key unless a test replaced it (null
// restores the build's).
const char *signingKeyText(void);
void setSigningKeyTextForTest(const char *text);

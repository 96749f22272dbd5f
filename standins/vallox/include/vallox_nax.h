// The security toolkit's crypto library NAX (libvlx7naxs.so): a library context with its
// status record, FIPS mode and self test, random seeding, and EVP-style digests, public keys,
// signature verification and base64 decoding. The EVP calls keep libcrypto's signatures and
// its rule that 1 is success.
//
// NAX_Init, NAX_SetValue, NAX_Attach, NAX_SelfTest, NAX_GetValue and NAX_Cleanup fill the
// caller's status record and return its major code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque objects.
typedef struct NAX_CONTEXT NAX_CONTEXT;
typedef struct NAX_EVP_MD NAX_EVP_MD;
typedef struct NAX_EVP_MD_CTX NAX_EVP_MD_CTX;
typedef struct NAX_EVP_PKEY NAX_EVP_PKEY;
typedef struct NAX_EVP_ENCODE_CTX NAX_EVP_ENCODE_CTX;

// Major codes of the status record; for the self test any nonzero one is a failure.
enum { NAX_MAJOR_OK = 0, NAX_MAJOR_WARNING = 1, NAX_MAJOR_FAILURE = 2 };
// Mode flags of the status record.
enum { NAX_MODE_FIPS = 0x1 };
// Value ids of NAX_SetValue and NAX_GetValue.
enum {
  NAX_VALUE_FIPS_MODE = 0,  // text "on" or "off"
  NAX_VALUE_VERSION = 2     // text, read only
};
// Key type of NAX_d2i_PublicKey.
enum { NAX_EVP_PKEY_RSA = 6 };

typedef struct NaxStatus {
  int32_t major_rc;
  int32_t minor_rc;
  char description[128];
  uint32_t mode_flags;
} NaxStatus;

// A new context for the library directory; null with major code 2 on failure.
NAX_CONTEXT *NAX_Init(const char *directory, NaxStatus *status);
int NAX_SetValue(NAX_CONTEXT *context, int value_id, const char *value, NaxStatus *status);
// Makes the settings effective; FIPS mode uses a FIPS provider where one is installed.
int NAX_Attach(NAX_CONTEXT *context, NaxStatus *status);
// Known answers of SHA-1, MD5 and an RSA signature verification.
int NAX_SelfTest(NAX_CONTEXT *context, NaxStatus *status);
// The value as a zero-terminated text of at most size - 1 characters.
int NAX_GetValue(NAX_CONTEXT *context, int value_id, char *buffer, int size, NaxStatus *status);
// Frees the context.
int NAX_Cleanup(NAX_CONTEXT *context, NaxStatus *status);
// Adds the bytes to the random generator without counting them as entropy.
void NAX_RAND_seed(const void *buffer, int length);

const NAX_EVP_MD *NAX_EVP_get_digestbyname(const char *name);
NAX_EVP_MD_CTX *NAX_EVP_MD_CTX_new(void);
void NAX_EVP_MD_CTX_init(NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestInit(NAX_EVP_MD_CTX *ctx, const NAX_EVP_MD *md);
void NAX_EVP_MD_CTX_free(NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestUpdate(NAX_EVP_MD_CTX *ctx, const void *data, size_t length);
int NAX_EVP_VerifyFinal(NAX_EVP_MD_CTX *ctx, const unsigned char *signature, unsigned int length, NAX_EVP_PKEY *key);
int NAX_EVP_MD_CTX_cleanup(NAX_EVP_MD_CTX *ctx);
int NAX_EVP_MD_size(const NAX_EVP_MD *md);
int NAX_EVP_MD_CTX_copy(NAX_EVP_MD_CTX *out, const NAX_EVP_MD_CTX *in);
const NAX_EVP_MD *NAX_EVP_MD_CTX_md(const NAX_EVP_MD_CTX *ctx);
int NAX_EVP_DigestFinal(NAX_EVP_MD_CTX *ctx, unsigned char *digest, unsigned int *length);
NAX_EVP_ENCODE_CTX *NAX_EVP_ENCODE_CTX_new(void);
void NAX_EVP_ENCODE_CTX_free(NAX_EVP_ENCODE_CTX *ctx);
void NAX_EVP_DecodeInit(NAX_EVP_ENCODE_CTX *ctx);
int NAX_EVP_DecodeUpdate(NAX_EVP_ENCODE_CTX *ctx, unsigned char *out, int *out_length, const unsigned char *in, int in_length);
int NAX_EVP_DecodeFinal(NAX_EVP_ENCODE_CTX *ctx, unsigned char *out, int *out_length);
NAX_EVP_PKEY *NAX_EVP_PKEY_new(void);
NAX_EVP_PKEY *NAX_d2i_PublicKey(int type, NAX_EVP_PKEY **key, const unsigned char **bytes, long length);
int NAX_EVP_PKEY_size(const NAX_EVP_PKEY *key);
void NAX_EVP_PKEY_free(NAX_EVP_PKEY *key);

#ifdef __cplusplus
}
#endif

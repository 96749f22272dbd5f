// The security toolkit's key-management library (libvlx7km.so): password-protected key
// databases (PKCS #12 files that `openssl pkcs12` reads and writes, labels being friendlyNames),
// their password stash, certificate files and private-key re-encryption.
//
// Every int call returns 0 or one of the codes below. VLXKM_Init runs once per process before a
// database is created or opened (again is harmless). Each change to a database is written to a
// temporary file in its directory and renamed into place (mode 0600); a damaged file gives a
// code and stays as it is. What a call hands out (buffers, items, lists) is released with the
// matching VLXKM_Free... call. Times are seconds since the epoch, 64-bit.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *VLXKM_DB_HANDLE;

enum {
  VLXKM_OK = 0,
  VLXKM_ERR_BAD_ARGUMENT = 1,
  VLXKM_ERR_NO_MEMORY = 2,
  VLXKM_ERR_IO = 3,               // a file cannot be read or written
  VLXKM_ERR_DB_FORMAT = 4,        // the key database is damaged or not a key database
  VLXKM_ERR_NOT_INITIALIZED = 5,  // VLXKM_Init has not run
  VLXKM_ERR_BAD_CERTIFICATE = 6,  // not a certificate, or a certificate file without one
  VLXKM_ERR_CRYPTO = 7,           // encryption or decryption failed
  VLXKM_ERR_PASSWORD_TOO_LONG = 8,
  VLXKM_ERR_DB_EXISTS = 9,        // create: the file exists
  VLXKM_ERR_BAD_PASSWORD = 16,    // the database's integrity check fails under the password
  VLXKM_ERR_BAD_KEY_PASSWORD = 19,// a private key does not decrypt under the password
  VLXKM_ERR_DUPLICATE = 24,       // a byte-identical certificate is there under some label
  VLXKM_ERR_LABEL_IN_USE = 25,    // the label names another certificate: nothing replaced
  VLXKM_ERR_CHAIN_EXPIRED = 48,   // a certificate of the chain has expired
  VLXKM_ERR_LABEL_NOT_FOUND = 117
};

// Stash file: the database path with ".kdb" replaced by ".sth" (".sth" appended to any other
// name); VLXKM_STASH_SIZE bytes: the password (at most VLXKM_STASH_MAX_PASSWORD bytes), a zero
// byte and zero padding, every byte XORed with VLXKM_STASH_MASK.
#define VLXKM_STASH_SIZE 129
#define VLXKM_STASH_MAX_PASSWORD 128
#define VLXKM_STASH_MASK 0xF5

// A DER blob: a certificate, a PrivateKeyInfo or an EncryptedPrivateKeyInfo.
typedef struct VlxKmItem {
  unsigned char *data;
  int length;
} VlxKmItem;

// Subject fields of a certificate; an absent field is an empty text.
typedef struct VlxKmSubject {
  char *common_name;
  char *org_unit;
  char *organization;
  char *country;
} VlxKmSubject;

typedef struct VlxKmCertItem {
  unsigned char *der;
  int der_length;
  VlxKmSubject *subject;  // empty when the certificate names no subject
  int64_t not_before;
  int64_t not_after;
} VlxKmCertItem;

typedef struct VlxKmKeyItem {
  char *label;
  int is_private;                      // 1: the entry holds a private key
  VlxKmItem *encrypted_private_key;    // EncryptedPrivateKeyInfo under the database password
  VlxKmCertItem *certificate;
} VlxKmKeyItem;

// A chain: the entry first, then its issuers found in the database, leaf upwards.
typedef struct VlxKmKeyItemList {
  VlxKmKeyItem *item;
  struct VlxKmKeyItemList *next;
} VlxKmKeyItemList;

typedef struct VlxKmLabelList {
  char *label;
  struct VlxKmLabelList *next;
} VlxKmLabelList;

int VLXKM_Init(void);
int VLXKM_RemoveKeyDb(const char *path);
// A new, empty database; VLXKM_ERR_DB_EXISTS when the file is there. expire_days is unused (0).
int VLXKM_CreateNewKeyDb(const char *path, const char *password, int expire_days, VLXKM_DB_HANDLE *handle);
int VLXKM_OpenKeyDb(const char *path, const char *password, VLXKM_DB_HANDLE *handle);
void VLXKM_Free(void *pointer);
int VLXKM_StoreCACert(VLXKM_DB_HANDLE handle, const unsigned char *der, int length, const char *label);
// The first certificate of a PEM or bare base64 file (LF or CR LF lines) as DER bytes.
int VLXKM_Base64DecodeFileToBuf(const char *path, unsigned char **buffer, int *length);
// base64_armored 1: PEM; 0: DER.
int VLXKM_ExportCert(VLXKM_DB_HANDLE handle, const char *label, const char *path, int base64_armored);
int VLXKM_DeleteKey(VLXKM_DB_HANDLE handle, const char *label);
int VLXKM_CloseKeyDb(VLXKM_DB_HANDLE handle);
// Fills a record prepared with VLXKM_InitCertItem; VLXKM_FreeCertItem releases its contents.
int VLXKM_ExtractCertItem(const unsigned char *der, int length, VlxKmCertItem *item);
void VLXKM_InitCertItem(VlxKmCertItem *item);
void VLXKM_FreeCertItem(VlxKmCertItem *item);
void VLXKM_FreeLabelList(VlxKmLabelList *list);
// Labels in database order; an empty database gives an empty list (*list null).
int VLXKM_GetKeyDbLabelList(VLXKM_DB_HANDLE handle, VlxKmLabelList **list);
int VLXKM_StashKeyDbPwd(const char *path, const char *password);
int VLXKM_GetKeyItemByLabel(VLXKM_DB_HANDLE handle, const char *label, VlxKmKeyItem **item);
// VLXKM_ERR_CHAIN_EXPIRED (and no list) when a certificate of the chain has expired.
int VLXKM_GetKeyItemListByLabel(VLXKM_DB_HANDLE handle, const char *label, VlxKmKeyItemList **list);
void VLXKM_FreeKeyItemList(VlxKmKeyItemList *list);
// Every entry of another database, keys re-encrypted; entries already present are skipped.
int VLXKM_ImportKeys(VLXKM_DB_HANDLE handle, const char *source_path, const char *source_password);
void *VLXKM_Malloc(size_t size);
void VLXKM_FreeKeyItem(VlxKmKeyItem *item);
// A certificate entry, or a private one whose key must decrypt under this database's password.
int VLXKM_InsertKeyItem(VLXKM_DB_HANDLE handle, const VlxKmKeyItem *item);
int VLXKM_GetPrivKeyInfoItemFromEPKIItem(const VlxKmItem *epki, const char *password, VlxKmItem **pki);
int VLXKM_GetEPKIItemFromPrivateKey(const VlxKmItem *pki, const char *password, VlxKmItem **epki);
// Clears the key bytes before it frees them.
void VLXKM_FreePrivKeyInfoItem(VlxKmItem *pki);
void VLXKM_FreeEPKIItem(VlxKmItem *epki);

#ifdef __cplusplus
}
#endif

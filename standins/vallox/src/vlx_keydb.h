// The key database in memory and as PKCS #12 bytes: certificate entries (trust anchors) and
// private entries (a certificate with its key, the key kept as an EncryptedPrivateKeyInfo under
// the database password). Parsing reads from memory, so any buffer can be checked.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlx {

struct X509Free {
  void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct KeyDbEntry {
  std::string label;
  std::vector<unsigned char> der;   // the certificate
  std::vector<unsigned char> epki;  // empty for a certificate entry
  X509Ptr cert;
};

// Codes are those of vallox_km.h.
int parseKeyDb(const unsigned char *data, size_t length, const std::string &password, std::vector<KeyDbEntry> &out);
int serializeKeyDb(const std::vector<KeyDbEntry> &entries, const std::string &password, std::vector<unsigned char> &out);
// A certificate entry from DER bytes; false when they are not a certificate.
bool makeEntry(const std::string &label, const unsigned char *der, size_t length, KeyDbEntry &out);

// Indices of the entry's chain: the entry, then its issuers in the database (matched by name and
// signature), leaf upwards.
std::vector<size_t> chainOf(const std::vector<KeyDbEntry> &entries, size_t index);

// EncryptedPrivateKeyInfo under a password from PrivateKeyInfo DER, and back.
int encryptKey(const unsigned char *pki, size_t length, const std::string &password, std::vector<unsigned char> &epki);
int decryptKey(const unsigned char *epki, size_t length, const std::string &password, std::vector<unsigned char> &pki);
// The private key of an EncryptedPrivateKeyInfo.
PkeyPtr decryptPrivateKey(const std::vector<unsigned char> &epki, const std::string &password);

// A subject field as UTF-8; empty when absent.
std::string nameField(X509_NAME *name, int nid);

// Validity of a certificate in seconds since the epoch.
int64_t certNotBefore(const X509 *cert);
int64_t certNotAfter(const X509 *cert);

}  // namespace vlx

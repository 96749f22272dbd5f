// PKCS #12 reading and writing for the key database. The layout written: one unencrypted
// safe of bags; every certificate in a certificate bag named by its label; every private key
// in a shrouded key bag (PBES2, PBKDF2-HMAC-SHA-256, AES-256-CBC) with the label and the
// localKeyID of its certificate; the whole under an HMAC-SHA-256 MAC.
#include "vlx_keydb.h"

#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>

#include "vallox_km.h"

namespace vlx {

namespace {

constexpr int kIterations = 2048;

struct P12Free {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct SafesFree {
  void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct BagsFree {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
};
struct SigFree {
  void operator()(X509_SIG *s) const { X509_SIG_free(s); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO *p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree>;

std::vector<unsigned char> localKeyId(const std::vector<unsigned char> &der) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), md, &n, EVP_sha1(), nullptr);
  return {md, md + n};
}

std::vector<unsigned char> bagKeyId(const PKCS12_SAFEBAG *bag) {
  const ASN1_TYPE *t = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (t == nullptr || t->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING *s = t->value.octet_string;
  return {s->data, s->data + s->length};
}

std::string bagName(const PKCS12_SAFEBAG *bag) {
  char *name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG *>(bag));
  std::string out = name != nullptr ? name : "";
  OPENSSL_free(name);
  return out;
}

struct KeyBag {
  std::string name;
  std::vector<unsigned char> id, epki;
};

int64_t asn1Seconds(const ASN1_TIME *t) {
  struct tm tm {};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

// Collects the bags of one safe.
int collect(STACK_OF(PKCS12_SAFEBAG) * bags, const std::string &password, std::vector<KeyDbEntry> &certs,
            std::vector<std::vector<unsigned char>> &certIds, std::vector<KeyBag> &keys) {
  for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
    const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, j);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
        if (!cert) return VLXKM_ERR_DB_FORMAT;
        KeyDbEntry e;
        unsigned char *der = nullptr;
        int n = i2d_X509(cert.get(), &der);
        if (n <= 0) return VLXKM_ERR_DB_FORMAT;
        e.der.assign(der, der + n);
        OPENSSL_free(der);
        e.label = bagName(bag);
        e.cert = std::move(cert);
        certIds.push_back(bagKeyId(bag));
        certs.push_back(std::move(e));
        break;
      }
      case NID_pkcs8ShroudedKeyBag: {
        const X509_SIG *sig = PKCS12_SAFEBAG_get0_pkcs8(bag);
        unsigned char *der = nullptr;
        int n = sig != nullptr ? i2d_X509_SIG(sig, &der) : 0;
        if (n <= 0) return VLXKM_ERR_DB_FORMAT;
        keys.push_back({bagName(bag), bagKeyId(bag), {der, der + n}});
        OPENSSL_free(der);
        break;
      }
      case NID_keyBag: {
        // An unshrouded key (files made without key encryption) is shrouded on reading.
        const PKCS8_PRIV_KEY_INFO *p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
        unsigned char *der = nullptr;
        int n = p8 != nullptr ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
        if (n <= 0) return VLXKM_ERR_DB_FORMAT;
        KeyBag k{bagName(bag), bagKeyId(bag), {}};
        int rc = encryptKey(der, static_cast<size_t>(n), password, k.epki);
        OPENSSL_cleanse(der, static_cast<size_t>(n));
        OPENSSL_free(der);
        if (rc != VLXKM_OK) return rc;
        keys.push_back(std::move(k));
        break;
      }
      default:
        break;  // other bag kinds are not the toolkit's
    }
  }
  return VLXKM_OK;
}

}  // namespace

std::string nameField(X509_NAME *name, int nid) {
  int i = X509_NAME_get_index_by_NID(name, nid, -1);
  if (i < 0) return {};
  unsigned char *utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
  if (n < 0) return {};
  std::string out(reinterpret_cast<char *>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

int64_t certNotBefore(const X509 *cert) { return asn1Seconds(X509_get0_notBefore(cert)); }
int64_t certNotAfter(const X509 *cert) { return asn1Seconds(X509_get0_notAfter(cert)); }

bool makeEntry(const std::string &label, const unsigned char *der, size_t length, KeyDbEntry &out) {
  const unsigned char *p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
  if (!cert || p != der + length) return false;
  out.label = label;
  out.der.assign(der, der + length);
  out.epki.clear();
  out.cert = std::move(cert);
  return true;
}

int parseKeyDb(const unsigned char *data, size_t length, const std::string &password, std::vector<KeyDbEntry> &out) {
  out.clear();
  const unsigned char *p = data;
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(length)));
  if (!p12 || p != data + length) return VLXKM_ERR_DB_FORMAT;
  if (!PKCS12_mac_present(p12.get())) return VLXKM_ERR_DB_FORMAT;
  if (PKCS12_verify_mac(p12.get(), password.c_str(), -1) != 1) return VLXKM_ERR_BAD_PASSWORD;
  std::unique_ptr<STACK_OF(PKCS7), SafesFree> safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return VLXKM_ERR_DB_FORMAT;
  std::vector<KeyDbEntry> certs;
  std::vector<std::vector<unsigned char>> certIds;
  std::vector<KeyBag> keys;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
    BagsPtr bags;
    int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data) bags.reset(PKCS12_unpack_p7data(p7));
    else if (nid == NID_pkcs7_encrypted) bags.reset(PKCS12_unpack_p7encdata(p7, password.c_str(), -1));
    else continue;
    if (!bags) return VLXKM_ERR_DB_FORMAT;
    int rc = collect(bags.get(), password, certs, certIds, keys);
    if (rc != VLXKM_OK) return rc;
  }
  // A key belongs to the certificate of its localKeyID, else of its name.
  for (KeyBag &k : keys) {
    for (size_t c = 0; c < certs.size(); ++c) {
      bool match = !k.id.empty() ? certIds[c] == k.id : (!k.name.empty() && certs[c].label == k.name);
      if (match && certs[c].epki.empty()) {
        certs[c].epki = std::move(k.epki);
        if (certs[c].label.empty()) certs[c].label = k.name;
        break;
      }
    }
  }
  // Every entry needs a label of its own.
  for (size_t c = 0; c < certs.size(); ++c) {
    std::string base = certs[c].label.empty() ? "entry" : certs[c].label;
    std::string label = certs[c].label.empty() ? base + "_" + std::to_string(c + 1) : base;
    for (int n = 2;; ++n) {
      bool taken = false;
      for (size_t o = 0; o < c; ++o) taken = taken || certs[o].label == label;
      if (!taken) break;
      label = base + "_" + std::to_string(n);
    }
    certs[c].label = label;
  }
  out = std::move(certs);
  return VLXKM_OK;
}

int serializeKeyDb(const std::vector<KeyDbEntry> &entries, const std::string &password, std::vector<unsigned char> &out) {
  BagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
  if (!bags) return VLXKM_ERR_NO_MEMORY;
  for (const KeyDbEntry &e : entries) {
    PKCS12_SAFEBAG *bag = PKCS12_SAFEBAG_create_cert(e.cert.get());
    if (bag == nullptr || sk_PKCS12_SAFEBAG_push(bags.get(), bag) <= 0) {
      PKCS12_SAFEBAG_free(bag);
      return VLXKM_ERR_NO_MEMORY;
    }
    if (PKCS12_add_friendlyname_utf8(bag, e.label.c_str(), -1) != 1) return VLXKM_ERR_NO_MEMORY;
    if (e.epki.empty()) continue;
    std::vector<unsigned char> id = localKeyId(e.der);
    if (PKCS12_add_localkeyid(bag, id.data(), static_cast<int>(id.size())) != 1) return VLXKM_ERR_NO_MEMORY;
    const unsigned char *p = e.epki.data();
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(e.epki.size()));
    if (sig == nullptr) return VLXKM_ERR_DB_FORMAT;
    PKCS12_SAFEBAG *keyBag = PKCS12_SAFEBAG_create0_pkcs8(sig);
    if (keyBag == nullptr) {
      X509_SIG_free(sig);
      return VLXKM_ERR_NO_MEMORY;
    }
    if (sk_PKCS12_SAFEBAG_push(bags.get(), keyBag) <= 0) {
      PKCS12_SAFEBAG_free(keyBag);
      return VLXKM_ERR_NO_MEMORY;
    }
    if (PKCS12_add_friendlyname_utf8(keyBag, e.label.c_str(), -1) != 1 ||
        PKCS12_add_localkeyid(keyBag, id.data(), static_cast<int>(id.size())) != 1)
      return VLXKM_ERR_NO_MEMORY;
  }
  std::unique_ptr<STACK_OF(PKCS7), SafesFree> safes(sk_PKCS7_new_null());
  if (!safes) return VLXKM_ERR_NO_MEMORY;
  PKCS7 *p7 = PKCS12_pack_p7data(bags.get());
  if (p7 == nullptr || sk_PKCS7_push(safes.get(), p7) <= 0) {
    PKCS7_free(p7);
    return VLXKM_ERR_NO_MEMORY;
  }
  std::unique_ptr<PKCS12, P12Free> p12(PKCS12_add_safes(safes.get(), 0));
  if (!p12) return VLXKM_ERR_NO_MEMORY;
  if (PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, kIterations, EVP_sha256()) != 1) return VLXKM_ERR_CRYPTO;
  unsigned char *der = nullptr;
  int n = i2d_PKCS12(p12.get(), &der);
  if (n <= 0) return VLXKM_ERR_NO_MEMORY;
  out.assign(der, der + n);
  OPENSSL_free(der);
  return VLXKM_OK;
}

std::vector<size_t> chainOf(const std::vector<KeyDbEntry> &entries, size_t index) {
  std::vector<size_t> chain{index};
  while (chain.size() <= entries.size()) {
    X509 *current = entries[chain.back()].cert.get();
    if (X509_check_issued(current, current) == X509_V_OK) break;  // self-signed: the root
    size_t found = entries.size();
    for (size_t i = 0; i < entries.size() && found == entries.size(); ++i) {
      bool used = false;
      for (size_t c : chain) used = used || c == i;
      if (used) continue;
      X509 *candidate = entries[i].cert.get();
      if (X509_check_issued(candidate, current) != X509_V_OK) continue;
      EVP_PKEY *key = X509_get0_pubkey(candidate);
      if (key != nullptr && X509_verify(current, key) == 1) found = i;
    }
    if (found == entries.size()) break;
    chain.push_back(found);
  }
  return chain;
}

int encryptKey(const unsigned char *pki, size_t length, const std::string &password, std::vector<unsigned char> &epki) {
  const unsigned char *p = pki;
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(length)));
  if (!p8) return VLXKM_ERR_BAD_ARGUMENT;
  // pbe_nid -1 with a cipher: PBES2 with PBKDF2, whose PRF is HMAC-SHA-256.
  std::unique_ptr<X509_SIG, SigFree> sig(
      PKCS8_encrypt(-1, EVP_aes_256_cbc(), password.c_str(), static_cast<int>(password.size()), nullptr, 0, kIterations, p8.get()));
  if (!sig) return VLXKM_ERR_CRYPTO;
  unsigned char *der = nullptr;
  int n = i2d_X509_SIG(sig.get(), &der);
  if (n <= 0) return VLXKM_ERR_NO_MEMORY;
  epki.assign(der, der + n);
  OPENSSL_free(der);
  return VLXKM_OK;
}

int decryptKey(const unsigned char *epki, size_t length, const std::string &password, std::vector<unsigned char> &pki) {
  const unsigned char *p = epki;
  std::unique_ptr<X509_SIG, SigFree> sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(length)));
  if (!sig) return VLXKM_ERR_BAD_ARGUMENT;
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(PKCS8_decrypt(sig.get(), password.c_str(), static_cast<int>(password.size())));
  if (!p8) return VLXKM_ERR_BAD_KEY_PASSWORD;
  unsigned char *der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &der);
  if (n <= 0) return VLXKM_ERR_NO_MEMORY;
  pki.assign(der, der + n);
  OPENSSL_cleanse(der, static_cast<size_t>(n));
  OPENSSL_free(der);
  return VLXKM_OK;
}

PkeyPtr decryptPrivateKey(const std::vector<unsigned char> &epki, const std::string &password) {
  std::vector<unsigned char> pki;
  if (decryptKey(epki.data(), epki.size(), password, pki) != VLXKM_OK) return nullptr;
  const unsigned char *p = pki.data();
  PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pki.size())));
  OPENSSL_cleanse(pki.data(), pki.size());
  return key;
}

}  // namespace vlx

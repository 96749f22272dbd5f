// Key databases: the input is read as a PKCS #12 key database under a fixed password; what
// reads is written back, read again and compared entry by entry, every entry's chain walked and
// every private key decrypted, encrypted again and compared. A mutated input almost never keeps
// a valid MAC, so an input that is PKCS #12 gets a new MAC under the password first (one
// iteration, fixed salt) and the content behind the MAC is what the reader sees; the input as it
// is goes to the reader too. Inputs whose password-based encryption would cost more than the
// toolkit's own (over kMaxIterations, or another key derivation) are not decrypted.
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "vallox_km.h"
#include "vlx_keydb.h"

namespace {

const std::string kPassword = "fendrix";
constexpr long kMaxIterations = 4096;

struct P12Free {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct SafesFree {
  void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};

// Whether a password-based encryption algorithm costs at most kMaxIterations: PBES2 with PBKDF2,
// or a PKCS #12 PBE.
bool cheapPbe(const X509_ALGOR *alg) {
  const ASN1_OBJECT *oid = nullptr;
  int type = 0;
  const void *value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, alg);
  if (type != V_ASN1_SEQUENCE || value == nullptr) return false;
  const auto *params = static_cast<const ASN1_STRING *>(value);
  long iterations = -1;
  if (OBJ_obj2nid(oid) == NID_pbes2) {
    auto *pbe2 = static_cast<PBE2PARAM *>(ASN1_item_unpack(params, ASN1_ITEM_rptr(PBE2PARAM)));
    if (pbe2 == nullptr) return false;
    const X509_ALGOR *kdf = pbe2->keyfunc;
    if (kdf != nullptr && OBJ_obj2nid(kdf->algorithm) == NID_id_pbkdf2 && kdf->parameter != nullptr &&
        kdf->parameter->type == V_ASN1_SEQUENCE) {
      auto *pbkdf2 = static_cast<PBKDF2PARAM *>(ASN1_item_unpack(kdf->parameter->value.sequence, ASN1_ITEM_rptr(PBKDF2PARAM)));
      if (pbkdf2 != nullptr) iterations = ASN1_INTEGER_get(pbkdf2->iter);
      PBKDF2PARAM_free(pbkdf2);
    }
    PBE2PARAM_free(pbe2);
  } else {
    auto *pbe = static_cast<PBEPARAM *>(ASN1_item_unpack(params, ASN1_ITEM_rptr(PBEPARAM)));
    if (pbe == nullptr) return false;
    iterations = ASN1_INTEGER_get(pbe->iter);
    PBEPARAM_free(pbe);
  }
  return iterations >= 1 && iterations <= kMaxIterations;
}

// The input with a new MAC under the password; empty when it is no PKCS #12 of data safes, or
// one of its encrypted safes would cost too much to open.
std::vector<unsigned char> remacced(const uint8_t *data, size_t size) {
  const unsigned char *p = data;
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(size)));
  if (!p12 || p != data + size) return {};
  std::unique_ptr<STACK_OF(PKCS7), SafesFree> safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return {};
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    const PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_encrypted) continue;
    const PKCS7_ENCRYPT *enc = p7->d.encrypted;
    if (enc == nullptr || enc->enc_data == nullptr || !cheapPbe(enc->enc_data->algorithm)) return {};
  }
  static const unsigned char kSalt[8] = {'z', 'e', 'l', 'f', 'u', 'z', 'z', '!'};
  if (PKCS12_set_mac(p12.get(), kPassword.c_str(), -1, const_cast<unsigned char *>(kSalt), sizeof kSalt, 1, EVP_sha256()) != 1)
    return {};
  unsigned char *der = nullptr;
  const int n = i2d_PKCS12(p12.get(), &der);
  if (n <= 0) return {};
  std::vector<unsigned char> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

// Decrypts a private key and checks that it comes back the same through a new encryption.
void checkKey(const std::vector<unsigned char> &epki) {
  const unsigned char *p = epki.data();
  X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(epki.size()));
  const X509_ALGOR *alg = nullptr;
  if (sig != nullptr) X509_SIG_get0(sig, &alg, nullptr);
  const bool cheap = alg != nullptr && cheapPbe(alg);
  X509_SIG_free(sig);
  if (!cheap) return;
  std::vector<unsigned char> pki, again, back;
  if (vlx::decryptKey(epki.data(), epki.size(), kPassword, pki) != VLXKM_OK) return;
  if (vlx::encryptKey(pki.data(), pki.size(), kPassword, again) != VLXKM_OK) return;
  if (vlx::decryptKey(again.data(), again.size(), kPassword, back) != VLXKM_OK) zel_fuzz::fail("own key encryption unreadable");
  if (back != pki) zel_fuzz::fail("key changed through encryption");
  vlx::decryptPrivateKey(epki, kPassword);
}

void readDatabase(const unsigned char *data, size_t size) {
  std::vector<vlx::KeyDbEntry> entries;
  if (vlx::parseKeyDb(data, size, kPassword, entries) != VLXKM_OK) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].label.empty() || !entries[i].cert) zel_fuzz::fail("entry without label or certificate");
    if (vlx::chainOf(entries, i).front() != i) zel_fuzz::fail("chain does not start at its entry");
    if (!entries[i].epki.empty()) checkKey(entries[i].epki);
  }
  std::vector<unsigned char> bytes;
  if (vlx::serializeKeyDb(entries, kPassword, bytes) != VLXKM_OK) return;
  std::vector<vlx::KeyDbEntry> again;
  if (vlx::parseKeyDb(bytes.data(), bytes.size(), kPassword, again) != VLXKM_OK) zel_fuzz::fail("own output unreadable");
  if (again.size() != entries.size()) zel_fuzz::fail("entries lost on rewrite");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (again[i].label != entries[i].label || again[i].der != entries[i].der || again[i].epki != entries[i].epki)
      zel_fuzz::fail("entry changed on rewrite");
  }
}

// Whether the input's own MAC (if it is PKCS #12 at all) costs at most kMaxIterations.
bool cheapMac(const uint8_t *data, size_t size) {
  const unsigned char *p = data;
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(size)));
  if (!p12 || !PKCS12_mac_present(p12.get())) return true;
  const ASN1_INTEGER *iterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12.get());
  const long n = iterations != nullptr ? ASN1_INTEGER_get(iterations) : 1;
  return n >= 1 && n <= kMaxIterations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<unsigned char> signed_ = remacced(data, size);
  if (!signed_.empty()) readDatabase(signed_.data(), signed_.size());
  // The input as it came, MAC and all: the checks before and of the MAC.
  if (cheapMac(data, size)) {
    std::vector<vlx::KeyDbEntry> entries;
    vlx::parseKeyDb(data, size, kPassword, entries);
  }
  return 0;
}

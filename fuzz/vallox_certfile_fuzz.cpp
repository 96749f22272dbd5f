// Certificate files: the input is decoded as PEM or bare base64; a decoded certificate must
// parse and decode again from its own PEM form to the same bytes.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "fuzz_util.h"
#include "vlx_certfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> der;
  if (!vlx::decodeCertificateText(data, size, der)) return 0;
  const unsigned char *p = der.data();
  X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) zel_fuzz::fail("decoded bytes are not a certificate");
  BIO *mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, cert);
  char *pem = nullptr;
  long n = BIO_get_mem_data(mem, &pem);
  std::vector<unsigned char> again;
  if (!vlx::decodeCertificateText(reinterpret_cast<unsigned char *>(pem), static_cast<size_t>(n), again))
    zel_fuzz::fail("own PEM form unreadable");
  // A certificate's DER form may be re-encoded by the library; its own output must be stable.
  unsigned char *canonical = nullptr;
  int length = i2d_X509(cert, &canonical);
  if (length <= 0 || again != std::vector<unsigned char>(canonical, canonical + length)) zel_fuzz::fail("PEM round trip changed the bytes");
  OPENSSL_free(canonical);
  BIO_free(mem);
  X509_free(cert);
  return 0;
}

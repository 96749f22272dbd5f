// Certificate files as the toolkit takes them in: PEM or bare base64, lines ended by LF or
// CR LF; the first certificate counts. Reads from memory so that any buffer can be checked.
#pragma once
#include <cstddef>
#include <vector>

namespace vlx {

// The DER bytes of the first certificate in the text; false when there is none or the text is
// not base64 of a certificate.
bool decodeCertificateText(const unsigned char *text, size_t length, std::vector<unsigned char> &der);

}  // namespace vlx

// The scripted test servers speak HTTP in clear on the secure ports too, so the test programs of
// the server communication start with the pass-through secure stream; the TLS tests put the
// real one back for themselves.
#include "http_client.h"

namespace {

const bool kClearText = [] {
  httpNewSecureStream = newPassThroughSecureStream;
  httpCloseSecureStream = closePassThroughSecureStream;
  httpSetSecureStreamHost = nullptr;
  return true;
}();

}  // namespace

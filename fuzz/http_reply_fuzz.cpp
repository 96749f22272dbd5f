// HTTP replies: the input is read as a status line and headers by readHttpResponse (from a
// plain or a secure request; at most twenty headers kept, a head of at most 64 KiB taken),
// then the "Location" header becomes a redirection address.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_stream.h"
#include "fuzz_util.h"
#include "http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Url from{};
  from.protocol = (data[0] & 0x80) != 0 ? HTTPS_PROTOCOL : HTTP_PROTOCOL;
  std::strcpy(from.host, "server");
  from.port = 80;
  std::strcpy(from.uri, "/");
  HttpHandleCon handle{};
  handle.url = &from;
  HttpUrlConnection connection{};
  connection.handle = &handle;
  zel_fuzz::MemoryStream in(data + 1, size - 1, (data[0] & 0x7f) + 1);
  int error = -1;
  int rc = readHttpResponse(&in.stream, &connection, &error);
  if (error < HTTP_OK || error > HTTP_REDIRECTION) zel_fuzz::fail("error code out of range");
  if (rc == 0 && error != HTTP_OK && error != HTTP_REDIRECTION) zel_fuzz::fail("success with a failure code");
  if (connection.responseHeaderCount > kHttpMaxHeaders) zel_fuzz::fail("too many headers kept");
  if (rc == 0 && in.at > 64 * 1024) zel_fuzz::fail("a head over 64 KiB accepted");
  Url *url = getRedirectionURL(&connection);
  if (url != nullptr) {
    if (url->uri[0] != '/' || url->port == 0 || url->host[0] == '\0') zel_fuzz::fail("bad redirection url");
    if (from.protocol == HTTPS_PROTOCOL && url->protocol != HTTPS_PROTOCOL) zel_fuzz::fail("secure to plain");
    std::free(url);
  }
  HeaderData h{};
  (void)getResponseHeaderByName(&connection, "Content-Type", &h);
  for (int i = 0; i < connection.responseHeaderCount; ++i) std::free(connection.responseHeaders[i]);
  return 0;
}

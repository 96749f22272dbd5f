// A client handshake of the SSL library whose receive callback serves the input as the peer's
// bytes (the client's own bytes are dropped); after a handshake the rest is read as data.
// Whatever the bytes, every call returns a code.
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "vallox_ssl.h"

namespace {

struct Feed {
  const uint8_t *data;
  size_t size, at;
} g_feed;

int receive(int, void *buffer, int length, char *) {
  size_t n = g_feed.size - g_feed.at;
  if (n == 0) return 0;
  // Small pieces, so record and message boundaries fall anywhere.
  if (n > 97) n = 97;
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  std::memcpy(buffer, g_feed.data + g_feed.at, n);
  g_feed.at += n;
  return static_cast<int>(n);
}

int send(int, const void *, int length, char *) { return length; }

vlx_handle environment() {
  static vlx_handle env = [] {
    vlx_handle e = nullptr;
    static const VlxIoCallbacks callbacks = {receive, send, nullptr, nullptr};
    if (vlx_environment_open(&e) != VLX_OK || vlx_attribute_set_callback(e, VLX_IO_CALLBACK, &callbacks) != VLX_OK ||
        vlx_environment_init(e) != VLX_OK)
      zel_fuzz::fail("environment not set up");
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_feed = {data, size, 0};
  vlx_handle conn = nullptr;
  if (vlx_secure_soc_open(environment(), &conn) != VLX_OK) zel_fuzz::fail("no connection");
  vlx_attribute_set_numeric_value(conn, VLX_FD, 0);
  vlx_attribute_set_buffer(conn, VLX_SERVER_HOST, "localhost", 0);
  if (vlx_secure_soc_init(conn) == VLX_OK) {
    char buf[512];
    int n = 0;
    while (vlx_secure_soc_read(conn, buf, sizeof buf, &n) == VLX_OK) {
    }
  }
  if (vlx_secure_soc_close(&conn) != VLX_OK || conn != nullptr) zel_fuzz::fail("close failed");
  return 0;
}

// Peers and sinks of the network library's tests: the scripted HTTP server (ktp_server.py) and
// tinyproxy as loopback peers, each in a temporary directory of its own, and a write sink that
// fails once it holds a given number of bytes.
#pragma once
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qel_stream.h"
#include "zel_loopback_peer.h"
#include "zel_scripted_stream.h"
#include "zel_tempdir.h"

namespace nettest {

// A scripted stream whose reads hand out one text.
struct ReplyStream : zeltest::ScriptedStream {
  explicit ReplyStream(std::string text) { pieces.emplace_back(std::move(text)); }
};

// Collects writes until it holds `limit` bytes; every later write fails with -3.
struct LimitedSink {
  explicit LimitedSink(size_t bytes) : limit(bytes) {}
  LimitedSink(const LimitedSink &) = delete;
  size_t limit;
  std::string written;
  Stream stream{this, nullptr, nullptr, write, nullptr, nullptr};
  static int write(void *h, const void *in, int length, int) {
    auto *s = static_cast<LimitedSink *>(h);
    if (s->written.size() >= s->limit) return QEL_STREAM_FAILURE;
    s->written.append(static_cast<const char *>(in), static_cast<size_t>(length));
    return length;
  }
};

// The scripted HTTP server with a JSON scenario (see ktp_server.py); every request it reads is
// kept in its record directory as <n>.req.
class KtpServer {
 public:
  explicit KtpServer(const std::string &scenarioJson, int family = AF_INET) : dir_("ktpserver") {
    dir_.write("scenario.json", scenarioJson);
    dir_.mkdir("rec");
    zeltest::PeerOptions options;
    options.family = family;
    started_ = peer_.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                            dir_.file("scenario.json"), "--record-dir", dir_.file("rec")},
                           options);
  }
  // 0 when the server did not start (describe() says why).
  int port() const { return started_ ? peer_.port() : 0; }
  std::string describe() const { return peer_.describe(); }
  // The bytes of request n (from 1), waiting briefly for the server to store them.
  std::string request(int n) const {
    std::string path = dir_.file("rec/" + std::to_string(n) + ".req");
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return zeltest::readFile(path);
  }
  // Piece k (from 1) of multipart request n, split on the literal boundary bytes.
  std::string part(int n, int k) const {
    request(n);
    return zeltest::readFile(dir_.file("rec/" + std::to_string(n) + ".part" + std::to_string(k)));
  }

 private:
  zeltest::TempDir dir_;
  zeltest::LoopbackPeer peer_;
  bool started_ = false;
};

// tinyproxy in the foreground on a free port of 127.0.0.1; with "user password" it demands
// those credentials (and answers 407 without them).
class TinyProxy {
 public:
  explicit TinyProxy(const std::string &basicAuth = "") : dir_("tinyproxy") {
    zeltest::PeerOptions options;
    options.port = zeltest::freeLoopbackPort();
    std::string text = "Port " + std::to_string(options.port) +
                       "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Critical\nMaxClients 8\n";
    if (!basicAuth.empty()) text += "BasicAuth " + basicAuth + "\n";
    dir_.write("tinyproxy.conf", text);
    started_ = peer_.start({"tinyproxy", "-d", "-c", dir_.file("tinyproxy.conf")}, options);
  }
  int port() const { return started_ ? peer_.port() : 0; }
  std::string describe() const { return peer_.describe(); }

 private:
  zeltest::TempDir dir_;
  zeltest::LoopbackPeer peer_;
  bool started_ = false;
};

// JSON string literal of arbitrary bytes (Latin-1 code points).
inline std::string jsonText(const std::string &bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A scenario whose replies each send one text and close (the first one keeps the connection
// open for a following request when keepFirst is set: a tunnel).
inline std::string scenario(const std::vector<std::string> &replies, bool keepFirst = false) {
  std::string s = "{\"replies\": [";
  for (size_t i = 0; i < replies.size(); ++i) {
    if (i > 0) s += ", ";
    s += "{\"steps\": [[\"send\", " + jsonText(replies[i]) + "]]";
    if (keepFirst && i == 0) s += ", \"keep\": true";
    s += "}";
  }
  return s + "]}";
}

}  // namespace nettest

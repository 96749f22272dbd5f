// Shared pieces of the network benchmarks. Loopback peers: a sender that answers every request
// with the same reply (a head, then one block repeated), and a sink that reads a whole request
// (head and Content-Length body) and answers with a short reply; each serves on its own thread
// on a free port of 127.0.0.1 until destroyed. A scratch directory for the saved files, and
// libcurl's GET of a reply into a file, the reference the agent's downloads are measured against.
#pragma once
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bench_cleanup.h"

namespace netbench {

class LoopbackServer {
 public:
  // serve(connection) runs for every accepted connection, which is closed afterwards.
  explicit LoopbackServer(std::function<void(int)> serve) : serve_(std::move(serve)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listener_, 4);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        serve_(c);
        close(c);
      }
    });
  }
  ~LoopbackServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

  static void sendAll(int fd, const char *data, size_t size) {
    for (size_t done = 0; done < size;) {
      ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Reads the request head and its Content-Length body; the body's size.
  static size_t readRequest(int fd) {
    std::string head;
    char buf[1 << 16];
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      head.append(buf, static_cast<size_t>(n));
    }
    size_t length = 0;
    for (size_t at = head.find("\r\n"); at < end; at = head.find("\r\n", at + 2)) {
      if (strncasecmp(head.c_str() + at + 2, "Content-Length:", 15) == 0)
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    }
    size_t have = head.size() - end - 4;
    while (have < length) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    return have;
  }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Answers every request with head, then block repeated `repeats` times.
inline std::function<void(int)> sendReply(std::string head, std::string block, size_t repeats) {
  return [head = std::move(head), block = std::move(block), repeats](int c) {
    LoopbackServer::readRequest(c);
    LoopbackServer::sendAll(c, head.data(), head.size());
    for (size_t i = 0; i < repeats; ++i) LoopbackServer::sendAll(c, block.data(), block.size());
  };
}

// Reads every request whole and answers with the reply.
inline std::function<void(int)> sinkRequest(std::string reply) {
  return [reply = std::move(reply)](int c) {
    LoopbackServer::readRequest(c);
    LoopbackServer::sendAll(c, reply.data(), reply.size());
  };
}

// A fresh directory <prefix>-XXXXXX on the memory file system where there is one (so that the
// disk does not weigh in), below the program's scratch root (bench_cleanup.h); removed with
// everything in it when destroyed. "." when none can be made, and then nothing is removed.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string &prefix) {
    std::string tmpl = benchclean::memoryRoot() + "/" + prefix + "-XXXXXX";
    made_ = mkdtemp(tmpl.data()) != nullptr;
    path_ = made_ ? tmpl : ".";
  }
  ~ScratchDir() {
    if (made_) std::filesystem::remove_all(path_);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

// libcurl's HTTP/1.0 GET of url, every piece of the body handed to write with data; then file,
// where write puts the body, is flushed to disk as the agent's saved downloads are. curl's result.
inline CURLcode curlGetToFile(const std::string &url, FILE *file, curl_write_callback write, void *data) {
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  std::fflush(file);
  fsync(fileno(file));
  return rc;
}

}  // namespace netbench

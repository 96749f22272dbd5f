// Test helpers of the network library: a memory Stream with scripted reads, a temporary
// directory, and loopback peers run as child processes (the scripted HTTP server and tinyproxy),
// each stopped by its pid.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel_stream.h"

extern char **environ;

namespace nettest {

// Reads hand out the scripted chunks in turn, at most `length` bytes at a time (a whole chunk of
// the form "#-3" stands for that code); after the last chunk every read gives endCode. Writes
// are collected.
struct MemoryStream {
  struct Chunk {
    std::string bytes;
    int code = 0;
    Chunk(std::string text) : bytes(std::move(text)) {  // NOLINT: chunks are written as texts
      if (bytes.size() > 2 && bytes[0] == '#' && bytes[1] == '-' &&
          bytes.find_first_not_of("0123456789", 2) == std::string::npos) {
        code = std::stoi(bytes.substr(1));
        bytes.clear();
      }
    }
    Chunk(const char *text) : Chunk(std::string(text)) {}  // NOLINT
  };
  std::deque<Chunk> chunks;
  int endCode = QEL_STREAM_END;
  std::string written;
  int reads = 0;
  int writeFailAfter = -1;  // fail every write once this many bytes are written (-1: never)
  Stream stream{this, nullptr, read, write, nullptr, nullptr};

  MemoryStream() = default;
  explicit MemoryStream(std::string all) { chunks.emplace_back(std::move(all)); }
  MemoryStream(const MemoryStream &) = delete;

  static int read(void *h, void *out, int length, int) {
    auto *s = static_cast<MemoryStream *>(h);
    ++s->reads;
    while (!s->chunks.empty() && s->chunks.front().bytes.empty() && s->chunks.front().code == 0) s->chunks.pop_front();
    if (s->chunks.empty()) return s->endCode;
    Chunk &c = s->chunks.front();
    if (c.code != 0) {
      int code = c.code;
      s->chunks.pop_front();
      return code;
    }
    int n = std::min<int>(length, static_cast<int>(c.bytes.size()));
    std::memcpy(out, c.bytes.data(), static_cast<size_t>(n));
    c.bytes.erase(0, static_cast<size_t>(n));
    return n;
  }
  static int write(void *h, const void *in, int length, int) {
    auto *s = static_cast<MemoryStream *>(h);
    if (s->writeFailAfter >= 0 && static_cast<int>(s->written.size()) >= s->writeFailAfter) return QEL_STREAM_FAILURE;
    s->written.append(static_cast<const char *>(in), static_cast<size_t>(length));
    return length;
  }
};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelnet.XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) path = templ;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string &name) const { return (path / name).string(); }
};

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// True once a TCP connect to host:port succeeds (within about five seconds).
inline bool waitAccepting(const char *host, int port) {
  for (int i = 0; i < 500; ++i) {
    bool six = std::strchr(host, ':') != nullptr;
    int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len;
    if (six) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host, &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto *a = reinterpret_cast<sockaddr_in *>(&addr);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host, &a->sin_addr);
      len = sizeof *a;
    }
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A free loopback port (bound and released; the peer takes it next).
inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A child process with its standard output on a pipe; killed and reaped by its pid.
class Child {
 public:
  explicit Child(const std::vector<std::string> &argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child &) = delete;
  // One line of the child's output (without the LF), waiting up to five seconds.
  std::string readLine() {
    std::string line;
    char c;
    while (line.size() < 256) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The scripted HTTP server (ktp_server.py) on 127.0.0.1 or ::1 with a JSON scenario; every
// request it reads is kept in the record directory as <n>.req.
class KtpServer {
 public:
  KtpServer(const std::string &scenarioJson, const char *host = "127.0.0.1") : host_(host) {
    scenario_ = dir_.file("scenario.json");
    writeFile(scenario_, scenarioJson);
    std::filesystem::create_directory(dir_.path / "rec");
    child_ = std::make_unique<Child>(std::vector<std::string>{"python3", KTP_SERVER_SCRIPT, "--host", host,
                                                                "--scenario", scenario_, "--record-dir",
                                                                (dir_.path / "rec").string()});
    port_ = std::atoi(child_->readLine().c_str());
    if (port_ > 0 && !waitAccepting(host, port_)) port_ = 0;
  }
  int port() const { return port_; }
  const std::string &host() const { return host_; }
  // The bytes of request n (from 1), waiting briefly for the server to store them.
  std::string request(int n) const {
    std::string path = (dir_.path / "rec" / (std::to_string(n) + ".req")).string();
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readFile(path);
  }

 private:
  TempDir dir_;
  std::string host_, scenario_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

// tinyproxy in the foreground on a free loopback port; with credentials it demands them (407).
class TinyProxy {
 public:
  explicit TinyProxy(const std::string &basicAuth = "") {
    port_ = freePort();
    std::string conf = dir_.file("tinyproxy.conf");
    std::string text = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                       "LogLevel Critical\nMaxClients 8\n";
    if (!basicAuth.empty()) text += "BasicAuth " + basicAuth + "\n";
    writeFile(conf, text);
    child_ = std::make_unique<Child>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf});
    if (!waitAccepting("127.0.0.1", port_)) port_ = 0;
  }
  int port() const { return port_; }

 private:
  TempDir dir_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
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

// A scenario whose replies each send one text and close.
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

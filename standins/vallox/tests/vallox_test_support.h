// Helpers of the toolkit's tests: a temporary directory, shell commands run in it, test
// certificates made with the openssl command, and a loopback peer (a child server on a free
// port of 127.0.0.1, waited for until it accepts, stopped by its pid).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace vlxtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string &path);
bool writeFile(const std::string &path, const std::string &content);
// Runs a shell command in dir with its output discarded; the exit status (-1 when it died).
int run(const std::string &dir, const std::string &command);
// The command's standard output.
std::string output(const std::string &dir, const std::string &command);

// Test PKI made at build time (data/make_pki.sh), read only: root CA, intermediate CA, client leaf
// (CN 12345, OU "UVOR AGENT") and server leaf (DNS localhost, IP 127.0.0.1), both signed by the
// intermediate; an expired server leaf and an unrelated self-signed server; PKCS #12 files.
struct Pki {
  std::string dir;
  std::string path(const std::string &name) const { return dir + "/" + name; }
};
const Pki &testPki();

int freeLoopbackPort();

class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  ~LoopbackPeer() { stop(); }
  LoopbackPeer(const LoopbackPeer &) = delete;
  LoopbackPeer &operator=(const LoopbackPeer &) = delete;
  // Starts argv ("{port}" replaced) in dir and waits until 127.0.0.1:port accepts.
  bool start(const std::vector<std::string> &argv, const std::string &dir);
  void stop();
  int port() const { return port_; }
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string log_;
};

}  // namespace vlxtest

// A real peer for a test on the loopback interface: a child process (a python3 server,
// `openssl s_server`, a proxy) started at a free port of 127.0.0.1 or ::1, waited for until it
// accepts connections, and stopped by its pid. Its standard output and error are kept in a file
// of the peer's own temporary directory, for the failure messages.
//
//   zeltest::LoopbackPeer peer;
//   ASSERT_TRUE(peer.start({"python3", "-m", "http.server", "--bind", "{host}", "{port}"}))
//       << peer.describe();
//   ... connect to peer.host():peer.port() ...
//   peer.stop();  // or let the destructor do it
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zeltest {

class TempDir;

// A TCP port of the loopback address of the family (AF_INET or AF_INET6) that was free a moment
// ago (bound to port 0, read back, closed); 0 when none could be had.
int freeLoopbackPort(int family = AF_INET);

// The loopback address text of the family: "127.0.0.1" or "::1".
const char *loopbackHost(int family);

struct PeerOptions {
  int family = AF_INET;            // AF_INET (127.0.0.1) or AF_INET6 (::1)
  int port = 0;                    // 0: a free port is chosen; else the caller's (e.g. written in a config)
  std::string workdir;             // the child's working directory; "" keeps the test's
  std::vector<std::string> env;    // extra "NAME=value" entries for the child's environment
  int waitMs = 10000;              // how long start() waits until the peer accepts
};

class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();  // stop()
  LoopbackPeer(const LoopbackPeer &) = delete;
  LoopbackPeer &operator=(const LoopbackPeer &) = delete;

  // Starts argv[0] (searched in PATH) with the words of argv, in which "{port}" and "{host}" are
  // replaced by the port and the loopback address. The child's standard input is a pipe left open
  // until stop() (servers that read commands from it keep running), its output goes to the
  // output file. Returns once a TCP connection to host:port succeeds (that probe connection is
  // closed at once, without a byte); false when the child could not start, exited first, or the
  // wait ran out, with the child stopped and describe() saying why. A peer may be started once.
  bool start(const std::vector<std::string> &argv, const PeerOptions &options = {});

  // Sends SIGTERM to the child, waits up to two seconds, then SIGKILL; reaps it. Safe to repeat.
  void stop();

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string &host() const { return host_; }
  // The child's exit status as waitpid gave it, once it has been reaped; -1 before.
  int exitStatus() const { return status_; }
  // Everything the child wrote to its standard output and error so far.
  std::string output() const;
  // The command, the address, the state and the output: the text for a failure message.
  std::string describe() const;

 private:
  bool reap(bool wait);
  std::unique_ptr<TempDir> dir_;
  std::string command_, host_, why_;
  pid_t pid_ = -1;
  int port_ = 0;
  int stdinFd_ = -1;
  int status_ = -1;
  bool started_ = false;
};

}  // namespace zeltest

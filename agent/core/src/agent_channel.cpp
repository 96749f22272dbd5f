// The local command channel: socket and stop pipe of the daemon, connection of the front end,
// and the raw block and int transfers. All waits use poll.
#include "agent_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "agent_cli.h"
#include "agent_daemon.h"
#include "agent_text.h"
#include "agent_trace.h"
#include "qel_dirs.h"

namespace {

// Carries requests from the command-line front end to the daemon over a Unix stream socket: one
// fixed-size block goes out and one 32-bit int comes back per connection. The daemon calls
// initServer, then waitClientRequest, readService and answService for each request; the front end
// calls initClient, askService, getServiceAnsw and closeClient. Both sides keep the current
// connection in clientFD, so a process handles one at a time. stopServer writes to a pipe that the
// daemon's waits poll next to the socket, which is how a blocked wait is ended.
int serverFD = -1;
int clientFD = -1;
// Index 0 is polled by the waits and index 1 is written by stopServer. The waits do not read the
// written int, so the pipe stays readable and later waits see the stop as well.
int stopPipe[2] = {-1, -1};

// Resets the caller's variable to -1, so closing twice cannot hit a descriptor number that has
// been reused meanwhile.
void closeFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The monotonic clock keeps the deadlines unaffected when the wall clock is changed.
long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Polls the first count descriptors for input; timeoutMs negative waits without limit. The poll
// result, repeated on EINTR within the remaining time.
int pollInput(pollfd fds[2], int count, int timeoutMs) {
  // The end is fixed once, so signals cannot stretch the wait: a 5000 ms wait interrupted after
  // 1200 ms continues with 3800.
  const long long end = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
  for (;;) {
    int left = timeoutMs < 0 ? -1 : static_cast<int>(end - nowMs());
    // A negative value would make poll wait without limit, so an expired time becomes 0, a last
    // look without waiting.
    if (timeoutMs >= 0 && left < 0) left = 0;
    const int rc = poll(fds, count, left);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// Hang-up and error count as readable, so that the read or accept that follows reports the actual
// condition.
bool readable(const pollfd &p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

// Only the super-user and the daemon's own user may command it.
bool peerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // When the credentials cannot be obtained, the peer is refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// Sends the whole buffer, resuming after partial sends. The text in what is the trace format and
// must take exactly one int, the errno.
int writeAll(int fd, const void *data, size_t size, const char *what) {
  const char *p = static_cast<const char *>(data);
  size_t done = 0;
  while (done < size) {
    // Without MSG_NOSIGNAL a peer that has already closed would raise SIGPIPE, which by default
    // ends the process; this way send fails with EPIPE.
    const ssize_t n = send(fd, p + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CORE_ERR(TRACE_AGENT_CLI, what, VLG_PARM_INT, errno, VLG_PARM_END);
      return CLI_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  return CLI_DONE;
}

}  // namespace

// Both sides build the path here, so they meet at the same file as long as baseDataDir is equal.
// 108 is the size of sun_path on Linux.
void cliSocketPath(char path[108]) {
  copyCut(path, 108, std::string(baseDataDir) + "/clisock");
}

int initServer(void) {
  if (pipe2(stopPipe, O_CLOEXEC) != 0) {
    CORE_ERR(TRACE_START_STOP, "initServer: failure creating the stop pipe - errno = %d", VLG_PARM_INT, errno,
             VLG_PARM_END);
    stopPipe[0] = stopPipe[1] = -1;
    return CLI_ERROR;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  cliSocketPath(address.sun_path);
  // A path cut at 107 characters may name some other file: only a socket is removed.
  struct stat st{};
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  if (lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(address.sun_path);
  serverFD = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (serverFD < 0) {
    CORE_ERR(TRACE_START_STOP, "initServer: failure creating the socket - errno = %d", VLG_PARM_INT, errno,
             VLG_PARM_END);
    closeFd(stopPipe[0]);
    closeFd(stopPipe[1]);
    return CLI_ERROR;
  }
  // The socket file is made 0600; only the start-up thread runs at this point.
  const mode_t old = umask(0177);
  const int bound = bind(serverFD, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // Saved at once, because the calls before the trace could change errno.
  const int bindErrno = errno;
  umask(old);
  const char *failure = nullptr;
  int failErrno = 0;
  if (bound != 0) {
    failure = "initServer: bind failure errno = %d";
    failErrno = bindErrno;
  } else if (listen(serverFD, 5) != 0) {
    failure = "initServer: an error occurred moving the socket to the listen state - errno = %d";
    failErrno = errno;
  }
  // Both failures end here with all descriptors closed and set to -1, so a later closeServer finds
  // nothing left to close.
  if (failure != nullptr) {
    CORE_ERR(TRACE_START_STOP, failure, VLG_PARM_INT, failErrno, VLG_PARM_END);
    closeFd(serverFD);
    closeFd(stopPipe[0]);
    closeFd(stopPipe[1]);
    return CLI_ERROR;
  }
  CORE_MIN(TRACE_START_STOP, "initServer: listening on %s", VLG_PARM_STRING, address.sun_path, VLG_PARM_END);
  return CLI_DONE;
}

// Waits without limit for a permitted connection or a stop. The connection becomes clientFD, so
// the previous one must already have been closed by answService or a failed readService.
int waitClientRequest(void) {
  for (;;) {
    pollfd fds[2] = {{serverFD, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    if (pollInput(fds, 2, -1) < 0) {
      CORE_ERR(TRACE_AGENT_CLI, "waitClientRequest: select failed with errno = %d", VLG_PARM_INT, errno, VLG_PARM_END);
      return CLI_ERROR;
    }
    // The socket is looked at before the stop pipe: a connection pending together with a stop is
    // still accepted, and the stop then shows in readService's wait.
    if (readable(fds[0])) {
      int fd;
      do fd = accept4(serverFD, nullptr, nullptr, SOCK_CLOEXEC);
      while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        CORE_ERR(TRACE_AGENT_CLI, "waitClientRequest : failure on the accept CLI channel errno  %d", VLG_PARM_INT,
                 errno, VLG_PARM_END);
        return CLI_ERROR;
      }
      if (!peerAllowed(fd)) {
        CORE_ERR(TRACE_AGENT_CLI, "waitClientRequest : connection of another user refused", VLG_PARM_END);
        close(fd);
        // A refused peer does not end the wait; the daemon goes on listening.
        continue;
      }
      clientFD = fd;
      return CLI_DONE;
    }
    if (readable(fds[1])) {
      CORE_MID(TRACE_AGENT_CLI, "waitClientRequest : the agent has been asked to stop", VLG_PARM_END);
      return CLI_STOP;
    }
    // Reached when poll returned but neither descriptor is readable, for example POLLNVAL on a
    // closed one.
    return CLI_ERROR;
  }
}

namespace {

// Fills the block by the deadline (monotonic ms; negative: none). Each further piece is awaited
// only until then, so a peer that trickles bytes cannot hold the channel past the block's time
// limit; the stop descriptor (-1: none) ends the wait too. 3, 67, 4.
int readBlockBy(int fd, CliServiceRequest *block, int stopFd, long long deadline) {
  char *bytes = reinterpret_cast<char *>(block);
  size_t have = 0;
  for (;;) {
    // Reads before polling, since readWithTimeOut has already seen input. Asking only for the
    // missing bytes keeps the read inside the block.
    const ssize_t n = read(fd, bytes + have, sizeof *block - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      CORE_ERR(TRACE_AGENT_CLI, "readBuff - error reading buff data from channel errno = %d", VLG_PARM_INT, errno,
               VLG_PARM_END);
      return CLI_ERROR;
    }
    // Also the result when the peer closes after sending part of the block; the bytes received so
    // far then have no meaning.
    if (n == 0) {
      CORE_MID(TRACE_AGENT_CLI, "readBuff - the peer closed the channel", VLG_PARM_END);
      return CLI_PEER_CLOSED;
    }
    have += static_cast<size_t>(n);
    if (have == sizeof *block) return CLI_DONE;
    CORE_MID(TRACE_AGENT_CLI, "readBuff - not all the bytes have been read from the channel readBytes %d",
             VLG_PARM_INT, static_cast<int>(have), VLG_PARM_END);
    // What remains until the deadline: with 5000 ms allowed and 4200 gone, the next piece gets
    // 800. A passed deadline gives 0, which skips the poll and counts as a time-out.
    const long long left = deadline < 0 ? -1 : std::max(0LL, deadline - nowMs());
    pollfd more[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = left == 0 ? 0 : pollInput(more, stopFd >= 0 ? 2 : 1, static_cast<int>(left));
    // A stop ends the read even when more bytes have arrived.
    if (ready <= 0 || (stopFd >= 0 && readable(more[1])) || !readable(more[0])) {
      CORE_ERR(TRACE_AGENT_CLI, "readBuff - error reading buff data from channel errno = %d", VLG_PARM_INT,
               ready < 0 ? errno : ETIMEDOUT, VLG_PARM_END);
      return CLI_ERROR;
    }
  }
}

}  // namespace

// Waits for input, then reads a block, or an int into value when block is null. Negative seconds
// wait without limit, and a stopFd of -1 leaves the stop pipe out.
int readWithTimeOut(int fd, CliServiceRequest *block, int stopFd, int seconds, int *value) {
  // The limit covers the whole block, not only its first byte.
  const long long deadline = seconds >= 0 ? nowMs() + seconds * 1000LL : -1;
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  const int rc = pollInput(fds, stopFd >= 0 ? 2 : 1, seconds >= 0 ? seconds * 1000 : -1);
  if (rc < 0) {
    CORE_ERR(TRACE_AGENT_CLI, "readWithTimeOut:  select failed with errno = %d", VLG_PARM_INT, errno, VLG_PARM_END);
    return CLI_ERROR;
  }
  if (rc == 0) {
    CORE_MID(TRACE_AGENT_CLI, "readWithTimeOut - CLI connection timeout", VLG_PARM_END);
    return CLI_READ_TIMEOUT;
  }
  // Tested before the data, so a stop wins when both are ready.
  if (stopFd >= 0 && readable(fds[1])) return CLI_STOP;
  if (!readable(fds[0])) return CLI_ERROR;
  // A peer that closes before its block is complete is reported as closed, as for an int.
  const int r = block != nullptr ? readBlockBy(fd, block, stopFd, deadline) : readInt(fd, value);
  return r == CLI_DONE || r == CLI_PEER_CLOSED ? r : CLI_ERROR;
}

// Has no stop descriptor, so a stop request does not interrupt it.
int readBuff(int fd, CliServiceRequest *block) {
  return readBlockBy(fd, block, -1, nowMs() + kCliBlockSeconds * 1000LL);
}

// Takes the int in one read. Both ends run on the same machine, so the bytes need no order
// conversion.
int readInt(int fd, int *value) {
  int32_t v = 0;
  ssize_t n;
  do n = read(fd, &v, sizeof v);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    CORE_ERR(TRACE_AGENT_CLI, "readInt - error reading int data from channel errno = %d", VLG_PARM_INT, errno,
             VLG_PARM_END);
    return CLI_ERROR;
  }
  if (n == 0) {
    CORE_MID(TRACE_AGENT_CLI, "readInt - nothing to read from the channel - the process may be stopping.",
             VLG_PARM_END);
    return CLI_PEER_CLOSED;
  }
  // A short read is an error; the remaining bytes are not fetched, so the connection cannot be
  // used for a further int.
  if (n != sizeof v) {
    CORE_ERR(TRACE_AGENT_CLI, "readInt - not all the bytes have been read from the channel readBytes %d",
             VLG_PARM_INT, static_cast<int>(n), VLG_PARM_END);
    return CLI_ERROR;
  }
  // A null value still consumes the int, for a caller that only wants to know that an answer came.
  if (value != nullptr) *value = v;
  return CLI_DONE;
}

// Sends the block as raw memory, so daemon and front end must be built with the same
// CliServiceRequest layout.
int writeBuff(int fd, CliServiceRequest *block) {
  return writeAll(fd, block, sizeof *block, "writeBuff - error writing buffer data to channel - errno = %d");
}

int writeInt(int fd, int value) {
  const int32_t v = value;
  return writeAll(fd, &v, sizeof v, "writeInt - error writing int data to channel - errno = %d");
}

// On CLI_DONE the connection stays open for answService; on any other result it is closed here and
// must not be answered.
int readService(CliServiceRequest *block) {
  const int rc = readWithTimeOut(clientFD, block, stopPipe[0], kCliBlockSeconds, nullptr);
  if (rc == CLI_DONE) return CLI_DONE;
  // Kept because closing the connection may overwrite errno before it is traced.
  const int err = errno;
  closeFd(clientFD);
  if (rc == CLI_READ_TIMEOUT) {
    CORE_MID(TRACE_AGENT_CLI, "readService: read timeout expired", VLG_PARM_END);
    return CLI_READ_TIMEOUT;
  }
  if (rc == CLI_PEER_CLOSED) {
    CORE_MID(TRACE_AGENT_CLI, "readService: probably agent stopped", VLG_PARM_END);
    return CLI_PEER_CLOSED;
  }
  CORE_ERR(TRACE_AGENT_CLI, "readService: error reading the service ID, errno: %d", VLG_PARM_INT, err, VLG_PARM_END);
  return CLI_ERROR;
}

// Closes the connection even when the write failed, so a request gets at most one answer.
int answService(int answer) {
  const int rc = writeInt(clientFD, answer);
  closeFd(clientFD);
  return rc;
}

// Makes the read end of the pipe readable, which wakes waitClientRequest or readService. After
// closeServer the descriptor is -1 and the result is CLI_ERROR.
int stopServer(void) {
  const int32_t one = 1;
  ssize_t n;
  do n = write(stopPipe[1], &one, sizeof one);
  while (n < 0 && errno == EINTR);
  return n == sizeof one ? CLI_DONE : CLI_ERROR;
}

int closeServer(void) {
  // A request left unanswered (the stop command's) ends with the channel.
  closeFd(clientFD);
  closeFd(serverFD);
  closeFd(stopPipe[0]);
  closeFd(stopPipe[1]);
  CORE_MIN(TRACE_START_STOP, "closeServer: channel closed", VLG_PARM_END);
  return CLI_DONE;
}

int initClient(void) { return initClientOnChannel(&clientFD); }

// On failure a created socket stays open in *fd, and the caller has to close it, as
// runDaemonCommand does through closeClient.
int initClientOnChannel(int *fd) {
  *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (*fd < 0) {
    CORE_ERR(TRACE_AGENT_CLI, "initClientOnChannel: (CLI) failure creating the socket errno = %d", VLG_PARM_INT,
             errno, VLG_PARM_END);
    return CLI_ERROR;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  cliSocketPath(address.sun_path);
  CORE_MIN(TRACE_START_STOP, "initClientOnChannel: connecting to %s", VLG_PARM_STRING, address.sun_path,
           VLG_PARM_END);
  // Two bytes for sun_family plus the path without its terminator: a path of 20 characters gives
  // 22. Linux accepts an unterminated path of that length, so this names the same file as the
  // full-size address given to bind.
  const socklen_t len = static_cast<socklen_t>(std::strlen(address.sun_path) + 2);
  int rc;
  do rc = connect(*fd, reinterpret_cast<sockaddr *>(&address), len);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return CLI_DONE;
  const int err = errno;
  CORE_MIN(TRACE_AGENT_CLI, "initClientOnChannel: (CLI) connect failure errno = %d", VLG_PARM_INT, err, VLG_PARM_END);
  if (err == ETIMEDOUT) return CLI_CONNECT_TIMEOUT;
  // The socket file exists but nobody listens on it, as after a daemon that ended without removing
  // it.
  if (err == ECONNREFUSED) return CLI_NOT_RUNNING;
  if (err == ENOENT) {
    // A missing socket file alone does not prove that the daemon is down, so the daemon check
    // decides between "not running" and a real communication error.
    if (isDaemonRunning() == 0) return CLI_NOT_RUNNING;
    CORE_ERR(TRACE_AGENT_CLI,
             "ERROR: daemon is running but CLI is not able to communicate with it. \t\t\t\t\t\tStop the daemon using "
             "some OS command and then start it again.",
             VLG_PARM_END);
  }
  return CLI_ERROR;
}

void buildServiceRequest(const AgentCommandRequest *req, CliServiceRequest *block) {
  // Clears the whole block, so unused slots do not send leftover stack contents.
  std::memset(block, 0, sizeof *block);
  block->serviceId = req->command.id;
  block->parm_num = req->parm_num;
  for (int i = 0; i < req->parm_num && i < kCliParmSlots; ++i)
    std::memcpy(block->parms[i], req->parms[i], kCliParmSize);
}

// Needs a connection made by initClient; the answer is fetched separately with getServiceAnsw.
int askService(AgentCommandRequest *req) {
  CliServiceRequest block;
  buildServiceRequest(req, &block);
  if (writeBuff(clientFD, &block) != CLI_DONE) {
    CORE_ERR(TRACE_AGENT_CLI, "askService - (CLI) error sending service ID", VLG_PARM_END);
    return CLI_ERROR;
  }
  return CLI_DONE;
}

int getServiceAnsw(int *answer) {
  // No time limit, because the answer may come only after a long command has finished. The end of
  // the daemon closes the connection and so ends this wait.
  const int rc = readWithTimeOut(clientFD, nullptr, -1, -1, answer);
  if (rc == CLI_DONE) return CLI_DONE;
  if (rc == CLI_PEER_CLOSED) {
    CORE_MID(TRACE_AGENT_CLI, "getServiceAnswer: probably agent stopped", VLG_PARM_END);
    return CLI_PEER_CLOSED;
  }
  CORE_ERR(TRACE_AGENT_CLI, "getServiceAnsw - (CLI) error reading the daemon response", VLG_PARM_END);
  return CLI_ERROR;
}

int closeClient(void) {
  closeFd(clientFD);
  return CLI_DONE;
}

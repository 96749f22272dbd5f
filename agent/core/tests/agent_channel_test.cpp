// The local command channel against raw peers on a real Unix-domain socket: block assembly and
// time limits, closed peers, the stop pipe, peer credentials, the socket file's mode and what
// is left at its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "agent_channel.h"
#include "agent_cli.h"
#include "zel_tempdir.h"
#include "qel_dirs.h"
#include "zelagent_tree.h"

namespace {

class AgentChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    std::strcpy(baseDataDir, dir_.c_str());
    socketPath_ = dir_ + "/clisock";
  }
  void TearDown() override {
    closeServer();
    baseDataDir[0] = '\0';
  }
  // A raw client socket connected to the channel, or -1.
  int connectRaw() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketPath_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  static double secondsOf(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  zeltest::TempDir tmp_;
  std::string dir_, socketPath_;
};

CliServiceRequest sampleBlock() {
  CliServiceRequest block{};
  block.serviceId = 17;
  block.parm_num = 1;
  std::strcpy(block.parms[0], "/var/drop/");
  return block;
}

}  // namespace

TEST_F(AgentChannel, RequestBlocksArriveWholeOrFailInTime) {
  ASSERT_EQ(initServer(), CLI_DONE);
  struct stat st{};
  ASSERT_EQ(stat(socketPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // What the raw client does after connecting; the result and roughly how long readService took.
  struct Case {
    const char *name;
    std::function<void(int)> client;
    int want;
    double least, most;
  };
  const CliServiceRequest block = sampleBlock();
  const char *bytes = reinterpret_cast<const char *>(&block);
  const Case kCases[] = {
      {"whole block", [&](int fd) { send(fd, bytes, sizeof block, MSG_NOSIGNAL); }, CLI_DONE, 0, 2},
      {"two pieces 1 s apart",
       [&](int fd) {
         send(fd, bytes, 100, MSG_NOSIGNAL);
         sleep(1);
         send(fd, bytes + 100, sizeof block - 100, MSG_NOSIGNAL);
       },
       CLI_DONE, 0.9, 3},
      {"second piece never sent", [&](int fd) { send(fd, bytes, 100, MSG_NOSIGNAL); }, CLI_ERROR, 2.9, 5.5},
      // Each byte comes well within any per-piece wait; the block's limit still ends it.
      {"a byte every second",
       [&](int fd) {
         for (int i = 0; i < 9 && send(fd, bytes + i, 1, MSG_NOSIGNAL) == 1; ++i) sleep(1);
       },
       CLI_ERROR, 4.9, 6},
      {"nothing sent", [](int) {}, CLI_READ_TIMEOUT, 4.9, 7.5},
      {"connect and close", [](int fd) { shutdown(fd, SHUT_WR); }, CLI_PEER_CLOSED, 0, 2},
  };
  for (const Case &c : kCases) {
    const int fd = connectRaw();
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(waitClientRequest(), CLI_DONE) << c.name;
    std::thread peer(c.client, fd);
    CliServiceRequest got{};
    int rc = 0;
    const double took = secondsOf([&] { rc = readService(&got); });
    peer.join();
    EXPECT_EQ(rc, c.want) << c.name;
    EXPECT_GE(took, c.least) << c.name;
    EXPECT_LE(took, c.most) << c.name;
    if (c.want == CLI_DONE) {
      EXPECT_EQ(std::memcmp(&got, &block, sizeof block), 0) << c.name;
      EXPECT_EQ(answService(42), CLI_DONE);
      int answer = 0;
      EXPECT_EQ(readInt(fd, &answer), CLI_DONE);
      EXPECT_EQ(answer, 42);
    }
    close(fd);
  }
}

TEST_F(AgentChannel, PendingConnectionIsServedBeforePendingStop) {
  ASSERT_EQ(initServer(), CLI_DONE);
  const int fd = connectRaw();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(stopServer(), CLI_DONE);
  EXPECT_EQ(waitClientRequest(), CLI_DONE);
  // A read in progress sees the stop and gives up; the next wait reports it.
  CliServiceRequest got{};
  EXPECT_EQ(readService(&got), CLI_ERROR);
  EXPECT_EQ(waitClientRequest(), CLI_STOP);
  close(fd);
}

TEST_F(AgentChannel, PeerOfAnotherUserIsClosedUnserved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(initServer(), CLI_DONE);
  // Only the credential check stands in the way.
  chmod(dir_.c_str(), 0755);
  chmod(socketPath_.c_str(), 0777);
  auto waited = std::async(std::launch::async, [] { return waitClientRequest(); });
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    const int fd = connectRaw();
    if (fd < 0) _exit(11);
    CliServiceRequest block = sampleBlock();
    send(fd, &block, sizeof block, MSG_NOSIGNAL);
    // Closed with the block unread: the end of the stream or a reset, never an answer.
    int answer = 0;
    const int rc = readInt(fd, &answer);
    _exit(rc == CLI_PEER_CLOSED || rc == CLI_ERROR ? 0 : 12);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The wait goes on and serves the next, permitted, peer.
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  const int fd = connectRaw();
  EXPECT_EQ(waited.get(), CLI_DONE);
  close(fd);
}

TEST_F(AgentChannel, WhatIsLeftAtTheSocketPath) {
  // A regular file at the path is kept and the channel does not open.
  agent_test::putFile(socketPath_, "not a socket");
  EXPECT_EQ(initServer(), CLI_ERROR);
  EXPECT_EQ(zeltest::readFile(socketPath_), "not a socket");
  unlink(socketPath_.c_str());

  // No socket file and no daemon: not running.
  EXPECT_EQ(initClient(), CLI_NOT_RUNNING);
  closeClient();
  // A stale socket of a daemon that ended: refused, not running.
  ASSERT_EQ(initServer(), CLI_DONE);
  closeServer();
  EXPECT_EQ(initClient(), CLI_NOT_RUNNING);
  closeClient();
  // A socket left behind is replaced by the next server.
  ASSERT_EQ(initServer(), CLI_DONE);
  EXPECT_EQ(initClient(), CLI_DONE);
  closeClient();
  closeServer();

  // No socket file but a daemon holding the lock: an error, not "not running".
  unlink(socketPath_.c_str());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((dir_ + "/.agentpid.dat").c_str(), O_RDWR | O_CREAT, 0644);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &lock);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(initClient(), CLI_ERROR);
  closeClient();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(AgentChannel, LongDataDirectoryIsCutAlikeOnBothEnds) {
  std::string longDir = dir_ + "/" + std::string(110, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(longDir));
  std::strcpy(baseDataDir, longDir.c_str());
  char path[108];
  cliSocketPath(path);
  EXPECT_EQ(std::strlen(path), 107u);
  // The cut path names a file beside the long directory; server and client meet there.
  ASSERT_EQ(initServer(), CLI_DONE);
  EXPECT_EQ(initClient(), CLI_DONE);
  closeClient();
}

TEST(AgentChannelTransfer, WritesCompleteAndReadsReportClosedPeers) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // A small send buffer makes the block go out in several writes.
  const int small = 1024;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  CliServiceRequest block = sampleBlock();
  std::strcpy(block.parms[9], "last slot");
  auto reader = std::async(std::launch::async, [&] {
    CliServiceRequest got{};
    const int rc = readWithTimeOut(sv[1], &got, -1, 5, nullptr);
    return rc == CLI_DONE && std::memcmp(&got, &block, sizeof block) == 0;
  });
  EXPECT_EQ(writeBuff(sv[0], &block), CLI_DONE);
  EXPECT_TRUE(reader.get());
  EXPECT_EQ(writeInt(sv[0], -7), CLI_DONE);
  int v = 0;
  EXPECT_EQ(readWithTimeOut(sv[1], nullptr, -1, -1, &v), CLI_DONE);
  EXPECT_EQ(v, -7);
  close(sv[0]);
  EXPECT_EQ(readWithTimeOut(sv[1], nullptr, -1, 1, &v), CLI_PEER_CLOSED);
  // Writing to a closed peer is an error, never a signal.
  EXPECT_EQ(writeInt(sv[1], 1), CLI_ERROR);
  close(sv[1]);
}

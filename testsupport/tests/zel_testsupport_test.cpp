// The shared test helpers themselves: directories go away, variables come back, what a body
// mounts stays in its namespaces, a peer is reachable until it is stopped, and the scripted
// stream hands out its pieces and failures in order.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "zel_envguard.h"
#include "zel_loopback_peer.h"
#include "zel_namespaces.h"
#include "zel_run.h"
#include "zel_tempdir.h"
#include "zel_together.h"

namespace {

// Exercises each helper through effects that can be seen from outside it: files on disk,
// environment variables, mounts, exit statuses, sockets and process ids. Many tests do their work
// in an inner scope or a child process and then check from the outer one that nothing was left
// behind. The namespace tests skip when the helper reports that they cannot run, and the peer test
// needs python3 on the path.
TEST(TempDir, IsFreshPerObjectAndRemovedWithItsContents) {
  std::string kept;
  {
    zeltest::TempDir a("zelts"), b("zelts");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path(), b.path());
    ASSERT_TRUE(a.write("deep/er/file.txt", "content\n"));
    EXPECT_EQ(a.read("deep/er/file.txt"), "content\n");
    EXPECT_EQ(zeltest::readFile(a / "deep/er/file.txt"), "content\n");
    EXPECT_EQ(a.read("missing"), "");
    // The path is copied out because the object that owns it is gone by the time of the last
    // check.
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, EntriesAndModesAreTheirOwnLinksIncluded) {
  zeltest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(dir.write("f", "x"));
  // The mode is set explicitly, since the one given at creation depends on the umask.
  ASSERT_EQ(chmod(dir.file("f").c_str(), 0640), 0);
  // The link's target does not exist, so a helper that followed links would report the entry as
  // missing.
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  EXPECT_TRUE(zeltest::exists(dir / "f"));
  EXPECT_EQ(zeltest::modeOf(dir / "f"), 0640u);
  EXPECT_TRUE(zeltest::exists(dir / "dangling"));
  // Linux gives symbolic links the mode 0777, so this value shows that the link itself was
  // examined.
  EXPECT_EQ(zeltest::modeOf(dir / "dangling"), 0777u);
  EXPECT_FALSE(zeltest::exists(dir / "missing"));
  EXPECT_EQ(zeltest::modeOf(dir / "missing"), 0u);
}

TEST(EnvGuard, PutsBackSetAndUnsetVariables) {
  setenv("ZELTS_SET", "before", 1);
  unsetenv("ZELTS_UNSET");
  {
    // Listing a name here covers changes made behind the guard's back, such as the plain setenv
    // below.
    zeltest::EnvGuard env{"ZELTS_LISTED"};
    env.set("ZELTS_SET", "changed");
    env.set("ZELTS_SET", "again");  // the first saved value stays the one restored
    env.set("ZELTS_UNSET", std::string("now set"));
    setenv("ZELTS_LISTED", "x", 1);
    EXPECT_STREQ(getenv("ZELTS_SET"), "again");
    env.unset("ZELTS_SET");
    EXPECT_EQ(getenv("ZELTS_SET"), nullptr);
  }
  // The variable was unset last, so restoring has to create it again and not merely overwrite it.
  EXPECT_STREQ(getenv("ZELTS_SET"), "before");
  EXPECT_EQ(getenv("ZELTS_UNSET"), nullptr);
  EXPECT_EQ(getenv("ZELTS_LISTED"), nullptr);
  unsetenv("ZELTS_SET");
}

TEST(Namespaces, MountsStayInsideAndFailuresComeBack) {
  zeltest::TempDir over("zelts"), target("zelts"), scratch("zelts");
  // The marker is written before the namespaces are entered. It can appear under target only
  // through the bind mount.
  ASSERT_TRUE(over.write("marker", "over"));
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET, [&](NsReport &r) {
    NS_EXPECT(r, nsBindOver(over.path(), target.path().c_str()));
    NS_EQ(r, target.read("marker"), std::string("over"));
    NS_EQ(r, zeltest::useHostName("zelts-host"), std::string(""));
    char name[64] = {};
    // One byte is held back because gethostname need not terminate a truncated name; the zeroed
    // array then ends it.
    gethostname(name, sizeof name - 1);
    NS_EQ(r, std::string(name), std::string("zelts-host"));
    // An overlay over /etc takes new files without touching the machine's /etc.
    NS_EXPECT(r, nsOverlayOver("/etc", scratch.path()));
    NS_EXPECT(r, zeltest::writeFile("/etc/zelts-probe.ini", "[x]\n"));
    NS_EQ(r, zeltest::readFile("/etc/zelts-probe.ini"), std::string("[x]\n"));
    NS_EXPECT(r, access("/etc/passwd", F_OK) == 0);  // the lower entries stay visible
  });
  struct stat st;
  // Back in the parent the overlay is not mounted, so the probe must be absent from the real /etc.
  EXPECT_NE(stat("/etc/zelts-probe.ini", &st), 0);
  // The new file went to the overlay's upper directory, which lies in scratch and so outlives the
  // mount.
  EXPECT_EQ(scratch.read("upper/zelts-probe.ini"), "[x]\n");
  EXPECT_FALSE(std::filesystem::exists(target / "marker"));

  // A body's failures arrive in the parent with their line.
  const zeltest::NsOutcome failed = zeltest::runInNamespaces(CLONE_NEWNS, [] {
    NsReport r;
    // The comparison is false on purpose; its expression and both values must appear in the
    // outcome's text.
    NS_EQ(r, 1 + 1, 3);
    return r.text();
  });
  if (failed.skipped) GTEST_SKIP() << failed.text;
  EXPECT_NE(failed.text.find("1 + 1: got 2, want 3"), std::string::npos) << failed.text;
}

TEST(Namespaces, ABodyReturningTextFailsOrSkipsWithIt) {
  std::string skip, fail;
  zeltest::runReportInNamespaces(CLONE_NEWNS, [] { return std::string("broken\n"); }, &skip, &fail);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(fail, "broken\n");
  // Cleared so that the last check proves the second call reports no failure.
  fail.clear();
  // Text that begins with kSkipMark is a skip, not a failure, and arrives with the mark removed.
  zeltest::runReportInNamespaces(
      CLONE_NEWNS, [] { return std::string(zeltest::kSkipMark) + "no tmpfs"; }, &skip, &fail);
  EXPECT_EQ(skip, "no tmpfs");
  EXPECT_EQ(fail, "");
}

TEST(Namespaces, APidNamespaceRunsTheBodyAsProcessOneWithItsOwnProc) {
  RUN_IN_NAMESPACES(CLONE_NEWNS | CLONE_NEWPID, [&](NsReport &r) {
    NS_EQ(r, getpid(), 1);
    // The first field of the stat file is the process id. The space after the 1 rules out ids such
    // as 10, and a /proc left from the outer namespace would show another number.
    NS_EQ(r, zeltest::readFile("/proc/self/stat").substr(0, 2), std::string("1 "));
  });
}

TEST(RunProgram, CollectsBothStreamsTheStatusAndTheEnvironment) {
  // Set in the parent so that the "-ZEL_RUN_GONE" entry has something to remove. The shell's
  // ${NAME-unset} prints "unset" only for a missing variable, not for an empty one.
  setenv("ZEL_RUN_GONE", "here", 1);
  const zeltest::ProgramRun run =
      zeltest::runProgram({"/bin/sh", "-c", "echo out; echo err >&2; echo \"$ZEL_RUN_SET.${ZEL_RUN_GONE-unset}\"; "
                                            "cat; exit 7"},
                          {"ZEL_RUN_SET=set", "-ZEL_RUN_GONE"});
  unsetenv("ZEL_RUN_GONE");
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.output, "out\nerr\nset.unset\n");  // standard input is empty
  // The shell kills itself, which covers the branch for children ended by a signal.
  EXPECT_EQ(zeltest::runProgram({"/bin/sh", "-c", "kill -9 $$"}).status, 128 + 9);
  // The fork succeeds and only the execv fails, so the result is the child's own exit code and not
  // an empty run.
  EXPECT_EQ(zeltest::runProgram({"/nonexistent/program"}).status, 127);
}

TEST(LoopbackPeer, AcceptsUntilStoppedOnBothFamilies) {
  // The server prints its line only after listen, so that output means connections are accepted.
  // It answers one receive per connection and then closes it, which gives the client its end of
  // stream.
  const char *kServer =
      "import socket,sys\n"
      "fam=socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET\n"
      "s=socket.socket(fam); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
      "s.bind((sys.argv[1],int(sys.argv[2]))); s.listen(4); print('listening', flush=True)\n"
      "while True:\n"
      "  c,_=s.accept(); d=c.recv(100)\n"
      "  if d: c.sendall(b'echo:'+d)\n"
      "  c.close()\n";
  for (int family : {AF_INET, AF_INET6}) {
    zeltest::LoopbackPeer peer;
    zeltest::PeerOptions options;
    options.family = family;
    // The {host} and {port} words are filled in by the peer and reach the script as its first and
    // second arguments.
    ASSERT_TRUE(peer.start({"python3", "-c", kServer, "{host}", "{port}"}, options)) << peer.describe();
    EXPECT_TRUE(peer.running());
    EXPECT_GT(peer.port(), 0);
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len;
    if (family == AF_INET6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, peer.host().c_str(), &a->sin6_addr);
      a->sin6_port = htons(static_cast<uint16_t>(peer.port()));
      len = sizeof *a;
    } else {
      auto *a = reinterpret_cast<sockaddr_in *>(&addr);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, peer.host().c_str(), &a->sin_addr);
      a->sin_port = htons(static_cast<uint16_t>(peer.port()));
      len = sizeof *a;
    }
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), len), 0);
    ASSERT_EQ(send(fd, "hi", 2, MSG_NOSIGNAL), 2);
    char reply[16] = {};
    // MSG_WAITALL gathers a reply that arrives in pieces. The server's close ends the wait before
    // the 15 bytes are full, leaving the 5 of "echo:" and the 2 of "hi".
    EXPECT_EQ(recv(fd, reply, sizeof reply - 1, MSG_WAITALL), 7);
    EXPECT_STREQ(reply, "echo:hi");
    close(fd);
    EXPECT_NE(peer.output().find("listening"), std::string::npos);
    peer.stop();
    EXPECT_FALSE(peer.running());
    EXPECT_NE(peer.exitStatus(), -1);
    // A second stop on a peer that has already ended has to be harmless.
    peer.stop();
  }
}

TEST(LoopbackPeer, APeerThatEndsFirstFailsWithItsOutput) {
  zeltest::LoopbackPeer peer;
  zeltest::PeerOptions options;
  options.env = {"ZELTS_PEER_WORD=goodbye"};
  // The command exits without ever listening, so start must fail and keep both the status and the
  // output for describe.
  EXPECT_FALSE(peer.start({"sh", "-c", "echo \"$ZELTS_PEER_WORD from {port}\"; exit 3"}, options));
  EXPECT_FALSE(peer.running());
  const std::string text = peer.describe();
  EXPECT_NE(text.find("exited with 3"), std::string::npos) << text;
  // The output shows that the variable reached the command and that {port} is replaced inside a
  // longer word too.
  EXPECT_NE(text.find("goodbye from " + std::to_string(peer.port())), std::string::npos) << text;

  zeltest::LoopbackPeer missing;
  EXPECT_FALSE(missing.start({"/nonexistent/zelts-peer"}));
  EXPECT_NE(missing.describe().find("cannot execute"), std::string::npos) << missing.describe();
}

TEST(Together, ChildrenRunAfterTheirPreparationInOneSecondWithOrWithoutKernelRandom) {
  const pid_t parent = getpid();
  for (bool noKernelRandom : {false, true}) {
    int prepared = 0;  // each child's own copy
    const auto texts = zeltest::runTogether(
        6, [&] { prepared = 1; },
        [&] {
          unsigned char byte;
          // GRND_NONBLOCK makes the call fail at once instead of waiting for the kernel's pool to
          // be ready.
          const bool random = getrandom(&byte, 1, GRND_NONBLOCK) == 1;
          const int err = errno;
          return std::to_string(getpid()) + " " + std::to_string(prepared) + " " + std::to_string(time(nullptr)) +
                 " " + (random ? "random" : err == ENOSYS ? "ENOSYS" : "other");
        },
        {noKernelRandom, true});
    // A child that fails leaves no line, so six texts mean that all six bodies ran.
    ASSERT_EQ(texts.size(), 6u) << noKernelRandom;
    std::set<std::string> pids, seconds;
    for (const std::string &t : texts) {
      char pid[32], second[32], random[16];
      int done = 0;
      // The widths leave room for the terminating zero in each array, and a result of 4 means
      // every field was present.
      ASSERT_EQ(std::sscanf(t.c_str(), "%31s %d %31s %15s", pid, &done, second, random), 4) << t;
      pids.insert(pid);
      seconds.insert(second);
      EXPECT_EQ(done, 1) << t;
      EXPECT_STREQ(random, noKernelRandom ? "ENOSYS" : "random") << t;
    }
    // Six different ids, none of them the parent's, show that each body ran in a process of its
    // own.
    EXPECT_EQ(pids.size(), 6u);
    EXPECT_EQ(pids.count(std::to_string(parent)), 0u);
    EXPECT_EQ(seconds.size(), 1u) << "released together at the start of a second";
    EXPECT_EQ(prepared, 0) << "preparation ran in the children";
  }
  // A seccomp filter cannot be removed once installed, so one set in this process would still make
  // this call fail.
  unsigned char byte;
  EXPECT_EQ(getrandom(&byte, 1, GRND_NONBLOCK), 1) << "the filter stayed in the children";
}

}  // namespace

// System V semaphores shared by real helper processes. Each test uses its own key and removes
// its set afterwards.
#include "cx_sem.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zel_tempdir.h"

namespace {

// Runs CxSem against the kernel's semaphore sets, with forked children as the competing processes.
// The fixture gives each test a key and removes the set under it before and after, because a
// System V set outlives the processes that use it. Tests inspect the set directly through semctl
// beside the CxSem calls, and makeRawSet stands in for a creator that stopped before its first
// operation. Children report by exit code, which waitExit collects in the parent.
class CxSemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The top byte is fixed, the low 20 bits of the pid come next and the last 4 bits count the
    // tests: pid 0x1234 with serial 1 gives 0x4E012341. The serial part repeats after 16 tests,
    // which is harmless as each removes its set.
    key = static_cast<int>(0x4E000000u | ((static_cast<unsigned>(::getpid()) & 0xFFFFFu) << 4) |
                           static_cast<unsigned>(++serial & 0xF));
    removeSet();  // a leftover of an earlier run with the same pid
  }
  void TearDown() override { removeSet(); }

  void removeSet() {
    // Without IPC_CREAT this only looks the set up, so a missing one gives -1 and nothing is
    // removed.
    int id = ::semget(static_cast<key_t>(key), 1, 0);
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
  }
  int value(CxSem h) { return ::semctl(h, 0, GETVAL); }
  // A set as a crashed creator would leave it: value 0 and never operated on.
  int makeRawSet() {
    return ::semget(static_cast<key_t>(key), 1, IPC_CREAT | IPC_EXCL | 0600);
  }
  static double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  int key = 0;
  static inline int serial = 0;
};

// Repeats the wait when a signal interrupts it. A child ended by a signal gives 128 plus its
// number, so SIGKILL gives 137 and cannot be taken for one of the small exit codes used here.
int waitExit(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

TEST_F(CxSemTest, CreatorLeavesValueOneWithMode0600AsIpcsShows) {
  CxSem h = -1;
  ASSERT_EQ(CxSemOpen(&h, key).kind, '-');
  ASSERT_GE(h, 0);
  EXPECT_EQ(value(h), 1);
  struct semid_ds ds = {};
  ASSERT_EQ(::semctl(h, 0, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0600);
  // The kernel sets sem_otime on semop and not on SETVAL, so a non-zero time proves that the
  // creator performed an operation.
  EXPECT_NE(ds.sem_otime, 0) << "later openers must see it initialised";

  FILE *p = ::popen("ipcs -s", "r");
  ASSERT_NE(p, nullptr);
  std::string perms;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::istringstream in(line);
    std::string k, id, owner, mode;
    // Headings and blank lines either yield too few words or do not match the id, so perms stays
    // empty unless the set is listed.
    if (in >> k >> id >> owner >> mode && id == std::to_string(h)) perms = mode;
  }
  ::pclose(p);
  EXPECT_EQ(perms, "600");

  // Lock and unlock restore the value; close only forgets the handle.
  ASSERT_EQ(CxSemLock(&h).kind, '-');
  EXPECT_EQ(value(h), 0);
  ASSERT_EQ(CxSemUnlock(&h).kind, '-');
  EXPECT_EQ(value(h), 1);
  // Kept aside because closing resets h, while the set is still to be queried.
  int id = h;
  ASSERT_EQ(CxSemClose(&h).kind, '-');
  EXPECT_EQ(h, -1);
  EXPECT_EQ(value(id), 1) << "the set stays for the other processes";
}

TEST_F(CxSemTest, SerialisesHelperProcesses) {
  // Each helper increments a counter file with a read, a pause and a write: only the lock keeps
  // the increments from being lost.
  zeltest::TempDir dir;
  std::string counter = dir / "counter";
  {
    FILE *f = std::fopen(counter.c_str(), "we");
    ASSERT_NE(f, nullptr);
    std::fputs("0", f);
    std::fclose(f);
  }
  CxSem h = -1;
  ASSERT_EQ(CxSemOpen(&h, key).kind, '-');
  constexpr int kHelpers = 4, kRounds = 25;
  pid_t pids[kHelpers];
  for (pid_t &pid : pids) {
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CxSem mine = -1;
      // A child leaves through _exit, so that it neither goes on with the parent's tests nor
      // removes the shared directory; the distinct codes name the step that failed.
      if (!cxStatusIsOk(CxSemOpen(&mine, key))) ::_exit(2);
      for (int i = 0; i < kRounds; ++i) {
        if (!cxStatusIsOk(CxSemLock(&mine))) ::_exit(3);
        int fd = ::open(counter.c_str(), O_RDWR | O_CLOEXEC);
        char buf[32] = {};
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        // A failed read turns into -1000, which spoils the total instead of passing for a count of
        // 0.
        long v = n > 0 ? std::strtol(buf, nullptr, 10) : -1000;
        sched_yield();
        ::usleep(200);
        int len = std::snprintf(buf, sizeof buf, "%ld", v + 1);
        // Written at offset 0 because the read has moved the file position. The count only grows,
        // so the new digits cover the old ones without truncating.
        if (::pwrite(fd, buf, static_cast<size_t>(len), 0) != len) ::_exit(4);
        ::close(fd);
        if (!cxStatusIsOk(CxSemUnlock(&mine))) ::_exit(5);
      }
      ::_exit(0);
    }
  }
  for (pid_t pid : pids) EXPECT_EQ(waitExit(pid), 0);
  FILE *f = std::fopen(counter.c_str(), "re");
  ASSERT_NE(f, nullptr);
  long total = 0;
  ASSERT_EQ(std::fscanf(f, "%ld", &total), 1);
  std::fclose(f);
  EXPECT_EQ(total, kHelpers * kRounds);
  EXPECT_EQ(value(h), 1);
}

TEST_F(CxSemTest, AHolderKilledWhileHoldingGivesTheCountBack) {
  CxSem h = -1;
  ASSERT_EQ(CxSemOpen(&h, key).kind, '-');
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CxSem mine = -1;
    if (!cxStatusIsOk(CxSemOpen(&mine, key)) || !cxStatusIsOk(CxSemLock(&mine))) ::_exit(2);
    char c = 'h';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  // The parent has closed its write end, so a child that fails before writing gives end of file
  // here instead of blocking the test.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(value(h), 0) << "held by the helper";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(waitExit(pid), 128 + SIGKILL);
  // Read after the child has been reaped, when the kernel has already undone its lock.
  EXPECT_EQ(value(h), 1);
  ASSERT_EQ(CxSemLock(&h).kind, '-');
  ASSERT_EQ(CxSemUnlock(&h).kind, '-');
}

TEST_F(CxSemTest, ASecondProcessAttachesWithoutWaiting) {
  CxSem h = -1;
  ASSERT_EQ(CxSemOpen(&h, key).kind, '-');
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CxSem mine = -1;
    CxStatus st = CxSemOpen(&mine, key);
    ::_exit(cxStatusIsOk(st) && mine == h ? 0 : 1);
  }
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_LT(since(t0), 0.9) << "the creator's own operation marks the set initialised";
}

TEST_F(CxSemTest, AnOpenerWaitsUntilSomeProcessOperates) {
  int id = makeRawSet();
  ASSERT_GE(id, 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::usleep(1500 * 1000);
    // No SEM_UNDO flag, so the count stays raised after this child exits.
    struct sembuf up = {0, 1, 0};
    ::_exit(::semop(id, &up, 1) == 0 ? 0 : 1);
  }
  auto t0 = std::chrono::steady_clock::now();
  CxSem h = -1;
  CxStatus st = CxSemOpen(&h, key);
  double waited = since(t0);
  EXPECT_EQ(waitExit(pid), 0);
  ASSERT_EQ(st.kind, '-');
  EXPECT_EQ(h, id);
  // The child operates after about 1.5 seconds; the lower limit leaves slack since its sleep may
  // begin before t0 is taken.
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 5.0);
}

TEST_F(CxSemTest, AnOpenerGivesUpWithEtimeAfterTenQueries) {
  ASSERT_GE(makeRawSet(), 0);
  auto t0 = std::chrono::steady_clock::now();
  CxSem h = 0;
  CxStatus st = CxSemOpen(&h, key);
  double waited = since(t0);
  EXPECT_EQ(st.kind, 'p');
  EXPECT_EQ(st.code, ETIME);
  // h started at 0, which could be a real id, so -1 shows that the failed open reset it.
  EXPECT_EQ(h, -1);
  // Ten queries ending within 8.5 to 11 seconds means pauses of roughly one second.
  EXPECT_GE(waited, 8.5);
  EXPECT_LT(waited, 11.0);
}

TEST_F(CxSemTest, ASetOfAnotherOwnerIsRefused) {
  int id = makeRawSet();
  ASSERT_GE(id, 0);
  // Operating on the set first marks it initialised, so the open is not held up waiting and fails
  // for the owner alone.
  struct sembuf up = {0, 1, 0};
  ASSERT_EQ(::semop(id, &up, 1), 0);
  struct semid_ds ds = {};
  ASSERT_EQ(::semctl(id, 0, IPC_STAT, &ds), 0);
  ds.sem_perm.uid = 54321;  // the creator may hand its set to another user
  // Open to everyone, so that EACCES cannot come from the permission bits.
  ds.sem_perm.mode = 0666;
  ASSERT_EQ(::semctl(id, 0, IPC_SET, &ds), 0);
  CxSem h = 0;
  CxStatus st = CxSemOpen(&h, key);
  EXPECT_EQ(st.kind, 'p');
  EXPECT_EQ(st.code, EACCES);
  EXPECT_EQ(h, -1);
}

TEST_F(CxSemTest, NullHandlesGiveEinval) {
  for (CxStatus st : {CxSemOpen(nullptr, key), CxSemLock(nullptr), CxSemUnlock(nullptr),
                      CxSemClose(nullptr)}) {
    EXPECT_EQ(st.kind, 'p');
    EXPECT_EQ(st.code, EINVAL);
  }
  CxSem closed = -1;
  EXPECT_EQ(CxSemLock(&closed).code, EINVAL) << "semop on -1";
}

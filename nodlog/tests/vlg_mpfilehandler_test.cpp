// The multi-process file handler: real child processes appending numbered records to one file
// with a small size limit, the copy-and-empty rollover, a semaphore holder killed while holding
// it, and a semaphore that cannot be attached. Every test uses its own semaphore key and
// removes the set afterwards.
#include "vlg_mpfilehandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_sem.h"
#include "zel_tempdir.h"
#include "vlg_bind.h"
#include "vlg_handler.h"
#include "vlg_log.h"
#include "vlg_object_fixture.h"

using vlg_test::setCfg;

namespace {

// One record per event: the bound text and a line end.
char *lineFormat(VlgObject, VlgEvent event) {
  char *text = VlgBindEventMsg(event, vlgIntlBindI18Msg);
  // A message that could not be bound gives no line at all, which is passed on as null.
  if (text == nullptr) return nullptr;
  std::string line = std::string(text) + "\n";
  BryMemoryFree(text);
  // The caller takes over the returned line, so it must be a heap copy and not the buffer of the
  // local string.
  return BryStringDup(line.c_str());
}

// A key of this process for test slot n.
int keyFor(int n) { return 0x4D500000 | ((getpid() & 0xfff) << 4) | n; }

void removeSem(int key) {
  // Without IPC_CREAT this only looks the key up, so a key that was never used is not created just
  // to be removed.
  int id = semget(key, 1, 0);
  // A System V semaphore set outlives the processes that used it, so it has to be removed
  // explicitly.
  if (id >= 0) semctl(id, 0, IPC_RMID);
}


void writeFile(const std::string &path, const std::string &text) {
  // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
  // the file is complete before the next one runs.
  std::ofstream(path, std::ios::binary) << text;
}

// Collects the semaphore keys of a test in keys_, so that TearDown removes the sets even when a
// failed assertion has ended the test early.
class MultiProc : public vlg_test::Toolkit {
 protected:
  void SetUp() override {
    vlg_test::Toolkit::SetUp();
    // Both classes must be registered before a logger is requested, because the configurations
    // refer to them by name.
    VlgAddFormatterClass("test_lineformatter", nullptr, nullptr, nullptr, nullptr, lineFormat,
                         nullptr, nullptr, vlgIntlBindI18Msg);
    // The variables and property handling are those of the plain file handler; only processing,
    // opening and closing are the multi-process versions.
    VlgAddHandlerClass("vlg_multiproc_filehandler", nullptr, VlgFileHandlerFAllocVars,
                       VlgFileHandlerFFreeVars, VlgFileHandlerFCfgChange,
                       VlgMultiProcFileHandlerFProcess, VlgMultiProcFileHandlerFOpen,
                       VlgMultiProcFileHandlerFClose);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    for (int key : keys_) removeSem(key);
    vlg_test::Toolkit::TearDown();
  }

  // Configures logger mp.log -> handler mp.file writing name with the given limits and key.
  void configure(const std::string &name, int maxFileBytes, int maxFiles, int key) {
    keys_.push_back(key);
    setCfg("mp.log", "className", "vlg_basiclogger");
    setCfg("mp.log", "listenerNames", "mp.file");
    setCfg("mp.fmt", "className", "test_lineformatter");
    setCfg("mp.file", "className", "vlg_multiproc_filehandler");
    setCfg("mp.file", "formatterName", "mp.fmt");
    setCfg("mp.file", "fileName", (dir_ / name).c_str());
    setCfg("mp.file", "maxFiles", std::to_string(maxFiles).c_str());
    setCfg("mp.file", "maxFileBytes", std::to_string(maxFileBytes).c_str());
    setCfg("mp.file", "MPFileSemKey", std::to_string(key).c_str());
  }

  zeltest::TempDir dir_;
  std::vector<int> keys_;
};

// 4 writers * 250 records * 41 bytes make 41000 bytes. A file reaches the limit of 4000 with its
// 98th record, at 4018 bytes, so about ten files roll over, well below the 16 generations kept.
constexpr int kWriters = 4;
constexpr int kRecordsEach = 250;
constexpr int kLimit = 4000;
constexpr int kGenerations = 16;
// "P1 R00042 " and padding: every record has the same length.
constexpr const char *kRecordFormat = "P%d R%05d ..............................";
// Ten characters of prefix, thirty dots and the line end. It holds while the writer number has one
// digit and the record number at most five.
constexpr size_t kRecordLength = 41;

TEST_F(MultiProc, ProcessesShareOneFileWithoutSplitOrLoss) {
  configure("shared.log", kLimit, kGenerations, keyFor(1));
  const std::string active = dir_ / "shared.log";
  // Created before the fork so that its inode is known and can be compared once the writers are
  // done.
  writeFile(active, "");
  struct stat before {};
  ASSERT_EQ(stat(active.c_str(), &before), 0);

  std::vector<pid_t> children;
  for (int p = 0; p < kWriters; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Obtained after the fork, so every writer opens the file and attaches to the semaphore by
      // itself instead of inheriting them from the parent.
      VlgObject logger = VlgGetObject("mp.log", nullptr);
      // _exit skips destructors, exit handlers and the flushing of buffers copied by fork. A
      // normal return would run the fixture's TearDown in the child and remove the semaphore under
      // the other writers.
      if (logger == nullptr) _exit(2);
      for (int n = 0; n < kRecordsEach; ++n)
        VlgLogText(logger, kRecordFormat, VLG_PARM_INT, p, VLG_PARM_INT, n, VLG_PARM_END);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  struct stat after {};
  ASSERT_EQ(stat(active.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the active file was replaced";

  // Oldest generation first, the active file last: each writer's records in order.
  const std::regex line(R"(P(\d) R(\d{5}) \.{30})");
  std::map<std::pair<int, int>, int> count;
  std::vector<int> lastSeen(kWriters, -1);
  int rolled = 0;
  // Generation 0 is the active file, and shared1.log to shared15.log are older the higher their
  // number.
  for (int g = kGenerations - 1; g >= 0; --g) {
    std::string path = dir_ / (g == 0 ? "shared.log" : "shared" + std::to_string(g) + ".log");
    struct stat st {};
    // A slot that was never filled has no file.
    if (stat(path.c_str(), &st) != 0) continue;
    if (g > 0) {
      ++rolled;
      // A file rolls only once it has reached the limit, and the record that got it there added 41
      // bytes at most. Its size is therefore from 4000 to 4040 bytes; a smaller one would mean two
      // processes rolled one after the other.
      EXPECT_GE(st.st_size, kLimit) << path;
      EXPECT_LT(st.st_size, kLimit + static_cast<off_t>(kRecordLength)) << path;
    }
    std::istringstream in(zeltest::readFile(path));
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << "split record in " << path << ": " << text;
      int p = std::stoi(m[1]), n = std::stoi(m[2]);
      ++count[{p, n}];
      // Only the order within one writer is fixed, as the writers interleave freely. Gaps are left
      // to the count below.
      EXPECT_GT(n, lastSeen[p]) << "writer " << p << " out of order";
      lastSeen[p] = n;
    }
  }
  EXPECT_GE(rolled, 5);
  // If the highest slot were in use, a still older file might already have been dropped, and
  // missing records would say nothing about the locking.
  EXPECT_LT(rolled, kGenerations - 1) << "generations were lost: raise kGenerations";
  // 1000 different pairs rule out loss, and the loop below rules out records written twice.
  EXPECT_EQ(count.size(), static_cast<size_t>(kWriters * kRecordsEach));
  for (const auto &[record, times] : count)
    EXPECT_EQ(times, 1) << record.first << "/" << record.second;
}

TEST_F(MultiProc, RolloverCopiesTheActiveFileAndEmptiesItInPlace) {
  configure("roll.log", 10, 2, keyFor(2));
  setCfg("mp.file", "appending", "false");
  const std::string active = dir_ / "roll.log";
  const std::string first = dir_ / "roll1.log";
  // The content stays although appending is off; emptying the file at open would also destroy what
  // other processes had written.
  writeFile(active, "old\n");                                // below the limit, kept at open
  writeFile(first, std::string(100, 'x'));                   // emptied before the copy
  VlgObject logger = VlgGetObject("mp.log", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogText(logger, "one two", VLG_PARM_END);              // 4 + 8 bytes: at the limit after
  EXPECT_EQ(zeltest::readFile(active), "old\none two\n");
  EXPECT_EQ(zeltest::readFile(first), std::string(100, 'x'));
  struct stat before {};
  ASSERT_EQ(stat(active.c_str(), &before), 0);
  // The file holds 12 bytes, past the limit of 10, so it is copied to roll1.log and emptied before
  // this event is written.
  VlgLogText(logger, "three", VLG_PARM_END);
  EXPECT_EQ(zeltest::readFile(first), "old\none two\n");
  EXPECT_EQ(zeltest::readFile(active), "three\n");
  struct stat after {};
  ASSERT_EQ(stat(active.c_str(), &after), 0);
  // The same inode means that other processes with the file open go on writing to the active file
  // and not to a rolled one.
  EXPECT_EQ(after.st_ino, before.st_ino);

  std::remove(first.c_str());                                // a missing generation is harmless
  VlgLogText(logger, "four five", VLG_PARM_END);
  // "three" and "four five" take 6 + 10 = 16 bytes with their line ends, so this third event
  // causes the next rollover.
  VlgLogText(logger, "six", VLG_PARM_END);
  EXPECT_EQ(zeltest::readFile(first), "three\nfour five\n");
  EXPECT_EQ(zeltest::readFile(active), "six\n");
  EXPECT_TRUE(reportedKeys().empty());
  VlgReleaseObject(logger);
}

TEST_F(MultiProc, AKilledHolderGivesTheSemaphoreBack) {
  const int key = keyFor(3);
  configure("killed.log", 1 << 20, 3, key);
  // The byte sent through this pipe tells the parent that the lock is held; without it the kill
  // could come too early and prove nothing.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CxSem sem = -1;
    if (!cxStatusIsOk(CxSemOpen(&sem, key)) || !cxStatusIsOk(CxSemLock(&sem))) _exit(2);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    // Keeps the semaphore until the signal arrives.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, the read below returns 0 instead of blocking if the child
  // ends early.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // the child holds the semaphore now
  close(ready[0]);
  // SIGKILL cannot be caught, so the child has no chance to unlock. Only the kernel's undoing of
  // its semaphore operation can give the lock back.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  VlgObject logger = VlgGetObject("mp.log", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogText(logger, "after the holder died", VLG_PARM_END);
  EXPECT_EQ(zeltest::readFile(dir_ / "killed.log"), "after the holder died\n");
  VlgReleaseObject(logger);
}

TEST_F(MultiProc, NoSemaphoreMeansNoWriteAndNoListeners) {
  const int key = keyFor(4);
  configure("nosem.log", 1 << 20, 3, key);
  setCfg("mp.file", "listenerNames", "mp.after");
  setCfg("mp.after", "className", "test_recorder");
  // A set this process may not use: another owner (when we may set it) and no access.
  int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  struct semid_ds ds {};
  ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
  if (geteuid() == 0) ds.sem_perm.uid = 65534;
  ds.sem_perm.mode = 0;
  // TearDown can still remove this set: removeSem asks semget for no access rights, and the
  // creator may delete a set even after its owner was changed.
  ASSERT_EQ(semctl(id, 0, IPC_SET, &ds), 0);

  VlgObject logger = VlgGetObject("mp.log", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogText(logger, "lost", VLG_PARM_END);
  struct stat st {};
  // The file must not even have been created, not merely be left empty.
  EXPECT_NE(stat((dir_ / "nosem.log").c_str(), &st), 0);
  // mp.after listens to the handler, so it would be reached only if the handler passed on an event
  // it had failed to write.
  EXPECT_TRUE(seenBy("mp.after").empty());
  EXPECT_FALSE(reportedKeys().empty());  // the platform error was reported
  VlgReleaseObject(logger);
}

TEST_F(MultiProc, KeyChangeAfterTheFirstEventHasNoEffect) {
  const int key = keyFor(5);
  configure("keys.log", 1 << 20, 3, key);
  VlgObject handler = VlgGetObject("mp.file", nullptr);
  VlgObject logger = VlgGetObject("mp.log", nullptr);
  ASSERT_NE(logger, nullptr);
  // The first event attaches the semaphore, and from then on the handler stays with that key.
  VlgLogText(logger, "first", VLG_PARM_END);
  // Noted before the change, so that a set created by mistake would still be removed.
  keys_.push_back(keyFor(6));
  VlgSetObjProp(handler, "MPFileSemKey", std::to_string(keyFor(6)).c_str());
  VlgLogText(logger, "second", VLG_PARM_END);
  EXPECT_EQ(zeltest::readFile(dir_ / "keys.log"), "first\nsecond\n");
  // A lookup without IPC_CREAT fails when no set has the key, which shows that the handler did not
  // create one for it.
  EXPECT_LT(semget(keyFor(6), 1, 0), 0) << "a second set was attached";
  VlgReleaseObject(logger);
  VlgReleaseObject(handler);
}

}  // namespace

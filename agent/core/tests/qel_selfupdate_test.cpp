// Self-update: the check against the scripted server with install files signed by the build's
// test key and an installer that writes a marker with its arguments; the answer checks that keep
// the server's data inside the temporary directory; what an earlier offer left and which
// installer may start; and the schedule the self-update parameters
// make of command 11 over the real queue with a fixed clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_env.h"
#include "core_test_env.h"
#include "qel_agentcache.h"
#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_selfupdate.h"
#include "qel_status.h"

namespace {

namespace fs = std::filesystem;
using commtest::Server;

bool failedBit() { return (getAgentStatus() & ERR_SELF_UPDATE_FAILED) != 0; }

// The server's SelfUpdate answer: the installer's arguments, the install files, the small file.
std::string answer(const std::string &arguments, const std::vector<std::string> &files, const std::string &name,
                   const std::string &content = "release=7.6") {
  // The line break before the closing <response:...> tag belongs to the envelope: the tests read
  // the stored small file back as exactly "release=7.6", without a trailing break. The list is
  // closed by </files>, so with no files the name line follows the two tags directly.
  std::string s = "HTTP/1.0 200 OK\r\n\r\n" + arguments + "\r\n<files>\r\n";
  for (const auto &f : files) s += f + "\r\n";
  return s + "</files>\r\n" + name + "\r\n" + content + "\r\n<response:0,0,0:OK>";
}

// Runs the real check against a scripted server. SetUp points the global directories into a
// private temporary tree and swaps the global signature functions for ones using the test key;
// offer() fills the served files, check() performs one full check and waitMarker() tells whether
// an installer ran. The directories and function pointers are process-wide, so TearDown has to put
// them back for later tests.
class SelfUpdateCheck : public ::testing::Test {
 protected:
  zeltest::TempDir dir{"selfupdate"};
  // Saved by initialisers, not in SetUp, because TearDown also runs after a skipped SetUp and
  // would otherwise restore unset pointers.
  VerifySignatureFn savedVerify = commVerifySignature;
  SignatureLengthFn savedLength = commSignatureLength;
  std::string temp, marker;

  void SetUp() override {
    const std::string keys = ZEL_SIGNING_DIR;
    if (!fs::exists(keys + "/test_signing.key"))
      GTEST_SKIP() << "no test signing pair in " << keys << " (the build was given its own signing key)";
    commtest::OpensslSignature::key = keys + "/test_signing.key";
    commtest::OpensslSignature::pub = keys + "/test_signing.pub.pem";
    commtest::OpensslSignature::work = dir.mkdir("sigwork");
    commVerifySignature = commtest::OpensslSignature::verify;
    commSignatureLength = [] { return commtest::OpensslSignature::kKeyBytes; };
    std::snprintf(cacheDir, sizeof cacheDir, "%s", dir.mkdir("cache").c_str());
    std::snprintf(confDir, sizeof confDir, "%s", dir.path().c_str());
    ASSERT_EQ(initAgentCache(), 0);
    initAgentStatus();
    ASSERT_EQ(qel_system_init(), 0);
    temp = dir.file("agenttmp");
    // The mode matters: a directory that others may write to is refused, as the 0777 case below
    // shows. The umask can only clear bits, so it cannot widen 0700.
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    std::snprintf(tempDir, sizeof tempDir, "%s", temp.c_str());
    marker = dir.file("marker");
  }
  void TearDown() override {
    closeCommunication();
    deleteConfigurationVariables();
    qel_system_shutdown();
    closeAgentCache();
    commVerifySignature = savedVerify;
    commSignatureLength = savedLength;
    cacheDir[0] = confDir[0] = tempDir[0] = '\0';
  }

  std::string installer() const {
    // The script writes to a .part file and renames it, so waitMarker(), which polls for
    // existence, cannot read a half-written marker. echo adds the newline that the expected texts
    // end with.
    return "#!/bin/sh\necho \"$@\" > " + marker + ".part && mv " + marker + ".part " + marker + "\n";
  }
  // The file and its signature under the path.
  static void offer(std::map<std::string, std::string> &files, const std::string &path, const std::string &content) {
    // The signature is made from the content as passed here. A test that changes files[path]
    // afterwards leaves the signature stale, which is how the bad downloads are built.
    files[path] = content;
    files[path + ".sign2"] = commtest::OpensslSignature::sign(content);
  }
  // Each call loads the configuration with this server's port, opens communication, runs the
  // command directly and closes again, so one test can check several servers in turn. The result
  // is the command's own: in these tests 1 when the installer was started, 0 for a failed update,
  // 3 for a connection problem and 4 for the server's -5 answer.
  int check(Server &server, const char *argument = "") {
    EXPECT_TRUE(server.peer.running()) << server.peer.describe();
    EXPECT_TRUE(commtest::loadAgentIni(dir, server.peer.port(), 9443, 9444));
    int polling = -1;
    EXPECT_EQ(initCommunication(&polling), 0);
    int rc = qelAgentCheckForNewAgentCommand(nullptr, argument);
    closeCommunication();
    deleteConfigurationVariables();
    return rc;
  }
  // The marker's text once the detached installer wrote it, "" when it did not within 5 s.
  std::string waitMarker(int tenths = 50) const {
    // Two polls of 50 ms make one tenth of a second: the default 50 gives 100 polls, or 5 s, and
    // 10 gives 20 polls, or 1 s. Tests that expect no marker spend the full time, hence their
    // shorter wait.
    for (int i = 0; i < 2 * tenths && !fs::exists(marker); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(marker) ? zeltest::readFile(marker) : "";
  }
};

TEST_F(SelfUpdateCheck, SignedInstallerStartsWithTheServersArguments) {
  std::map<std::string, std::string> files;
  offer(files, "/agents/agent.tar", "tar bytes");
  offer(files, "/agents/installagent", installer());
  Server server({answer("-s 9031 -v 7.6", {"/agents/agent.tar", "/agents/installagent"}, "update.properties")}, files);
  // Set beforehand so that the later check of the bit proves a successful start clears it.
  setAgentErrors(ERR_SELF_UPDATE_FAILED);
  EXPECT_EQ(check(server), 1);
  EXPECT_EQ(waitMarker(), "-s 9031 -v 7.6\n");
  EXPECT_FALSE(failedBit());
  EXPECT_EQ(zeltest::readFile(temp + "/update.properties"), "release=7.6");
  EXPECT_EQ(zeltest::readFile(temp + "/agent.tar"), "tar bytes");
  struct stat st{};
  ASSERT_EQ(stat((temp + "/update.properties").c_str(), &st), 0);
  // The reply file is private to the owner and not executable, while the installer below needs the
  // execute bit to be started. The mask drops the file type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((temp + "/installagent").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A later answer listing no installer starts none: what the first offer left is gone before
  // this one's files arrive, its installer included.
  fs::remove(marker);
  // The old marker had to go first, or waitMarker() would return the first run's text at once.
  std::map<std::string, std::string> later;
  offer(later, "/agents/agent2.tar", "tar 2");
  Server again({answer("-again", {"/agents/agent2.tar"}, "other.properties")}, later);
  // The download itself succeeds, as the files read back below show, yet an offer without an
  // installer counts as a failed update: result 0 and the error bit set.
  EXPECT_EQ(check(again), 0);
  EXPECT_TRUE(failedBit());
  EXPECT_EQ(waitMarker(10), "");
  for (const char *gone : {"installagent", "agent.tar", "update.properties"})
    EXPECT_FALSE(fs::exists(temp + "/" + gone)) << gone;
  EXPECT_EQ(zeltest::readFile(temp + "/agent2.tar"), "tar 2");
  EXPECT_EQ(zeltest::readFile(temp + "/other.properties"), "release=7.6");

  // And the next offer removes those in turn.
  Server third({answer("-third", {}, "third.properties")});
  // The empty list shows that the clean-up does not depend on the new offer bringing install
  // files.
  EXPECT_EQ(check(third), 0);
  for (const char *gone : {"agent2.tar", "other.properties"}) EXPECT_FALSE(fs::exists(temp + "/" + gone)) << gone;
  EXPECT_EQ(waitMarker(10), "");
}

// The installer an earlier check started may still read the reply file while the next check
// (a short period) writes it again: it finds the whole file every time, never a gap.
TEST_F(SelfUpdateCheck, AReaderOfTheReplyFileNeverFindsItMissingWhileTheNextOfferWritesIt) {
  std::map<std::string, std::string> files;
  offer(files, "/agents/installagent", installer());
  const std::string offerText = answer("-s 1", {"/agents/installagent"}, "update.properties");
  Server first({offerText}, files);
  ASSERT_EQ(check(first), 1);
  // Waiting for the marker lets the first installer finish writing before the reader starts.
  ASSERT_EQ(waitMarker(), "-s 1\n");
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, wrong{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = zeltest::readFile(temp + "/update.properties");
      // Compares the whole text, so an empty or cut read counts as wrong just as a different one
      // does.
      if (text != "release=7.6") wrong++;
      reads++;
    }
  });
  for (int i = 0; i < 3; i++) {
    Server again({offerText}, files);
    // EXPECT and not ASSERT: a fatal failure would return from the test with the reader still
    // joinable, and destroying such a std::thread terminates the process.
    EXPECT_EQ(check(again), 1);
  }
  done = true;
  reader.join();
  // Without at least one read, the zero count of wrong ones would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(SelfUpdateCheck, OnlyTheNamesAnEarlierOfferRecordedGo) {
  // A record as a crash may leave it: its last line cut short; and lines that are no plain name.
  fs::create_directory(temp + "/sub");
  for (const char *name : {"old.tar", "installagent.bak", "cut", "sub/x", "unlisted"}) zeltest::writeFile(temp + "/" + name, "x");
  zeltest::writeFile(dir.file("outside"), "x");
  // Only complete lines holding a plain name are acted on: old.tar and installagent.bak. The two
  // lines with a slash and the empty line are passed over, and "cut" has no newline, so it might
  // be just the beginning of a longer name and its file stays.
  zeltest::writeFile(temp + "/.selfupdate_files", "old.tar\n../outside\nsub/x\n\ninstallagent.bak\ncut");
  // This leftover is not in the record. Were it started instead of the newly downloaded one, the
  // marker would read "stale" and not "-go".
  zeltest::writeFile(temp + "/installagent", "#!/bin/sh\necho stale > " + marker + "\n");
  chmod((temp + "/installagent").c_str(), 0700);
  std::map<std::string, std::string> files;
  offer(files, "/agents/installagent", installer());
  Server server({answer("-go", {"/agents/installagent"}, "u.txt")}, files);
  EXPECT_EQ(check(server), 1);
  EXPECT_EQ(waitMarker(), "-go\n");
  for (const char *gone : {"old.tar", "installagent.bak"}) EXPECT_FALSE(fs::exists(temp + "/" + gone)) << gone;
  for (const char *kept : {"cut", "sub/x", "unlisted"}) EXPECT_TRUE(fs::exists(temp + "/" + kept)) << kept;
  EXPECT_TRUE(fs::exists(dir.file("outside")));
}

// Each case spoils one thing in an otherwise good offer or in the temporary directory, and all
// must end alike: result 0, the error bit set, no installer run or left behind, and nothing
// written outside.
TEST_F(SelfUpdateCheck, RefusedAnswersStartNothingAndWriteNothingOutside) {
  struct Case {
    const char *name;
    std::vector<std::string> list;
    std::string fileName;
    bool badInstaller;  // the installer's bytes changed after signing
    // Called once the fresh temporary directory exists and before the check, so it may replace,
    // loosen or redirect that directory.
    std::function<void(const std::string &temp)> prepare;
  };
  auto noop = [](const std::string &) {};
  const std::vector<std::string> normal = {"/agents/installagent"};
  std::vector<Case> cases = {
      {"one changed byte", normal, "u.txt", true, noop},
      {"unsigned installer", {"Sagents/installagent"}, "u.txt", false, noop},
      {"empty reply name", normal, "", false, noop},
      {"reply name climbing out", normal, "../x", false, noop},
      {"reply name with a directory", normal, "a/b", false, noop},
      {"reply name of the installer", normal, "installagent", false, noop},
      {"temp dir a link", normal, "u.txt", false,
       [this](const std::string &t) {
         // The directory is still empty here, so a plain remove is enough to make room for the
         // link. The link's target is a real directory, so a check that followed it would leave
         // u.txt there.
         fs::remove(t);
         fs::create_directory(dir.file("elsewhere"));
         fs::create_directory_symlink(dir.file("elsewhere"), t);
       }},
      {"temp dir writable by others", normal, "u.txt", false, [](const std::string &t) { chmod(t.c_str(), 0777); }},
      {"empty list and no installer", {}, "u.txt", false, noop},
      {"a stale installer, this offer lists none", {}, "u.txt", false,
       [this](const std::string &t) {
         // Executable and working, so it would write the marker if the check started whatever
         // installer it found in the directory.
         zeltest::writeFile(t + "/installagent", installer());
         chmod((t + "/installagent").c_str(), 0700);
       }},
      {"reply name of the offer record", normal, ".selfupdate_files", false, noop},
      {"installer line over 511 characters", normal, "u.txt", false,
       [this](const std::string &) {
         // Two levels, because common file systems limit one name to 255 bytes. The two names and
         // their slash already take 501 characters; the quotes, "/installagent", the space and
         // "-go" add 19, which passes 511 even before the base path is counted.
         const std::string deep = dir.mkdir(std::string(250, 'd') + "/" + std::string(250, 'e'));
         std::snprintf(tempDir, sizeof tempDir, "%s", deep.c_str());
       }},
  };
  // Only root may give a directory to another user. Root could also still write there, so the
  // refusal has to come from the ownership and not from a failing write.
  if (geteuid() == 0)
    cases.push_back({"temp dir owned by nobody", normal, "u.txt", false,
                     [](const std::string &t) { (void)chown(t.c_str(), 65534, 65534); }});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // When a case left a link here, remove_all deletes the link and not its target, so the target
    // is removed separately below.
    fs::remove_all(temp);
    fs::remove_all(dir.file("elsewhere"));
    fs::remove(dir.file("x"));
    fs::remove(marker);
    // The long-path case pointed the global elsewhere; each round starts again from the normal
    // directory.
    std::snprintf(tempDir, sizeof tempDir, "%s", temp.c_str());
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    c.prepare(temp);
    std::map<std::string, std::string> files;
    offer(files, "/agents/installagent", installer());
    // Served with a valid signature under this path too, so that its refusal cannot be put down to
    // a missing file or signature.
    offer(files, "Sagents/installagent", installer());
    // Turns "#!/bin/sh" into "#!/Xin/sh". The length is unchanged, so only the signature can
    // reveal the difference.
    if (c.badInstaller) files["/agents/installagent"][3] = 'X';
    Server server({answer("-go", c.list, c.fileName)}, files);
    unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
    EXPECT_EQ(check(server), 0);
    EXPECT_TRUE(failedBit());
    EXPECT_EQ(waitMarker(10), "");  // a started installer writes at once
    // The name "../x", taken from inside the temporary directory, would land here.
    EXPECT_FALSE(fs::exists(dir.file("x")));
    // Goes through tempDir and not temp, because the long-path case runs in another directory. It
    // also proves that the stale installer was removed and not merely left unstarted.
    EXPECT_FALSE(fs::exists(std::string(tempDir) + "/installagent"));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere/u.txt")));
    if (std::string(c.name) == "unsigned installer") { EXPECT_EQ(server.requests(), 1); }  // nothing downloaded
  }
}

// A failure midway ends the update: the file already accepted stays on disk, the bad one does not
// remain, and the installer listed after it is not left there or started.
TEST_F(SelfUpdateCheck, SecondOfThreeDownloadsFailing) {
  std::map<std::string, std::string> files;
  offer(files, "/agents/one.tar", "one");
  offer(files, "/agents/two.tar", "two");
  // Replaces the bytes after signing with others of the same length, so the stored signature no
  // longer fits.
  files["/agents/two.tar"] = "tw0";
  offer(files, "/agents/installagent", installer());
  Server server({answer("-x", {"/agents/one.tar", "/agents/two.tar", "/agents/installagent"}, "u.txt")}, files);
  EXPECT_EQ(check(server), 0);
  EXPECT_TRUE(failedBit());
  EXPECT_EQ(zeltest::readFile(temp + "/one.tar"), "one");
  EXPECT_FALSE(fs::exists(temp + "/two.tar"));
  EXPECT_FALSE(fs::exists(temp + "/installagent"));
  EXPECT_EQ(waitMarker(10), "");
}

// -5 is no failure: it gives 4 and clears the error bit, while -6 and -9 give 0 and set it. The
// force word must match in case, so "FORCE" sends no forceUpdate, and a null argument is accepted
// as no force.
TEST_F(SelfUpdateCheck, ServerAnswersAndTheForceWord) {
  struct Case {
    std::string reply;
    const char *argument;
    int result;
    bool bit;
    bool force;
  };
  const Case kCases[] = {
      {commtest::control(-5), "force", 4, false, true},
      {commtest::control(-5), "FORCE", 4, false, false},
      {commtest::control(-5), nullptr, 4, false, false},
      {commtest::control(-6), "", 0, true, false},
      {commtest::control(-9), "", 0, true, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.reply + " / " + (c.argument ? c.argument : "null"));
    Server server({c.reply});
    // Starts the bit at the opposite of what is expected, so a check that left it alone would fail
    // the test.
    c.bit ? unsetAgentErrors(ERR_SELF_UPDATE_FAILED) : setAgentErrors(ERR_SELF_UPDATE_FAILED);
    EXPECT_EQ(check(server, c.argument), c.result);
    EXPECT_EQ(failedBit(), c.bit);
    const std::string request = server.request(1);
    EXPECT_NE(request.find("agentVersion=7.5.0.111"), std::string::npos) << request;
    EXPECT_NE(request.find("osArch=Solaris_SPARC32"), std::string::npos);
    EXPECT_EQ(request.find("forceUpdate") != std::string::npos, c.force);
  }
  // Nobody listening: a connection problem.
  ASSERT_TRUE(commtest::loadAgentIni(dir, zeltest::freeLoopbackPort(), 9443, 9444));
  // Set up by hand because check() insists on a running server. TearDown closes this
  // communication.
  int polling = -1;
  ASSERT_EQ(initCommunication(&polling), 0);
  unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
  EXPECT_EQ(qelAgentCheckForNewAgentCommand(nullptr, ""), 3);
  EXPECT_TRUE(failedBit());
}

TEST(SelfUpdateAnswerChecks, NamesAndInstallerLine) {
  // Only the exact installer name and the exact "." and ".." are refused; a longer name that
  // merely begins with them passes.
  for (const char *good : {"u.txt", "installagent.bak", "..x", "S"}) EXPECT_EQ(selfUpdateReplyFileNameValid(good), 1) << good;
  for (const char *bad : {"", ".", "..", "a/b", "/abs", "installagent"})
    EXPECT_EQ(selfUpdateReplyFileNameValid(bad), 0) << bad;
  // The last part of the path decides, together with a leading S. "Sca.arm" passes, but a path
  // that starts with S is refused when the name left after it is the installer's. In
  // "x/Sinstallagent" the S does not lead the path, so it is just part of an ordinary name.
  for (const char *good : {"/agents/installagent", "Sca.arm", "Sdir/installagent.sh", "x/Sinstallagent"})
    EXPECT_EQ(selfUpdateInstallFileValid(good), 1) << good;
  // The offer record's name is refused with or without the leading S, since a download under it
  // would overwrite the list that the next clean-up reads.
  for (const char *bad : {"Sinstallagent", "Sagents/installagent", "/a/.selfupdate_files", "S.selfupdate_files"})
    EXPECT_EQ(selfUpdateInstallFileValid(bad), 0) << bad;
  // Room for 511 characters and the terminator.
  char line[512];
  ASSERT_EQ(buildSelfUpdateInstallerLine("/opt/t", "-a b", line, sizeof line), 1);
  EXPECT_STREQ(line, "\"/opt/t/installagent\" -a b");
  // The quoted path and the space take 22 characters, so 489 letters fill the line to exactly 511.
  // One more must be refused, not cut off.
  const std::string fits(511 - std::strlen("\"/opt/t/installagent\" "), 'a');
  EXPECT_EQ(buildSelfUpdateInstallerLine("/opt/t", fits.c_str(), line, sizeof line), 1);
  EXPECT_EQ(buildSelfUpdateInstallerLine("/opt/t", (fits + "a").c_str(), line, sizeof line), 0);
}

}  // namespace

namespace coretest {
namespace {

constexpr CommandHandler kCheck = qelAgentCheckForNewAgentCommand;

// Feeds parameter lists to processSelfUpdateParameters() and reads the outcome from the queue's
// record 11. Each test starts with a new queue, and time moves only when a test sets fakeNow, so
// start times can be checked against exact bounds.
class SelfUpdateParameters : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    newQueue();
  }
  // A parameter list from key=value pairs.
  static PropList *params(std::initializer_list<std::pair<const char *, std::string>> entries) {
    // addPropToList takes the address of the pointer, so the list has to be returned from the
    // updated variable. The caller owns it and must delete it.
    PropList *list = createList(sizeof(PropEntry));
    for (const auto &[k, v] : entries) addPropToList(&list, k, v.c_str());
    return list;
  }
  // Returns 1 when the set was accepted, even if nothing had to change, and 0 when it was refused.
  int apply(std::initializer_list<std::pair<const char *, std::string>> entries) {
    PropList *list = params(entries);
    int rc = processSelfUpdateParameters(list);
    deletePropList(list);
    return rc;
  }
  // Sends all four keys, which are required in each mode; tests of a missing key use the overload
  // above.
  int apply(const char *enabled, qel_int64 period, qel_int64 startMs = 0, qel_int64 hours = 0) {
    return apply({{"updateEnabled", enabled},
                  {"updatePeriod", std::to_string(period)},
                  {"updateStart", std::to_string(startMs)},
                  {"updateIntervalInHours", std::to_string(hours)}});
  }
  static bool queued() { return isCommandScheduled(kCheck) == 1; }
  // The server time (ms) that becomes t after the time-zone correction.
  static qel_int64 serverMs(AgentTime t) {
    // Correcting 0 yields the bare offset, which is then taken off. With an offset of 3600 s, t -
    // 3600 is sent and the correction brings it back to t. This holds as long as the correction is
    // a plain addition that does not depend on the time.
    AgentTime zero = 0;
    correctWithTimeZone(&zero);
    return (t - zero) * 1000;
  }
};

TEST_F(SelfUpdateParameters, ModesByPrefixAndRequiredValues) {
  EXPECT_FALSE(queued());
  // Only the beginning of the word counts: "yesterday" acts as yes, and "none" below as no.
  EXPECT_EQ(apply("yesterday", 600), 1);
  ASSERT_TRUE(queued());
  EXPECT_EQ(rec(11).Period, 600);
  // The first start is spread over one period from now, so it can only be checked as a range: from
  // kT up to, but not including, kT + 600.
  EXPECT_GE(rec(11).Start, kT);
  EXPECT_LT(rec(11).Start, kT + 600);
  EXPECT_EQ(rec(11).End, 0);

  EXPECT_EQ(apply("x", 600), 0);
  EXPECT_EQ(apply({{"updatePeriod", "600"}, {"updateStart", "0"}, {"updateIntervalInHours", "0"}}), 0);
  // Even switching off needs the full set: without updateIntervalInHours it is refused and the
  // check stays queued.
  EXPECT_EQ(apply({{"updateEnabled", "no"}, {"updatePeriod", "600"}, {"updateStart", "0"}}), 0);
  EXPECT_EQ(apply({{"updateEnabled", "yes"}, {"updatePeriod", "-1"}, {"updateStart", "0"}, {"updateIntervalInHours", "0"}}),
            0);
  EXPECT_TRUE(queued());  // none of the refused sets touched the check

  EXPECT_EQ(apply("none", 600), 1);
  EXPECT_FALSE(queued());
  EXPECT_EQ(apply("no", 600), 1);  // not queued is no error
}

TEST_F(SelfUpdateParameters, PeriodicChanges) {
  ASSERT_EQ(apply("yes", 600), 1);
  const AgentTime start = rec(11).Start;
  // Moves the clock so that a start drawn anew would be at least kT + 100 and could be told apart
  // if it fell outside the old range.
  fakeNow = kT + 100;
  EXPECT_EQ(apply("yes", 600), 1);  // same period: nothing changes
  EXPECT_EQ(rec(11).Start, start);

  // Another period, never tried: queued again from now.
  ASSERT_EQ(setCmdsCacheCommandIntValue(218, CMDS_FIELD_LAST_EXEC, 0), 0);
  // The cache keeps this command's history under 218, while the queue knows the command as 11.
  // Both the last run and the last try are cleared to make it count as never tried.
  ASSERT_EQ(setCmdsCacheCommandIntValue(218, CMDS_FIELD_LAST_TRY, 0), 0);
  EXPECT_EQ(apply("yes", 50), 1);
  EXPECT_EQ(rec(11).Period, 50);
  EXPECT_GE(rec(11).Start, kT + 100);
  EXPECT_LT(rec(11).Start, kT + 150);

  // Another period after a run: only the period.
  ASSERT_EQ(setCmdsCacheCommandIntValue(218, CMDS_FIELD_LAST_EXEC, kT + 120), 0);
  // At most kT + 149, so with the clock at kT + 5000 a newly drawn start could not equal it by
  // chance.
  const AgentTime kept = rec(11).Start;
  fakeNow = kT + 5000;
  EXPECT_EQ(apply("yes", 7200), 1);
  EXPECT_EQ(rec(11).Period, 7200);
  EXPECT_EQ(rec(11).Start, kept);

  // A period of 0 starts now and is pushed as received.
  EXPECT_EQ(apply("no", 0), 1);
  // Queued afresh after the "no". With a period of 0 there is no span to spread the start over, so
  // it is exactly the current time.
  EXPECT_EQ(apply("yes", 0), 1);
  EXPECT_EQ(rec(11).Start, kT + 5000);
  EXPECT_EQ(rec(11).Period, 0);
}

TEST_F(SelfUpdateParameters, TimeWindow) {
  const AgentTime s0 = kT + 7200;
  EXPECT_EQ(apply("tw", 900, serverMs(s0), 3), 1);
  ASSERT_TRUE(queued());
  EXPECT_GE(rec(11).Start, s0);
  // The start is drawn from the first hour of the window, not from its whole three hours.
  EXPECT_LE(rec(11).Start, s0 + 3599);
  EXPECT_EQ(rec(11).End, s0 + 10800);
  // The freshly queued window repeats hourly although 900 was sent; the later window that replaces
  // it below takes the 900.
  EXPECT_EQ(rec(11).Period, 3600);
  const AgentTime start = rec(11).Start;
  EXPECT_EQ(apply("tw", 900, serverMs(s0), 3), 1);  // same window
  // An unchanged window must not draw a new random start, or each repeated delivery of the
  // parameters would move the check.
  EXPECT_EQ(rec(11).Start, start);
  // A later window, still ahead: taken, with the update period as its period.
  EXPECT_EQ(apply("tw", 900, serverMs(s0 + 86400), 1), 1);
  EXPECT_EQ(rec(11).End, s0 + 86400 + 3600);
  EXPECT_EQ(rec(11).Period, 900);

  // A window that has passed queues nothing.
  EXPECT_EQ(apply("no", 0), 1);
  // This window ran from kT - 7200 to kT - 3600. The set is still accepted with 1, since its
  // values are valid.
  EXPECT_EQ(apply("tw", 900, serverMs(kT - 7200), 1), 1);
  EXPECT_FALSE(queued());

  // A window whose random start has passed keeps a periodic schedule.
  ASSERT_EQ(apply("yes", 600), 1);
  const AgentTime periodicStart = rec(11).Start;
  // The window is open until kT + 14399, but its latest possible start is kT - 3601 + 3599 = kT -
  // 2, so the start has passed whatever the random draw gives.
  EXPECT_EQ(apply("tw", 900, serverMs(kT - 3601), 5), 1);
  EXPECT_EQ(rec(11).Period, 600);
  EXPECT_EQ(rec(11).End, 0);
  EXPECT_EQ(rec(11).Start, periodicStart);

  // A periodic set over a window replaces it.
  ASSERT_EQ(apply("tw", 900, serverMs(s0), 3), 1);
  EXPECT_EQ(apply("yes", 3600), 1);
  EXPECT_EQ(rec(11).End, 0);
  EXPECT_EQ(rec(11).Period, 3600);
}

}  // namespace
}  // namespace coretest

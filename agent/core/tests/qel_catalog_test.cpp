// Scanner files and catalogs against a scripted download service that stores each file in the
// destination it is given, as the service layer does: the catalog walk and its endings, the
// remote platform list, local copies, the clean-up, the version check, the names, and the
// cache reset a catalog problem asks for.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "agent_comm.h"
#include "qel_catalog.h"
#include "qel_confchange.h"
#include "qel_config.h"
#include "qel_commands.h"
#include "qel_inventory.h"
#include "qel_plugin.h"
#include "qel_scanfiles.h"
#include "param_list.h"
#include "scan_test_env.h"
#include "zel_loopback_peer.h"

namespace coretest {
namespace {

// One scripted answer: the ServiceResult, and for 0 the version written into the reply and the
// extension of the stored file ("" stores none).
struct Answer {
  int result;
  std::string version;
  std::string extension = "zip";
  // No test compares this default; cases that care about the hash give their own, such as "21" or
  // "55".
  std::string hash = "777";
};
struct Request {
  // The properties of one request as text; a property the caller left out shows as "".
  std::string fileVersion, fileHash, osName, fileType, destination;
};
// Used up from the front, one per request. Tests refill it before each pass, so leftovers of an
// earlier pass can't answer a later one.
std::deque<Answer> answers;
std::vector<Request> requests;

std::string prop(PropList *l, const char *key) {
  const char *v = getPropValueNoTrace(l, key);
  return v != nullptr ? v : "";
}

// Stands in for the service layer through downloadService. The request is recorded before an
// answer is chosen, so requests that end in an error also count in asked().
int scriptedDownload(int serviceId, void *input, void *output, int) {
  EXPECT_EQ(serviceId, 26);
  auto *in = static_cast<PropList *>(input);
  auto *out = static_cast<PropList *>(output);
  Request r{prop(in, "FileVersion"), prop(in, "FileHash"), prop(in, "osName"), prop(in, "fileType"),
            prop(in, "fileDestinationPath")};
  requests.push_back(r);
  // An exhausted script answers 16, which the callers take as nothing to fetch. A walk that asks
  // too often therefore ends and shows up as an extra entry in requests instead of looping.
  if (answers.empty()) return 16;
  // A copy, because pop_front destroys the element that front refers to.
  const Answer a = answers.front();
  answers.pop_front();
  // On an error nothing is stored and the output list stays as it came, so the code under test has
  // only the result to go by.
  if (a.result != 0) return a.result;
  char prefix[kQelPathSize];
  getDownloadedFileName(std::stoi(r.fileType), prefix);
  // The version text goes into the name as it is: type 5 with "3.5" stores catalog_3.5.zip, while
  // a bare "12" stores zel_hw_config_12.xml without a minor part.
  if (!a.extension.empty()) zeltest::writeFile(r.destination + "/" + prefix + a.version + "." + a.extension, "file");
  addPropToList(&out, "FileVersion", a.version.c_str());
  addPropToList(&out, "FileHash", a.hash.c_str());
  addPropToList(&out, "fileDestinationPath", r.destination.c_str());
  return 0;
}


// Fixture that swaps the download service for the script and starts each test with a new command
// queue, no answers and no recorded requests. Tests set the held versions in the agent cache, run
// a parameter handler, then compare requests, cache, files and queue.
class Catalog : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    newQueue();
    answers.clear();
    requests.clear();
    downloadService = scriptedDownload;
    // A new queue may already hold these two commands. With both taken off, a later
    // isCommandScheduled of 1 can only come from the code under test.
    dequeueCommand(qelAgentGetNodeCommand, nullptr);
    dequeueCommand(qelAgentResetCacheCommand, nullptr);
  }
  void TearDown() override {
    downloadService = saved_;
    // scanning is a global that one test raises; left at 1 it would make the catalog handler of
    // later tests return without doing anything.
    scanning = 0;
    ScanTest::TearDown();
  }
  static void holdCatalog(const char *os, qel_int64 major, qel_int64 minor, qel_int64 hash = 0) {
    setAgentCacheIntValue(getCatalogMajorVersionCacheID(os), major);
    setAgentCacheIntValue(getCatalogMinorVersionCacheID(os), minor);
    setAgentCacheIntValue(getCatalogHashCacheID(os), hash);
  }
  static std::pair<qel_int64, qel_int64> held(const char *os) {
    return {cacheInt(getCatalogMajorVersionCacheID(os)), cacheInt(getCatalogMinorVersionCacheID(os))};
  }
  // Versions are passed as text so that a test can also give one that is no number, such as "x".
  // With remote "0" only the agent's own platform, Solaris here, is walked.
  static Props catalogParams(const std::string &major, const std::string &minor, const std::string &remote = "0") {
    return listOf({{"catalogMajorVersion", major}, {"catalogMinorVersion", minor}, {"remoteScanEnabled", remote}});
  }
  // Each request as platform and the version it was sent with, in order: "Solaris:3.4" is a
  // request made while 3.4 was held, not a request for 3.4.
  std::vector<std::string> asked() const {
    std::vector<std::string> v;
    for (const Request &r : requests) v.push_back(r.osName + ":" + r.fileVersion);
    return v;
  }
  // The initializer runs when the fixture is constructed, before SetUp installs the script, so
  // this is the real service. TearDown puts it back, and the loopback test uses it directly.
  DownloadServiceFn saved_ = downloadService;
};

using Strings = std::vector<std::string>;
// A function call because the preprocessor would split a braced pair at its comma into two macro
// arguments. The Strings lists are put in parentheses for the same reason.
std::pair<qel_int64, qel_int64> V(qel_int64 a, qel_int64 b) { return {a, b}; }

// Each answer becomes the held state of the next request: 3.4 with hash 11 brings 3.5 with hash
// 21, that pair is sent next and brings 3.6, which equals the target and ends the walk after two
// requests.
TEST_F(Catalog, WalkAsksWithTheHeldVersionUntilTheTarget) {
  holdCatalog("Solaris", 3, 4, 11);
  answers = {{0, "3.5", "zip", "21"}, {0, "3.6", "zip", "22"}};
  auto p = catalogParams("3", "6");
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
  EXPECT_EQ(asked(), (Strings{"Solaris:3.4", "Solaris:3.5"}));
  EXPECT_EQ(requests[0].fileHash, "11");
  EXPECT_EQ(requests[1].fileHash, "21");
  EXPECT_EQ(requests[0].fileType, "5");
  // Catalogs go to a subdirectory named after the platform, unlike configuration files, which go
  // to scannerDir itself.
  EXPECT_EQ(requests[0].destination, scanner("Solaris"));
  EXPECT_EQ(held("Solaris"), V(3, 6));
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogHashSolaris), 22);
  EXPECT_TRUE(fs::exists(scanner("Solaris/catalog_3.6.zip")));
  // The agent's own catalog changed: the server hears of it through a plug-in in 5 s.
  EXPECT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 1);
  EXPECT_EQ(rec(CMD_PLUGIN).Start, kT + 5);
}

// The walk goes on only while an answer raises the held version and the target is not reached. An
// answer may skip versions or pass the target: with 3.4 held and 3.6 wanted, 3.8 is kept and ends
// the walk. The handler returns 1 in all these cases.
TEST_F(Catalog, WalkEndsOnAnswersNotAboveTheHeldVersion) {
  struct Case {
    const char *name;
    std::pair<int, int> target;
    std::vector<Answer> script;
    Strings asked;
    std::pair<qel_int64, qel_int64> held;
  };
  // "lower" and "same" script a second answer that must stay unused; a walk that went on after the
  // first would show a second entry in asked().
  const Case cases[] = {
      {"lower", {3, 6}, {{0, "3.3"}, {0, "3.3"}}, {"Solaris:3.4"}, {3, 4}},
      {"same", {3, 6}, {{0, "3.4"}, {0, "3.4"}}, {"Solaris:3.4"}, {3, 4}},
      {"nothing to do", {3, 6}, {{16, ""}}, {"Solaris:3.4"}, {3, 4}},
      {"skipping 3.5", {3, 8}, {{0, "3.6"}, {0, "3.8"}}, {"Solaris:3.4", "Solaris:3.6"}, {3, 8}},
      {"above the target", {3, 6}, {{0, "3.8"}}, {"Solaris:3.4"}, {3, 8}},
      {"new major", {4, 0}, {{0, "4.0"}}, {"Solaris:3.4"}, {4, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from 3.4 again, since the one before may have moved the cache; the files
    // stored by earlier cases stay on disk.
    holdCatalog("Solaris", 3, 4);
    requests.clear();
    answers.assign(c.script.begin(), c.script.end());
    auto p = catalogParams(std::to_string(c.target.first), std::to_string(c.target.second));
    EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
    EXPECT_EQ(asked(), c.asked);
    EXPECT_EQ(held("Solaris"), c.held);
  }
  // A catalog kept above the target stays through the clean-up, so the next pass asks nothing.
  cleanUpScannerDir("");
  // The last case left 4.0 held, so this is the file of the held version.
  EXPECT_TRUE(fs::exists(scanner("Solaris/catalog_4.0.zip")));
}

// With remote scanning enabled the other platforms are walked first and the agent's own comes
// last. The cached remote flag ends as 1 only when every platform has reached the target, whatever
// the parameter asked for.
TEST_F(Catalog, RemoteListWalksEveryPlatformAndAShortOneTurnsRemoteScanningOff) {
  for (const char *os : {"Solaris", "Linux", "HPUX", "VRO"}) holdCatalog(os, 3, 4);
  // Every platform holds the target: nothing is asked, remote scanning stays on.
  auto p = catalogParams("3", "4", "1");
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(cacheInt(AGENT_CACHE_remoteSwScaneEnabled), 1);

  // HPUX gets nothing: it stays short and remote scanning goes off; Solaris changed: plug-in.

  requests.clear();
  // Answers are matched to platforms by order alone: Linux gets 3.5, HPUX the 16, VRO and Solaris
  // 3.5. A change in the walking order would hand the 16 to another platform.
  answers = {{0, "3.5"}, {16, ""}, {0, "3.5"}, {0, "3.5"}};
  p = catalogParams("3", "5", "1");
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
  EXPECT_EQ(asked(), (Strings{"Linux:3.4", "HPUX:3.4", "VRO:3.4", "Solaris:3.4"}));
  EXPECT_EQ(held("Linux"), V(3, 5));
  EXPECT_EQ(held("HPUX"), V(3, 4));
  EXPECT_EQ(held("Solaris"), V(3, 5));
  EXPECT_EQ(cacheInt(AGENT_CACHE_remoteSwScaneEnabled), 0);
  EXPECT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 1);

  // Only another platform changes: no plug-in.
  dequeueCommand(qelAgentGetNodeCommand, nullptr);
  requests.clear();
  // One answer is enough, because HPUX alone is still at 3.4. Once it reaches 3.5 no platform is
  // short and the flag comes back on.
  answers = {{0, "3.5"}};
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
  EXPECT_EQ(asked(), (Strings{"HPUX:3.4"}));
  EXPECT_EQ(isCommandScheduled(qelAgentGetNodeCommand), 0);
  EXPECT_EQ(cacheInt(AGENT_CACHE_remoteSwScaneEnabled), 1);
}

// The scanning check comes before the parameters are read: the same empty list gives 1 during an
// inventory and 0 without one.
TEST_F(Catalog, RunningInventoryLeavesCatalogsAloneAndMissingValuesFail) {
  holdCatalog("Solaris", 3, 4);
  scanning = 1;
  auto none = listOf({});
  EXPECT_EQ(processSWCatUpdateParameters(none.get(), nullptr), 1);
  scanning = 0;
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(processSWCatUpdateParameters(none.get(), nullptr), 0);
  // The major part is valid here, so this also shows that a bad minor part stops the handler
  // before it asks or changes the cache.
  auto bad = catalogParams("3", "x");
  EXPECT_EQ(processSWCatUpdateParameters(bad.get(), nullptr), 0);
  EXPECT_EQ(held("Solaris"), V(3, 4));
}

TEST_F(Catalog, EqualVersionsFetchAgainOnlyWhenTheFileIsMissing) {
  // The cache claims version 12 but no file is on disk, so the equal version has to be fetched
  // again.
  setAgentCacheIntValue(AGENT_CACHE_hwScanConfigVersion, 12);
  auto p = listOf({{"hwScanConfigVersion", "12"}});
  answers = {{0, "12", "xml"}};
  EXPECT_EQ(processHWScanConfigVersionParameter(p.get(), nullptr), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].fileVersion, "12.0");
  EXPECT_EQ(requests[0].fileType, "0");
  EXPECT_EQ(requests[0].destination, scannerDir);
  EXPECT_TRUE(fs::exists(scanner("zel_hw_config_12.xml")));
  // A name that merely begins with the base name is another file.
  zeltest::writeFile(scanner("zel_hw_config_12.05.xml"), "other");
  EXPECT_EQ(processHWScanConfigVersionParameter(p.get(), nullptr), 1);
  // Neither the stored zel_hw_config_12.xml nor the 12.05 file counts as version 12.0, so a second
  // request went out. The script was empty by then, and the handler still returned 1.
  EXPECT_EQ(requests.size(), 2u);
  zeltest::writeFile(scanner("zel_hw_config_12.0.xml"), "held");
  EXPECT_EQ(processHWScanConfigVersionParameter(p.get(), nullptr), 1);
  EXPECT_EQ(requests.size(), 2u);
  // A newer version that cannot be fetched leaves the cached one.
  auto newer = listOf({{"hwScanConfigVersion", "13"}});
  // Result 1 is a failed download. The handler still returns 1, but the version must not move to
  // 13 without a file; only an invalid value such as -1 makes it return 0.
  answers = {{1, ""}};
  EXPECT_EQ(processHWScanConfigVersionParameter(newer.get(), nullptr), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_hwScanConfigVersion), 12);
  auto negative = listOf({{"hwScanConfigVersion", "-1"}});
  EXPECT_EQ(processHWScanConfigVersionParameter(negative.get(), nullptr), 0);
}

// A source directory replaces the download. The extensions are tried in the order zip, xml, gz and
// the first file found is copied: here there is no zip, so the xml is taken and the gz stays
// behind.
TEST_F(Catalog, LocalDirectoryIsTriedAsZipXmlGzAndKeepsItsSource) {
  const std::string src = tmp_->mkdir("media");
  holdCatalog("Solaris", 3, 4);
  fs::create_directories(src + "/Solaris");
  zeltest::writeFile(src + "/Solaris/catalog_4.0.gz", "gz");
  zeltest::writeFile(src + "/Solaris/catalog_4.0.xml", "xml");
  auto p = catalogParams("4", "0");
  // The doubled slash checks that trailing separators on the source path do no harm.
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), (src + "//").c_str()), 1);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(zeltest::readFile(scanner("Solaris/catalog_4.0.xml")), "xml");
  EXPECT_FALSE(fs::exists(scanner("Solaris/catalog_4.0.gz")));
  // The source is copied, not moved, so the same media can be used again.
  EXPECT_TRUE(fs::exists(src + "/Solaris/catalog_4.0.xml"));
  EXPECT_EQ(held("Solaris"), V(4, 0));

  // Configuration files lie at the top of the source; none there: the version stays.
  zeltest::writeFile(src + "/zel_fullhw_config_5.0.gz", "gz");
  // The value "5" is looked up as 5.0. Only a gz file exists, so this also reaches the last
  // extension tried.
  auto full = listOf({{"fullHwScanConfigVersion", "5"}});
  EXPECT_EQ(processFullHWScanConfigVersionParameter(full.get(), src.c_str()), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_fullHwScanConfigVersion), 5);
  EXPECT_TRUE(fs::exists(scanner("zel_fullhw_config_5.0.gz")));
  auto sw = listOf({{"swScanConfigVersion", "2"}});
  EXPECT_EQ(processSWScanConfigVersionParameter(sw.get(), src.c_str()), 1);
  EXPECT_EQ(cacheInt(AGENT_CACHE_swScanConfigVersion), 0);
}

// With 3.4 held, catalogs of the same major and no higher minor stay, so 3.2 and 3.4 are kept
// while 3.5 and 2.9 go. Configuration files of other versions go, older or newer. Names without a
// readable version, or with an unknown prefix such as other_7.1.txt, are left alone.
TEST_F(Catalog, CleanUpKeepsTheHeldVersionsAndUnversionedNames) {
  holdCatalog("Solaris", 3, 4);
  setAgentCacheIntValue(AGENT_CACHE_hwScanConfigVersion, 12);
  const Strings keep = {"Solaris/catalog_3.2.gz", "Solaris/catalog_3.4.gz", "Solaris/catalogs.list",
                        "Solaris/notes", "zel_hw_config_12.0.xml", "zel_hw_config_x.xml", "other_7.1.txt"};
  const Strings drop = {"Solaris/catalog_3.5.gz", "Solaris/catalog_2.9.gz", "zel_hw_config_11.0.xml",
                        "zel_hw_config_13.0.xml"};
  for (const auto &f : keep) zeltest::writeFile(scanner(f), "x");
  for (const auto &f : drop) zeltest::writeFile(scanner(f), "x");
  cleanUpScannerDir("");
  for (const auto &f : keep) EXPECT_TRUE(fs::exists(scanner(f))) << f;
  for (const auto &f : drop) EXPECT_FALSE(fs::exists(scanner(f))) << f;
}

// checkOldVersions gives 1 when no version is below the held one, -1 when one is lower, and 0 when
// a value is missing or unreadable.
TEST_F(Catalog, VersionCheckRefusesOnlyBackwardSteps) {
  holdCatalog("Solaris", 3, 4);
  setAgentCacheIntValue(AGENT_CACHE_swScanConfigVersion, 5);
  const std::map<std::string, std::string> good = {
      {"catalogMajorVersion", "3"},     {"catalogMinorVersion", "4"},         {"useSignaturesVersion", "0"},
      {"hwScanConfigVersion", "0"},     {"fullHwScanConfigVersion", "0"},     {"swScanConfigVersion", "5"},
      {"remoteSwScanConfigVersion", "0"}};
  struct Case {
    const char *key, *value;
    int want;
  };
  // Each case changes one key of the good set. Major and minor are judged together: minor 3 makes
  // 3.3, below the held 3.4, while major 4 makes 4.4, which is a step forward.
  const Case cases[] = {{nullptr, nullptr, 1},          {"swScanConfigVersion", "4", -1},
                        {"swScanConfigVersion", "6", 1}, {"catalogMinorVersion", "3", -1},
                        {"catalogMajorVersion", "4", 1}, {"catalogMinorVersion", "x", 0},
                        {"remoteSwScanConfigVersion", "", 0}};
  for (const Case &c : cases) {
    auto m = good;
    if (c.key != nullptr) m[c.key] = c.value;
    auto p = listOf(m);
    EXPECT_EQ(checkOldVersions(p.get()), c.want) << (c.key ? c.key : "all held");
  }
  auto m = good;
  m.erase("hwScanConfigVersion");
  auto p = listOf(m);
  EXPECT_EQ(checkOldVersions(p.get()), 0);
}

// The return value tells the cases apart: 1 when a version was read, 3 for service result 1, and 0
// for 16, an unknown result or an unreadable version.
TEST_F(Catalog, DownloadReadsTheVersionOrLeavesItAlone) {
  struct Case {
    Answer answer;
    int want;
    QelVersion version;
    qel_int64 hash;
  };
  // A version without a minor part gets 0, so "7" reads as 7.0. An empty or non-numeric hash reads
  // as 0 and doesn't spoil the download. The 21-digit major is too large for 64 bits and is
  // refused.
  const Case cases[] = {
      {{0, "3.7", "zip", "55"}, 1, {3, 7}, 55}, {{0, "7", "zip", ""}, 1, {7, 0}, 0},
      {{0, "0.0", "zip", "x"}, 1, {0, 0}, 0},   {{0, "x1"}, 0, {9, 9}, 3},
      {{0, ""}, 0, {9, 9}, 3},                  {{0, "123456789012345678901.0"}, 0, {9, 9}, 3},
      {{1, ""}, 3, {9, 9}, -1},                 {{16, ""}, 0, {9, 9}, -1},
      {{99, ""}, 0, {9, 9}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer.version + " / " + std::to_string(c.answer.result));
    answers = {c.answer};
    requests.clear();
    // 9.9 and the hash -1 are markers that no good answer gives; finding them afterwards proves
    // that the output was not written.
    QelVersion held{2, 1}, got{9, 9};
    qel_int64 hash = -1;
    // The platform is null here, and the request still names Solaris, the agent's own.
    EXPECT_EQ(qelDownloadFileFunction(3, nullptr, scannerDir, 42, &held, &hash, &got), c.want);
    EXPECT_EQ(got.major, c.version.major);
    EXPECT_EQ(got.minor, c.version.minor);
    // A 3 in the table's hash column means that the hash is not checked, as in the rows with an
    // unreadable version.
    if (c.hash != 3) { EXPECT_EQ(hash, c.hash); }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(asked(), (Strings{"Solaris:2.1"}));
    EXPECT_EQ(requests[0].fileHash, "42");
    EXPECT_EQ(requests[0].fileType, "3");
  }
}

// The part after the last dot is the extension, even when it is a number: "catalog_3.4" splits
// into version 3.0 and extension "4". Names with three numbers, an empty or non-numeric part, or a
// number beyond 64 bits are refused.
TEST_F(Catalog, NamesSplitIntoPrefixVersionAndExtension) {
  struct Case {
    const char *name;
    int ok;
    const char *prefix;
    qel_int64 major, minor;
    const char *ext;
  };
  const Case cases[] = {
      {"catalog_3.4.gz", 1, "catalog_", 3, 4, "gz"},
      {"zel_hw_config_12.0.xml", 1, "zel_hw_config_", 12, 0, "xml"},
      {"zel_hw_config_12.xml", 1, "zel_hw_config_", 12, 0, "xml"},
      {"catalog_3.4", 1, "catalog_", 3, 0, "4"},
      {"catalog_3.4.5.zip", 0, "", 0, 0, ""},
      {"catalog_3..zip", 0, "", 0, 0, ""},
      {"catalog_x.zip", 0, "", 0, 0, ""},
      {"noversion", 0, "", 0, 0, ""},
      {"catalog_99999999999999999999.0.zip", 0, "", 0, 0, ""},
  };
  for (const Case &c : cases) {
    char prefix[kQelPathSize] = "", ext[kQelPathSize] = "";
    QelVersion v{-1, -1};
    ASSERT_EQ(tokenizeScannerFilename(c.name, prefix, &v, ext), c.ok) << c.name;
    // For a refused name only the return value is checked, not what the outputs hold.
    if (!c.ok) continue;
    EXPECT_STREQ(prefix, c.prefix) << c.name;
    EXPECT_EQ(v.major, c.major) << c.name;
    EXPECT_EQ(v.minor, c.minor) << c.name;
    EXPECT_STREQ(ext, c.ext) << c.name;
  }
  char base[kQelPathSize];
  QelVersion v = makeQelVersion(3, 12);
  EXPECT_EQ(buildScannerFileBasename(base, 5, &v), 0);
  EXPECT_STREQ(base, "catalog_3.12");
  // Types 6 and 8 have no base name; the call returns 6 for both, so that is an error code and not
  // the type handed back.
  EXPECT_EQ(buildScannerFileBasename(base, 6, &v), 6);
  EXPECT_EQ(buildScannerFileBasename(base, 8, &v), 6);
  // The parts are compared as numbers, major first: 3.10 is above 3.9, although as text it would
  // sort below.
  QelVersion a = makeQelVersion(3, 9), b = makeQelVersion(4, 0), c = makeQelVersion(3, 10);
  EXPECT_EQ(cmpQelVersion(&a, &b), -1);
  EXPECT_EQ(cmpQelVersion(&c, &a), 1);
  EXPECT_EQ(cmpQelVersion(&a, &a), 0);
}

// The first call sets the agent state to 0 and queues the reset 5 s ahead, repeating every 600 s.
// A call while the reset is queued changes only the recorded reason.
TEST_F(Catalog, CacheResetIsQueuedOnce) {
  setAgentState(5);
  executeInvalidCatalogProcessing(20);
  EXPECT_EQ(cacheInt(AGENT_CACHE_agentState), 0);
  ASSERT_EQ(isCommandScheduled(qelAgentResetCacheCommand), 1);
  EXPECT_EQ(rec(CMD_RESET_CACHE).Start, kT + 5);
  EXPECT_EQ(rec(CMD_RESET_CACHE).End, 0);
  EXPECT_EQ(rec(CMD_RESET_CACHE).Period, 600);
  // State and clock are moved so that a second queueing would show: it would set the state back to
  // 0 and the start to kT + 55.
  setAgentState(5);
  fakeNow = kT + 50;
  executeInvalidCatalogProcessing(21);
  EXPECT_EQ(rec(CMD_RESET_CACHE).Start, kT + 5);
  EXPECT_EQ(cacheInt(AGENT_CACHE_agentState), 5);
  EXPECT_EQ(lastInvalidCatalogReason, 21);
}

// The scripted HTTP server of the network tests; every request recorded, the last reply
// repeated.
struct HttpPeer {
  // Declared before peer and so destroyed after it: the scenario and record directory outlive the
  // server that uses them.
  zeltest::TempDir dir{"catpeer"};
  zeltest::LoopbackPeer peer;
  explicit HttpPeer(const std::string &scenario) {
    dir.write("scenario.json", scenario);
    dir.mkdir("rec");
    peer.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                dir.file("scenario.json"), "--record-dir", dir.file("rec")});
  }
  // Records are numbered from 1, so request(1) is the first request the server got.
  std::string request(int n) const { return zeltest::readFile(dir.file("rec/" + std::to_string(n) + ".req")); }
};
// Builds a scenario with one send step per reply. Only CR and LF are escaped, so a reply must not
// contain quotes or backslashes, which would break the JSON.
std::string sendOnly(const std::vector<std::string> &replies) {
  std::string s = "{\"replies\": [";
  for (size_t i = 0; i < replies.size(); ++i) {
    std::string escaped;
    for (char ch : replies[i]) escaped += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    s += std::string(i > 0 ? ", " : "") + "{\"steps\": [[\"send\", \"" + escaped + "\"]]}";
  }
  return s + "]}";
}

// The same walk from 3.4 to 3.6 with the real service layer. The first answer redirects to a
// second server that holds the file, the second carries the catalog in its own body; both must end
// up as files, with version and hash taken from the reply headers.
TEST_F(Catalog, WalkOverTheServiceLayerAgainstALoopbackServer) {
  downloadService = saved_;
  // Started first, because its port goes into the Location header of the other server's reply.
  HttpPeer files(sendOnly({"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nPK35"}));
  ASSERT_TRUE(files.peer.running()) << files.peer.describe();
  HttpPeer ktp(sendOnly({"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(files.peer.port()) +
                             "/catalogs/solaris.zip\r\nFileVersion: 3.5\r\nFileHash: 21\r\n\r\n",
                         "HTTP/1.0 200 OK\r\nFileVersion: 3.6\r\nFileHash: 22\r\n\r\n<catalog>\r\nrow\r\n"
                         "<response:0,0,0:OK>"}));
  ASSERT_TRUE(ktp.peer.running()) << ktp.peer.describe();
  const std::string ini =
      "agent_version=7.5.0.111\nagentid=7\nscan_group=g\norganization=ACME\nserver=127.0.0.1\nport=" +
      std::to_string(ktp.peer.port()) +
      "\npath=/servlet/ktp\nsecurity_level=0\nsecure_port=9443\nclient_auth_secure_port=9444\nfips_enabled=n\n"
      "use_proxy=n\nproxy=none\nproxy_port=4\ntrace_level=MIN\ntrace_size=65536\ntrace_files=2\nmsglog_size=65536\n"
      "msglog_files=2\nagent_base_dir=" + dir_ + "\nagent_base_data_dir=" + dir_ + "\norvane_common_dir=" + dir_ +
      "\nagent_temp_dir=" + tmp_->mkdir("tmp") + "\n";
  zeltest::writeFile(dir_ + "/zelagent.ini", ini);
  // The configuration must be loaded before initCommunication, which takes the server's address
  // from it.
  ASSERT_EQ(qel_conf_init(dir_.c_str()), 1);
  ASSERT_EQ(loadConfFile((dir_ + "/zelagent.ini").c_str(), 0, 3), 1);
  int polling = -1;
  ASSERT_EQ(initCommunication(&polling), 0);

  holdCatalog("Solaris", 3, 4, 11);
  auto p = catalogParams("3", "6");
  EXPECT_EQ(processSWCatUpdateParameters(p.get(), nullptr), 1);
  closeCommunication();
  deleteConfigurationVariables();
  EXPECT_EQ(held("Solaris"), V(3, 6));
  EXPECT_EQ(cacheInt(AGENT_CACHE_catalogHashSolaris), 22);
  // These bytes come from the file server, which shows that the redirect was followed and its body
  // stored.
  EXPECT_EQ(zeltest::readFile(scanner("Solaris/catalog_3.5.zip")), "PK35");
  // The catalog sent in the reply itself is stored as xml, not zip.
  EXPECT_TRUE(fs::exists(scanner("Solaris/catalog_3.6.xml")));
  EXPECT_NE(ktp.request(1).find("FileVersion: 3.4\r\nFileHash: 11\r\n"), std::string::npos) << ktp.request(1);
  // The second request carries the version and hash of the redirect reply, so both were cached
  // before the walk went on.
  EXPECT_NE(ktp.request(2).find("FileVersion: 3.5\r\nFileHash: 21\r\n"), std::string::npos) << ktp.request(2);
  // rfind with position 0 can match only at the start, so this checks that the request begins with
  // the GET of the redirected path.
  EXPECT_EQ(files.request(1).rfind("GET /catalogs/solaris.zip", 0), 0u);
}

}  // namespace
}  // namespace coretest

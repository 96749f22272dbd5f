// The wbexinst program as a whole: every run in a private mount namespace with an overlay on
// /etc (the registry, the common-directory file) and the component under a temporary
// directory; the package is the one the build makes from the stand-in programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bex_test_util.h"

namespace {

using namespace bex_test;  // files, commands and modes of the tests

// Makes the damaged packages of BadPackagesRollBack out of the good one.
const std::string kPatch = std::string(ZEL_SOURCE_DIR) + "/wbexinst/tests/patch_package.py";

// A status of -1 stays apart from the exit codes, which run from 0 to 255, and so matches no
// expected status.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs wbexinst with args; its standard output and error kept apart.
Result wbexinst(const bex_test::TempDir &dir, const std::vector<std::string> &args) {
  // The output goes to files, not pipes: the parent reads only after waitpid, and a child that
  // filled a pipe would block for ever. Each run truncates both files, so an earlier Result
  // survives only as the strings copied into it.
  const std::string outPath = dir / "stdout", errPath = dir / "stderr";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv{const_cast<char *>(WBEXINST)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(WBEXINST, argv.data());
    // Reached only when execv fails. _exit keeps the forked copy of the test from running the
    // parent's exit handlers, and 127 then shows up as the status.
    _exit(127);
  }
  Result r;
  int st = 0;
  waitpid(pid, &st, 0);
  // A program ended by a signal has no exit code and is reported as -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

// An empty part is found in every text, so a table row with "" checks nothing through this
// function.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The search moves on by one character, so overlapping matches count too: "aa" is in "aaa" twice.
size_t countOf(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Inside the namespace child: /etc overlaid, log.properties naming dir/common. "" or kSkip.
std::string prepareMachine(const bex_test::TempDir &dir) {
  // With the overlay the machine's own /etc entries stay readable while the writes of a run land
  // under dir.
  if (!nsOverlayOver("/etc", dir.mkdir("etc-overlay")))
    return std::string(bex_test::kSkip) + "cannot lay an overlay over /etc: " + std::strerror(errno);
  // A registry the machine already has would be taken for an earlier installation, so it is
  // dropped from the overlaid view.
  run("mkdir -p /etc/kdn/orvane/common/cfg && rm -rf /etc/bex");
  writeFile("/etc/kdn/orvane/common/cfg/log.properties", "orvane_common_dir=" + dir / "common" + "\n");
  return "";
}

// A macro and not a function, because its return must leave the enclosing lambda with the skip
// text. It therefore fits only where a std::string is returned.
#define BEX_PREPARE(dir)                                                  \
  if (std::string why = prepareMachine(dir); !why.empty()) return why

// The extra options go last, after the -s and -d pairs.
std::vector<std::string> install(const std::string &id, const std::string &home, std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"i", id, "-s", BEX_PACKAGE, "-d", home};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// These runs have no private /etc, so a new row must be a command line that is refused before
// anything is installed.
TEST(Wbexinst, CommandLineErrors) {
  bex_test::TempDir dir;
  struct Case {
    // The row with both "a:b" and "-ss" expects only the colon message, so the name is checked
    // before the options. A lone -l is refused as an unknown option, though PerUserInstallations
    // uses it after -eeo.
    std::vector<std::string> args;
    const char *out, *err;  // a text expected on each channel ("" for none)
  } const kCases[] = {
      {{}, "Usage: wbexinst i|r|t", ""},
      {{"i"}, "Usage: wbexinst", ""},
      {{"t", "x"}, "Usage:", "Invalid command: t"},
      {{"install", "x"}, "Usage:", "Invalid command: install"},
      {{"i", "a:b", "-ss"}, "", "Exploiter name must not contain ':'"},
      {{"i", "x", "-ss"}, "Usage:", "Invalid option: -ss"},
      {{"i", "x", "-l"}, "Usage:", "Invalid option: -l"},
      {{"i", "x", "-q"}, "Usage:", "Invalid option: -q"},
      {{"i", "x", "-s"}, "Usage:", "Missing argument for option: -s"},
      {{"i", "x", "-p", "-d", "/x"}, "", "For privatePath -d parameter is mandatory"},
      {{"i", "x", "-f", "provider_none"}, "Invalid provider specified: provider_none", ""},
      {{"i", "x", "-d", "/x"}, "Error: an DXP file is required to install or upgrade", ""},
  };
  for (const Case &c : kCases) {
    const Result r = wbexinst(dir, c.args);
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_TRUE(has(r.out, c.out)) << line << "\n" << r.out;
    // The two columns differ when empty: "" for err demands a silent standard error, "" for out
    // demands nothing.
    if (*c.err != '\0') {
      EXPECT_TRUE(has(r.err, c.err)) << line << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, "") << line;
    }
  }
  const Result usage = wbexinst(dir, {});
  // Counts the lines of the usage text, so adding or dropping a line there means changing this
  // number.
  EXPECT_EQ(countOf(usage.out, "\n"), 14u);
}

// One installation is taken through its whole life, and each step starts from the tree and
// registry the step before left. A step moved or removed changes what the later ones see.
TEST(Wbexinst, InstallUpgradeRegisterAndRemove) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    const std::string h = dir / "opt/bex", common = dir / "common";

    Result t = wbexinst(dir, {"t"});
    NS_EXPECT(r, t.status == 0);
    NS_EXPECT(r, has(t.out, "BEX installer version: 13/06/17bex_2.7.0.2031"));
    NS_EXPECT(r, has(t.out, "Orvane common dir = " + common));
    NS_EXPECT(r, has(t.out, "Not installed"));

    // A fresh install.
    Result fresh = wbexinst(dir, install("9031-K77", h + "/"));
    // The home is given with a trailing slash, but the registry and the install log below must
    // show it without one.
    NS_EXPECT(r, fresh.status == 0);
    NS_EXPECT(r, has(fresh.out, "Installation successful, committing changes"));
    // The whole text is compared, so key order and spacing count as well. BEX_Exploiters keeps its
    // closing ":".
    NS_EXPECT(r, readFile("/etc/bex/bex.ini") ==
                     "BEX_Version = 2.7.0.2031\nBEX_BuildDate = 13/06/17\nBEX_HomeDirectory = " + h +
                         "\nBEX_Exploiters = 9031-K77:\nBEX_ConfigRootDirectory = " + h + "\n");
    const std::string files = readFile(h + "/BEX_files");
    // rfind from position 0 tests that the file begins with this line, not merely that it holds
    // it.
    NS_EXPECT(r, files.rfind("# File created by BEX: 13/06/17bex_2.7.0.2031\n", 0) == 0);
    for (const char *own : {"/bin/libbex.so\n", "/config/SingleUserMode\n", "/bex.log.bak\n", "/bin/bxscanfs\n",
                            "/config/xss/default.xss\n", "/install/bex_install.properties\n"})
      NS_EXPECT(r, has(files, h + own));
    NS_EXPECT(r, readFile(h + "/install/bex_install.properties") == "BEX_InstallType=global\n");
    char link[512] = {};
    // readlink adds no terminating zero. The zeroed buffer and the length of one less supply it.
    NS_EXPECT(r, readlink((h + "/bin/libxerces-c.so.26").c_str(), link, sizeof link - 1) > 0);
    // The link target is an absolute path under the home, so a tree that was moved would still
    // point to the old place.
    NS_EXPECT(r, std::string(link) == h + "/bin/libxerces-c.so.26.2");
    NS_EXPECT(r, has(readFile(h + "/config/Bex.properties"), "home=" + h + "\n"));
    NS_EXPECT(r, has(readFile(h + "/config/Bex.properties"), "fscanner.cache_dir=" + h + "/cache_data\n"));
    NS_EXPECT(r, has(readFile(h + "/install/rmdirs.sh"), "COMMON=\"" + common + "\""));
    // These are the modes of a shared installation: bin/etc is open to all users. With single-user
    // mode the same directory is expected at 0755, as the next test shows.
    NS_EXPECT(r, modeOf(h + "/install") == 0750 && modeOf(h + "/bin/etc") == 0777 && modeOf(h) == 0755);
    NS_EXPECT(r, modeOf(h + "/install/bex_install.properties") == 0640);
    NS_EXPECT(r, exists(common + "/BEX/logs"));
    // The stub programs log their name and each argument in brackets. Equality with the one line
    // proves that a fresh install runs a single program, the one told of the common trace path.
    NS_EXPECT(r, readFile(h + "/bin/stub.log") == "bxscancfg [-s] [common_trace_path] [" + common + "/BEX/logs]\n");

    // Again at the same version: an upgrade.
    unlink((h + "/bin/stub.log").c_str());
    Result again = wbexinst(dir, install("9031-K77", h));
    NS_EXPECT(r, again.status == 0);
    // An equal version is upgraded as well, in spite of the word "older" in the message: only a
    // newer installed version is left alone.
    NS_EXPECT(r, has(again.out, "Installed BEX is older, performing upgrade"));
    // The order matters: the scanner is stopped and the component disabled before the shutdown
    // calls, and enabling comes last, after the files were replaced.
    NS_EXPECT(r, readFile(h + "/bin/stub.log") ==
                     "bxscanfs [-shutdown]\nbxscancfg [-disable] [all]\n"
                     "bxscancfg [-shutdown] [all] [-timeout] [60] [-force]\n"
                     "bxscancfg [-shutdown] [all] [-timeout] [120]\nbxscancfg [-enable] [all]\n");
    std::string props = readFile(h + "/config/Bex.properties");
    // The leading newline ties each key to the start of a line, so a longer key that merely ends
    // in "version" cannot satisfy the check.
    NS_EXPECT(r, has(props, "\nversion=2.7.0.2031\n") && has(props, "\nbuild_date=13/06/17\n"));
    NS_EXPECT(r, countOf(props, "swscanner.firsttimeonly=false\n") == 1);
    // The old timeout of 180 must be gone, not just followed by a second line with 300.
    NS_EXPECT(r, has(props, "xfsscanner.timeout=300\n") && !has(props, "xfsscanner.timeout=180"));
    NS_EXPECT(r, has(props, "bxscanuse.cache_dir=" + h + "/cache_data/bxscanuse\n"));
    const std::string trace = readFile(h + "/config/BexTrace.properties");
    NS_EXPECT(r, has(trace, "handlers.traceFile.fileName=" + h + "/logs/bex_trace.log\n"));
    NS_EXPECT(r, has(trace, "bex.loggers.trcLogger.level=DEBUG_MIN\n"));
    // The merge has to be repeatable: a further upgrade must find the key and not append it again.
    Result third = wbexinst(dir, install("9031-K77", h));
    NS_EXPECT(r, third.status == 0);
    NS_EXPECT(r, countOf(readFile(h + "/config/Bex.properties"), "swscanner.firsttimeonly=") == 1);

    // A newer installed version: the second exploiter only, no program runs.
    run("sed -i 's/^BEX_Version = .*/BEX_Version = 3.0.0.0000/' /etc/bex/bex.ini");
    unlink((h + "/bin/stub.log").c_str());
    Result second = wbexinst(dir, install("X1", h));
    NS_EXPECT(r, second.status == 0);
    NS_EXPECT(r, has(second.out, "updating exploiters only"));
    NS_EXPECT(r, has(readFile("/etc/bex/bex.ini"), "BEX_Exploiters = 9031-K77:X1:\n"));
    // The log was deleted just before the run, so its absence shows that no stub program was
    // started.
    NS_EXPECT(r, !exists(h + "/bin/stub.log"));

    // Removing one of two: the registry only.
    Result one = wbexinst(dir, {"r", "X1"});
    NS_EXPECT(r, one.status == 0);
    NS_EXPECT(r, has(readFile("/etc/bex/bex.ini"), "BEX_Exploiters = 9031-K77:\n"));
    NS_EXPECT(r, exists(h + "/bin/bxscanhw"));

    // The last one: stop, then everything the installer put there, but a stranger's file.
    writeFile(h + "/bin/mine.txt", "not the installer's");
    Result last = wbexinst(dir, {"r", "9031-K77"});
    NS_EXPECT(r, last.status == 0);
    // The same stop calls as in the upgrade, but without -disable and -enable.
    NS_EXPECT(r, readFile(h + "/bin/stub.log") ==
                     "bxscanfs [-shutdown]\nbxscancfg [-shutdown] [all] [-timeout] [60] [-force]\n"
                     "bxscancfg [-shutdown] [all] [-timeout] [120]\n");
    NS_EXPECT(r, readFile(h + "/bin/mine.txt") == "not the installer's");
    // The listing covers the whole tree, so any file or directory left over shows. stub.log stays
    // because the stub programs wrote it, not the installer.
    NS_EXPECT(r, run("cd " + q(h) + " && find . | sort") == ".\n./bin\n./bin/mine.txt\n./bin/stub.log\n");
    // Only the BEX part of the common directory goes; the directory itself stays.
    NS_EXPECT(r, !exists(common + "/BEX") && exists(common));
    NS_EXPECT(r, !exists("/etc/bex"));
    // With the registry gone a repeated removal is an error with status 1, not a silent success.
    Result nothing = wbexinst(dir, {"r", "9031-K77"});
    NS_EXPECT(r, nothing.status == 1 && has(nothing.out, "*** Error: INI file not found: nothing to remove."));
    // The program's output is added only when a check failed, since an empty text stands for
    // success.
    return r.text() + (r.text().empty() ? "" : "last output:\n" + last.out);
  });
}

TEST(Wbexinst, OptionsSkipSingleUserAndPrivate) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    const std::string h = dir / "opt/bex", p = dir / "private/bex";
    // Together the two options leave the exploiter out of the list, which is then written as a
    // bare ":", and create the flag file with the tighter modes checked below.
    Result skip = wbexinst(dir, install("9031-K77", h, {"-n", "-r"}));
    NS_EXPECT(r, skip.status == 0);
    NS_EXPECT(r, has(readFile("/etc/bex/bex.ini"), "BEX_Exploiters = :\n"));
    NS_EXPECT(r, exists(h + "/config/SingleUserMode"));
    NS_EXPECT(r, modeOf(h + "/bin/etc") == 0755 && modeOf(h + "/cache_data") == 0755);
    NS_EXPECT(r, has(readFile(h + "/BEX_files"), h + "/config/SingleUserMode\n"));

    // -p: the exploiter leaves the shared installation (the last one: removed), private copy.
    Result priv = wbexinst(dir, install("9031-K77", p, {"-p"}));
    NS_EXPECT(r, priv.status == 0);
    NS_EXPECT(r, has(priv.out, "Changing Global install to remove") && has(priv.out, "PrivMode Action finished with RC: 0"));
    NS_EXPECT(r, !exists("/etc/bex/bex.ini") && !exists(h + "/bin/bxscanhw"));
    // The private copy has its own install-type file, although the shared registry is gone by now.
    NS_EXPECT(r, exists(p + "/bin/bxscanhw") && exists(p + "/install/bex_install.properties"));
    return r.text() + (r.text().empty() ? "" : priv.out);
  });
}

TEST(Wbexinst, BrokenInstallationIsUpgradedAndTypesMustMatch) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    const std::string h = dir / "opt/bex";
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", h)).status == 0);
    // The registry still names a complete installation. Only the missing program marks it as
    // broken, and the forced update has to bring that program back.
    unlink((h + "/bin/bxscancfg").c_str());
    Result forced = wbexinst(dir, install("9031-K77", h));
    NS_EXPECT(r, forced.status == 0);
    NS_EXPECT(r, has(forced.out, "BEX broken in existing location, forcing update."));
    NS_EXPECT(r, exists(h + "/bin/bxscancfg"));
    // The upgrade has restored bxscancfg, so it is deleted again to give the removal a broken
    // tree. The lambda is called on the spot and gives the result of that removal, which must
    // refuse.
    Result removeBroken = [&] {
      unlink((h + "/bin/bxscancfg").c_str());
      return wbexinst(dir, {"r", "9031-K77"});
    }();
    NS_EXPECT(r, removeBroken.status == 1 && has(removeBroken.out, "nothing to remove"));

    // A component that cannot be stopped: the upgrade fails, unless -z (after -eeo) says go on.
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", h)).status == 0);
    writeFile(h + "/bin/stub_exit.bxscanfs", "2");
    // With -o the messages go to the named file, so the reason must be there and must not appear
    // on standard output.
    Result stuck = wbexinst(dir, install("9031-K77", h, {"-o", dir / "install.log"}));
    NS_EXPECT(r, stuck.status == 1 && stuck.out.find("Cannot stop BEX") == std::string::npos);
    const std::string logged = readFile(dir / "install.log");
    NS_EXPECT(r, has(logged, "Cannot stop BEX for update") && has(logged, "Installation failed, rolling back"));
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", h, {"-eeo", "-z"})).status == 0);
    unlink((h + "/bin/stub_exit.bxscanfs").c_str());

    // A per-user type recorded in another directory: refused.
    const std::string other = dir / "other";
    run("mkdir -p " + q(other + "/install"));
    // The blank before "local" is deliberate: the message below must still print the type without
    // it.
    writeFile(other + "/install/bex_install.properties", "BEX_InstallType= local\n");
    // Without the registry, the properties file in the target directory is the only trace of an
    // earlier installation, so the refusal must come from it.
    run("rm -rf /etc/bex");
    Result incompatible = wbexinst(dir, install("9031-K77", other));
    NS_EXPECT(r, incompatible.status == 1 && has(incompatible.out, "BEX already installed as local in " + other));
    return r.text();
  });
}

TEST(Wbexinst, BadPackagesRollBack) {
  bex_test::TempDir dir;
  // Each kind of damage hits one of two entries, and what is reported depends on the entry: a flip
  // in bxscanhw still inflates and is caught by its CRC, one in rmdirs.sh already fails as corrupt
  // data.
  struct Case {
    const char *kind, *entry;
    const char *said;  // the failure message names the entry (the climbing one: its own) and why
  } const kCases[] = {
      {"crc", "dxp/solaris2/bin/bxscanhw", "entry 'dxp/solaris2/bin/bxscanhw': CRC mismatch"},
      {"flip", "dxp/solaris2/bin/bxscanhw", "entry 'dxp/solaris2/bin/bxscanhw': CRC mismatch"},  // still inflates
      {"climb", "dxp/solaris2/bin/bxscanhw", "entry 'dxp/solaris2/bin/../../../../climbed.txt': unsafe name"},
      {"crc", "dxp/solaris2/install/rmdirs.sh", "entry 'dxp/solaris2/install/rmdirs.sh': CRC mismatch"},
      {"flip", "dxp/solaris2/install/rmdirs.sh", "entry 'dxp/solaris2/install/rmdirs.sh': corrupt data"},
      {"climb", "dxp/solaris2/install/rmdirs.sh",
       "entry 'dxp/solaris2/install/../../../../climbed.txt': unsafe name"},
      {"cut", "dxp/solaris2/install/rmdirs.sh", "package not found or not valid"},  // no entry list left
  };
  std::vector<std::string> packages;
  for (const Case &c : kCases) {
    // The row number keeps files of the same kind apart: the two crc rows become crc0.dxp and
    // crc3.dxp.
    packages.push_back(dir / (std::string(c.kind) + std::to_string(packages.size()) + ".dxp"));
    int st = -1;
    run("python3 " + q(kPatch) + " " + q(BEX_PACKAGE) + " " + q(packages.back()) + " " + c.kind + " " + c.entry, &st);
    // The packages are made before the namespace lambda because ASSERT_EQ returns without a value,
    // which a lambda returning a string does not allow.
    ASSERT_EQ(st, 0) << c.kind << " " << c.entry;
  }
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    // packages and kCases share the index, so the two must keep the same order and length.
    for (size_t i = 0; i < packages.size(); ++i) {
      const std::string h = dir / ("fresh" + std::to_string(i));
      Result bad = wbexinst(dir, {"i", "9031-K77", "-s", packages[i], "-d", h});
      r.expect(bad.status == 1 && has(bad.out, "Installation failed, rolling back"), "fresh " + packages[i], __LINE__);
      r.expect(has(bad.out, kCases[i].said),
               "fresh " + packages[i] + " says " + kCases[i].said + ":\n" + bad.out, __LINE__);
      // Empty directories may remain after a failed fresh install, but no file or link. The error
      // output is dropped because h itself may not exist.
      r.expect(run("find " + q(h) + " -mindepth 1 -not -type d 2>/dev/null") == "", "fresh leaves no file " + packages[i], __LINE__);
      r.expect(!exists("/etc/bex/bex.ini") && !exists(dir / "climbed.txt"), "no registry " + packages[i], __LINE__);
    }
    // Over an installation: a failed upgrade leaves the tree as a copy taken before (kinds,
    // modes, link targets, contents; the stand-ins' own log aside) and the registry as it was.
    auto rolledBack = [&](const std::string &h, const std::string &package, const std::string &what) {
      // The old copy has to go first, or cp would put the new one inside it. The -a keeps modes
      // and links, which are part of the comparison.
      run("rm -rf " + q(dir / "copy") + " && cp -a " + q(h) + " " + q(dir / "copy") + " && cp -a /etc/bex/bex.ini " +
          q(dir / "bex.ini.copy"));
      Result bad = wbexinst(dir, {"i", "9031-K77", "-s", package, "-d", h});
      r.expect(bad.status == 1 && has(bad.out, "Installation failed, rolling back"), "upgrade " + what, __LINE__);
      auto now = bex_test::snapshot(h), was = bex_test::snapshot(dir / "copy");
      // The stub programs log their calls even in an upgrade that fails, so this file differs by
      // design and is taken out on both sides.
      now.erase("/bin/stub.log");
      was.erase("/bin/stub.log");
      std::string diff;
      // Two passes are needed: this one finds new and changed paths, the next one those that
      // disappeared. The count test comes first so that operator[] does not insert an entry.
      for (const auto &[path, v] : now)
        if (was.count(path) == 0 || was[path] != v) diff += "now " + path + ": " + v.substr(0, 60) + "\n";
      for (const auto &[path, v] : was)
        if (now.count(path) == 0 || now[path] != v) diff += "was " + path + ": " + v.substr(0, 60) + "\n";
      r.expect(diff.empty(), "upgrade rolled back " + what + ":\n" + diff + bad.out, __LINE__);
      r.expect(readFile("/etc/bex/bex.ini") == readFile(dir / "bex.ini.copy") &&
                   modeOf("/etc/bex/bex.ini") == modeOf(dir / "bex.ini.copy"),
               "registry kept " + what, __LINE__);
      r.expect(!exists(dir / "climbed.txt"), "nothing climbed out " + what, __LINE__);
    };
    const std::string h = dir / "opt/bex";
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", h)).status == 0);
    chmod((h + "/config/Bex.properties").c_str(), 0600);  // a mode of the administrator's comes back too
    for (const std::string &package : packages) rolledBack(h, package, package);
    // A read-only install/ (extraction fails half-way), a read-only registry directory (the
    // last step, after the merge of Bex.properties).
    for (const std::string &ro : {h + "/install", std::string("/etc/bex")}) {
      // A directory is bound onto itself to become a mount of its own, which the second call can
      // then make read-only without touching the rest of the file system. It takes two calls
      // because a bind mount ignores the read-only flag when it is first made.
      if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string(bex_test::kSkip) + "cannot make " + ro + " read-only";
      rolledBack(h, BEX_PACKAGE, "with " + ro + " read-only");
      // Undone before the next round, so that each upgrade meets one read-only directory at a
      // time.
      umount2(ro.c_str(), MNT_DETACH);
    }
    // A full file system under the home.
    const std::string small = bex_test::smallTmpfs(dir, "small", "2m");
    if (small.empty()) return std::string(bex_test::kSkip) + "cannot mount a tmpfs";
    // Drops the record of the installation in h, so that the next install is a fresh one on the
    // small file system.
    run("rm -rf /etc/bex");
    const std::string full = small + "/bex";
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", full)).status == 0);
    // dd writes until the file system is full, so its error is expected and hidden. Cutting 16K
    // off the filler gives back four blocks of 4K: an upgrade can begin but not finish.
    run("dd if=/dev/zero of=" + q(small + "/filler") + " bs=4k 2>/dev/null; truncate -s -16K " + q(small + "/filler"));
    rolledBack(full, BEX_PACKAGE, "on a full file system");
    return r.text();
  });
}

TEST(Wbexinst, HostileDirectoryNamesAndLinks) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    // BEX_PREPARE does not fit here, since it would name dir/common as the common directory and
    // this test needs one below the odd name.
    if (!nsOverlayOver("/etc", dir.mkdir("etc-overlay"))) return std::string(bex_test::kSkip) + "no overlay";
    NsReport r;
    // If this name reached a shell unquoted or in double quotes, it would run touch and leave a
    // file m. The blank and the quote test the splitting of arguments as well.
    const std::string odd = dir / "a b\"$(touch m)";
    run("mkdir -p /etc/kdn/orvane/common/cfg && rm -rf /etc/bex");
    writeFile("/etc/kdn/orvane/common/cfg/log.properties", "orvane_common_dir=" + odd + "/common\n");
    const std::string h = odd + "/bex";
    const std::string cwd = dir.mkdir("cwd");
    // A file m would appear in the current directory, so the test moves to an empty one and looks
    // for m there and in dir.
    NS_EXPECT(r, chdir(cwd.c_str()) == 0);
    Result res = wbexinst(dir, install("9031-K77", h));
    NS_EXPECT(r, res.status == 0);
    // The path must arrive as one argument: the brackets of the log enclose the whole name, blank
    // and quote included.
    NS_EXPECT(r, readFile(h + "/bin/stub.log") == "bxscancfg [-s] [common_trace_path] [" + odd + "/common/BEX/logs]\n");
    NS_EXPECT(r, !exists(cwd + "/m") && !exists(dir / "m"));

    // A link planted in the 0777 bin/etc: the permission pass leaves its target alone.
    const std::string victim = dir / "victim";
    writeFile(victim, "v");
    chmod(victim.c_str(), 0600);
    // The link has the name of a packaged program, and the next install is an upgrade that sets
    // permissions in bin/etc. A chmod through the link would change the 0600 of victim.
    symlink(victim.c_str(), (h + "/bin/etc/bxscanfs").c_str());
    NS_EXPECT(r, wbexinst(dir, install("9031-K77", h)).status == 0);
    NS_EXPECT(r, modeOf(victim) == 0600);

    // A link planted at common/BEX: the last removal deletes the link, not the files behind it,
    // and fails, naming the path it would not follow.
    const std::string files = dir.mkdir("precious");
    writeFile(files + "/keep", "k");
    // The real directory is replaced by a link after the installation, so the removal meets it
    // where it expects its own logs directory.
    run("rm -rf " + q(odd + "/common/BEX") + " && ln -s " + q(files) + " " + q(odd + "/common/BEX"));
    Result removed = wbexinst(dir, {"r", "9031-K77"});
    // The path named is the logs directory below the link: a link in the middle of a path is
    // refused as well, not only one at its end.
    NS_EXPECT(r, removed.status == 1 && has(removed.out, "link not followed: '" + odd + "/common/BEX/logs'"));
    NS_EXPECT(r, readFile(files + "/keep") == "k" && !exists(odd + "/common/BEX"));
    return r.text() + (r.text().empty() ? "" : res.out);
  });
}

// Links planted below the directories the administrator named: never written, read, chmod'ed or
// removed through; the step that meets one fails, naming the path, and rolls back. A link in the
// administrator's own path (above the named directory) is followed, and so is a property file
// that is a link (the file it names is rewritten in its own directory).
TEST(Wbexinst, LinksBelowTheNamedRootsAreNeverFollowed) {
  bex_test::TempDir dir;
  // Each row on a machine of its own: h the home, o a directory outside, c the common directory,
  // v a link of the administrator's to o.
  struct Paths {
    // plant, runs, said and sound are functions because these paths are known only once the row
    // has its own base directory.
    std::string h, o, c, v;
  };
  struct Case {
    const char *name;
    // Tells whether plant changes a finished installation or prepares the ground for a fresh one.
    bool installFirst;
    std::function<void(const Paths &)> plant;
    std::function<std::vector<std::vector<std::string>>(const Paths &)> runs;  // all but the last give 0
    int status;
    std::function<std::string(const Paths &)> said;   // a text of the last run's output ("" none)
    std::function<bool(const Paths &)> sound;         // what must hold afterwards
  };
  auto ln = [](const std::string &to, const std::string &at) { run("ln -s " + q(to) + " " + q(at)); };
  const Case kCases[] = {
      {"bin is a link: no program lands behind it, no file there is renamed", false,
       [&](const Paths &p) {
         // The file has the name of a packaged program, so an install that went through the link
         // would rename or replace it. The listing checked afterwards would also show a backup
         // beside it.
         writeFile(p.o + "/bxscanfs", "old");
         run("mkdir -p " + q(p.h));
         ln(p.o, p.h + "/bin");
       },
       [](const Paths &p) { return std::vector<std::vector<std::string>>{install("9031-K77", p.h)}; }, 1,
       [](const Paths &p) { return "link not followed: '" + p.h + "/bin' is a link"; },
       [](const Paths &p) {
         return run("ls -A " + q(p.o)) == "bxscanfs\n" && readFile(p.o + "/bxscanfs") == "old" &&
                !exists("/etc/bex/bex.ini");
       }},
      {"bin/etc is a link: the permission pass changes nothing behind it", true,
       [&](const Paths &p) {
         writeFile(p.o + "/bxscanfs", "x");
         // The mode 0700 is the marker: a permission pass that followed the link would change it.
         // The row expects status 0, so the refused link is reported without failing the upgrade.
         chmod((p.o + "/bxscanfs").c_str(), 0700);
         run("rm -rf " + q(p.h + "/bin/etc"));
         ln(p.o, p.h + "/bin/etc");
       },
       [](const Paths &p) { return std::vector<std::vector<std::string>>{install("9031-K77", p.h)}; }, 0,
       [](const Paths &p) { return "link not followed: '" + p.h + "/bin/etc/bxscanfs'"; },
       [](const Paths &p) { return modeOf(p.o + "/bxscanfs") == 0700 && run("ls -A " + q(p.o)) == "bxscanfs\n"; }},
      {"the install log is a link: its target is neither read, written nor chmod'ed", true,
       [&](const Paths &p) {
         writeFile(p.o + "/secret", "secret\n");
         chmod((p.o + "/secret").c_str(), 0600);
         unlink((p.h + "/BEX_files").c_str());
         ln(p.o + "/secret", p.h + "/BEX_files");
       },
       [](const Paths &p) { return std::vector<std::vector<std::string>>{install("9031-K77", p.h)}; }, 0,
       [](const Paths &) { return std::string(); },
       [](const Paths &p) {
         // lstat looks at the name itself: BEX_files must now be a regular file in place of the
         // link. It must list the installed files and hold nothing from the target.
         struct stat st;
         return modeOf(p.o + "/secret") == 0600 && readFile(p.o + "/secret") == "secret\n" &&
                lstat((p.h + "/BEX_files").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                !has(readFile(p.h + "/BEX_files"), "secret") && has(readFile(p.h + "/BEX_files"), p.h + "/bin/bxscanfs\n");
       }},
      {"common/BEX is a link: no logs directory behind it, the component is not told", false,
       [&](const Paths &p) {
         run("mkdir -p " + q(p.c));
         ln(p.o, p.c + "/BEX");
       },
       [](const Paths &p) { return std::vector<std::vector<std::string>>{install("9031-K77", p.h)}; }, 1,
       [](const Paths &p) { return "link not followed: '" + p.c + "/BEX"; },
       [](const Paths &p) {
         // Two effects are ruled out: a directory made behind the link, and a stub call that
         // passes on the trace path although the directory could not be made.
         return run("ls -A " + q(p.o)) == "" && !exists("/etc/bex/bex.ini") && !has(readFile(p.h + "/bin/stub.log"), "common_trace_path");
       }},
      {"a home below the administrator's link is removed whole", false, [](const Paths &) {},
       [](const Paths &p) {
         // The install goes through the administrator's link and must succeed. The removal gets no
         // path and has to find the home from the registry.
         return std::vector<std::vector<std::string>>{install("9031-K77", p.v + "/bex"), {"r", "9031-K77"}};
       },
       0, [](const Paths &) { return std::string("Uninstallation successful"); },
       [](const Paths &p) {  // as through a plain path: only the stand-ins' own log stays
         return run("cd " + q(p.o) + " && find . | sort") == ".\n./bex\n./bex/bin\n./bex/bin/stub.log\n" &&
                !exists("/etc/bex/bex.ini");
       }},
      {"a private copy below the administrator's link is removed whole", false, [](const Paths &) {},
       [](const Paths &p) {
         return std::vector<std::vector<std::string>>{install("9031-K77", p.v + "/bex", {"-p"}),
                                                      {"r", "9031-K77", "-d", p.v + "/bex", "-p"}};
       },
       0, [](const Paths &) { return std::string("Performing private remove"); },
       [](const Paths &p) { return run("find " + q(p.o) + " -mindepth 1") == ""; }},
      {"Bex.properties is the administrator's link: the file it names is merged, the link stays", true,
       [&](const Paths &p) {
         run("mv " + q(p.h + "/config/Bex.properties") + " " + q(p.o + "/Bex.properties"));
         chmod((p.o + "/Bex.properties").c_str(), 0640);
         ln(p.o + "/Bex.properties", p.h + "/config/Bex.properties");
       },
       [](const Paths &p) { return std::vector<std::vector<std::string>>{install("9031-K77", p.h)}; }, 0,
       [](const Paths &) { return std::string("Installed BEX is older, performing upgrade"); },
       [](const Paths &p) {
         struct stat st;
         // The link must survive, so the new text cannot simply be renamed over it. The target
         // keeps its mode, and the listing shows that no temporary or backup file is left beside
         // it.
         return lstat((p.h + "/config/Bex.properties").c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                has(readFile(p.o + "/Bex.properties"), "\nbuild_date=13/06/17\n") &&
                modeOf(p.o + "/Bex.properties") == 0640 && run("ls -A " + q(p.o)) == "Bex.properties\n";
       }},
      {"a removal that meets a link fails and leaves the files behind it", true,
       [&](const Paths &p) {
         // The real install directory moves behind the link, so its files are still reachable by
         // their old names. The removal must leave them there and report that it was not complete.
         run("mv " + q(p.h + "/install") + " " + q(p.o + "/install"));
         ln(p.o + "/install", p.h + "/install");
       },
       [](const Paths &) { return std::vector<std::vector<std::string>>{{"r", "9031-K77"}}; }, 1,
       [](const Paths &p) { return "*** Error: the component could not be removed whole from " + p.h; },
       [](const Paths &p) { return exists(p.o + "/install/rmdirs.sh") && exists(p.o + "/install/bex_install.properties"); }},
  };
  int row = 0;
  for (const Case &c : kCases) {
    // Each row has its own directories in the shared dir, so files of one row cannot satisfy or
    // upset the checks of another.
    const std::string base = dir / ("row" + std::to_string(row++));
    const Paths p{base + "/opt/bex", base + "/outside", base + "/common", base + "/via"};
    RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
      BEX_PREPARE(dir);
      // Replaces what BEX_PREPARE has just written, because the common directory of this row is
      // p.c and not dir/common.
      writeFile("/etc/kdn/orvane/common/cfg/log.properties", "orvane_common_dir=" + p.c + "\n");
      run("mkdir -p " + q(p.o));
      ln(p.o, p.v);
      NsReport r;
      if (c.installFirst) NS_EXPECT(r, wbexinst(dir, install("9031-K77", p.h)).status == 0);
      // Must follow the optional install, since some rows move or delete installed files before
      // they plant the link.
      c.plant(p);
      const auto runs = c.runs(p);
      Result last;
      for (size_t i = 0; i < runs.size(); ++i) {
        last = wbexinst(dir, runs[i]);
        // Only the last run may have another status than 0; an earlier one that fails would make
        // the final checks meaningless.
        if (i + 1 < runs.size()) r.expect(last.status == 0, std::string(c.name) + ": run " + std::to_string(i), __LINE__);
      }
      r.expect(last.status == c.status, std::string(c.name) + ": status " + std::to_string(last.status), __LINE__);
      r.expect(has(last.out, c.said(p)), std::string(c.name) + ": says " + c.said(p), __LINE__);
      r.expect(c.sound(p), std::string(c.name) + ": afterwards", __LINE__);
      return r.text() + (r.text().empty() ? "" : last.out);
    });
  }
}

TEST(Wbexinst, PerUserInstallations) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    const std::string common = dir / "common";
    // Root with the hidden -l: the registry under root's home (a temporary directory over it).
    const std::string rootHome = bex_test::run("getent passwd 0 | cut -d: -f6 | tr -d '\\n'");
    // Covers root's real home inside the namespace, so the registry written there does not touch
    // the machine.
    if (!nsBindOver(dir.mkdir("roothome"), rootHome.c_str())) return std::string(bex_test::kSkip) + "cannot bind over " + rootHome;
    const std::string h = dir / "mine/bex";
    // -eeo has to stand before -l, which is refused as an invalid option without it.
    Result local = wbexinst(dir, install("9031-K77", h, {"-eeo", "-l"}));
    NS_EXPECT(r, local.status == 0);
    NS_EXPECT(r, has(local.out, "Install type: local"));
    NS_EXPECT(r, has(readFile(rootHome + "/.bex/bex.ini"), "BEX_HomeDirectory = " + h + "\n"));
    NS_EXPECT(r, !exists("/etc/bex"));
    NS_EXPECT(r, readFile(h + "/install/bex_install.properties") == "BEX_InstallType=local\n");
    // A per-user installation closes cache_data to others and, as the next check shows, makes
    // nothing in the common directory.
    NS_EXPECT(r, modeOf(h + "/cache_data") == 0770);
    NS_EXPECT(r, !exists(common + "/BEX"));
    NS_EXPECT(r, readFile(h + "/bin/stub.log") == "");  // no trace path call per user
    // The removal needs the same two options, otherwise it would look for the registry in
    // /etc/bex.
    Result gone = wbexinst(dir, {"r", "9031-K77", "-eeo", "-l"});
    NS_EXPECT(r, gone.status == 0 && !exists(rootHome + "/.bex") && !exists(h + "/bin/bxscanhw"));

    // An ordinary user, without -d: the default under the home directory of the password entry.
    const std::string home = dir.mkdir("userhome");
    // The test user has to pass through dir to reach its home, the program and the package.
    chmod(dir.path().c_str(), 0755);
    if (chown(home.c_str(), 4321, 4321) != 0) return std::string(bex_test::kSkip) + "cannot give a directory to a test user";
    std::FILE *pw = std::fopen("/etc/passwd", "a");
    // The entry goes into the overlaid /etc/passwd, not the real one. Its numbers must match the
    // chown above and the setpriv call below, since the installer finds the home by user id.
    std::fprintf(pw, "bexuser:x:4321:4321::%s:/bin/sh\n", home.c_str());
    std::fclose(pw);
    // The program and the package from the test's own directory: the build tree may be closed to
    // other users.
    const std::string program = dir / "wbexinst", package = dir / "bex.dxp";
    bex_test::run("cp " + q(WBEXINST) + " " + q(program) + " && cp " + q(BEX_PACKAGE) + " " + q(package) + " && chmod 0755 " +
                  q(program) + " && chmod 0644 " + q(package));
    int st = -1;
    // No -d and no -eeo -l: for a user other than root the per-user type and the place under the
    // home must come by default. Standard error is joined so that a message from setpriv itself
    // can be recognised below.
    const std::string out = bex_test::run("setpriv --reuid=4321 --regid=4321 --clear-groups " + q(program) + " i X1 -s " +
                                              q(package) + " 2>&1", &st);
    // Only a failure that mentions setpriv counts as a reason to skip; any other failure goes on
    // to the checks.
    if (st != 0 && has(out, "setpriv")) return std::string(bex_test::kSkip) + "cannot run as a test user: " + out;
    NS_EXPECT(r, st == 0);
    NS_EXPECT(r, has(readFile(home + "/.bex/bex.ini"), "BEX_HomeDirectory = " + home + "/orvane/bex\n"));
    NS_EXPECT(r, modeOf(home + "/orvane/bex/cache_data") == 0770);
    NS_EXPECT(r, readFile(home + "/orvane/bex/install/bex_install.properties") == "BEX_InstallType=local\n");
    return r.text() + (r.text().empty() ? "" : out);
  });
}

TEST(Wbexinst, FreshInstallEdges) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    BEX_PREPARE(dir);
    NsReport r;
    // A leftover flag file and a dangling link where the library link goes.
    const std::string h = dir / "opt/bex";
    // The flag file alone, without -r, must select single-user mode, with the same 0755 modes as
    // the option gives.
    writeFile(h + "/config/SingleUserMode", "");
    // A dangling link seems absent to a check that follows links, yet symlink() fails on its name.
    // The installer has to replace it, not just test whether it exists.
    run("mkdir -p " + q(h + "/bin") + " && ln -s /nowhere " + q(h + "/bin/libxerces-c.so.26"));
    Result res = wbexinst(dir, install("9031-K77", h));
    NS_EXPECT(r, res.status == 0 && has(res.out, "Single user mode file found"));
    NS_EXPECT(r, modeOf(h + "/bin/etc") == 0755 && modeOf(h + "/cache_data") == 0755);
    char link[512] = {};
    NS_EXPECT(r, readlink((h + "/bin/libxerces-c.so.26").c_str(), link, sizeof link - 1) > 0);
    NS_EXPECT(r, std::string(link) == h + "/bin/libxerces-c.so.26.2");

    // A private copy on a machine without a shared installation: no registry, but its own
    // install-type file and install log; the exit status is the private installation's.
    run("rm -rf /etc/bex");
    // The slash at the end is kept in p, so the paths below are joined without another one.
    const std::string p = dir / "priv/";
    Result priv = wbexinst(dir, {"i", "X1", "-s", BEX_PACKAGE, "-d", p, "-p"});
    // The step on the shared installation finds no registry and says so, but that must not turn
    // the exit status of the private one into an error.
    NS_EXPECT(r, priv.status == 0 && has(priv.out, "*** Error: INI file not found: nothing to remove."));
    NS_EXPECT(r, !exists("/etc/bex/bex.ini"));
    NS_EXPECT(r, readFile(p + "install/bex_install.properties") == "BEX_InstallType=global\n");
    NS_EXPECT(r, has(readFile(p + "BEX_files"), p + "bin/bxscanhw\n"));
    return r.text() + (r.text().empty() ? "" : priv.out);
  });
}

}  // namespace

// Helpers of the main flow: the command line, the key-group names, removals of an earlier
// release's files, the component installer's argument vector from a stand-in that logs it, the
// older software-distribution command line, the output line splitter, the install path check
// and the security toolkit package routine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "setup_flow.h"
#include "setup_lines.h"
#include "setup_test_env.h"

using namespace setuptest;

namespace {

// A POSIX sh stand-in that logs its arguments in brackets, one run a line, and its LC_ALL.
std::string loggingScript(const std::string &log, const std::string &then) {
  // $0 is logged too, so the checks also see which program was started. Brackets keep the argument
  // borders visible: "a b" and "c" give [a b][c], not three words. The text in then runs last, so
  // its exit status becomes the script's own unless more is appended. The log path stands in
  // single quotes and must not contain one.
  return "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done >> '" + log + "'\necho \" LC_ALL=$LC_ALL\" >> '" +
         log + "'\n" + then + "\n";
}

TEST(SetupCommandLine, ArgumentsAreCheckedAndCompleted) {
  TempDir dir;
  const std::string response = dir / "resp.txt";
  writeFile(response, "port=1\n");
  // One "/" and 511 letters make 512 characters, which is refused both as install path and as data
  // path.
  const std::string tooLong = "/" + std::string(511, 'a');
  struct Case {
    std::vector<std::string> args;
    int want;
    const char *install, *data, *response;
  };
  // The program name counts as the first argument, so one to three paths are accepted. A missing
  // data or response path is left empty, not filled with a default. "/opt/x/../a/" becomes
  // "/opt/a/" though the test makes none of these directories.
  const Case kCases[] = {
      {{"zelsetup"}, 0, "", "", ""},
      {{"zelsetup", "--help"}, 0, "", "", ""},
      {{"zelsetup", "/opt/a"}, 1, "/opt/a/", "", ""},
      {{"zelsetup", "/opt/x/../a/"}, 1, "/opt/a/", "", ""},
      {{"zelsetup", "/opt/a", "/var/d"}, 1, "/opt/a/", "/var/d/", ""},
      {{"zelsetup", "/opt/a", "/var/d/", response}, 1, "/opt/a/", "/var/d/", response.c_str()},
      {{"zelsetup", "/opt/a", "/var/d/", dir / "missing.txt"}, 0, "", "", ""},
      {{"zelsetup", "/opt/a", "/var/d/", response, "extra"}, 0, "", "", ""},
      {{"zelsetup", tooLong}, 0, "", "", ""},
      {{"zelsetup", "/opt/a", tooLong}, 0, "", "", ""},
  };
  for (const Case &c : kCases) {
    std::vector<char *> argv;
    // argv needs writable text, so the arguments are copied. The copy is complete before the
    // pointers are taken, because a vector that grew later could move its strings and leave the
    // pointers dangling.
    std::vector<std::string> copies = c.args;
    for (std::string &a : copies) argv.push_back(a.data());
    char install[kSetupBufSize] = {}, data[kSetupBufSize] = {}, resp[kSetupBufSize] = {};
    const int got = readNewAgentBaseDir(static_cast<int>(argv.size()), argv.data(), install, data, resp);
    EXPECT_EQ(got, c.want) << c.args.size() << " " << c.args.back();
    // After a refusal the three buffers are not looked at, so nothing is promised about their
    // contents.
    if (got != 1) continue;
    EXPECT_STREQ(install, c.install);
    EXPECT_STREQ(data, c.data);
    EXPECT_STREQ(resp, c.response);
  }
}

TEST(SetupCommandLine, KeyGroupNames) {
  // -1 stands for all groups. Codes without a name, such as 0 and 5, give "UNKNOW", and that
  // spelling is what the test expects.
  const std::pair<int, const char *> kCases[] = {{-1, "ALL KEYS"},    {2, "SERVER"},    {3, "PORT"},
                                                 {4, "SECUREPORT"},   {6, "ORGANIZATIONKEY"}, {7, "USEPROXY"},
                                                 {9, "PROXYPORT"},    {10, "SECURITYLEVEL"}, {11, "FIPSENABLED"},
                                                 {12, "MAXCACHESIZE"}, {27, "CLIENTAUTHSECUREPORT"}, {28, "DSD"},
                                                 {29, "MACHINE_TYPE"}, {0, "UNKNOW"},   {5, "UNKNOW"}};
  for (const auto &[code, name] : kCases) {
    char buffer[32];
    EXPECT_STREQ(rcToString(code, buffer), name) << code;
  }
}

TEST(SetupCleanup, DirectoriesAndFileListsOfAnEarlierRelease) {
  TempDir dir;
  writeFile(dir / "data/cache/agent.properties", "x");
  writeFile(dir / "data/cache/deep/er/file", "x");
  EXPECT_EQ(remove_directory((dir / "data").c_str(), "cache", 1), 0);
  EXPECT_FALSE(exists(dir / "data/cache"));
  EXPECT_TRUE(exists(dir / "data"));
  EXPECT_EQ(remove_directory((dir / "data/").c_str(), "cache", 1), 0);  // already gone: success
  writeFile(dir / "product/bin/x", "x");
  // Without a subdirectory name the base directory itself is removed, together with its contents.
  EXPECT_EQ(remove_directory((dir / "product").c_str(), nullptr, 0), 0);
  EXPECT_FALSE(exists(dir / "product"));

  const char *const names[] = {"one.xml", "two.xml", "absent.xml"};
  writeFile(dir / "data/scanner/one.xml", "1");
  writeFile(dir / "data/scanner/two.xml", "2");
  writeFile(dir / "data/scanner/other.xml", "3");
  // absent.xml is on the list but not on disk, and the result is still 0. A file that is not
  // listed stays.
  EXPECT_EQ(remove_file_list((dir / "data").c_str(), "scanner", names, 3, 1), 0);
  EXPECT_FALSE(exists(dir / "data/scanner/one.xml"));
  EXPECT_FALSE(exists(dir / "data/scanner/two.xml"));
  EXPECT_TRUE(exists(dir / "data/scanner/other.xml"));
  writeFile(dir / "inst/ZELAGENT0203.sys2", "x");
  // A null subdirectory means that the names are looked up directly in the base directory.
  EXPECT_EQ(remove_file_list((dir / "inst/").c_str(), nullptr, obsoleteSys2Files, 3, 1), 0);
  EXPECT_FALSE(exists(dir / "inst/ZELAGENT0203.sys2"));
  EXPECT_STREQ(obsoleteScannerFiles[7], "zel_mobility.cfg");
}

TEST(SetupChildren, TheComponentInstallerGetsItsVector) {
  TempDir dir;
  // The blank in the path shows that the arguments travel as a vector. A command line split at
  // blanks would log them in pieces.
  const std::string install = dir.path() + "/inst dir/";
  const std::string log = dir / "wbexinst.log";
  const std::string bex = install + "utilities/bex/";
  struct Case {
    const char *destination, *privateInstance;
    int singleUser, exitCode, want;
    std::string vector;
  };
  const std::string head = "[" + bex + "wbexinst][i][9031-K77][-s][" + bex + "bex.dxp]";
  // -d needs a destination, -p needs both a destination and "y", and -r follows the single-user
  // switch alone. The child's exit status 1 comes back as -505.
  const Case kCases[] = {
      {"", "", 0, 0, 0, head},
      {"/opt/bex", "y", 1, 0, 0, head + "[-d][/opt/bex][-p][-r]"},
      {"/opt/bex", "n", 0, 0, 0, head + "[-d][/opt/bex]"},
      {"", "y", 1, 0, 0, head + "[-r]"},  // -p only after -d
      {"/opt/bex", "y", 0, 1, -505, head + "[-d][/opt/bex][-p]"},
  };
  for (const Case &c : kCases) {
    // The record is global, so without this reset the switches of one case would carry over into
    // the next.
    resetTool();
    std::snprintf(inst_params.bexDestinationDir, kInstFieldSize, "%s", c.destination);
    std::snprintf(inst_params.bexPrivateInstance, 4, "%s", c.privateInstance);
    inst_params.bexSingleUserMode = c.singleUser;
    writeFile(bex + "wbexinst", loggingScript(log, "echo line one; echo line two; exit " + std::to_string(c.exitCode)),
              0755);
    // The script appends to its log, so an older line would spoil the exact comparison below.
    std::remove(log.c_str());
    EXPECT_EQ(invokeInstallBEX(install.c_str()), c.want) << c.vector;
    EXPECT_EQ(readFile(log), c.vector + " LC_ALL=C\n");
  }
  std::remove((bex + "wbexinst").c_str());
  EXPECT_EQ(invokeInstallBEX(install.c_str()), -505);  // nothing to run
}

TEST(SetupChildren, TheOlderDistributionCommandLineNamesItsProductDirectory) {
  TempDir dir;
  // The routine changes the environment of the calling process, as the last three checks show, so
  // these variables are handed to the guard before the first call.
  EnvGuard env{"PATH", "LD_LIBRARY_PATH", "LIBPATH", "SHLIB_PATH", "KPDIS_INI_SECTION"};
  const std::string kpd = dir / "kpdcli";
  const std::string log = dir / "wdkpdvar.log";
  struct Case {
    std::string then;
    int want;
    const char *out;
  };
  // The first output line is taken, with blanks and tabs trimmed at both ends but kept inside, and
  // it needs no final newline. No output, or a nonzero exit status even after a usable line, gives
  // 0 and an empty result.
  const Case kCases[] = {
      {"printf '  /opt/product dir \\t\\nsecond\\n'", 1, "/opt/product dir"},
      {"printf '/opt/unterminated'", 1, "/opt/unterminated"},
      {"exit 0", 0, ""},
      {"echo /opt/p; exit 3", 0, ""},
  };
  for (const Case &c : kCases) {
    // The appended echo writes a second log line, which is why the check below cuts the log at its
    // first newline. The two cases that exit early never reach it.
    writeFile(kpd + "/bin/wdkpdvar", loggingScript(log, c.then + "\necho \"$KPDIS_INI_SECTION $LIBPATH\" >> '" + log + "'"),
              0755);
    std::remove(log.c_str());
    char out[kSetupBufSize] = {};
    EXPECT_EQ(get_directory_kpdis(kpd.c_str(), out, sizeof out), c.want) << c.then;
    EXPECT_STREQ(out, c.out) << c.then;
    // Found along PATH, in front of which its bin directory was put.
    EXPECT_EQ(readFile(log).substr(0, readFile(log).find('\n') + 1),
              "[" + kpd + "/bin/wdkpdvar][-g][product_dir] LC_ALL=C\n");
  }
  EXPECT_EQ(std::string(std::getenv("PATH")).rfind(kpd + "/bin:", 0), 0u);
  EXPECT_EQ(std::string(std::getenv("LD_LIBRARY_PATH")).rfind(kpd + "/lib", 0), 0u);
  EXPECT_STREQ(std::getenv("KPDIS_INI_SECTION"), "9031-K77");
}

TEST(SetupChildren, OutputIsCutIntoLines) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
  };
  const std::string full(1023, 'x');
  // In the first case "b" waits for the next block and comes out as "bc", the empty line is kept,
  // and "d" has no newline, so finish must deliver it. A line is cut at 1023 characters: 1024 give
  // one full line and "y". A line of exactly 1023 produces no extra empty line, even when it
  // arrives in two blocks.
  const Case kCases[] = {
      {{"a\nb", "c\n\nd"}, {"a", "bc", "", "d"}},
      {{full + "y\n"}, {full, "y"}},
      {{full.substr(0, 500), full.substr(500) + "\n"}, {full}},
      {{""}, {}},
      {{"\n"}, {""}},
  };
  for (const Case &c : kCases) {
    std::vector<std::string> got;
    OutputLines lines([&](const std::string &l) { got.push_back(l); });
    for (const std::string &b : c.blocks) lines.feed(b.data(), b.size());
    lines.finish();
    EXPECT_EQ(got, c.lines);
  }
  // Through execkpd from a real child, with and without a list.
  char sh[] = "/bin/sh", dashC[] = "-c", script[] = "printf 'one\\ntwo'; exit 4";
  char *argv[] = {sh, dashC, script, nullptr};
  // One byte more than the longest line leaves room for the terminator in each entry.
  List *list = createList(kSetupLineMax + 1);
  int rc = -1;
  // The return value 1 says that the child ran. Its exit status comes back separately through rc.
  ASSERT_EQ(execkpd(argv, list, &rc, QEL_WAIT_PROCESS_DIRECTLY), 1);
  EXPECT_EQ(rc, 4);
  ASSERT_EQ(entries(list), 2u);
  EXPECT_STREQ(static_cast<char *>(getNext(list, nullptr)), "one");
  deleteList(list);
  // rc is set back so that the 4 below can only come from the second call.
  rc = -1;
  EXPECT_EQ(execkpd(argv, nullptr, &rc, QEL_WAIT_PROCESS_DIRECTLY), 1);
  EXPECT_EQ(rc, 4);
}

TEST(SetupInstallPath, WhatTheBootScriptCanEmbed) {
  // The last two entries mark the length limit: 1 + 117 + 1 is 119 bytes, and the 8 of "zelagent"
  // make 127, which is accepted. One letter more makes 128 and is refused. Bytes above 127, as in
  // the UTF-8 letters, are allowed.
  const std::pair<std::string, int> kCases[] = {
      {"/opt/agent/", 1},
      {"/opt/a-b_c.d+e,f@g%h/", 1},
      {"/opt/\xc3\xa9t\xc3\xa9/", 1},
      {"/opt/a b/", 0},
      {"/opt/$(touch x)/", 0},
      {"/opt/a:b/", 0},
      {"/opt/a\"b/", 0},
      {"/" + std::string(117, 'a') + "/", 1},  // with "zelagent": 127 bytes
      {"/" + std::string(118, 'a') + "/", 0},
  };
  for (const auto &[path, want] : kCases) EXPECT_EQ(installPathFitsService(path.c_str()), want) << path;
}

TEST(SetupToolkitPackage, UnpackedAndStoppedWithoutTheSystemInstaller) {
  TempDir dir;
  const std::string pkg = dir.path() + "/pkg/";
  EXPECT_EQ(installVALLOX(pkg.c_str(), "vallox.tar.Z"), 2);
  writeFile(dir / "src/VLXpkg/pkginfo", "PKG=VLXpkg\n");
  // The archive holds gzip data under a .Z name, so the unpacking step must accept that format.
  // The pkginfo check below shows that it did.
  const std::string make = "tar -C '" + dir.path() + "/src' -cf - VLXpkg | gzip > '" + pkg + "vallox.tar.Z'";
  ASSERT_EQ(std::system(("mkdir -p '" + pkg + "' && " + make).c_str()), 0);
  EXPECT_EQ(installVALLOX(pkg.c_str(), "vallox.tar.Z"), 0);  // no pkgadd on this platform
  EXPECT_EQ(readFile(pkg + "VLXpkg/pkginfo"), "PKG=VLXpkg\n");
  EXPECT_EQ(readFile(pkg + "admin"),
            "basedir=default\nconflict=nochange\nsetuid=nocheck\naction=nocheck\npartial=nocheck\n"
            "instance=overwrite\nidepend=quit\nrdepend=quit\nspace=quit\n");
  EXPECT_EQ(readFile(pkg + "response"), "VLX_UPGRADE_ONLY=1\nVLX_ENFORCE_PREREQUISITES=1\n");
  EXPECT_TRUE(exists(pkg + "vlx_out.log"));
}

}  // namespace

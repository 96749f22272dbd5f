// Installation helpers: the control programs and the stop sequence (stand-in programs), library
// path, deletion without following links, the install log and install type, scripts, and the
// common trace directory in single-user mode.
#include "bex_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bex_settings.h"
#include "bex_test_util.h"
#include "zel_envguard.h"

namespace {

using namespace bex_test;  // files, commands and modes of the tests

// Drives the installation helpers on temporary homes, with a shell stub in place of the control
// programs. The stub adds its name and arguments to bin/stub.log and exits with the number found
// in bin/stub_exit.<name>, so a test steers it through files and reads the calls back. LogCapture
// redirects the global logstream so that messages can be checked as well. Program paths, ignore
// flags and dxpFileRoot are globals too, and the tests that set those put them back at their end,
// or later tests would see them.
const std::string kStub = std::string(ZEL_SOURCE_DIR) + "/standins/scanners/bxscan_stub.sh";

// A component home with the stand-in control programs in bin/.
std::string stubHome(const bex_test::TempDir &dir, const std::string &name = "home") {
  const std::string bin = dir.mkdir(name + "/bin");
  for (const char *p : {"bxscancfg", "bxscanfs"}) run("cp " + q(kStub) + " " + q(bin + "/" + p));
  return dir / name;
}

// Captures logstream into a file for the object's life.
struct LogCapture {
  FILE *file = std::tmpfile();
  FILE *old = logstream;
  LogCapture() { logstream = file; }
  ~LogCapture() {
    // Restored before the file is closed, so that logstream never points to a closed stream.
    logstream = old;
    std::fclose(file);
  }
  std::string text() {
    std::fflush(file);
    // Returns everything logged since construction, not just what is new, so a search can also
    // match a line from an earlier step.
    std::rewind(file);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    return s;
  }
};

TEST(BexHelpers, ControlProgramsAndStopSequence) {
  bex_test::TempDir dir;
  // The blank in the name checks that myExec quotes the program path for the shell; the log line
  // below shows the quotes.
  const std::string home = stubHome(dir, "my dir");
  LogCapture log;
  EXPECT_EQ(myExec(home + "/bin/bxscancfg", "-enable all"), 0);
  EXPECT_EQ(readFile(home + "/bin/stub.log"), "bxscancfg [-enable] [all]\n");
  EXPECT_NE(log.text().find("Exec '\"" + home + "/bin/bxscancfg\" -enable all >/dev/null 2>&1' returned 0"),
            std::string::npos)
      << log.text();
  writeFile(home + "/bin/stub_exit.bxscancfg", "3");
  // The result is the raw wait status with the exit code in the high byte: 3 comes back as 768.
  // The shell's 127 for a command it cannot find comes back as 32512 in the same way.
  EXPECT_EQ(myExec(home + "/bin/bxscancfg", ""), 3 << 8);
  EXPECT_EQ(myExec(home + "/bin/missing", "x"), 127 << 8);

  bxscanfsExe = "bin/bxscanfs";
  bxscancfgExe = "bin/bxscancfg";
  // bxscanfs is made to fail with 1. With neither flag set the sequence stops there and returns 7;
  // either flag alone lets it go on through both bxscancfg shutdowns and return 0.
  struct Case {
    bool ignoreUpdate, ignoreNonFatal;
    int rc;
    const char *log;
  } const kCases[] = {
      {false, false, 7, "bxscanfs [-shutdown]\n"},
      {true, false, 0,
       "bxscanfs [-shutdown]\nbxscancfg [-shutdown] [all] [-timeout] [60] [-force]\nbxscancfg [-shutdown] [all] "
       "[-timeout] [120]\n"},
      {false, true, 0,
       "bxscanfs [-shutdown]\nbxscancfg [-shutdown] [all] [-timeout] [60] [-force]\nbxscancfg [-shutdown] [all] "
       "[-timeout] [120]\n"},
  };
  // Takes back the exit code 3 set above, so that bxscanfs is the only program failing in the
  // loop.
  unlink((home + "/bin/stub_exit.bxscancfg").c_str());
  writeFile(home + "/bin/stub_exit.bxscanfs", "1");
  for (const Case &c : kCases) {
    // The stub appends, so without this the second row would also see the calls of the first.
    unlink((home + "/bin/stub.log").c_str());
    ignoreUpdateErrors = c.ignoreUpdate;
    ignoreNonFatalErrors = c.ignoreNonFatal;
    EXPECT_EQ(stopBexBeforeUpdate(home, false, true), c.rc);
    EXPECT_EQ(readFile(home + "/bin/stub.log"), c.log);
  }
  ignoreUpdateErrors = ignoreNonFatalErrors = false;
  unlink((home + "/bin/stub_exit.bxscanfs").c_str());
  unlink((home + "/bin/stub.log").c_str());
  // With these arguments the sequence opens with "-disable all" in place of the bxscanfs shutdown;
  // the two calls after it are the same.
  EXPECT_EQ(stopBexBeforeUpdate(home, true, false), 0);
  EXPECT_EQ(readFile(home + "/bin/stub.log"),
            "bxscancfg [-disable] [all]\nbxscancfg [-shutdown] [all] [-timeout] [60] [-force]\nbxscancfg [-shutdown] "
            "[all] [-timeout] [120]\n");
  bxscanfsExe = "bxscanfs";
  bxscancfgExe = "bxscancfg";
}

TEST(BexHelpers, LibraryPath) {
  zeltest::EnvGuard env({"LD_LIBRARY_PATH"});
  env.unset("LD_LIBRARY_PATH");
  setupBexBinPath("/opt/x");
  // No colon may follow when the variable was unset: the loader takes an empty part of this path
  // as the current directory.
  EXPECT_STREQ(getenv("LD_LIBRARY_PATH"), "/opt/x/bin");
  env.set("LD_LIBRARY_PATH", "/usr/lib");
  setupBexBinPath("/opt/x");
  EXPECT_STREQ(getenv("LD_LIBRARY_PATH"), "/opt/x/bin:/usr/lib");
}

TEST(BexHelpers, DeletionNeverFollowsLinks) {
  bex_test::TempDir dir;
  LogCapture log;
  const std::string d = dir.mkdir("d");
  writeFile(d + "/file", "f");
  writeFile(d + "/sub/inner", "i");
  // Without recursion the files directly in d go but sub stays, so d itself cannot be removed and
  // the result is false.
  EXPECT_FALSE(deleteTree(d, false, false));
  EXPECT_FALSE(exists(d + "/file"));
  EXPECT_TRUE(exists(d + "/sub/inner"));

  // Recursive, keeping directories: every file goes, every directory stays.
  writeFile(d + "/sub/deeper/x", "x");
  Installer inst;
  EXPECT_EQ(clearAndRemoveFiles(inst, dir.path(), "d", true), 0);
  EXPECT_EQ(run("cd " + q(d) + " && find . | sort"), ".\n./sub\n./sub/deeper\n");

  // Links inside, and links on the way: deleted themselves, never what they point to.
  const std::string outside = dir.mkdir("outside");
  writeFile(outside + "/keep", "k");
  symlink(outside.c_str(), (d + "/link").c_str());
  symlink(outside.c_str(), (dir / "via").c_str());
  EXPECT_EQ(clearAndRemoveDir(inst, dir.path(), "via/keep", false), -1);  // refused, and said so
  EXPECT_NE(log.text().find("link not followed: '" + dir / "via/keep'"), std::string::npos);
  EXPECT_TRUE(exists(outside + "/keep"));
  // Here the link is the last component, so it is the thing deleted. In "via/keep" it was on the
  // way, and the call was refused.
  EXPECT_EQ(clearAndRemoveDir(inst, dir.path(), "via", true), 0);
  EXPECT_TRUE(deleteTree(d, true, false));
  EXPECT_FALSE(exists(d));
  EXPECT_EQ(readFile(outside + "/keep"), "k");
  EXPECT_FALSE(exists(dir / "via"));
  EXPECT_FALSE(deleteTree(dir / "none", true, false));

  EXPECT_EQ(deleteFile(dir / "none"), -1);
  // The attempt is logged even though there was nothing to delete.
  EXPECT_NE(log.text().find("DEL: " + dir / "none\n"), std::string::npos);
}

TEST(BexHelpers, InstallLogs) {
  bex_test::TempDir dir;
  LogCapture log;
  const std::string logPath = dir / "BEX_files";
  writeFile(logPath, "# File created by BEX: x\n");
  // A list with no paths below its header counts as nothing to clean: the result is false and the
  // list itself stays.
  EXPECT_FALSE(cleanFilesFromList(&logPath));
  EXPECT_TRUE(exists(logPath));
  EXPECT_FALSE(cleanFilesFromList(nullptr));

  writeFile(dir / "a", "a");
  // The header, the repeated path and the blank line must all drop out, leaving one element in the
  // set.
  writeFile(logPath, "# header\n" + dir / "a\n" + dir / "a\n\n");
  std::set<std::string> files;
  load_indexed_files(logPath, files);
  EXPECT_EQ(files, (std::set<std::string>{dir / "a"}));
  BexIni ini;
  ini.homeDirectory = "/h";
  fix_indexed_files(ini, files);
  // The one path loaded plus nine that fix_indexed_files adds below the home directory.
  EXPECT_EQ(files.size(), 10u);
  EXPECT_EQ(files.count("/h/config/SingleUserMode") + files.count("/h/bex.log.bak") + files.count("/h/bin/libbex.so"), 3u);
  apply_fix_to_bex_files(ini, logPath);
  // Only the beginning is compared. The set is sorted, and "/h/bex.log" comes before
  // "/h/bex.log.bak" and "/h/bin/libbex.so", so it is the first path after the header.
  EXPECT_EQ(readFile(logPath).rfind("# File created by BEX: 13/06/17bex_2.7.0.2031\n/h/bex.log\n", 0), 0u);
  // The test made none of the listed files under /h, and their absence does not turn the result
  // false.
  EXPECT_TRUE(cleanFilesFromList(&logPath));
  EXPECT_FALSE(exists(dir / "a"));
  EXPECT_FALSE(exists(logPath));
}

TEST(BexHelpers, InstallTypeAndScripts) {
  bex_test::TempDir dir;
  LogCapture log;
  // Type 1 is local, 2 is any other file and 0 is no file. The value is matched by case after
  // leading blanks are skipped, and the last of two lines counts.
  struct Case {
    const char *text;
    int type;
  } const kCases[] = {{"BEX_InstallType= local\n", 1}, {"BEX_InstallType=Local\n", 2}, {"other=1\n", 2},
                      {"BEX_InstallType=local\nBEX_InstallType=global\n", 2}, {nullptr, 0}};
  for (const Case &c : kCases) {
    // The text is part of the directory name, which gives each row a home of its own even where
    // the types are equal.
    const std::string home = dir / ("h" + std::to_string(c.type) + (c.text ? c.text : "none"));
    if (c.text != nullptr) writeFile(home + "/install/bex_install.properties", c.text);
    EXPECT_EQ(getExistingInstallType(home), c.type) << (c.text ? c.text : "no file");
    // Type 0 fits both kinds of installation, since there is nothing yet to conflict with.
    EXPECT_EQ(isInstallationCompatible(true, home), c.type != 2);
    EXPECT_EQ(isInstallationCompatible(false, home), c.type != 1);
  }
  EXPECT_STREQ(getInstallTypeName(true), "local");
  EXPECT_STREQ(getInstallTypeName(false), "global");

  writeFile(dir / "d/install/s.sh", "cd $(BEX_DestinationDir) $(BEX_ConfigRootDirectory) $(OrvaneCommonDir)\n");
  EXPECT_EQ(updateVariablesInScriptFile("s.sh", dir / "d", "/common"), 0);
  EXPECT_EQ(readFile(dir / "d/install/s.sh"), "cd " + dir / "d " + dir / "d /common\n");
  // A script that is not there is no error; only the log mentions it.
  EXPECT_EQ(updateVariablesInScriptFile("none.sh", dir / "d", "/common"), 0);
  EXPECT_NE(log.text().find("Script do not exists" + dir / "d/install/none.sh"), std::string::npos);
}

TEST(BexHelpers, UpgradeExtractionKeepsTheInstalledProperties) {
  bex_test::TempDir dir;
  LogCapture log;
  const std::string pkg = dir / "bex.dxp";
  ASSERT_EQ(system((std::string(BEX_PACKAGE_SCRIPT) + " " + q(pkg) + " >/dev/null").c_str()), 0);
  // Set to the prefix that entry names have in this package, and put back at the end for the other
  // tests.
  dxpFileRoot = "dxp/solaris2/";
  BexIni ini;
  ini.homeDirectory = dir / "h";
  writeFile(ini.homeDirectory + "/config/Bex.properties", "installed=1\n");
  Installer inst;
  const std::string logPath = ini.homeDirectory + "/BEX_files";
  EXPECT_EQ(extractBexFiles(pkg, inst, ini, false, &logPath), 0);
  EXPECT_EQ(readFile(ini.homeDirectory + "/config/Bex.properties"), "installed=1\n");
  // With no backup either, the file was passed over, not replaced and then restored.
  EXPECT_FALSE(exists(ini.homeDirectory + "/config/Bex.properties.bak"));
  // The home had no such file before, so a backup can come only from the second copy overwriting
  // the first.
  EXPECT_TRUE(exists(ini.homeDirectory + "/config/xss/default.xss.bak")) << "config/xss comes twice";
  inst.rollbackEventLog();
  // The install log it made goes too.
  EXPECT_EQ(run("cd " + q(ini.homeDirectory) + " && find . | sort"), ".\n./config\n./config/Bex.properties\n");
  EXPECT_EQ(extractBexFiles(dir / "none.dxp", inst, ini, true, nullptr), 1);
  dxpFileRoot = "dxp/";
}

TEST(BexHelpers, CommonTracePathInSingleUserMode) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    // A temporary directory covers /etc inside the namespace, so the properties file written below
    // does not land in the real one.
    if (!nsBindOver(dir.mkdir("etc"), "/etc")) return std::string(bex_test::kSkip) + "cannot bind over /etc";
    NsReport r;
    const std::string common = dir / "common";
    writeFile("/etc/kdn/orvane/common/cfg/log.properties", "orvane_common_dir=" + common + "\n");
    // The blanks after the value must be trimmed; the quoted path in the log check below would
    // otherwise contain them.
    writeFile(dir / "h/config/Bex.properties", "common_trace_path=" + dir / "old/a/b" + "  \n");
    mkdir((dir / "old").c_str(), 0700);
    umask(077);  // the directories come out 0700; the mode pass makes them 0755
    setSingleUserModeSettings();
    applySingleUserMode = true;
    Installer inst;
    LogCapture log;
    NS_EXPECT(r, updateCommonTracePath(inst, dir / "h") == 0);
    NS_EXPECT(r, modeOf(common + "/BEX") == 0755 && modeOf(common + "/BEX/logs") == 0755);
    NS_EXPECT(r, modeOf(dir / "old/a") == 0755 && modeOf(dir / "old/a/b") == 0755);
    // This directory was there before the call, so its mode is left alone, while a and b below it
    // are new and get 0755.
    NS_EXPECT(r, modeOf(dir / "old") == 0700);
    NS_EXPECT(r, log.text().find("Updating logs dir='" + dir / "old/a/b'") != std::string::npos);
    return r.text();
  });
}

}  // namespace

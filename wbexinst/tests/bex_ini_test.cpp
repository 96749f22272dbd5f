// Registry file, versions, build dates, exploiter lists and the common directory.
#include "bex_ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bex_fileops.h"
#include "bex_settings.h"
#include "bex_test_util.h"

namespace {

using bex_test::readFile;
using bex_test::writeFile;

// Takes all five parts, so a four-part version needs a trailing 0: v(2, 7, 0, 2031, 0) is
// 2.7.0.2031.
BexVersion v(int a, int b, int c, int d, int e) {
  BexVersion out;
  const int p[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) out.parts[i] = p[i];
  return out;
}

// Shows each part with a comma after it, the last one too, so 2.7 reads "2,7,0,0,0,". Unlike
// getVersionString it also shows a fifth part of zero, which the parse table has to see.
std::string parts(const BexVersion &x) {
  std::string s;
  for (int p : x.parts) s += std::to_string(p) + ",";
  return s;
}

TEST(BexVersion, ParseTable) {
  struct Case {
    const char *text;
    int rc;
    const char *want;  // parts, when rc is 0
  } const kCases[] = {
      {" 2.7.0.2031 ", 0, "2,7,0,2031,0,"},
      {"2.7", 0, "2,7,0,0,0,"},
      {"2.7.", 0, "2,7,0,0,0,"},
      {"", 0, "0,0,0,0,0,"},
      {" \t\n\v\f\r", 0, "0,0,0,0,0,"},
      {"1.2.3.4.5", 0, "1,2,3,4,5,"},
      {"2147483647", 0, "2147483647,0,0,0,0,"},
      {"2..7", -1, nullptr},
      {"v2.7", -1, nullptr},
      {"2.7 x", -1, nullptr},
      {"2 .7", -1, nullptr},
      {"2147483648", -1, nullptr},
      {"99999999999999999999", -1, nullptr},
      {"1.2.3.4.5.6", -1, nullptr},
  };
  for (const Case &c : kCases) {
    // The nines are a marker: a refused text must leave the caller's version as it was. Starting
    // from zeros would not tell an untouched result from a cleared one.
    BexVersion got = v(9, 9, 9, 9, 9);
    EXPECT_EQ(parseVersionString(c.text, &got), c.rc) << "[" << c.text << "]";
    EXPECT_EQ(parts(got), c.rc == 0 ? c.want : "9,9,9,9,9,") << "[" << c.text << "]";
    // Without a destination the call only validates, and must give the same code.
    EXPECT_EQ(parseVersionString(c.text, nullptr), c.rc) << "[" << c.text << "]";
  }
  // A null text is refused, whereas the empty text in the table is accepted as all zeros.
  EXPECT_EQ(parseVersionString(nullptr, nullptr), -1);
}

// The fifth part is printed only when it is not zero: a ends at 2031, b goes on to ".1". Only the
// sign of compare() is tested, not its size.
TEST(BexVersion, TextCompareAndBuildDates) {
  const BexVersion a = v(2, 7, 0, 2031, 0), b = v(2, 7, 0, 31, 1);
  EXPECT_EQ(getVersionString(&a), "2.7.0.2031");
  EXPECT_EQ(getVersionString(&b), "2.7.0.31.1");
  // The third part decides here, 0 against 1, before 2031 is looked at.
  EXPECT_LT(a.compare(v(2, 7, 1, 0, 0)), 0);
  EXPECT_GT(v(2, 7, 1, 0, 0).compare(a), 0);
  EXPECT_EQ(a.compare(a), 0);
  // Subtracting these two would overflow an int and could turn the sign round, so the comparison
  // must not rest on a difference.
  EXPECT_LT(v(INT32_MIN, 0, 0, 0, 0).compare(v(INT32_MAX, 0, 0, 0, 0)), 0) << "no overflow";

  struct Case {
    const char *date;
    // A date yy/mm/dd becomes the number yymmdd, so 13/06/17 gives 130617. "13/0a/17" still gives
    // 130, from the digits before the letter, so a result other than 0 does not prove a
    // well-formed date.
    long want;
  } const kCases[] = {{"13/06/17", 130617}, {"2013/06/17", 0}, {"13-06-17", 0}, {"00/00/00", 0},
                      {"13/0a/17", 130}, {"", 0}, {"99/12/31", 991231}};
  for (const Case &c : kCases) EXPECT_EQ(convertBuildDate(c.date), c.want) << c.date;
}

TEST(BexIni, Exploiters) {
  struct Case {
    const char *list, *id;
    // 1 means removed with ids left, 0 removed with none left, -1 not in the list. An id must
    // match a whole entry: "K77" is not found in "9031-K77:". Empty entries around the removed one
    // stay as they were.
    int rc;
    const char *after;
  } const kCases[] = {
      {"9031-K77:X1:", "9031-K77", 1, "X1:"},
      {"X1:", "X1", 0, ""},
      {"9031-K77:", "K77", -1, "9031-K77:"},
      {"::A::B:", "B", 1, "::A::"},
      {"", "A", -1, ""},
  };
  for (const Case &c : kCases) {
    BexIni ini;
    ini.exploiters = c.list;
    // The lookup has to come before the removal, which changes the list.
    EXPECT_EQ(isExploiterInBexIni(ini, c.id), c.rc != -1) << c.list;
    EXPECT_EQ(removeExploiterFromBexIni(ini, c.id), c.rc) << c.list << " " << c.id;
    EXPECT_EQ(ini.exploiters, c.after) << c.list << " " << c.id;
  }
  BexIni ini;
  // The result says whether the id was there already, so false means it has just been appended.
  // The repeated X1 gives true and adds nothing.
  EXPECT_FALSE(addExploiterToBexIni(ini, "9031-K77"));
  EXPECT_FALSE(addExploiterToBexIni(ini, "X1"));
  EXPECT_TRUE(addExploiterToBexIni(ini, "X1"));
  EXPECT_EQ(ini.exploiters, "9031-K77:X1:");
  EXPECT_FALSE(isExploiterInBexIni(ini, ""));
  // A list without its last ":" keeps its ids apart.
  BexIni edited;
  edited.exploiters = "A";
  EXPECT_FALSE(addExploiterToBexIni(edited, "B"));
  EXPECT_EQ(edited.exploiters, "A:B:");
}

TEST(BexIni, LoadTable) {
  bex_test::TempDir dir;
  struct Case {
    const char *text;
    // 0 is a complete file, 2 one that lacks a needed key (here BEX_Exploiters), 3 a version that
    // does not parse. Code 3 stops the reading at that line: the exploiters before it are kept,
    // the home after it stays empty. Keys are case-sensitive, and of two equal keys the last wins.
    int rc;
    const char *version, *exploiters, *home;
  } const kCases[] = {
      {"BEX_Version = 2.7.0.0031\nBEX_BuildDate = 13/06/17\nBEX_HomeDirectory = /opt/orvane/bex\n"
       "BEX_Exploiters = 9031-K77:\nBEX_ConfigRootDirectory = /opt/orvane/bex\n",
       0, "2.7.0.31", "9031-K77:", "/opt/orvane/bex"},
      {"BEX_Version=1.0\r\nBEX_HomeDirectory=/h\r\nBEX_Exploiters=a:\r\n", 0, "1.0.0.0", "a:", "/h"},
      {"BEX_Version=1\nBEX_HomeDirectory=/h\nBEX_Exploiters=\n", 0, "1.0.0.0", "", "/h"},
      {"BEX_Version = 2.7\nBEX_HomeDirectory = /h\n", 2, "2.7.0.0", "", "/h"},
      {"BEX_Exploiters = a:\nBEX_Version = two\nBEX_HomeDirectory = /h\n", 3, "0.0.0.0", "a:", ""},
      {"comment line\nbex_version = 3\nBEX_Version = 1\nBEX_Version = 2\nBEX_HomeDirectory=/h\nBEX_Exploiters=x:\n",
       0, "2.0.0.0", "x:", "/h"},
  };
  for (const Case &c : kCases) {
    writeFile(dir / "bex.ini", c.text);
    BexIni ini;
    EXPECT_EQ(loadBexIniFromFile(dir / "bex.ini", &ini), c.rc) << c.text;
    // A null destination gives the same codes, so a file can be checked without being kept.
    EXPECT_EQ(loadBexIniFromFile(dir / "bex.ini", nullptr), c.rc) << c.text;
    EXPECT_EQ(getVersionString(&ini.version), c.version) << c.text;
    EXPECT_EQ(ini.exploiters, c.exploiters) << c.text;
    EXPECT_EQ(ini.homeDirectory, c.home) << c.text;
  }
  EXPECT_EQ(loadBexIniFromFile(dir / "none.ini", nullptr), 1);
}

TEST(BexIni, SaveIsJournalledAndRollsBack) {
  bex_test::TempDir dir;
  const std::string path = dir / "bex.ini";
  BexIni ini;
  // The fifth part is set on purpose: 2.7.0.31.1 is written as 2.7.0.0031 and read back as
  // 2.7.0.31.
  ini.version = v(2, 7, 0, 31, 1);
  ini.buildDate = "13/06/17";
  ini.homeDirectory = "/opt/orvane/bex";
  ini.exploiters = "9031-K77:";
  ini.configRootDirectory = "/opt/orvane/bex";
  const char *kWritten =
      "BEX_Version = 2.7.0.0031\nBEX_BuildDate = 13/06/17\nBEX_HomeDirectory = /opt/orvane/bex\n"
      "BEX_Exploiters = 9031-K77:\nBEX_ConfigRootDirectory = /opt/orvane/bex\n";

  // A new file: C only, a rollback removes it.
  Installer fresh;
  ASSERT_EQ(saveBexIniToFile(fresh, path, ini), 0);
  EXPECT_EQ(readFile(path), kWritten);
  ASSERT_EQ(fresh.eventLog.size(), 1u);
  EXPECT_EQ(fresh.eventLog[0].op, EVENT_FILE_CREATED);
  BexIni back;
  EXPECT_EQ(loadBexIniFromFile(path, &back), 0);
  EXPECT_EQ(getVersionString(&back.version), "2.7.0.31") << "the fifth part is not written";
  fresh.rollbackEventLog();
  EXPECT_FALSE(bex_test::exists(path));

  // Over an old file, twice in one run: one backup (of the old file), mode kept, and a rollback
  // brings the old file back.
  writeFile(path, "old registry\n");
  chmod(path.c_str(), 0640);
  Installer upgrade;
  ASSERT_EQ(saveBexIniToFile(upgrade, path, ini), 0);
  ini.exploiters = "9031-K77:X1:";
  // The same Installer saves again. A second backup would put the first save's text over "old
  // registry", and the rollback would then restore the wrong file.
  ASSERT_EQ(saveBexIniToFile(upgrade, path, ini), 0);
  EXPECT_EQ(bex_test::modeOf(path), 0640u);
  EXPECT_EQ(readFile(path + ".bak"), "old registry\n");
  upgrade.rollbackEventLog();
  EXPECT_EQ(readFile(path), "old registry\n");
  EXPECT_FALSE(bex_test::exists(path + ".bak"));

  // Backup switch off: no backup; a directory that does not exist gives 2 and no journal.
  Installer noBackup;
  noBackup.backupOnOverwrite = false;
  // The rollback above left a file at path, so this is an overwrite and only the switch can
  // explain the missing backup.
  ASSERT_EQ(saveBexIniToFile(noBackup, path, ini), 0);
  EXPECT_FALSE(bex_test::exists(path + ".bak"));
  Installer missing;
  EXPECT_EQ(saveBexIniToFile(missing, dir / "no/bex.ini", ini), 2);
  EXPECT_TRUE(missing.eventLog.empty());
}

TEST(BexIni, HomeAndLocations) {
  // The expected value comes from the password database; tr drops the newline so that the strings
  // can be equal.
  const std::string home = bex_test::run("getent passwd $(id -u) | cut -d: -f6 | tr -d '\\n'");
  EXPECT_EQ(getHomeDir(), home);
  EXPECT_EQ(getBexIniLocation(false), "/etc/bex");
  EXPECT_EQ(getBexIniFilename(false), "/etc/bex/bex.ini");
  EXPECT_EQ(getBexIniFilename(true), makeFileName(makeFileName(home, ".bex"), "bex.ini"));
}

TEST(BexIni, CommonDirectoryFromEtc) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    // Failures are collected and returned as text, because a gtest expectation in the child
    // process would not reach the parent.
    NsReport r;
    if (!nsBindOver(dir.mkdir("etc"), "/etc")) return std::string(bex_test::kSkip) + "cannot bind over /etc";
    // Missing: created with the default, directories 0775 and the file 0664 less nothing.
    umask(022);
    // This call creates the file, so it must precede the checks on content and modes.
    NS_EXPECT(r, getOrvaneCommonDir() == "/usr/kdn/orvane/common");
    const std::string cfg = "/etc/kdn/orvane/common/cfg";
    NS_EXPECT(r, readFile(cfg + "/log.properties") == "orvane_common_dir=/usr/kdn/orvane/common\n");
    // The umask 022 would cut 0664 to 0644, so the mode must be set apart from creation. The
    // directories do lose the bit: 0775 becomes 0755.
    NS_EXPECT(r, bex_test::modeOf(cfg + "/log.properties") == 0664);
    NS_EXPECT(r, bex_test::modeOf("/etc/kdn") == 0755);
    NS_EXPECT(r, bex_test::modeOf(cfg) == 0755);
    // Here the first matching line wins, unlike in bex.ini. The key must match whole, and an empty
    // value is returned as it is instead of the default.
    struct Case {
      const char *text, *want;
    } const kCases[] = {
        {"orvane_common_dir = /data/common\n", "/data/common"},
        {"other=1\n orvane_common_dir=/a \norvane_common_dir=/b\n", "/a"},
        {"orvane_common_dir_x=/a\n", "/usr/kdn/orvane/common"},
        {"orvane_common_dir=", ""},
        {"orvane_common_dir=/no/final/newline", "/no/final/newline"},
    };
    for (const Case &c : kCases) {
      writeFile(cfg + "/log.properties", c.text);
      NS_EXPECT(r, getOrvaneCommonDir() == c.want);
    }
    return r.text();
  });
}

TEST(BexIni, SaveTheMachineWideRegistry) {
  bex_test::TempDir dir;
  RUN_IN_NAMESPACES(CLONE_NEWNS, [&]() -> std::string {
    NsReport r;
    if (!nsBindOver(dir.mkdir("etc"), "/etc")) return std::string(bex_test::kSkip) + "cannot bind over /etc";
    // Saving into a directory that does not exist gives 2, so it is made first.
    mkdir("/etc/bex", 0755);
    FILE *out = std::tmpfile();
    logstream = out;
    localInstall = false;
    BexIni ini;
    ini.exploiters = "9031-K77:";
    Installer inst;
    NS_EXPECT(r, saveBexIni(inst, ini) == 0);
    // Put back before out is closed, or later messages would go to a closed stream.
    logstream = stdout;
    std::rewind(out);
    char line[200] = {};
    NS_EXPECT(r, std::fgets(line, sizeof line, out) != nullptr);
    std::fclose(out);
    NS_EXPECT(r, std::string(line) == "Saving INI file to /etc/bex/bex.ini\n");
    BexIni back;
    // Only the exploiters were set, yet the load gives 0 and not 2: the needed keys are written
    // even for fields left at their defaults.
    NS_EXPECT(r, loadBexIniFromFile("/etc/bex/bex.ini", &back) == 0);
    NS_EXPECT(r, back.exploiters == "9031-K77:");
    return r.text();
  });
}

}  // namespace

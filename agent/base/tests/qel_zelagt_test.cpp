// The message table: its texts and shapes, and the catalog source written from it, compiled
// here by the system's gencat and read back through the C library's catgets, which must give
// every text byte for byte.
#include <gtest/gtest.h>
#include <nl_types.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zel_tempdir.h"
#include "qel_zelagt.h"
#include "ruv_printf.h"

TEST(QelZelagt, TextsAndShapes) {
  // Row 0 holds the table's name and no message, so the loops over the table start at row 1.
  EXPECT_STREQ(zelagt[0], "zelagt");
  EXPECT_STREQ(zelagt[14], "KARAG010I The command has been successfully executed.\n");
  EXPECT_STREQ(zelagt[11], "unused000");
  EXPECT_STREQ(zelagt[38], "unused001");
  EXPECT_STREQ(zelagt[107], "unused002");
  EXPECT_STREQ(zelagt[111], "Usage: \"%1$s [install_path] [response_file]\"");
  // The comparison starts at byte 28 of the row and is exact, spelling included.
  EXPECT_STREQ(zelagt[36] + 28, "bacause the certificate organization name is different from the organization name in the "
                                "agent configuration.\n");
  std::string usage = zelagt[10];
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  EXPECT_EQ(usage.rfind("Usage: \"%1$s [option]\" where the option may be:\n\t-v : Print agent version\n", 0), 0u);
  int lines = 0;
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(lines, 13);
  std::string r77 = zelagt[77];
  EXPECT_NE(r77.find("\"Agent operation problems\" section"), std::string::npos);
  // Rows 77 and 112 must end without a newline while rows 113 to 116 must end with one.
  EXPECT_NE(r77.back(), '\n');
  std::string r112 = zelagt[112];
  EXPECT_NE(r112.back(), '\n');
  for (int row = 113; row <= 116; row++) EXPECT_EQ(std::string(zelagt[row]).back(), '\n') << row;
  EXPECT_STREQ(zelagt[133], "Network dependency report");
  for (int row = 1; row < kZelagtRows; row++) ASSERT_NE(zelagt[row], nullptr) << row;
}

TEST(QelZelagt, MessageIdsCarryTheirSeverity) {
  // Rows with a message id begin with KARAG, three digits and I, W or E, then a blank.
  const int kNoId[] = {9, 10, 11, 12, 13, 38, 107, 111, 112, 113, 114, 115, 116, 134};
  // The loop ends at row 119; later rows are not checked for an id here.
  for (int row = 1; row < 120; row++) {
    bool noId = false;
    for (int n : kNoId) noId = noId || n == row;
    if (noId) continue;
    const char *t = zelagt[row];
    // Stopping on a mismatch guarantees five characters before t[5] is read.
    ASSERT_EQ(std::strncmp(t, "KARAG", 5), 0) << row;
    EXPECT_TRUE(std::isdigit(t[5]) && std::isdigit(t[6]) && std::isdigit(t[7])) << row;
    EXPECT_NE(std::strchr("IWE", t[8]), nullptr) << row;
    EXPECT_EQ(t[9], ' ') << row;
  }
  // Two rows share the number 032 and differ in the severity letter, so a number alone does not
  // identify a row.
  EXPECT_EQ(std::strncmp(zelagt[34], "KARAG032E", 9), 0);
  EXPECT_EQ(std::strncmp(zelagt[51], "KARAG032I", 9), 0);
}

TEST(QelZelagt, PositionalParametersFormat) {
  char out[256];
  // The arguments follow the numbering in the row's text: 5 is the first parameter and the program
  // name the second.
  ruv_sprintf(nullptr, 0, out, zelagt[2], 5, "zelagent");
  EXPECT_STREQ(out, "KARAG002E - Error 5 occurred while attempting to start zelagent.\n");
}

TEST(QelZelagt, GeneratedCatalogSourceGivesBackEveryText) {
  std::string source = std::string(ZEL_BINARY_DIR) + "/agent/base/zelagt.msg";
  // Checked before looking for gencat, so a missing catalog source fails even on systems where the
  // rest is skipped.
  ASSERT_EQ(access(source.c_str(), R_OK), 0) << source;
  if (access("/usr/bin/gencat", X_OK) != 0) GTEST_SKIP() << "no system gencat";
  zeltest::TempDir dir;
  std::string cat = dir.file("zelagt.cat");
  std::string cmd = "/usr/bin/gencat " + cat + " " + source;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A name containing a slash is opened as a path, so NLSPATH plays no part.
  nl_catd catd = catopen(cat.c_str(), 0);
  // catopen reports failure as -1, not as a null pointer.
  ASSERT_NE(catd, reinterpret_cast<nl_catd>(-1));
  // The row index doubles as the message number. The fallback text differs from the rows, so an
  // absent message shows up as a mismatch.
  for (int row = 1; row < kZelagtRows; row++)
    EXPECT_STREQ(catgets(catd, kZelagtSet, row, "<missing>"), zelagt[row]) << row;
  catclose(catd);
}

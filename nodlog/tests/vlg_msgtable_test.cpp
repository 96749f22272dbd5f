// The toolkit's message tables: sizes, catalog names, filler numbering and the texts as they
// stand.
#include "vlg_msgtable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The length test separates a numbered filler such as "unused107", nine characters, from the bare
// "unused" at key 130 of the vffdc table, which has six and must not be counted. The last three
// characters are not checked here, because checkFillers compares the whole text.
bool isFiller(const char *text) {
  return std::strncmp(text, "unused", 6) == 0 && std::strlen(text) == 9;
}

// Checks that the fillers of a table are numbered from 000 in key order; gives their count.
int checkFillers(const char *const *table, int count) {
  // Serves both as the number the next filler must carry and, at the end, as the count.
  int next = 0;
  // Key 0 is left out because it holds the catalog name, which the test checks by itself.
  for (int key = 1; key < count; ++key) {
    if (!isFiller(table[key])) continue;
    char want[24];
    // The number advances only on a filler, so real messages in between do not disturb the
    // sequence. A skipped or repeated number fails at its key, and the loop still goes on to the
    // end.
    std::snprintf(want, sizeof want, "unused%03d", next++);
    EXPECT_STREQ(table[key], want) << "key " << key;
  }
  return next;
}

}  // namespace

TEST(VlgMsgTable, FillersAreNumberedInKeyOrder) {
  EXPECT_STREQ(kVlgMessages[0], "vlgmsg");
  EXPECT_STREQ(kVffdcMessages[0], "vffdcmsg");
  // A count of 108 means the numbers 000 to 107, which makes key 159 below the last filler.
  EXPECT_EQ(checkFillers(kVlgMessages, kVlgMessageCount), 108);
  EXPECT_STREQ(kVlgMessages[159], "unused107");
  EXPECT_EQ(checkFillers(kVffdcMessages, kVffdcMessageCount), 121);
  EXPECT_STREQ(kVffdcMessages[130], "unused");  // not a numbered filler
  // The count is one past the last key, so it is the first value out of range on that side.
  EXPECT_EQ(vlgMsgText(kVlgMessageCount), nullptr);
  EXPECT_EQ(vlgMsgText(-1), nullptr);
  EXPECT_EQ(vffdcMsgText(kVffdcMessageCount), nullptr);
  // Compares pointers, not characters: the look-up must return the table's own string.
  EXPECT_EQ(vlgMsgText(165), kVlgMessages[165]);
}

TEST(VlgMsgTable, TextsStandAsTheyAre) {
  struct Case {
    int key;
    const char *text;
  };
  const Case kCases[] = {
      {1, "VLGLG01E No listeners are registered with the logger %s."},
      {4,
       "VLGBC04E Property '%1$s' will be ignored for '%2$s' because the value is empty or "
       "blank."},
      {20, "VLGBC0020E Out of memory."},
      {30, "VLGBC0030E A value must be specified for the property '%s' ."},
      {32,
       "VLGFH0032E Property '%1$s' must be a valid file path for this platform, but value "
       "'%2$s' was given. "},
      {50, "VLGTK0050W Failed to initialize the NodLog toolkit."},
      {61, "VLGBC0061W Object '%1$s' exists but is of class '%2$s' instead of  '%3$s' ."},
      {62, "VLGBC0062W Class  '%1$s' must be defined before object '%2$s' can be created."},
      {72, "VLGMP0072W Could not read the active log file %1s during log file rollover."},
      {76,
       "VLGFF0020W The property 'mode' for message ID filter %1s was set to unknown value "
       "%2s. Expected values are 'BLOCK' or 'PASSTHRU'."},
      {100, "Logger for basic messages"},
      {142,
       "Copies local files to a problem determination directory, based on the KMV message "
       "ids of incoming events."},
      {152,
       "VLGFF0012E The First Failure Data Capture base directory has not been specified for "
       "the handler  %s."},
      {155,
       "VLGFF0015I Attempting to delete the oldest files in the FFDC directory, %1$s, to "
       "reduce it below the first warning limit, %2$.2f, percent of the maximum disk space, "
       "%3$ld. This is approximately %4$ld bytes being deleted by handler, %5$s."},
      {165, "VLGFF0065E The specified zip command '%s'. does not exist or cannot be run."},
  };
  for (const auto &c : kCases) EXPECT_STREQ(kVlgMessages[c.key], c.text) << c.key;
  EXPECT_STREQ(kVffdcMessages[10], "VLGFF0010E Out of memory.");

  // Every message id sits at the key that its catalog lookup uses.
  const Case kIds[] = {{2, "VLGBC02E"},    {34, "VLG0034E"},    {93, "VLGWH0092E"},
                       {95, "VLGWH0094W"}, {153, "VLGFF0013E"}, {164, "VLGFF0064E"}};
  // With a start of 0, rfind tries only the beginning of the text, so the result is 0 for a
  // matching prefix and npos otherwise.
  for (const auto &c : kIds)
    EXPECT_EQ(std::string(kVlgMessages[c.key]).rfind(c.text, 0), 0u) << c.key;
  // Key and id number need not agree: key 92 is a filler, while key 93 carries VLGWH0092E.
  EXPECT_TRUE(isFiller(kVlgMessages[92]));
}

// The text helpers: boolean words, response-value checks, scan-group names and percent-encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zel_tempdir.h"
#include "qel_proptext.h"

// Whole words match in any letter case, and the caller supplies the two result texts. "yes " with
// its trailing blank and the partial "ye" are refused with 1.
TEST(QelPropText, BooleanWords) {
  struct Case {
    const char *in;
    int rc;
    const char *want;
  };
  const Case kCases[] = {{"YES", 0, "y"}, {"True", 0, "y"}, {"y", 0, "y"},   {"No", 0, "n"},
                         {"FALSE", 0, "n"}, {"n", 0, "n"},  {"1", 1, ""},    {"yes ", 1, ""},
                         {"", 1, ""},     {"ye", 1, ""}};
  for (const Case &c : kCases) {
    // Starts empty, so the comparison shows that a refused word writes nothing to the output.
    char out[8] = "";
    EXPECT_EQ(get_bool_value(out, c.in, "y", "n"), c.rc) << c.in;
    EXPECT_STREQ(out, c.want) << c.in;
  }
  char out[8];
  EXPECT_EQ(get_bool_value(out, nullptr, "y", "n"), 1);
}

// Keys match in any letter case. validateProp gets the address of the value because it may rewrite
// it: "Y" becomes "y" for useProxy but "yes" for installCertificate. A refused value stays as it
// was.
TEST(QelPropText, ValidatePropByKey) {
  zeltest::TempDir dir;
  std::string existing = dir.path();
  struct Case {
    const char *key, *value;
    int valid;
    const char *after;  // the value afterwards
  };
  const Case kCases[] = {
      {"PORT", "", 1, ""},
      {"port", "65535", 1, "65535"},
      {"Port", "65536", 0, "65536"},
      {"port", "-1", 0, "-1"},
      {"port", "80x", 0, "80x"},
      {"port", "4294967376", 0, "4294967376"},  // 2^32 + 80 does not wrap to 80
      {"secure_port", " +443", 1, " +443"},
      {"security_level", "3", 0, "3"},
      {"security_level", "2", 1, "2"},
      {"useProxy", "Y", 1, "y"},
      {"FIPS_ENABLED", "false", 1, "n"},
      {"installCertificate", "Y", 1, "yes"},
      {"installCertificate", "n", 1, "no"},
      {"dsd", "maybe", 0, "maybe"},
      {"agt_install_path", "/opt/a b", 0, "/opt/a b"},
      {"agt_tmp_path", "/tmp/x", 1, "/tmp/x"},
      {"certificate_path", "none", 1, "none"},
      {"certificate_path", "", 1, ""},
      {"certificate_path", existing.c_str(), 1, existing.c_str()},
      {"certificate_path", "/no/such/file/anywhere", 0, "/no/such/file/anywhere"},
      {"scanGroup", "group&1", 0, "group&1"},
      {"server", "a%2Fb", 1, "a%2Fb"},
      {"serverAddress", "a%2fb", 0, "a%2fb"},
      {"unknownKey", "anything at all", 1, "anything at all"},
  };
  for (const Case &c : kCases) {
    // The value must be on the heap, as validateProp may put another string in its place: "Y"
    // takes two bytes, "yes" needs four. Whatever value points to afterwards is freed here.
    char *value = strdup(c.value);
    EXPECT_EQ(validateProp(c.key, &value), c.valid) << c.key << "=" << c.value;
    EXPECT_STREQ(value, c.after) << c.key << "=" << c.value;
    std::free(value);
  }
  // A null key is invalid, while a known key without a value passes.
  EXPECT_EQ(validateProp(nullptr, nullptr), 0);
  EXPECT_EQ(validateProp("port", nullptr), 1);
}

TEST(QelPropText, GetAndValidatePropValueReplacesTheListValue) {
  PropList *list = createList(sizeof(PropEntry));
  ASSERT_EQ(addPropToList(&list, "installCertificate", "Y"), 0);
  // -1 is a marker that validation does not produce here. An absent key sets it to 1, whereas a
  // null key leaves it untouched.
  int valid = -1;
  EXPECT_STREQ(getAndValidatePropValue(list, "installCertificate", &valid), "yes");
  EXPECT_EQ(valid, 1);
  // The second look-up reads the list itself, so it proves that "yes" was stored and not merely
  // returned.
  EXPECT_STREQ(getPropValue(list, "installCertificate"), "yes");
  valid = -1;
  EXPECT_EQ(getAndValidatePropValue(list, "absent", &valid), nullptr);
  EXPECT_EQ(valid, 1);
  valid = -1;
  EXPECT_EQ(getAndValidatePropValue(list, nullptr, &valid), nullptr);
  EXPECT_EQ(valid, -1);
  deletePropList(list);
}

TEST(QelPropText, ScanGroupsAndPercentEncoding) {
  // The longest accepted name has 120 characters. An empty name is refused, though decodable
  // accepts empty text.
  EXPECT_EQ(isValidScanGroup(std::string(120, 'g').c_str()), 1);
  EXPECT_EQ(isValidScanGroup(std::string(121, 'g').c_str()), 0);
  EXPECT_EQ(isValidScanGroup(""), 0);
  EXPECT_EQ(isValidScanGroup(nullptr), 0);
  for (const char *bad : {"a#", "a&b", "a;", "<a", "a>"}) EXPECT_EQ(isValidScanGroup(bad), 0) << bad;

  struct Case {
    const char *text;
    int want;
  };
  // A percent sign needs two hex digits after it, with letters in upper case: "%2F" passes, "%2f"
  // does not. Control characters and bytes beyond ASCII are refused.
  const Case kCases[] = {{"a%2Fb", 1}, {"a%2fb", 0}, {"a%2", 0}, {"a%", 0}, {"", 1},
                         {"tab\there", 0}, {"caf\xC3\xA9", 0}, {"~ok~", 1}};
  for (const Case &c : kCases) EXPECT_EQ(decodable(c.text), c.want) << c.text;
  EXPECT_EQ(decodable(nullptr), 0);
}

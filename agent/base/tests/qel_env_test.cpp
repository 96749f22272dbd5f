// Environment variables: reading into caller buffers, setting, and prepending to lists whose
// members are compared whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qel_env.h"

namespace {

TEST(EnvVars, SetGetAndLengths) {
  const char *name = "QEL_ENV_TEST_VAR";
  unsetenv(name);
  char buffer[8];
  // The '#' fill shows exactly which bytes a call writes.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(get_env_var(name, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '#');  // unset: untouched
  // Starts at -1 to show that an unset variable stores a length of 0.
  int length = -1;
  EXPECT_EQ(get_env_var_len(name, &length), 0);
  EXPECT_EQ(length, 0);

  EXPECT_EQ(set_env_var(name, "abc"), 0);
  EXPECT_STREQ(std::getenv(name), "abc");
  // At most size - 1 bytes are written: with size 8, "abc" and four zeros fill seven bytes and the
  // eighth keeps its '#'.
  EXPECT_EQ(get_env_var(name, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, 7), std::string("abc\0\0\0\0", 7));  // padded
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(set_env_var(name, "abcdefghij"), 0);
  std::memset(buffer, '#', sizeof buffer);
  // With size 4 three characters are copied and nothing ends them, so the caller must terminate
  // the buffer itself.
  EXPECT_EQ(get_env_var(name, buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 4), "abc#");  // cut, not terminated
  // The length is that of the full value, not of the cut copy, so it can be used to size a buffer.
  EXPECT_EQ(get_env_var_len(name, &length), 0);
  EXPECT_EQ(length, 10);

  EXPECT_EQ(set_env_var(nullptr, "x"), 1);
  EXPECT_EQ(set_env_var(name, nullptr), 1);
  EXPECT_EQ(get_env_var(nullptr, buffer, 4), 1);
  EXPECT_EQ(get_env_var(name, nullptr, 4), 1);
  EXPECT_EQ(get_env_var_len(name, nullptr), 1);
  unsetenv(name);
}

TEST(EnvVars, PrependComparesMembersWhole) {
  const char *name = "QEL_ENV_TEST_PATH";
  struct Case { const char *before, *want; };
  // A member already in the list stays where it is, even at the end. "/opt/xy" merely begins with
  // "/opt/x", so it does not count as that member.
  const Case kCases[] = {{nullptr, "/opt/x"},
                         {"", "/opt/x"},
                         {"/usr/lib", "/opt/x:/usr/lib"},
                         {"/usr/lib:/opt/x", "/usr/lib:/opt/x"},
                         {"/opt/xy", "/opt/x:/opt/xy"},
                         {"/opt/x", "/opt/x"}};
  for (const auto &c : kCases) {
    if (c.before != nullptr) setenv(name, c.before, 1); else unsetenv(name);
    EXPECT_EQ(env_var_prepend(name, "/opt/x"), 0) << (c.before ? c.before : "(unset)");
    EXPECT_STREQ(std::getenv(name), c.want) << (c.before ? c.before : "(unset)");
  }
  EXPECT_EQ(env_var_prepend(nullptr, "/opt/x"), 1);
  unsetenv(name);

  // The function takes writable text, so each call gets a fresh array. The empty member between
  // the two colons does not end the search.
  char text[] = "a::bc:d";
  EXPECT_EQ(s1_contains_s2(text, "bc", ":"), 1);
  char again[] = "a::bc:d";
  EXPECT_EQ(s1_contains_s2(again, "b", ":"), 0);
}

}  // namespace

// Line-file stream: white space removed everywhere in a line, long lines in pieces, the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qel_stream.h"
#include "zel_tempdir.h"

namespace {

// Writes one file holding a blank line, inner spaces, a carriage return, an overlong line and an
// unterminated last line, then reads it through the stream until the end code. Further checks
// cover a buffer too small for a line, a refused write and a path that cannot be opened. The
// stream is opened before any read, closed, and only then released.
TEST(KerConfFileStream, ReadsLinesWithoutWhiteSpace) {
  zeltest::TempDir dir("qelstream");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "conf.txt";
  std::ofstream(path) << "  \t\n a b \r\nkey = value\n" << std::string(1200, 'z') << "\nlast";

  Stream *s = newKerConfFileStream(path.c_str(), static_cast<int>(path.size()));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->open(s->handle), 0);
  char line[kKerConfLineSize];
  struct Want { int rc; std::string text; };
  // Each count is the text length plus one, so a blank line gives 1. The 1200 z's come as 999 +
  // 201.
  const Want kLines[] = {{1, ""}, {3, "ab"}, {10, "key=value"}, {1000, std::string(999, 'z')},
                         {202, std::string(201, 'z')}, {5, "last"}};
  for (const auto &w : kLines) {
    EXPECT_EQ(qel_kcfread(s->handle, line), w.rc);
    EXPECT_EQ(line, w.text);
  }
  EXPECT_EQ(qel_kcfread(s->handle, line), QEL_STREAM_END);
  EXPECT_EQ(s->read(s->handle, line, 10, 0), QEL_STREAM_FAILURE);  // too small for a line
  EXPECT_EQ(s->write(s->handle, "x", 1, 0), QEL_STREAM_FAILURE);
  EXPECT_EQ(s->close(s->handle), 0);
  closeKerConfFileStream(s);

  Stream *missing = newKerConfFileStream("/nonexistent/x", 14);
  EXPECT_EQ(missing->open(missing->handle), QEL_STREAM_FAILURE);
  closeKerConfFileStream(missing);
  unlink(path.c_str());
}

}  // namespace

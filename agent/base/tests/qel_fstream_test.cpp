// The file stream: open modes and their codes, modes of created and existing files, reads to the
// end, writes and the byte count, through the Stream record's slots.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qel_fileutil_testdir.h"
#include "qel_fstream.h"

namespace {

using FileStreams = qel_test::TempDir;

// Destroys through the record's own slot, which takes the Stream itself where the other slots take
// its handle. Held in a unique_ptr, a stream is also released when a failed ASSERT leaves the test
// early.
struct StreamDeleter {
  void operator()(Stream *s) const { s->destroy(s); }
};
using StreamPtr = std::unique_ptr<Stream, StreamDeleter>;

// The path length is passed without the terminator, since the stream copies just the given number
// of characters.
StreamPtr make(const std::string &path, int mode) {
  return StreamPtr(newFileStream(path.c_str(), static_cast<int>(path.size()), mode));
}

// Reaches behind the record to the state the slots work on: the descriptor, the byte count and the
// copied path.
FileStreamFile *file(const StreamPtr &s) { return static_cast<FileStreamFile *>(s->handle); }

TEST_F(FileStreams, RecreateStartsEmptyWithMode0600AndAppends) {
  put("out", "old content that must go");
  // Wide bits at the start, so that the 0600 checked after the open must come from the open.
  chmod(at("out").c_str(), 0777);
  StreamPtr s = make(at("out"), QEL_FILE_RECREATE);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->open, qel_fopen);
  EXPECT_EQ(s->destroy, closeFileStream);
  // Making a stream opens nothing; the descriptor stays -1 until the open slot is called.
  EXPECT_EQ(file(s)->fd, -1);
  ASSERT_EQ(s->open(s->handle), 0);
  EXPECT_EQ(mode("out"), 0600);
  EXPECT_EQ(s->write(s->handle, "hello ", 6, 0), 6);
  EXPECT_EQ(s->write(s->handle, "world", 5, 0), 5);
  // The count adds up over the writes, 6 + 5.
  EXPECT_EQ(file(s)->bytesWritten, 11u);
  char buf[32];
  EXPECT_EQ(s->read(s->handle, buf, sizeof buf, 0), QEL_STREAM_END) << "the position is at the end";
  EXPECT_EQ(s->close(s->handle), 0);
  EXPECT_EQ(file(s)->fd, -1);
  EXPECT_EQ(get("out"), "hello world");
}

TEST_F(FileStreams, ExistingFileKeepsItsModeAndReadsToTheEnd) {
  put("in", "0123456789");
  chmod(at("in").c_str(), 0644);
  StreamPtr s = make(at("in"), QEL_FILE_EXISTING);
  ASSERT_EQ(s->open(s->handle), 0);
  char buf[8];
  EXPECT_EQ(s->read(s->handle, buf, 8, 0), 8);
  EXPECT_EQ(std::string(buf, 8), "01234567");
  // A short read gives the 2 bytes that are left; the end is reported by the read after it.
  EXPECT_EQ(s->read(s->handle, buf, 8, 0), 2);
  EXPECT_EQ(s->read(s->handle, buf, 8, 0), QEL_STREAM_END);
  // Reading has moved the position to offset 10, so the write lands behind the old content.
  EXPECT_EQ(s->write(s->handle, "AB", 2, 0), 2);
  s->close(s->handle);
  EXPECT_EQ(get("in"), "0123456789AB");
  EXPECT_EQ(mode("in"), 0644);
}

TEST_F(FileStreams, OpenCodes) {
  ASSERT_EQ(sh("mkdir adir"), 0);
  struct OpenCase {
    std::string path;
    int mode, rc;
  };
  // A missing file has a code of its own in the existing mode, while other errors there pass on
  // the system's number. The recreate mode reports a general failure, and so does the mode 1,
  // which is neither of the two and must not create a file.
  const OpenCase kCases[] = {
      {at("missing"), QEL_FILE_EXISTING, QEL_STREAM_NO_FILE},
      {at("adir"), QEL_FILE_EXISTING, EISDIR},  // the system error number
      {at("no/dir/f"), QEL_FILE_RECREATE, QEL_STREAM_FAILURE},
      {at("adir"), QEL_FILE_RECREATE, QEL_STREAM_FAILURE},
      {at("any"), 1, QEL_STREAM_FAILURE},
  };
  for (const auto &c : kCases) {
    StreamPtr s = make(c.path, c.mode);
    EXPECT_EQ(s->open(s->handle), c.rc) << c.path << " / " << c.mode;
    // After a failed open the descriptor is still -1, which lets read and write fail instead of
    // using a stale number.
    EXPECT_EQ(file(s)->fd, -1);
    char buf[4];
    EXPECT_EQ(s->read(s->handle, buf, 4, 0), QEL_STREAM_FAILURE);
    EXPECT_EQ(s->write(s->handle, "x", 1, 0), QEL_STREAM_FAILURE);
  }
  EXPECT_FALSE(exists("any"));
}

TEST_F(FileStreams, PathIsCopiedToTheGivenLength) {
  put("abc", "x");
  const std::string longer = at("abcdef");
  // Three characters fewer turn "abcdef" into "abc". Since just "abc" exists, the open below
  // succeeds only if the path was cut at the given length.
  StreamPtr s(newFileStream(longer.c_str(), static_cast<int>(longer.size()) - 3, QEL_FILE_EXISTING));
  EXPECT_STREQ(file(s)->path, at("abc").c_str());
  EXPECT_EQ(s->open(s->handle), 0);
  // Destroying an open stream also closes its descriptor.
}

}  // namespace

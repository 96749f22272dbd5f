// Mapped files: page arithmetic, aligned and unaligned mappings for reading and writing, and
// file sizes.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>

#include "qel_fileutil_map.h"
#include "qel_fileutil_testdir.h"

namespace {

using MappedFiles = qel_test::TempDir;

// Only direction 1 rounds down; 0, 2 and -1 all round up, and an offset on a page boundary stays.
// With pages of 4096 bytes, 4097 gives 4096 for direction 1 and 8192 for -1.
TEST(PageArithmetic, AlignsDownForOneAndUpOtherwise) {
  const long page = qel_get_page_size();
  ASSERT_EQ(page, sysconf(_SC_PAGESIZE));
  struct AlignCase {
    long offset;
    int direction;
    long want;
  };
  const AlignCase kCases[] = {
      {0, 1, 0},           {0, 0, 0},           {page, 1, page},         {page, 2, page},
      {1, 1, 0},           {1, 0, page},        {page + 1, 1, page},     {page + 1, -1, 2 * page},
      {2 * page - 1, 1, page},
  };
  for (const auto &c : kCases) EXPECT_EQ(qel_page_align(c.offset, c.direction), c.want) << c.offset << "/" << c.direction;
  EXPECT_EQ(qel_page_off(page + 5), 5);
  EXPECT_EQ(qel_page_off(3 * page), 0);
}

TEST_F(MappedFiles, AlignedMappingCoversTheBytesAskedFor) {
  const long page = qel_get_page_size();
  std::string content(3 * page, '.');
  // With pages of 4096 bytes the request runs from 4196 to 8292, so it starts in the second page
  // of the file and ends in the third.
  const long offset = page + 100;
  const std::string marker = "value=42";
  content.replace(offset, marker.size(), marker);
  // The bytes asked for end in the next page: the length must count from the page start.
  const size_t length = page;
  content.replace(offset + length - 4, 4, "TAIL");
  put("conf", content);

  MappedFile *handle = nullptr;
  void *start = qel_file_mmap(at("conf").c_str(), offset, length, 1, 0, &handle);
  ASSERT_NE(start, MAP_FAILED);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->start, start);
  // Counted from the page start the request needs 100 + 4096 = 4196 bytes, which rounds up to two
  // pages. Rounding the length alone would give one page and lose the "TAIL" bytes.
  EXPECT_EQ(handle->length, static_cast<size_t>(2 * page));
  // The mapping returns the page start, not the requested byte, so the caller adds the offset
  // within the page. From here on this local name hides the fixture's at().
  const char *at = static_cast<const char *>(start) + qel_page_off(offset);
  EXPECT_EQ(std::string(at, marker.size()), marker);
  EXPECT_EQ(std::string(at + length - 4, 4), "TAIL");
  // Unmapping takes the address of the handle and sets it to null, which is how the second call
  // can answer -1 instead of unmapping twice.
  EXPECT_EQ(qel_file_munmap(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(qel_file_munmap(&handle), -1);
}

TEST_F(MappedFiles, WritableMappingChangesTheFile) {
  put("data", std::string(100, 'a'));
  MappedFile *handle = nullptr;
  // The first flag asks for alignment and the second for write access; offset 0 is already
  // aligned.
  char *start = static_cast<char *>(qel_file_mmap(at("data").c_str(), 0, 100, 0, 1, &handle));
  ASSERT_NE(static_cast<void *>(start), MAP_FAILED);
  std::memcpy(start + 10, "XYZ", 3);
  ASSERT_EQ(qel_file_munmap(&handle), 0);
  // The file keeps its 100 bytes, 10 + 3 + 87: writing through the mapping changes bytes but does
  // not lengthen the file.
  EXPECT_EQ(get("data"), std::string(10, 'a') + "XYZ" + std::string(87, 'a'));
}

TEST_F(MappedFiles, FailuresGiveMinusOneAndLeaveTheHandle) {
  put("empty", "");
  put("small", "abc");
  MappedFile *handle = nullptr;
  // A mapping of zero bytes is refused by mmap itself, so an empty file cannot be mapped.
  EXPECT_EQ(qel_file_mmap(at("empty").c_str(), 0, 0, 1, 0, &handle), MAP_FAILED);
  EXPECT_EQ(qel_file_mmap(at("small").c_str(), 1, 2, 0, 0, &handle), MAP_FAILED) << "unaligned without the flag";
  EXPECT_EQ(qel_file_mmap(at("no/dir/file").c_str(), 0, 10, 1, 0, &handle), MAP_FAILED);
  // Still null after three failures, so a caller may test the handle as well as the result.
  EXPECT_EQ(handle, nullptr);
  // A missing file is created with mode 0640 even when nothing can be mapped.
  EXPECT_EQ(qel_file_mmap(at("created").c_str(), 0, 0, 1, 1, &handle), MAP_FAILED);
  // The common umask of 022 takes nothing from 0640, so the mode arrives unchanged.
  EXPECT_EQ(mode("created"), 0640);
}

TEST_F(MappedFiles, FileSize) {
  put("five", "12345");
  EXPECT_EQ(qel_get_file_size(at("five").c_str()), 5);
  // A missing file and an empty one both give 0, so the size does not tell whether the file
  // exists.
  EXPECT_EQ(qel_get_file_size(at("missing").c_str()), 0);
}

}  // namespace

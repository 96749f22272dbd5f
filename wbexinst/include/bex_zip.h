// Reader of the component package: a single-disk zip archive whose entries are stored or
// deflated. The entry list is read once; each entry opens as a stream of its uncompressed bytes
// over a fresh handle of the archive, and the stream checks the entry's size and CRC-32.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the reader needs of an archive: reads, and moves that may go past the end (as on a
// file, where only a later read finds nothing). A file in the program, memory in tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes stored in buf, at most n; fewer only at the end of the data or on a read error.
  virtual size_t read(void *buf, size_t n) = 0;
  // Moves to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END); false when that is impossible.
  virtual bool seek(int64_t offset, int whence) = 0;
  // The current position, or -1.
  virtual int64_t tell() = 0;
};

// Opens the archive afresh; null when it cannot be opened.
using ByteSourceOpener = std::function<std::unique_ptr<ByteSource>()>;
// The archive file at path, opened for binary reading (close-on-exec).
std::unique_ptr<ByteSource> openFileByteSource(const char *path);
// A view of bytes kept alive by the shared pointer.
std::unique_ptr<ByteSource> openMemoryByteSource(std::shared_ptr<const std::string> bytes);

struct ZipEntry {
  std::string name;  // as in the local header; a name ending in "/" is a directory
  uint32_t uncompressedSize = 0;
  uint32_t compressedSize = 0;
  uint32_t crc32 = 0;
  uint32_t dataOffset = 0;  // from the start of the archive to the entry data
  uint32_t method = 0;      // 0 stored, 8 deflated; others are listed but cannot be opened
};

// One entry's uncompressed bytes. The implementations count them and their CRC-32: a count or CRC
// other than the entry's at the end, corrupt or short data and a surplus all end in -1.
class InputStream {
 public:
  virtual ~InputStream();
  // The next byte as 0..255, or -1 when nothing more can be read (end or failure).
  virtual int read() = 0;
  // Bytes stored in buffer, at most length (> 0); 0 at the end of a sound entry; -1 once the data
  // proved bad (then on every later call).
  virtual int read(char *buffer, int length) = 0;
  // Uncompressed bytes still expected.
  virtual unsigned available() = 0;
  virtual void close() {}
  // Once read gave -1: why, as "CRC mismatch", "truncated data" (the archive ends inside the
  // entry), "size mismatch" (more or fewer bytes than the entry declares) or "corrupt data";
  // null before.
  const char *failure() const { return failure_; }

 protected:
  const char *failure_ = nullptr;
};

class X__StoredInputStream : public InputStream {
 public:
  X__StoredInputStream(std::unique_ptr<ByteSource> file, uint32_t size, uint32_t crc);
  int read() override;
  int read(char *buffer, int length) override;
  unsigned available() override { return remaining; }

 private:
  int fail(const char *why);

  std::unique_ptr<ByteSource> file;
  unsigned remaining;
  uint32_t expectedCrc;
  unsigned long crc = 0;
  bool failed = false;
};

struct X__InflateState;

class X__DeflatedInputStream : public InputStream {
 public:
  X__DeflatedInputStream(std::unique_ptr<ByteSource> file, uint32_t compressedSize, uint32_t uncompressedSize,
                         uint32_t crc);
  ~X__DeflatedInputStream() override;
  int read() override;
  int read(char *buffer, int length) override;
  unsigned available() override { return available_; }

 private:
  int fail(const char *why);
  int endOfEntry();  // 0 for a sound end, else fail() with the reason

  std::unique_ptr<ByteSource> file;
  unsigned char buffer_[4096];
  unsigned compressedLeft;
  std::unique_ptr<X__InflateState> zs;
  int status = 0;
  unsigned available_;
  uint32_t expectedCrc;
  unsigned long crc = 0;
  bool failed = false;
};

// Result codes of readArchive and isValid.
enum {
  ZIP_OK = 0,
  ZIP_CANNOT_OPEN = 1,
  ZIP_SHORT_HEADER = 2,
  ZIP_BAD_RECORD = 3,
  ZIP_NAME_TOO_LONG = 4,
  ZIP_SHORT_NAME = 5,
  ZIP_EXTRA_SEEK = 6,
  ZIP_DATA_SEEK = 7,
  ZIP_DEFERRED_SIZES = 8,
};

class ZipFile {
 public:
  // Reads the list of the archive at path; an unreadable archive gives an empty list.
  explicit ZipFile(const char *path);
  // The same over any archive; name is kept as the path.
  ZipFile(ByteSourceOpener opener, const std::string &name);
  virtual ~ZipFile();

  // Empties entries and fills them; a code of the table above, with an empty list unless 0.
  static int readArchive(const char *path, std::vector<ZipEntry> &entries);
  static int readArchive(ByteSource &file, std::vector<ZipEntry> &entries);
  // Fills entries from the end record and central directory; on any failure they are left empty.
  static void readCentralDirectory(ByteSource &file, std::vector<ZipEntry> &entries);
  static int isValid(const char *path);

  // The first entry named exactly name, or null.
  const ZipEntry *getEntry(const std::string &name) const;
  // A new stream the caller deletes, or null: no entry, a size of 0, an archive that cannot be
  // opened or moved to the data, a method other than 0 and 8.
  InputStream *getEntryStream(const ZipEntry *entry) const;

  const std::string &getPath() const { return path; }
  const std::vector<ZipEntry> &getEntries() const { return entries; }

 private:
  std::string path;
  std::vector<ZipEntry> entries;
  ByteSourceOpener opener;
};

uint16_t readLE16(const unsigned char *p);
uint32_t readLE32(const unsigned char *p);

// Zip package reader: entry list from the central directory (or, failing that, a walk of the
// local headers) and checked entry streams, inflated with zlib's raw inflate.
#include "bex_zip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

// Reads the entry list of a zip package and hands out streams that return an entry's bytes while
// checking them. The parser sees its input only as a ByteSource, over a FILE or over a shared
// string, so it works the same on both. A ZipFile reads its list in the constructor and keeps an
// opener, not an open source; getEntryStream calls that opener, so a stream owns its source and
// file position. Size and CRC are settled only when the data ends, so a caller must read on until
// 0 or -1 before relying on the contents.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
// Name lengths are 16-bit fields, so without this limit a single record could ask for up to 65535
// bytes.
constexpr uint32_t kMaxName = 2048;
constexpr size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;

// Takes ownership of f, which must not be null: the destructor closes it.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(FILE *f) : f_(f) {}
  ~FileByteSource() override { std::fclose(f_); }
  size_t read(void *buf, size_t n) override { return std::fread(buf, 1, n, f_); }
  // On a regular file a seek past the end succeeds, so a length that is too large shows up only as
  // a short read afterwards.
  bool seek(int64_t offset, int whence) override { return fseeko(f_, offset, whence) == 0; }
  int64_t tell() override { return ftello(f_); }

 private:
  FILE *f_;
};

class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  size_t read(void *buf, size_t n) override {
    // seek allows a position past the end, as a file does; without this test the subtraction below
    // would wrap to a huge count.
    if (pos_ >= static_cast<int64_t>(bytes_->size())) return 0;
    const size_t got = std::min(n, bytes_->size() - static_cast<size_t>(pos_));
    std::memcpy(buf, bytes_->data() + pos_, got);
    pos_ += static_cast<int64_t>(got);
    return got;
  }
  bool seek(int64_t offset, int whence) override {
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : static_cast<int64_t>(bytes_->size());
    // Compared without adding first, because base + offset could overflow. With base 100, an
    // offset of -100 gives position 0 and -101 is refused.
    if (offset < -base || offset > INT64_MAX - base) return false;
    pos_ = base + offset;
    return true;
  }
  int64_t tell() override { return pos_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  int64_t pos_ = 0;
};

bool readFully(ByteSource &file, void *buf, size_t n) { return file.read(buf, n) == n; }

// After a failed read the name has the wanted length but not the wanted contents; both callers
// then drop the entry. Length 0 succeeds with an empty name.
bool readName(ByteSource &file, uint32_t length, std::string &name) {
  name.resize(length);
  return length == 0 || readFully(file, name.data(), length);
}

}  // namespace

uint16_t readLE16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before the shift: p[3] of 0x80 or more, shifted by 24 as a plain int, would
// run into the sign bit.
uint32_t readLE32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

std::unique_ptr<ByteSource> openFileByteSource(const char *path) {
  // The "e" sets close-on-exec, so programs started later do not inherit the descriptor.
  FILE *f = path != nullptr ? std::fopen(path, "rbe") : nullptr;
  if (f == nullptr) return nullptr;
  return std::make_unique<FileByteSource>(f);
}

std::unique_ptr<ByteSource> openMemoryByteSource(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<MemoryByteSource>(std::move(bytes));
}

// ---- the entry list ----

void ZipFile::readCentralDirectory(ByteSource &file, std::vector<ZipEntry> &entries) {
  entries.clear();
  // Failure is reported only as an empty list, which is what sends readArchive on to the local
  // headers.
  auto fail = [&entries] { entries.clear(); };
  unsigned char end[kEndSize];
  // The end record is expected in exactly the last 22 bytes, so a package with an archive comment
  // fails here and is walked instead.
  if (!file.seek(-static_cast<int64_t>(kEndSize), SEEK_END) || !readFully(file, end, kEndSize)) return fail();
  if (readLE32(end) != kEndSig || readLE16(end + 8) != readLE16(end + 10)) return fail();
  const unsigned total = readLE16(end + 10);
  if (!file.seek(readLE32(end + 16), SEEK_SET)) return fail();
  // Runs parallel to entries: index i is the same entry in both.
  std::vector<uint32_t> localOffsets;
  for (unsigned i = 0; i < total; ++i) {
    unsigned char rec[kCentralSize];
    if (!readFully(file, rec, kCentralSize) || readLE32(rec) != kCentralSig) return fail();
    const uint32_t nameLen = readLE16(rec + 28);
    if (nameLen > kMaxName) return fail();
    ZipEntry e;
    e.method = readLE16(rec + 10);
    e.crc32 = readLE32(rec + 16);
    e.compressedSize = readLE32(rec + 20);
    e.uncompressedSize = readLE32(rec + 24);
    localOffsets.push_back(readLE32(rec + 42));
    // The name is skipped here and taken from the local header below. Name, extra field and
    // comment all have to be passed to reach the next record.
    if (!file.seek(static_cast<int64_t>(nameLen) + readLE16(rec + 30) + readLE16(rec + 32), SEEK_CUR)) return fail();
    entries.push_back(std::move(e));
  }
  // A second pass, since visiting the local headers moves the position away from the directory.
  // The local extra field can differ in length from the central one, so only the local header
  // tells where the data starts: header at 0, name of 5, extra of 28 gives 30 + 5 + 28 = 63.
  for (size_t i = 0; i < entries.size(); ++i) {
    ZipEntry &e = entries[i];
    unsigned char local[kLocalSize];
    if (!file.seek(localOffsets[i], SEEK_SET) || !readFully(file, local, kLocalSize)) return fail();
    const uint32_t nameLen = readLE16(local + 26);
    if (readLE16(local + 8) != e.method || nameLen > kMaxName || !readName(file, nameLen, e.name)) return fail();
    const int64_t pos = file.tell();
    const int64_t data = pos + readLE16(local + 28);
    if (pos < 0 || data > UINT32_MAX) return fail();
    e.dataOffset = static_cast<uint32_t>(data);
  }
}

// Any result but ZIP_OK leaves the list empty, so a caller never gets the part read before an
// error.
int ZipFile::readArchive(ByteSource &file, std::vector<ZipEntry> &entries) {
  entries.clear();
  readCentralDirectory(file, entries);
  if (!entries.empty()) return ZIP_OK;
  int rc = ZIP_OK;
  unsigned char h[kLocalSize];
  if (!file.seek(0, SEEK_SET) || !readFully(file, h, kLocalSize)) rc = ZIP_SHORT_HEADER;
  while (rc == ZIP_OK) {
    const uint32_t sig = readLE32(h);
    if (sig != kLocalSig) {
      // The walk ends well only on reaching the first central record; any other signature means
      // the position is not at a record.
      rc = sig == kCentralSig ? ZIP_OK : ZIP_BAD_RECORD;
      break;
    }
    ZipEntry e;
    const uint32_t nameLen = readLE16(h + 26);
    if (nameLen > kMaxName) {
      rc = ZIP_NAME_TOO_LONG;
      break;
    }
    if (!readName(file, nameLen, e.name)) {
      rc = ZIP_SHORT_NAME;
      break;
    }
    e.method = readLE16(h + 8);
    e.crc32 = readLE32(h + 14);
    e.compressedSize = readLE32(h + 18);
    e.uncompressedSize = readLE32(h + 22);
    // Flag bit 3 says that the sizes follow the data, so the next header cannot be located. All
    // zeros without the bit is simply an empty entry and is kept.
    if (e.compressedSize == 0 && e.uncompressedSize == 0 && e.crc32 == 0 && (readLE16(h + 6) & 8) != 0) {
      rc = ZIP_DEFERRED_SIZES;
      break;
    }
    const uint32_t extraLen = readLE16(h + 28);
    if (extraLen != 0 && !file.seek(extraLen, SEEK_CUR)) {
      rc = ZIP_EXTRA_SEEK;
      break;
    }
    const int64_t pos = file.tell();
    if (pos < 0 || pos > UINT32_MAX) {
      rc = ZIP_DATA_SEEK;
      break;
    }
    e.dataOffset = static_cast<uint32_t>(pos);
    if (e.compressedSize != 0 && !file.seek(e.compressedSize, SEEK_CUR)) {
      rc = ZIP_DATA_SEEK;
      break;
    }
    entries.push_back(std::move(e));
    if (!readFully(file, h, kLocalSize)) rc = ZIP_SHORT_HEADER;
  }
  if (rc != ZIP_OK) entries.clear();
  return rc;
}

int ZipFile::readArchive(const char *path, std::vector<ZipEntry> &entries) {
  entries.clear();
  std::unique_ptr<ByteSource> file = openFileByteSource(path);
  if (!file) return ZIP_CANNOT_OPEN;
  return readArchive(*file, entries);
}

int ZipFile::isValid(const char *path) {
  std::vector<ZipEntry> entries;
  return readArchive(path, entries);
}

ZipFile::ZipFile(const char *path_) : path(path_ != nullptr ? path_ : "") {
  // The lambda holds its own copy of the path. With a null path the opener stays empty and
  // getEntryStream returns null.
  if (path_ != nullptr) opener = [p = path] { return openFileByteSource(p.c_str()); };
  readArchive(path_, entries);
}

ZipFile::ZipFile(ByteSourceOpener opener_, const std::string &name) : path(name), opener(std::move(opener_)) {
  if (std::unique_ptr<ByteSource> file = opener ? opener() : nullptr) readArchive(*file, entries);
}

ZipFile::~ZipFile() = default;

// The first of several equal names wins. The pointer leads into entries and is good only while
// this object and its list stay unchanged.
const ZipEntry *ZipFile::getEntry(const std::string &name) const {
  for (const ZipEntry &e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Null stands for an empty entry, an unsupported method and a failed open alike. The caller owns
// the stream returned.
InputStream *ZipFile::getEntryStream(const ZipEntry *entry) const {
  if (entry == nullptr || entry->compressedSize == 0 || entry->uncompressedSize == 0) return nullptr;
  if (entry->method != 0 && entry->method != 8) return nullptr;
  std::unique_ptr<ByteSource> file = opener ? opener() : nullptr;
  if (!file || !file->seek(entry->dataOffset, SEEK_SET)) return nullptr;
  if (entry->method == 0) return new X__StoredInputStream(std::move(file), entry->uncompressedSize, entry->crc32);
  return new X__DeflatedInputStream(std::move(file), entry->compressedSize, entry->uncompressedSize, entry->crc32);
}

// ---- entry streams ----

InputStream::~InputStream() = default;

X__StoredInputStream::X__StoredInputStream(std::unique_ptr<ByteSource> file_, uint32_t size, uint32_t crc_)
    : file(std::move(file_)), remaining(size), expectedCrc(crc_), crc(::crc32(0L, Z_NULL, 0)) {}

int X__StoredInputStream::fail(const char *why) {
  failed = true;
  failure_ = why;
  return -1;
}

int X__StoredInputStream::read(char *buffer, int length) {
  if (failed) return -1;
  // The CRC is judged on the read after the last byte: 10 bytes read in fours return 4, 4, 2, and
  // then 0 or -1.
  if (remaining == 0) return crc == expectedCrc ? 0 : fail("CRC mismatch");
  const size_t want = std::min<size_t>(static_cast<size_t>(length), remaining);
  const size_t got = file->read(buffer, want);
  if (got == 0) return fail("truncated data");  // the archive ends inside the entry
  crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer), static_cast<uInt>(got));
  remaining -= static_cast<unsigned>(got);
  return static_cast<int>(got);
}

int X__StoredInputStream::read() {
  char c;
  // The cast keeps a 0xFF byte at 255, apart from -1, which here means both end and failure.
  return read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

struct X__InflateState {
  z_stream z{};
};

X__DeflatedInputStream::X__DeflatedInputStream(std::unique_ptr<ByteSource> file_, uint32_t compressedSize,
                                               uint32_t uncompressedSize, uint32_t crc_)
    : file(std::move(file_)), compressedLeft(compressedSize), zs(std::make_unique<X__InflateState>()),
      available_(uncompressedSize), expectedCrc(crc_), crc(::crc32(0L, Z_NULL, 0)) {
  zs->z.next_in = buffer_;
  zs->z.avail_in = 0;
  // Negative window bits select raw deflate without a zlib header, the form zip entries use. On
  // failure zs is dropped so that the destructor does not call inflateEnd.
  if (inflateInit2(&zs->z, -15) != Z_OK) {
    zs.reset();
    failed = true;
    failure_ = "corrupt data";
  }
}

X__DeflatedInputStream::~X__DeflatedInputStream() {
  if (zs) inflateEnd(&zs->z);
}

int X__DeflatedInputStream::fail(const char *why) {
  failed = true;
  failure_ = why;
  available_ = 0;
  return -1;
}

int X__DeflatedInputStream::read(char *buffer, int length) {
  if (failed) return -1;
  if (!file) return 0;
  if (status == Z_STREAM_END) return endOfEntry();
  z_stream &z = zs->z;
  z.next_out = reinterpret_cast<Bytef *>(buffer);
  z.avail_out = static_cast<uInt>(length);
  while (status == Z_OK) {
    if (z.avail_in == 0) {
      // Bounded by compressedLeft, so the stream never reads into the record behind its entry.
      const size_t got = compressedLeft != 0 ? file->read(buffer_, std::min<size_t>(compressedLeft, sizeof buffer_)) : 0;
      if (got == 0) {
        status = Z_STREAM_ERROR;  // input exhausted before the deflate stream ended
        break;
      }
      compressedLeft -= static_cast<unsigned>(got);
      z.next_in = buffer_;
      z.avail_in = static_cast<uInt>(got);
    }
    status = inflate(&z, Z_NO_FLUSH);
    if (z.avail_out == 0) break;
  }
  if (status == Z_STREAM_ERROR) return fail("truncated data");
  if (status != Z_OK && status != Z_STREAM_END) return fail("corrupt data");
  const unsigned produced = static_cast<unsigned>(length) - z.avail_out;
  if (produced > available_) return fail("size mismatch");  // more than the entry declares
  crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer), produced);
  available_ -= produced;
  // Returning 0 directly would signal a good end with neither size nor CRC checked.
  if (produced == 0 && status == Z_STREAM_END) return endOfEntry();
  return static_cast<int>(produced);
}

int X__DeflatedInputStream::endOfEntry() {
  if (available_ != 0) return fail("size mismatch");  // fewer than the entry declares
  return crc == expectedCrc ? 0 : fail("CRC mismatch");
}

int X__DeflatedInputStream::read() {
  char c;
  return read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

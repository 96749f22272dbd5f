// Zip package reader against real archives: packages made by zip and Python's zipfile (some
// patched byte by byte), checked against what unzip lists and extracts.
#include "bex_zip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bex_test_util.h"

using bex_test::q;
using bex_test::run;

namespace {

const std::string kMakeZips = std::string(ZEL_SOURCE_DIR) + "/wbexinst/tests/make_zips.py";

// Writes the crafted packages of the given kinds into dir (one Python run); "pipe" is the
// package streamed through a pipe.
void makeAll(const bex_test::TempDir &dir, const std::vector<std::string> &kinds) {
  // The kinds gather into one argument list, so a single Python run writes them all. "pipe" needs
  // its own run: its output goes through cat, so the script writes to a pipe, where it cannot seek
  // back to fill in a header, as it could in a file.
  std::string args;
  for (const std::string &k : kinds) {
    if (k == "pipe") {
      int st = -1;
      run("python3 " + q(kMakeZips) + " pipe | cat > " + q(dir / "pipe.zip"), &st);
      EXPECT_EQ(st, 0);
    } else {
      args += " " + k;
    }
  }
  int st = -1;
  run("python3 " + q(kMakeZips) + " " + q(dir.path()) + args + " 2>/dev/null", &st);
  EXPECT_EQ(st, 0) << args;
}

// The whole entry through read(buffer, length) in pieces of `piece`; *last gets the final result.
std::string readAll(InputStream &in, int piece, int *last) {
  // The loop stops at the first result that is not positive, so *last tells a clean end (0) from a
  // failure (-1). Bytes delivered before a failure are still returned. `piece` sizes the buffer
  // and must be above 0.
  std::string out;
  std::vector<char> buf(static_cast<size_t>(piece));
  int n;
  while ((n = in.read(buf.data(), piece)) > 0) out.append(buf.data(), static_cast<size_t>(n));
  *last = n;
  return out;
}

// A small tree packed by zip with the given options.
std::string zipTree(const bex_test::TempDir &dir, const std::string &name, const std::string &options) {
  const std::string src = dir / "src";
  // The tree is built once per TempDir. A second call with other options packs the very same
  // files, so a deflated and a stored archive differ only in how the data is kept.
  if (!bex_test::exists(src)) {
    run("mkdir -p " + q(src + "/dxp/bin/etc") + " " + q(src + "/dxp/config"));
    bex_test::writeFile(src + "/dxp/bin/tool", std::string(20000, 'x') + "tail");
    bex_test::writeFile(src + "/dxp/bin/etc/small", "s");
    std::string random;
    // The product wraps modulo 2^32 and the cast keeps bits 13 to 20, so i = 1 gives byte 187. The
    // bytes look mixed yet are the same in every run.
    for (int i = 0; i < 30000; ++i) random += static_cast<char>((i * 2654435761u) >> 13);
    bex_test::writeFile(src + "/dxp/config/random.bin", random);
  }
  const std::string out = dir / name;
  int st = -1;
  // Changing into src first makes the entry names start at "dxp/", which is how the tests look
  // them up. -r also stores the directories, as names ending in '/', and -X leaves out extra file
  // attributes.
  run("cd " + q(src) + " && zip -q -r -X " + options + " " + q(out) + " dxp", &st);
  EXPECT_EQ(st, 0);
  return out;
}

TEST(ZipFile, ListsAndContentsMatchUnzip) {
  bex_test::TempDir dir;
  struct Case {
    const char *name, *options;
  } const kCases[] = {{"deflated.zip", ""}, {"stored.zip", "-0"}};
  for (const Case &c : kCases) {
    const std::string path = zipTree(dir, c.name, c.options);
    ZipFile zip(path.c_str());
    std::vector<std::string> names;
    for (const ZipEntry &e : zip.getEntries()) names.push_back(e.name);
    // Whole vectors are compared, so the order of the entries must match unzip's listing too, not
    // just the set of names.
    EXPECT_EQ(names, zeltest::linesOf(run("unzip -Z1 " + q(path)))) << c.name;
    EXPECT_EQ(ZipFile::isValid(path.c_str()), 0);
    for (const ZipEntry &e : zip.getEntries()) {
      std::unique_ptr<InputStream> in(zip.getEntryStream(&e));
      if (e.name.back() == '/') {
        EXPECT_EQ(in, nullptr) << e.name;  // directories have no data
        continue;
      }
      ASSERT_NE(in, nullptr) << e.name;
      // 99 is neither the end (0) nor a failure (-1), so the check below passes only on a result
      // that came from the stream.
      int last = 99;
      // 777 does not divide the 20004 bytes of dxp/bin/tool (25 * 777 + 579), so the reading also
      // covers a last piece shorter than the buffer.
      EXPECT_EQ(readAll(*in, 777, &last), run("unzip -p " + q(path) + " " + q(e.name))) << c.name << " " << e.name;
      EXPECT_EQ(last, 0);
      EXPECT_EQ(in->available(), 0u);
    }
  }
}

TEST(ZipFile, CommentForcesTheWalkWhichListsTheSame) {
  bex_test::TempDir dir;
  const std::string plain = zipTree(dir, "plain.zip", "");
  const std::string commented = dir / "commented.zip";
  // zip -z takes the comment from standard input and stores it behind the end record, which pushes
  // the record's fixed 22 bytes away from the end of the file.
  run("cp " + q(plain) + " " + q(commented) + " && echo 'a comment' | zip -q -z " + q(commented));
  std::vector<ZipEntry> viaCentral, viaWalk;
  std::unique_ptr<ByteSource> src = openFileByteSource(commented.c_str());
  ZipFile::readCentralDirectory(*src, viaWalk);
  EXPECT_TRUE(viaWalk.empty()) << "the end record is not in the last 22 bytes";
  // The archive without a comment supplies the expected list, since its end record does fill the
  // last 22 bytes.
  ASSERT_EQ(ZipFile::readArchive(plain.c_str(), viaCentral), 0);
  ASSERT_EQ(ZipFile::readArchive(commented.c_str(), viaWalk), 0);
  ASSERT_EQ(viaWalk.size(), viaCentral.size());
  for (size_t i = 0; i < viaWalk.size(); ++i) {
    EXPECT_EQ(viaWalk[i].name, viaCentral[i].name);
    // The comment goes in behind all entries, so the data offsets must not move.
    EXPECT_EQ(viaWalk[i].dataOffset, viaCentral[i].dataOffset);
    EXPECT_EQ(viaWalk[i].crc32, viaCentral[i].crc32);
  }
  ZipFile zip(commented.c_str());
  std::unique_ptr<InputStream> in(zip.getEntryStream(zip.getEntry("dxp/bin/tool")));
  ASSERT_NE(in, nullptr);
  int last = 99;
  EXPECT_EQ(readAll(*in, 8192, &last), std::string(20000, 'x') + "tail");
  EXPECT_EQ(last, 0);
}

TEST(ZipFile, ResultCodes) {
  bex_test::TempDir dir;
  struct Case {
    const char *kind;
    int code;
  } const kCases[] = {
      {"big", 0},       {"empty", 2},    {"garbage", 3}, {"long2049", 4},
      {"shortname", 5}, {"long2048", 0}, {"pipe", 8},
  };
  std::vector<std::string> kinds;
  for (const Case &c : kCases) kinds.push_back(c.kind);
  makeAll(dir, kinds);
  for (const Case &c : kCases) {
    const std::string path = dir / (std::string(c.kind) + ".zip");
    // The vector starts with one stale entry, so the emptiness check below also proves that a
    // failed reading clears what the caller passed in.
    std::vector<ZipEntry> entries{ZipEntry{}};
    EXPECT_EQ(ZipFile::readArchive(path.c_str(), entries), c.code) << c.kind;
    EXPECT_EQ(ZipFile::isValid(path.c_str()), c.code) << c.kind;
    EXPECT_EQ(entries.empty(), c.code != 0) << c.kind;
    EXPECT_EQ(ZipFile(path.c_str()).getEntries().empty(), c.code != 0) << c.kind;
  }
  std::vector<ZipEntry> entries;
  EXPECT_EQ(ZipFile::readArchive(nullptr, entries), 1);
  EXPECT_EQ(ZipFile::readArchive((dir / "missing.zip").c_str(), entries), 1);
  EXPECT_EQ(ZipFile(nullptr).getEntries().size(), 0u);
}

TEST(ZipFile, NameLimitAndMethods) {
  bex_test::TempDir dir;
  makeAll(dir, {"long2048", "method12", "localmethod", "sizes0", "dup"});
  ZipFile longName((dir / "long2048.zip").c_str());
  // 2048 is the longest name accepted; one character more makes the whole archive fail with code
  // 4, as ResultCodes checks.
  ASSERT_EQ(longName.getEntries().size(), 1u);
  EXPECT_EQ(longName.getEntries()[0].name, std::string(2048, 'n'));

  // bzip2 is listed but cannot be opened.
  ZipFile bz((dir / "method12.zip").c_str());
  ASSERT_EQ(bz.getEntries().size(), 1u);
  EXPECT_EQ(bz.getEntries()[0].method, 12u);
  EXPECT_EQ(bz.getEntryStream(bz.getEntry("b.txt")), nullptr);

  // A local method other than the central one: the central reading fails, the walk lists the
  // entries with the local values.
  ZipFile mixed((dir / "localmethod.zip").c_str());
  ASSERT_EQ(mixed.getEntries().size(), 2u);
  EXPECT_EQ(mixed.getEntries()[0].method, 0u);
  EXPECT_EQ(mixed.getEntries()[1].name, "b.txt");

  // Sizes of 0 (an empty file, a directory) give no stream; nor does a null entry.
  ZipFile zeros((dir / "sizes0.zip").c_str());
  ASSERT_EQ(zeros.getEntries().size(), 2u);
  for (const ZipEntry &e : zeros.getEntries()) EXPECT_EQ(zeros.getEntryStream(&e), nullptr) << e.name;
  // Because null is accepted here and an unknown name yields null, getEntryStream(getEntry(name))
  // can be chained without a check in between.
  EXPECT_EQ(zeros.getEntryStream(nullptr), nullptr);
  EXPECT_EQ(zeros.getEntry("nothing"), nullptr);

  ZipFile dup((dir / "dup.zip").c_str());
  ASSERT_EQ(dup.getEntries().size(), 2u);
  const ZipEntry *first = dup.getEntry("same.txt");
  // Of two entries with the same name the first listed wins. Comparing addresses also shows that
  // getEntry points into the ZipFile's own list, so the pointer must not outlive the ZipFile.
  EXPECT_EQ(first, &dup.getEntries()[0]);
}

TEST(ZipFile, PiecesOf8192AndAvailable) {
  bex_test::TempDir dir;
  makeAll(dir, {"big", "bigstored"});
  // A std::string, not a const char *, so that kind + ".zip" concatenates.
  for (const std::string kind : {"big", "bigstored"}) {
    ZipFile zip((dir / (kind + ".zip")).c_str());
    std::unique_ptr<InputStream> in(zip.getEntryStream(zip.getEntry("big.bin")));
    ASSERT_NE(in, nullptr) << kind;
    char buf[8192];
    // available() counts uncompressed bytes still to come, for deflated data as well: 10000 - 8192
    // = 1808 after the first read.
    EXPECT_EQ(in->available(), 10000u);
    EXPECT_EQ(in->read(buf, sizeof buf), 8192) << kind;
    EXPECT_EQ(in->available(), 1808u);
    EXPECT_EQ(in->read(buf, sizeof buf), 1808) << kind;
    EXPECT_EQ(in->available(), 0u);
    EXPECT_EQ(in->read(buf, sizeof buf), 0) << kind;
    // At the end the single-byte read() gives -1 where the buffer read gives 0, so -1 from read()
    // alone does not mean a failure.
    EXPECT_EQ(in->read(), -1);
    EXPECT_EQ(in->read(buf, sizeof buf), 0) << "the end stays the end";
  }
  // Byte by byte through read().
  ZipFile zip((dir / "big.zip").c_str());
  std::unique_ptr<InputStream> in(zip.getEntryStream(zip.getEntry("big.bin")));
  std::string bytes;
  // read() must return bytes as 0 to 255: a byte of 128 or more returned as a negative number
  // would end this loop early.
  for (int c; (c = in->read()) >= 0;) bytes += static_cast<char>(c);
  EXPECT_EQ(bytes, run("unzip -p " + q(zip.getPath()) + " big.bin"));
}

TEST(ZipFile, BadEntryDataEndsInMinusOne) {
  bex_test::TempDir dir;
  struct Case {
    std::string kind;
    const char *why;  // the stream's failure()
  } const kCases[] = {{"flipped", "corrupt data"}, {"badcrc", "CRC mismatch"}, {"shortsize", "size mismatch"},
                      {"longsize", "size mismatch"}};
  makeAll(dir, {"flipped", "badcrc", "shortsize", "longsize"});
  for (const auto &[kind, why] : kCases) {
    ZipFile zip((dir / (kind + ".zip")).c_str());
    ASSERT_EQ(zip.getEntries().size(), 1u) << kind;
    std::unique_ptr<InputStream> in(zip.getEntryStream(&zip.getEntries()[0]));
    ASSERT_NE(in, nullptr) << kind;
    int last = 0;
    // The returned bytes are ignored, since some may be handed out before the fault shows; what
    // counts is that the reading ends in -1.
    readAll(*in, 8192, &last);
    EXPECT_EQ(last, -1) << kind;
    char c;
    EXPECT_EQ(in->read(&c, 1), -1) << kind << ": a failure stays a failure";
    EXPECT_STREQ(in->failure(), why) << kind;
    if (kind == "flipped" || kind == "badcrc") {
      int st = -1;
      run("unzip -tq " + q(zip.getPath()) + " >/dev/null 2>&1", &st);
      EXPECT_NE(st, 0) << kind << ": unzip finds it bad too";
    }
  }
}

TEST(ZipFile, ArchiveCutShortAfterListing) {
  bex_test::TempDir dir;
  for (const char *options : {"", "-0"}) {
    const std::string path = zipTree(dir, std::string("cut") + options + ".zip", options);
    ZipFile zip(path.c_str());
    const ZipEntry *e = zip.getEntry("dxp/config/random.bin");
    ASSERT_NE(e, nullptr);
    // The cut must come after the ZipFile has listed the archive, because it also removes the
    // central directory at the end. Half of the entry's data stays: for the stored archive, 15000
    // of 30000 bytes.
    ASSERT_EQ(truncate(path.c_str(), e->dataOffset + e->compressedSize / 2), 0);
    std::unique_ptr<InputStream> in(zip.getEntryStream(e));
    ASSERT_NE(in, nullptr) << "the stream reopens the archive";
    int last = 0;
    readAll(*in, 8192, &last);
    EXPECT_EQ(last, -1) << options;
    EXPECT_STREQ(in->failure(), "truncated data") << options;
  }
}

TEST(ZipFile, MemorySourceReadsLikeTheFile) {
  bex_test::TempDir dir;
  const std::string path = zipTree(dir, "mem.zip", "");
  auto bytes = std::make_shared<const std::string>(bex_test::readFile(path));
  // The ZipFile gets a function that opens a source, not one open source, so it can open the
  // archive again for a stream. The lambda holds its own shared_ptr, which keeps the bytes alive
  // as long as any copy of it exists.
  ZipFile mem([bytes] { return openMemoryByteSource(bytes); }, "memory");
  ZipFile file(path.c_str());
  ASSERT_EQ(mem.getEntries().size(), file.getEntries().size());
  std::unique_ptr<InputStream> in(mem.getEntryStream(mem.getEntry("dxp/config/random.bin")));
  ASSERT_NE(in, nullptr);
  int last = 99;
  EXPECT_EQ(readAll(*in, 100, &last), run("unzip -p " + q(path) + " dxp/config/random.bin"));
  EXPECT_EQ(last, 0);
  // A move past the end succeeds; only the read finds nothing.
  std::unique_ptr<ByteSource> src = openMemoryByteSource(bytes);
  EXPECT_TRUE(src->seek(static_cast<int64_t>(bytes->size()) + 100, SEEK_SET));
  char c;
  // A ByteSource reports the end as a count of 0. Only a move to before the start is refused, as
  // the next check shows.
  EXPECT_EQ(src->read(&c, 1), 0u);
  EXPECT_FALSE(src->seek(-1, SEEK_SET));
}

}  // namespace

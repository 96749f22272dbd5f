// Catalog file layout: the header, then for each set in ascending id order its set record,
// its message records and its text data, so that each set is one contiguous range of the file.
#include "catalog_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ruv_catformat.h"

namespace {

// Copies a record's raw bytes into an image at a given offset, which must already lie inside it.
// The image builder therefore grows the string first and then fills in the records, converted
// beforehand, with each set record written last because it needs the final text length. The file
// writer takes the finished image and makes it visible under its real name in one step.
template <typename T>
void put(std::string &image, size_t at, T rec) {
  std::memcpy(image.data() + at, &rec, sizeof rec);
}

}  // namespace

std::string buildCatalogImage(const CatalogMessages &msgs) {
  if (msgs.empty()) return {};
  std::string image(sizeof(MCHeaderT), '\0');
  MCHeaderT h{};
  std::memcpy(h.magic, kCatMagic, sizeof h.magic);
  h.majorVersion = kCatMajorVersion;
  h.numSets = static_cast<int32_t>(msgs.size());
  h.firstSet = static_cast<int32_t>(sizeof(MCHeaderT));
  hton_MCHeaderT(&h);
  put(image, 0, h);

  size_t prevSet = 0;
  for (const auto &[setId, set] : msgs) {
    size_t setAt = image.size();
    size_t msgAt = setAt + sizeof(MCSetTDisk);
    size_t textAt = msgAt + set.size() * sizeof(MCMsgTDisk);
    std::string text;
    image.resize(textAt);
    size_t k = 0;
    for (const auto &[msgId, msg] : set) {
      // The text offset counts from the start of this set's text: "ab" and "c" get 0 and 3, as
      // each text keeps its terminating zero.
      MCMsgTDisk m{msgId, static_cast<int32_t>(text.size()), 0};
      hton_MCMsgTDisk(&m);
      put(image, msgAt + k++ * sizeof m, m);
      text += msg;
      text += '\0';
    }
    // Checked before the casts below, so the offsets they narrow fit in 32 bits.
    if (textAt + text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return {};
    image += text;
    MCSetTDisk s{setId, 0, static_cast<int32_t>(msgAt), static_cast<int32_t>(textAt),
                 static_cast<int32_t>(text.size()), static_cast<int32_t>(set.size()), 0};
    hton_MCSetTDisk(&s);
    put(image, setAt, s);
    // Zero can mean "no previous set" because the header occupies offset 0. The last record keeps
    // its link of 0.
    if (prevSet) {  // link the previous record to this one
      int32_t next = static_cast<int32_t>(htonl(static_cast<uint32_t>(setAt)));
      std::memcpy(image.data() + prevSet + offsetof(MCSetTDisk, nextSet), &next, sizeof next);
    }
    prevSet = setAt;
  }
  return image;
}

bool writeFileAtomically(const std::string &path, const std::string &image, std::string &error) {
  // The same directory means the same file system, which rename needs.
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so it is opened to other readers here. The data is
  // synced before the rename exposes it.
  bool ok = done == image.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved);
  }
  return ok;
}

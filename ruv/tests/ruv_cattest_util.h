// Helpers of the catalog tests: a builder of catalog images, valid or deliberately damaged,
// written record by record (the temporary directories come from the shared test helpers).
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ruv_catformat.h"
#include "zel_tempdir.h"

// A catalog image under construction; offsets are chosen by the test.
struct CatImage {
  std::string bytes;

  void at(size_t off, const void *p, size_t n) {
    if (bytes.size() < off + n) bytes.resize(off + n, '\0');
    std::memcpy(bytes.data() + off, p, n);
  }
  void header(int32_t numSets, int32_t firstSet, int32_t major = 1, const char *magic = "*nazgul*") {
    MCHeaderT h{};
    std::memcpy(h.magic, magic, 8);
    h.majorVersion = major;
    h.numSets = numSets;
    h.firstSet = firstSet;
    hton_MCHeaderT(&h);
    at(0, &h, sizeof h);
  }
  void set(size_t off, MCSetTDisk s) {
    hton_MCSetTDisk(&s);
    at(off, &s, sizeof s);
  }
  void msg(size_t off, int32_t id, int32_t textOffset) {
    MCMsgTDisk m{id, textOffset, 0};
    hton_MCMsgTDisk(&m);
    at(off, &m, sizeof m);
  }
  void text(size_t off, const std::string &t) { at(off, t.data(), t.size()); }
  bool write(const std::string &path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
};

// Package extraction through extractFiles (journal on, committed) against `unzip -q -o` on the
// same package of about 50 MB in 2,000 files made by `zip -r -X`: into an empty directory, and
// over the tree already extracted (our backups by rename, removed by the commit; unzip replaces
// in place). Both check the CRCs. Wall-clock time, since unzip runs as a child.
// Run: build-out/bench/bexinst_extract_bench (Fresh/Bex over Fresh/Unzip and Over/Bex over
// Over/Unzip are the ratios). Needs zip and unzip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bex_fileops.h"
#include "bex_installer.h"
#include "bex_zip.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

// A work directory with the package and its source tree, made once for the whole run.
struct Package {
  std::string dir, zip;
  bool ok = false;
  Package() {
    std::string t = (fs::temp_directory_path() / "bexbenchXXXXXX").string();
    if (!mkdtemp(t.data())) return;
    dir = t;
    zip = dir + "/bex.dxp";
    // Files of 1 to 57 KB: stretches of text-like words (compressible) and of noise.
    static const char *const kWords[] = {"scanner ", "config=", "value ", "/opt/orvane/bex ", "0x1f2e ", "\n"};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < kFiles; ++i) {
      const fs::path file = fs::path(dir) / "src/dxp/solaris2" / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i));
      fs::create_directories(file.parent_path());
      const size_t size = 1024 + (next() >> 8) % (56 * 1024);
      std::string data;
      while (data.size() < size) {
        if ((next() >> 16) % 3 == 0)
          for (int k = 0; k < 64; ++k) data += static_cast<char>(next() >> 24);
        else
          data += kWords[(next() >> 16) % 6];
      }
      data.resize(size);
      std::ofstream(file, std::ios::binary) << data;
    }
    ok = std::system(("cd '" + dir + "/src' && zip -q -r -X '" + zip + "' dxp").c_str()) == 0;
  }
  ~Package() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const Package &package() {
  static const Package p;
  return p;
}

std::string target() { return package().dir + "/out"; }

void clearTarget() {
  std::error_code ec;
  fs::remove_all(target(), ec);
  fs::create_directories(target());
}

bool bexExtract() {
  ZipFile zip(package().zip.c_str());
  Installer installer;
  const FmError rc = extractFiles(installer, zip, "dxp/", target(), 0755, nullptr, nullptr);
  installer.commitEventLog();
  return rc == 0 && !zip.getEntries().empty();
}

bool unzipExtract() {
  return std::system(("unzip -q -o '" + package().zip + "' -d '" + target() + "'").c_str()) == 0;
}

template <bool (*Extract)()>
void Fresh(benchmark::State &state) {
  if (!package().ok) return state.SkipWithError("cannot make the package (zip missing?)");
  for (auto _ : state) {
    state.PauseTiming();
    clearTarget();
    state.ResumeTiming();
    if (!Extract()) return state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(package().zip)));
}

template <bool (*Extract)()>
void Over(benchmark::State &state) {
  if (!package().ok) return state.SkipWithError("cannot make the package (zip missing?)");
  clearTarget();
  if (!Extract()) return state.SkipWithError("extraction failed");
  for (auto _ : state)
    if (!Extract()) return state.SkipWithError("extraction failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(package().zip)));
}

BENCHMARK(Fresh<bexExtract>)->Name("Fresh/Bex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fresh<unzipExtract>)->Name("Fresh/Unzip")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Over<bexExtract>)->Name("Over/Bex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Over<unzipExtract>)->Name("Over/Unzip")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

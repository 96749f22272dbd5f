// The callers' catalog pattern, open by name through NLSPATH, one look-up, close, against the
// C library's catopen, catgets and catclose on the same messages compiled by the system's
// gencat. Warm: the same catalog every time (ours stays cached after close); cold: every
// iteration opens another copy of the catalog, one not yet in the cache. Run:
// build-out/bench/ruv_catalog_bench (Ruv/warm over Libc/warm and Ruv/cold over Libc/cold are the
// ratios). Needs the build's data directory and gencat.
#include <benchmark/benchmark.h>
#include <nl_types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ruv_cat.h"
#include "ruv_cs.h"

namespace {

// The source the build compiled into the data directory's sample catalog.
const std::filesystem::path kSource =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/ruvgencat/testdata/sample.msg";

// The sample's messages the loop reads: set, message, expected text.
struct Lookup { int set, msg; const char *text; };
const Lookup kLookups[] = {{2, 1, "Quoted text"}, {7, 100, "message hundred"}, {3, 2, "back\\slash"}};

// Iterations of a cold case: one catalog file each.
constexpr int kColdFiles = 2000;

// A temporary directory holding the system gencat's version of the sample catalog, and the cold
// copies of both versions: ruv/c<i>.cat of ours, libc/c<i>.cat of the system's.
struct SystemCatalog {
  std::string dir;
  bool ok = false;
  SystemCatalog() {
    std::string t = (std::filesystem::temp_directory_path() / "ruvcatbenchXXXXXX").string();
    if (!mkdtemp(t.data())) return;
    dir = t;
    ok = std::filesystem::exists(kSource) &&
         std::system(("gencat '" + dir + "/ruvsample.cat' '" + kSource.string() + "'").c_str()) == 0;
    std::error_code ec;
    const std::pair<const char *, std::string> kCopies[] = {{"ruv", ZEL_DATA_DIR "/nls/C/ruvsample.cat"},
                                                           {"libc", dir + "/ruvsample.cat"}};
    for (const auto &[sub, from] : kCopies) {
      std::filesystem::create_directory(dir + "/" + sub, ec);
      for (int i = 0; ok && i < kColdFiles; ++i)
        ok = std::filesystem::copy_file(from, dir + "/" + sub + "/c" + std::to_string(i) + ".cat", ec);
    }
  }
  ~SystemCatalog() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

SystemCatalog &catalogs() {
  static SystemCatalog sys;
  return sys;
}

void Ruv(benchmark::State &state) {
  setenv("NLSPATH", ZEL_DATA_DIR "/nls/%L/%N.cat", 1);
  const Lookup &l = kLookups[state.range(0)];
  MCCatT *first = ruv_catopen("ruvsample", 0, "C");
  const bool ok = first && std::strcmp(ruv_catgets(first, l.set, l.msg, "", utf8_cs), l.text) == 0;
  ruv_catclose(first);
  if (!ok) {
    state.SkipWithError("the sample catalog is not under the data directory");
    return;
  }
  for (auto _ : state) {
    MCCatT *cat = ruv_catopen("ruvsample", 0, "C");
    benchmark::DoNotOptimize(ruv_catgets(cat, l.set, l.msg, "default", utf8_cs));
    ruv_catclose(cat);
  }
}

void Libc(benchmark::State &state) {
  SystemCatalog &sys = catalogs();
  if (!sys.ok) {
    state.SkipWithError("gencat could not compile the sample");
    return;
  }
  setenv("NLSPATH", (sys.dir + "/%N.cat").c_str(), 1);
  const Lookup &l = kLookups[state.range(0)];
  nl_catd first = catopen("ruvsample", 0);
  const bool ok = first != reinterpret_cast<nl_catd>(-1) && std::strcmp(catgets(first, l.set, l.msg, ""), l.text) == 0;
  if (first != reinterpret_cast<nl_catd>(-1)) catclose(first);
  if (!ok) {
    state.SkipWithError("the system catalog does not open");
    return;
  }
  for (auto _ : state) {
    nl_catd cat = catopen("ruvsample", 0);
    benchmark::DoNotOptimize(catgets(cat, l.set, l.msg, "default"));
    catclose(cat);
  }
}

// Each iteration opens c<i>.cat, found through NLSPATH in the copies below the directory.
void RuvCold(benchmark::State &state) {
  SystemCatalog &sys = catalogs();
  if (!sys.ok) {
    state.SkipWithError("the catalog copies could not be made");
    return;
  }
  setenv("NLSPATH", (sys.dir + "/ruv/%N.cat").c_str(), 1);
  const Lookup &l = kLookups[state.range(0)];
  int i = 0;
  for (auto _ : state) {
    MCCatT *cat = ruv_catopen(("c" + std::to_string(i++)).c_str(), 0, "C");
    if (std::strcmp(ruv_catgets(cat, l.set, l.msg, "default", utf8_cs), l.text) != 0)
      return state.SkipWithError("a cold copy did not open");
    ruv_catclose(cat);
  }
}

void LibcCold(benchmark::State &state) {
  SystemCatalog &sys = catalogs();
  if (!sys.ok) {
    state.SkipWithError("the catalog copies could not be made");
    return;
  }
  setenv("NLSPATH", (sys.dir + "/libc/%N.cat").c_str(), 1);
  const Lookup &l = kLookups[state.range(0)];
  int i = 0;
  for (auto _ : state) {
    nl_catd cat = catopen(("c" + std::to_string(i++)).c_str(), 0);
    if (cat == reinterpret_cast<nl_catd>(-1) || std::strcmp(catgets(cat, l.set, l.msg, "default"), l.text) != 0)
      return state.SkipWithError("a cold copy did not open");
    catclose(cat);
  }
}

BENCHMARK(Ruv)->Name("Ruv/warm")->DenseRange(0, std::size(kLookups) - 1);
BENCHMARK(Libc)->Name("Libc/warm")->DenseRange(0, std::size(kLookups) - 1);
BENCHMARK(RuvCold)->Name("Ruv/cold")->Arg(0)->Iterations(kColdFiles);
BENCHMARK(LibcCold)->Name("Libc/cold")->Arg(0)->Iterations(kColdFiles);

}  // namespace

BENCHMARK_MAIN();

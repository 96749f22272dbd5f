// The callers' catalog pattern, open by name through NLSPATH, one look-up, close, against the
// C library's catopen, catgets and catclose on the same messages compiled by the system's
// gencat. Run: build-out/bench/ruv_catalog_bench (the Catalog/Ruv over Catalog/Libc time is
// the ratio). Needs the build's data directory and gencat.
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

// A temporary directory holding the system gencat's version of the sample catalog.
struct SystemCatalog {
  std::string dir;
  bool ok = false;
  SystemCatalog() {
    std::string t = (std::filesystem::temp_directory_path() / "ruvcatbenchXXXXXX").string();
    if (!mkdtemp(t.data())) return;
    dir = t;
    ok = std::filesystem::exists(kSource) &&
         std::system(("gencat '" + dir + "/ruvsample.cat' '" + kSource.string() + "'").c_str()) == 0;
  }
  ~SystemCatalog() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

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
  static SystemCatalog sys;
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

BENCHMARK(Ruv)->DenseRange(0, std::size(kLookups) - 1);
BENCHMARK(Libc)->DenseRange(0, std::size(kLookups) - 1);

}  // namespace

BENCHMARK_MAIN();

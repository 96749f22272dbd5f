// ruv_sprintf against the C library's snprintf on the formats the agent prints most: message
// texts with strings and numbers, positional parameters of translated texts, hexadecimal and
// fixed-point values. Each format is checked to give identical output before it is timed.
// Run: build-out/bench/ruv_printf_bench (the Printf/Ruv over Printf/Libc time is the ratio).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "ruv_printf.h"

namespace {

struct Format {
  const char *name;
  int (*ours)(char *buf);
  int (*theirs)(char *buf, size_t size);
};

// One row per format: the same call with both engines.
#define ROW(label, ...)                                                                   \
  Format {                                                                                \
    label, [](char *b) { return ruv_sprintf(nullptr, 0, b, __VA_ARGS__); },               \
        [](char *b, size_t n) { return std::snprintf(b, n, __VA_ARGS__); }               \
  }

const Format kFormats[] = {
    ROW("message", "Agent %s started: process %d, %d handlers", "zelagent", 4711, 3),
    ROW("positional", "%2$s: file %1$s is %3$d bytes", "/var/log/agent.log", "Warning", 123456),
    ROW("padded", "%-12s|%8d|%08x|%5.1f%%", "collector", -42, 0xbeefu, 99.5),
    ROW("long", "%ld %lu %lld", 1234567890123L, 18446744073709551615UL, -9223372036854775807LL),
    ROW("float", "%.2f %e %g", 3.14159265, 6.02214076e23, 0.0001234),
    ROW("string", "%s", "a plain line of console output without any directive inside"),
};

void Ruv(benchmark::State &state) {
  const Format &f = kFormats[state.range(0)];
  char mine[256], want[256];
  f.ours(mine);
  f.theirs(want, sizeof want);
  if (std::strcmp(mine, want) != 0) {
    state.SkipWithError("output differs from snprintf");
    return;
  }
  state.SetLabel(f.name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.ours(mine));
    benchmark::ClobberMemory();
  }
}

void Libc(benchmark::State &state) {
  const Format &f = kFormats[state.range(0)];
  char buf[256];
  state.SetLabel(f.name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.theirs(buf, sizeof buf));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(Ruv)->DenseRange(0, std::size(kFormats) - 1);
BENCHMARK(Libc)->DenseRange(0, std::size(kFormats) - 1);

}  // namespace

BENCHMARK_MAIN();

// The toolkit's printing engine (CxStringBuffPrintf into a reused buffer) against the C
// library's snprintf, and libfmt's format_to where its headers are installed, on log-like
// formats whose output is identical in all of them. Integer and string formats are compared
// apart from floating ones, which go through the 34-digit conversion. Run:
//   build-out/bench/nodlog_print_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vlg_print.h"

#if __has_include(<fmt/format.h>)
#define FMT_HEADER_ONLY
#include <fmt/format.h>
#define HAVE_FMT 1
#endif

// The formats are those the toolkit's callers write, among them the formatters' date stamp with
// its "%03.3d" (a '0' flag beside a precision), which the compiler's format check flags.
#pragma GCC diagnostic ignored "-Wformat"

namespace {

// One log-like line: its printf format, its arguments, and the same line for libfmt.
struct TraceLine {
  static constexpr const char *kFormat = "%s:%d: %s(): handle %08x, %u bytes, state %-8s|";
  static constexpr const char *kFmt = "{}:{}: {}(): handle {:08x}, {} bytes, state {:<8}|";
  template <class F>
  static int call(F f) {
    return f("qel_stream.cpp", 412, "qelStreamWrite", 0x5eedu, 65536u, "OPEN");
  }
};

struct MessageLine {
  static constexpr const char *kFormat = "KARAG%03dI Agent %s started on host %s (pid %ld, port %5d).";
  static constexpr const char *kFmt = "KARAG{:03}I Agent {} started on host {} (pid {}, port {:5}).";
  template <class F>
  static int call(F f) {
    return f(7, "zelagent", "inventory-host-17.example", 31337L, 9510);
  }
};

// A catalog message with positional parameters: the two-phase path.
struct PositionalMessage {
  static constexpr const char *kFormat = "KARAG%1$03dE Cannot open %2$s: error %3$d (%4$s).";
  static constexpr const char *kFmt = "KARAG{:03}E Cannot open {}: error {} ({}).";
  template <class F>
  static int call(F f) {
    return f(28, "/etc/zellog.properties", 2, "No such file or directory");
  }
};

struct DateStamp {
  static constexpr const char *kFormat = "%04d-%02d-%02d %02d:%02d:%02d.%03.3d%+02.2d:%02.2d";
  static constexpr const char *kFmt = "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}{:+03}:{:02}";
  template <class F>
  static int call(F f) {
    return f(2026, 12, 15, 7, 23, 37, 45, 1, 0);
  }
};

struct Floating {
  static constexpr const char *kFormat = "scan took %.3f s, %g files/s, ratio %e";
  static constexpr const char *kFmt = "scan took {:.3f} s, {:g} files/s, ratio {:e}";
  template <class F>
  static int call(F f) {
    return f(12.3456, 1534.25, 0.000123);
  }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class Line>
std::string libcText() {
  char out[256];
  Line::call([&](auto... a) { return std::snprintf(out, sizeof out, Line::kFormat, a...); });
  return out;
}

template <class Line>
void BM_Snprintf(benchmark::State &state) {
  char out[256];
  for (auto _ : state) {
    Line::call([&](auto... a) { return std::snprintf(out, sizeof out, Line::kFormat, a...); });
    benchmark::DoNotOptimize(out);
  }
}
#pragma GCC diagnostic pop

template <class Line>
std::string toolkitText() {
  CxStringBuff b{};
  Line::call([&](auto... a) { return CxStringBuffPrintf(nullptr, &b, Line::kFormat, a...); });
  std::string s = b.data ? b.data : "";
  CxStringBuffDiscard(&b);
  return s;
}

template <class Line>
void BM_CxStringBuffPrintf(benchmark::State &state) {
  if (toolkitText<Line>() != libcText<Line>()) {
    state.SkipWithError("the engine's output differs from snprintf's");
    return;
  }
  CxStringBuff b{};
  for (auto _ : state) {
    CxStringBuffRestart(&b);
    Line::call([&](auto... a) { return CxStringBuffPrintf(nullptr, &b, Line::kFormat, a...); });
    benchmark::DoNotOptimize(b.data);
  }
  CxStringBuffDiscard(&b);
}

#ifdef HAVE_FMT
template <class Line>
void BM_FmtFormatTo(benchmark::State &state) {
  fmt::memory_buffer out;
  Line::call([&](auto... a) {
    fmt::format_to(std::back_inserter(out), fmt::runtime(Line::kFmt), a...);
    return 0;
  });
  if (std::string(out.data(), out.size()) != libcText<Line>()) {
    state.SkipWithError("libfmt's output differs from snprintf's");
    return;
  }
  for (auto _ : state) {
    out.clear();
    Line::call([&](auto... a) {
      fmt::format_to(std::back_inserter(out), fmt::runtime(Line::kFmt), a...);
      return 0;
    });
    benchmark::DoNotOptimize(out.data());
  }
}
#define FMT_BENCH(Line) BENCHMARK_TEMPLATE(BM_FmtFormatTo, Line);
#else
#define FMT_BENCH(Line)
#endif

#define LINE_BENCH(Line)                        \
  BENCHMARK_TEMPLATE(BM_Snprintf, Line);        \
  BENCHMARK_TEMPLATE(BM_CxStringBuffPrintf, Line); \
  FMT_BENCH(Line)

LINE_BENCH(TraceLine)
LINE_BENCH(MessageLine)
LINE_BENCH(PositionalMessage)
LINE_BENCH(DateStamp)
LINE_BENCH(Floating)

}  // namespace

BENCHMARK_MAIN();

// The logging road to a file: records per second of a trace call through a logger to the file
// handler with the trace-line formatter (one write per record), against spdlog's basic file
// sink flushing after every record, with one thread and with four; and the cost of a call below
// the logger's level against spdlog's. Files go to a fresh temporary directory, removed after.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vlg_level.h"
#include "vlg_log.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg.h"
#include "vlg_object.h"
#include "vlg_toolkit.h"

#if __has_include(<spdlog/spdlog.h>) && __has_include(<fmt/format.h>)
#define FMT_HEADER_ONLY
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#define HAVE_SPDLOG 1
#endif

namespace {

std::string gDir;
VlgObject gLogger = nullptr;  // level DEBUG_MIN, to the file handler
VlgObject gQuiet = nullptr;   // level INFO: debug calls are rejected

void setCfg(const char *name, const char *prop, const std::string &value) {
  VlgObjCfg cfg = VlgLogMgrGetCfg(name);
  VlgSetObjCfgProp(cfg, prop, value.c_str());
  VlgReleaseObjCfg(cfg);
}

// The toolkit and the objects of this road, made once for the whole program.
void setUpToolkit() {
  if (gLogger != nullptr) return;
  std::string tmpl = (std::filesystem::temp_directory_path() / "nodlog-bench-XXXXXX").string();
  gDir = mkdtemp(tmpl.data()) != nullptr ? tmpl : ".";
  VlgOpenToolkit(nullptr);  // the built-in classes and the log manager
  setCfg("bench.trace", "className", "vlg_orvtraceformatter");
  setCfg("bench.file", "className", "vlg_filehandler");
  setCfg("bench.file", "formatterName", "bench.trace");
  setCfg("bench.file", "fileName", gDir + "/nodlog.log");
  setCfg("bench.file", "maxFileBytes", "67108864");
  setCfg("bench.file", "maxFiles", "2");
  setCfg("bench.logger", "className", "vlg_basiclogger");
  setCfg("bench.logger", "level", "3000");
  setCfg("bench.logger", "listenerNames", "bench.file");
  setCfg("bench.quiet", "className", "vlg_basiclogger");
  setCfg("bench.quiet", "level", "4000");
  setCfg("bench.quiet", "listenerNames", "bench.file");
  gLogger = VlgGetObject("bench.logger", nullptr);
  gQuiet = VlgGetObject("bench.quiet", nullptr);
}

void BM_NodlogFileTrace(benchmark::State &state) {
  if (state.thread_index() == 0) setUpToolkit();
  int i = 0;
  for (auto _ : state)
    VlgLogDebugMin(gLogger, "bench.cpp", "BM_NodlogFileTrace", 42, "request %d served in %d ms",
                   VLG_PARM_INT, i++, VLG_PARM_INT, 17, VLG_PARM_END);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodlogFileTrace)->Threads(1)->Threads(4)->UseRealTime();

void BM_NodlogRejected(benchmark::State &state) {
  setUpToolkit();
  int i = 0;
  for (auto _ : state) {
    VlgLogDebugMax(gQuiet, "bench.cpp", "BM_NodlogRejected", 42, "request %d", VLG_PARM_INT, i++,
                   VLG_PARM_END);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NodlogRejected);

#ifdef HAVE_SPDLOG
std::shared_ptr<spdlog::logger> spdLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    setUpToolkit();
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(gDir + "/spdlog.log", true);
    auto l = std::make_shared<spdlog::logger>("bench", sink);
    l->set_level(spdlog::level::debug);
    l->flush_on(spdlog::level::trace);  // every record reaches the file at once
    return l;
  }();
  return logger;
}

void BM_SpdlogFileTrace(benchmark::State &state) {
  auto logger = spdLogger();
  int i = 0;
  for (auto _ : state)
    logger->debug("bench.cpp:BM_SpdlogFileTrace(42) request {} served in {} ms", i++, 17);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFileTrace)->Threads(1)->Threads(4)->UseRealTime();

void BM_SpdlogRejected(benchmark::State &state) {
  static auto quiet = [] {
    auto l = std::make_shared<spdlog::logger>("quiet", spdLogger()->sinks().front());
    l->set_level(spdlog::level::info);
    return l;
  }();
  int i = 0;
  for (auto _ : state) {
    quiet->trace("request {}", i++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SpdlogRejected);
#endif

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  VlgReleaseObject(gLogger);
  VlgReleaseObject(gQuiet);
  if (gLogger != nullptr) VlgCloseToolkit(0);
  if (!gDir.empty() && gDir != ".") std::filesystem::remove_all(gDir);
  return 0;
}

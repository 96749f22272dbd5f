// The installer's own inputs: the input's lines are an argument vector for main's command-line
// parsing (messages into /dev/null, -o only recorded), and the whole input is read as an install
// log (load_indexed_files) and as a properties file (readCommonTracePath).
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "bex_flows.h"
#include "bex_settings.h"
#include "fuzz_util.h"

namespace {

// These settings are globals that outlive one call, so without this reset options parsed from one
// input would carry over into the next.
void resetSettings() {
  localInstall = skipExploiterRegistration = ignoreNonFatalErrors = false;
  createSingleUserModeFile = applySingleUserMode = false;
  globalFilesUmask = 0;
  LogDirMode = CommonLogDirMode = CacheDirRootMode = EtcDirMode = 0777;
  dxpPackage.clear();
  fileScannerMode = "provider_cache";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/BEX_files";
  static FILE *devnull = [] {
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Descriptor 1 itself is redirected, which silences stdout for the whole process; stderr,
    // where libFuzzer reports, stays visible.
    dup2(fd, 1);  // usage and query texts
    return fdopen(fd, "w");
  }();
  const std::string text = zel_fuzz::as_text(data, size);
  std::vector<std::string> args = {"wbexinst"};
  size_t start = 0;
  // With <=, text after the last newline counts even when empty: "a\n" gives "a" and "", and empty
  // text gives one empty argument. The limit of 64 includes the program name.
  while (start <= text.size() && args.size() < 64) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    args.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  std::vector<char *> argv;
  // Pointers are taken only once args is complete, because a growing vector moves its strings and
  // would leave them dangling.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  resetSettings();
  logstream = devnull;
  CommandLine cl;
  BexIni package;
  const int status = parseCommandLine(static_cast<int>(args.size()), argv.data(), cl, package, false);
  // -1 means parsing ended with a command to carry out, so only then are the command and package
  // checked below.
  if (status != -1 && status != 0 && status != 1) zel_fuzz::fail("exit status");
  if (status == -1 && cl.command != "i" && cl.command != "r") zel_fuzz::fail("a command other than i or r");
  if (status == -1 && package.exploiters.find(':') != std::string::npos) zel_fuzz::fail("a ':' in the exploiter");
  logstream = stdout;

  // Both readers get the raw bytes, not the text split above.
  zel_fuzz::write_file(path, data, size);
  std::set<std::string> files;
  load_indexed_files(path, files);
  for (const std::string &f : files)
    if (f.empty() || f[0] == '#') zel_fuzz::fail("a comment taken as a path");
  const std::string trace = readCommonTracePath(path.c_str());
  if (!trace.empty() && (trace.back() == '\n' || trace.back() == ' ')) zel_fuzz::fail("trailing space kept");
  return 0;
}

// Test helpers of the configuration tool: the i18n library and the child-process runner started
// once per test program, the shared temporary directories and environment guards with a file
// writer that sets permission bits, and the tool's globals back to a clean state.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_trace.h"
#include "setup_conffiles.h"
#include "setup_migrate.h"
#include "setup_params.h"
#include "zel_envguard.h"
#include "zel_tempdir.h"

namespace setuptest {

using zeltest::EnvGuard;
using zeltest::exists;
using zeltest::modeOf;
using zeltest::readFile;
using zeltest::TempDir;

// zeltest::writeFile, then the permission bits.
inline bool writeFile(const std::string &path, const std::string &content, mode_t mode = 0644) {
  return zeltest::writeFile(path, content) && chmod(path.c_str(), mode) == 0;
}

// The tool's globals as a fresh run has them, with confdir pointed at dir (ending in "/").
inline void resetTool(const std::string &confDirectory = "") {
  std::memset(&inst_params, 0, sizeof inst_params);
  std::memset(inst_srcfiles, 0, sizeof inst_srcfiles);
  std::memset(inst_destfiles, 0, sizeof inst_destfiles);
  destdir[0] = certdir[0] = privatedir[0] = uninstdir[0] = kpddir[0] = setupCommonDir[0] = '\0';
  std::snprintf(confdir, sizeof confdir, "%s", confDirectory.c_str());
  resetNodlogFilters();
}

// Started once: code sets and catalogs from the build's data directory, and the runner.
class ToolEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::snprintf(baseDir, sizeof baseDir, "%s", ZEL_DATA_DIR);
    setRuvDir();
    setNlsDir();
    qelLocalizationInit();
    qel_system_init();
  }
  void TearDown() override {
    qel_system_shutdown();
    qelLocalizationFree();
  }
};

}  // namespace setuptest

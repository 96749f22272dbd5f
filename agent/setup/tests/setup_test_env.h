// Test helpers of the configuration tool: the i18n library and the child-process runner started
// once per test program, a fresh temporary directory per test, environment variables put back,
// whole-file reads and writes, and the tool's globals back to a clean state.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_trace.h"
#include "setup_conffiles.h"
#include "setup_migrate.h"
#include "setup_params.h"

namespace setuptest {

class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zelsetupXXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // The path of an entry below the directory; with a trailing "/" for a directory name.
  std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

inline bool writeFile(const std::string &path, const std::string &content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return out.good() && chmod(path.c_str(), mode) == 0;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline mode_t modeOf(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class EnvGuard {
 public:
  explicit EnvGuard(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      const char *v = std::getenv(n);
      saved_[n] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~EnvGuard() {
    for (const auto &[k, v] : saved_) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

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

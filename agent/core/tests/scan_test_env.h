// Scan environment of the scan, scanner-file and upload tests: the caches and queue of CoreTest,
// the agent's scanner, default, configuration and upload directories in the temporary
// directory, BEXcfgDir holding the stand-in scanner programs (the directory name may hold a
// blank and a double quote), the child runner under a SIGCHLD listener, and a recording fake of
// the handlers' service call.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core_test_env.h"
#include "ktp_service.h"
#include "qel_agentcache.h"
#include "qel_child.h"
#include "qel_dirs.h"
#include "qel_plugin.h"
#include "qel_status.h"
#include "qel_system.h"
#include "standin_nax.h"
#include "zel_sigchld.h"

namespace coretest {

namespace fs = std::filesystem;

// One recorded service call: its id, and for an upload the files with their content type and
// content name and the bytes of each file at the time of the call.
struct ServiceCall {
  int serviceId;
  std::vector<std::string> fileNames, contentTypes, partNames, bytes;
  std::vector<std::pair<std::string, std::string>> props;
};
inline std::vector<ServiceCall> serviceCalls;
inline std::vector<int> serviceAnswers;  // one per call; 0 when they run out
inline int fakeService(int serviceId, void *input, int) {
  ServiceCall call{serviceId, {}, {}, {}, {}, {}};
  List *list = static_cast<List *>(input);
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    if (serviceId == 25) {
      const auto *part = static_cast<UploadFile *>(e);
      call.fileNames.push_back(part->fileName);
      call.contentTypes.push_back(part->contentType);
      call.partNames.push_back(part->partName);
      call.bytes.push_back(zeltest::readFile(part->path));
    } else {
      const auto *p = static_cast<PropEntry *>(e);
      call.props.emplace_back(p->key, p->value);
    }
  }
  serviceCalls.push_back(call);
  const size_t i = serviceCalls.size() - 1;
  return i < serviceAnswers.size() ? serviceAnswers[i] : 0;
}

class ScanTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    standinNaxBindDigests();
    setDirs("bex");
    listener_ = std::make_unique<zeltest::ChildListener>([] { qel_child_exited(); });
    ASSERT_EQ(qel_system_init(), 0);
    serviceCalls.clear();
    serviceAnswers.clear();
    handlerService = fakeService;
    initAgentStatus();
  }
  void TearDown() override {
    qel_system_shutdown();
    listener_.reset();
    handlerService = savedService_;
    for (char *d : {confDir, scannerDir, scannerDefaultDir, uploadDir, BEXcfgDir}) d[0] = '\0';
    standinNaxUnbindDigests();
    CoreTest::TearDown();
  }

  // Points the agent's directories into the temporary directory; BEXcfgDir is bexName below it,
  // with the stand-in programs in it.
  void setDirs(const std::string &bexName) {
    const std::string bex = dir_ + "/" + bexName;
    for (auto [global, name] : {std::pair{confDir, "conf"}, {scannerDir, "scanner"}, {scannerDefaultDir, "default"},
                                {uploadDir, "upload"}})
      std::snprintf(global, kQelPathSize, "%s", tmp_->mkdir(name).c_str());
    fs::create_directories(bex);
    std::snprintf(BEXcfgDir, kQelPathSize, "%s", bex.c_str());
    fs::copy_file(std::string(ZEL_SCANNER_STANDINS) + "/bxscan_stub.sh", bex + "/bxscan_stub.sh",
                  fs::copy_options::overwrite_existing);
    for (const char *p : {"bxscanhw", "bxscansw", "bxscanuse", "bxscannet", "bxscanfs"}) {
      fs::remove(bex + "/" + p);
      fs::create_symlink("bxscan_stub.sh", bex + "/" + p);
    }
  }
  std::string bex(const std::string &f) const { return std::string(BEXcfgDir) + "/" + f; }
  std::string scanner(const std::string &f) const { return std::string(scannerDir) + "/" + f; }
  std::string upload(const std::string &f) const { return std::string(uploadDir) + "/" + f; }
  void setExit(const std::string &program, const std::string &code) {
    zeltest::writeFile(bex("stub_exit." + program), code + "\n");
  }
  void shipDefault(const std::string &name) {
    fs::copy_file(std::string(ZEL_SCANNER_DEFAULTS) + "/" + name, std::string(scannerDefaultDir) + "/" + name,
                  fs::copy_options::overwrite_existing);
  }
  // The names in uploadDir, sorted.
  std::vector<std::string> uploads() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(uploadDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> stubLog() const { return zeltest::linesOf(zeltest::readFile(bex("stub.log"))); }
  static std::string cacheText(int id) {
    char v[kAgentCacheValueSize] = {};
    getAgentCacheCharValue(id, v, sizeof v);
    return v;
  }
  static qel_int64 cacheInt(int id) {
    qel_int64 v = -99;
    getAgentCacheIntValue(id, &v);
    return v;
  }

  std::unique_ptr<zeltest::ChildListener> listener_;
  HandlerServiceFn savedService_ = handlerService;
};

}  // namespace coretest

// zelagent.ini through the configuration loader: the input is loaded as the file with the
// checks of the newest format version, reloaded with those of version 3, and every value and
// key copied out; the values are freed before the next input.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "qel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/zelagent.ini";
  static bool ready = [] {
    if (qel_conf_init((zel_fuzz::scratch_dir() + "/tmp").c_str()) != 1) zel_fuzz::fail("qel_conf_init");
    return true;
  }();
  (void)ready;
  zel_fuzz::write_file(path, data, size);
  (void)loadConfFile(path.c_str(), 0, 11);
  (void)loadConfFile(path.c_str(), 1, 3);
  char buf[64];
  for (int i = 0; i < QEL_CONF_KEYS; ++i) {
    (void)getConfigurationValue(i, buf, sizeof buf);
    (void)getConfigurationKey(i, buf, sizeof buf);
  }
  (void)agentUseProxy();
  (void)checkConf(11);
  deleteConfigurationVariables();
  return 0;
}

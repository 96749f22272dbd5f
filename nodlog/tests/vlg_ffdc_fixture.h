// The filter test toolkit with the two capture handler classes registered, a base directory
// in a fresh temporary directory, and helpers to make files of a given size and age.
#pragma once
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "zel_tempdir.h"
#include "vlg_apilock.h"
#include "vlg_ffdc.h"
#include "vlg_filecopy.h"
#include "vlg_filter_fixture.h"

namespace vlg_test {

// A file of size bytes (sparse) whose modification time is ageSeconds before now.
inline void makeAgedFile(const std::string &path, off_t size, int ageSeconds) {
  { std::ofstream(path, std::ios::binary); }
  if (truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path;
  struct timeval now {};
  gettimeofday(&now, nullptr);
  struct timeval times[2] = {{now.tv_sec - ageSeconds, 0}, {now.tv_sec - ageSeconds, 0}};
  utimes(path.c_str(), times);
}

inline bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class FFDCToolkit : public FilterToolkit {
 protected:
  void SetUp() override {
    FilterToolkit::SetUp();
    ASSERT_FALSE(tmp_.path().empty());
    VlgAddHandlerClass("vlg_ffdc_trigger_handler", nullptr, VlgFFDCTriggerHandlerFAllocVars,
                       VlgFFDCTriggerHandlerFFreeVars, VlgFFDCTriggerHandlerFCfgChange, nullptr,
                       VlgFFDCTriggerHandlerFOpen, VlgFFDCTriggerHandlerFClose);
    VlgAddHandlerClass("vlg_ffdc_filecopy_handler", nullptr, VlgFileCopyHandlerFAllocVars,
                       VlgFileCopyHandlerFFreeVars, VlgFileCopyHandlerFCfgChange,
                       VlgFileCopyHandlerFProcess, VlgFFDCTriggerHandlerFOpen,
                       VlgFFDCTriggerHandlerFClose);
    base_ = tmp_ / "ffdc";
  }

  zeltest::TempDir tmp_;
  std::string base_;
};

}  // namespace vlg_test

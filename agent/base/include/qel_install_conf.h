// The configuration files an installation writes: the default agent configuration file
// zelagent.ini with its comments, and the component filtering section appended to the logging
// properties file zellog.properties.
#pragma once
#include <cstdint>

#include "qel_int64.h"

// The values of a new zelagent.ini; the configuration tool fills it. Texts are terminated within
// their field (a text that fills its field is taken up to the field's end).
struct MainConfValues {
  char agent_version[1024];
  qel_int64 agentid;
  char scan_group[1024];
  char server[1024];
  int32_t port;
  int32_t secure_port;
  int32_t client_auth_secure_port;
  int32_t security_level;
  char fips_enabled[5];
  char path[1024];
  char organization[1024];
  char use_proxy[5];
  char proxy[1024];
  int32_t proxy_port;
  char orvane_common_dir[1024];
  int32_t trace_size;
  char trace_level[8];
  int32_t trace_files;
  int32_t msglog_size;
  int32_t msglog_files;
  char agent_base_dir[1024];
  char agent_base_data_dir[1024];
  char agent_temp_dir[1024];
  char scan_exclude_dirs[4096];
  char userdata1[4096];
  char userdata2[4096];
  char userdata3[4096];
  char assume_auto_fs[8];
  char dsd_enabled[8];
  char private_bex_path[1024];
};

// One line of the component filtering section: key=value, written as a comment when enabled is 0.
struct NodLogFilterEntry {
  char key[1024];
  char value[1024];
  int32_t enabled;
};

// Writes confDir + "zelagent.ini" (no separator is added: confDir ends with "/"), creating the
// directory when missing. The file is replaced in one rename, so a failure leaves the old file.
// 1 written; 0 failure, reported through Error and on standard output.
int writeMainConfFile(const char *confDir, const MainConfValues *values);
// Appends the component filtering section with the count entries to confDir +
// "zellog.properties" (created when missing). 1 appended; 0 the file cannot be opened or
// written (a failed write is cut off again, so the file keeps its old content).
int writeNodLogConfFile(const char *confDir, const NodLogFilterEntry *entries, int count);

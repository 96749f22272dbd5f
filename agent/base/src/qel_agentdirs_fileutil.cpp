// Stand-ins with the file-utility module's behaviour until that module is part of the build.
#include "qel_agentdirs_fileutil.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_trace.h"

// Supplies the fixed configuration directory and sets permission bits through an open descriptor,
// logging a failure before it returns -1.
int agentDirsConfDir(char *buffer, int size) {
  if (buffer == nullptr || size < 1) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", "/etc");
  return 0;
}

int agentDirsChmod(const char *path, int mode) {
  // A file created here starts with at most owner read permission until fchmod sets the wanted
  // bits.
  int fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0400);
  if (fd < 0) {
    Error(traceLoggers[TRACE_SYSTEM], __FILE__, __func__, __LINE__, "qel_chmod: failure opening file %s - errno: %d",
          VLG_PARM_STRING, path, VLG_PARM_INT, errno, VLG_PARM_END);
    return -1;
  }
  int rc = fchmod(fd, static_cast<mode_t>(mode));
  // close may overwrite errno, so the value left by fchmod is kept for the log.
  int err = errno;
  close(fd);
  if (rc != 0) {
    Error(traceLoggers[TRACE_SYSTEM], __FILE__, __func__, __LINE__,
          "qel_chmod: failure changing file permissions on file %s - errno: %d", VLG_PARM_STRING, path, VLG_PARM_INT,
          err, VLG_PARM_END);
    return -1;
  }
  return 0;
}

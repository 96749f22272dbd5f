// Writers of the configuration files an installation leaves behind. zelagent.ini is built in
// memory from one table of keys and replaces the old file in one rename; the filtering section
// is appended to zellog.properties and cut off again when the append fails. Traces go to the
// INSTALL logger, errors through Error.
#include "qel_install_conf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_agentdirs.h"
#include "qel_dirwalk.h"
#include "qel_filereplace.h"
#include "qel_fileutil_trace.h"
#include "qel_trace.h"

namespace {

// Renders two configuration texts and puts them on disk; both entry points return 1 on success and
// 0 on failure. writeMainConfFile creates the directory if needed, then mainConfText walks
// kAgentKeys and kServerKeys through keys, where each row's function pulls its own value out of
// the caller's MainConfValues. The finished string goes to qelReplaceLinkedFile, which is given a
// callback that writes it. writeNodLogConfFile instead sends the text of filterSectionText
// straight to a descriptor opened for appending. No state is kept between calls.
constexpr char kMainConfName[] = "zelagent.ini";
constexpr char kNodLogConfName[] = "zellog.properties";

// A text field up to its terminator or, when it has none, to its end.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// A base directory with its ".." components resolved at full length; as given when that fails.
template <size_t N>
std::string resolvedDir(const char (&text)[N]) {
  std::string dir = field(text);
  // resolvePath edits its buffer in place, so it gets a copy and dir stays intact as the fallback.
  std::string work = dir;
  if (resolvePath(work.data()) != 0) return dir;
  // Measured anew up to the terminator, because work keeps its old size when the path shrinks:
  // "/opt/a/../b" has 11 characters and "/opt/b" only 6. Returning work itself would carry the
  // terminator and the leftover bytes into the file.
  return std::string(work.c_str());
}

// kAlways writes the key even when its value is empty, as "key = "; kWhenNotEmpty then drops the
// whole entry, its comments included.
enum class Presence { kAlways, kWhenNotEmpty };

// One entry of the file. The array of comments has eight slots, and scan_group fills them all, so
// a longer text needs a larger array. Slots a row leaves out are null and are skipped by keys.
struct ConfKey {
  const char *key;
  const char *comments[8];
  bool reloadable;
  Presence presence;
  // A plain function pointer, so the lambdas in the tables must not capture anything. The text is
  // returned by value and does not depend on the MainConfValues afterwards.
  std::string (*value)(const MainConfValues &);
};

// These are macros because a member's name cannot be passed as a function argument. TEXT works
// only on char array members, since field takes the bound N from the array type; a pointer member
// would not compile.
#define TEXT(name) [](const MainConfValues &v) { return field(v.name); }
#define NUMBER(name) [](const MainConfValues &v) { return std::to_string(v.name); }
// For directories whose ".." components should not reach the file; a path written with TEXT keeps
// them.
#define DIRECTORY(name) [](const MainConfValues &v) { return resolvedDir(v.name); }

// The id is formatted as a signed number, so one with all 64 bits set is written as -1. The buffer
// has to hold the longest result, "-9223372036854775808", which is 20 characters plus the
// terminator.
std::string agentIdText(const MainConfValues &v) {
  char text[kQelInt64TextSize];
  qelInt64toA(text, v.agentid);
  return text;
}

// The agent section, in file order.
const ConfKey kAgentKeys[] = {
    {"agent_version", {"# Agent Version"}, false, Presence::kAlways, TEXT(agent_version)},
    {"agentid", {"# Agent Identifier"}, false, Presence::kAlways, agentIdText},
    {"scan_group",
     {"# Scan Group (division) that the agent should be a member of.",
      "# This is a recommendation and is only used for the initial registration with",
      "# the server. The server may ignore the recommendation and reassign the agent",
      "# into a default scan group that has been designated by the inventory",
      "# administrator on the server. The inventory administrator may also reassign",
      "# the agent to another scan group at anytime. This value may not reflect the",
      "# current scan group that the agent is actually assigned to if it has", "# reassigned on the server."},
     false,
     Presence::kAlways,
     TEXT(scan_group)},
    {"organization", {"# Organization"}, false, Presence::kAlways, TEXT(organization)},
    {"scan_exclude_dirs",
     {"# Directories to be excluded from software scan (dir_name1;dir_name2;...;)"},
     true,
     Presence::kWhenNotEmpty,
     TEXT(scan_exclude_dirs)},
    {"assume_auto_fs",
     {"# Assume all auto fs to be of this type (none, local, remote)"},
     true,
     Presence::kWhenNotEmpty,
     TEXT(assume_auto_fs)},
    {"userdata1", {"# Custom user data "}, true, Presence::kWhenNotEmpty, TEXT(userdata1)},
    {"userdata2", {"# Custom user data "}, true, Presence::kWhenNotEmpty, TEXT(userdata2)},
    {"userdata3", {"# Custom user data "}, true, Presence::kWhenNotEmpty, TEXT(userdata3)},
    {"trace_size",
     {"# Trace size (in bytes, values between 64KB and 16MB allowed)",
      "# This parameter has no effect unless parameter trace_files is greater than one"},
     true,
     Presence::kAlways,
     NUMBER(trace_size)},
    {"trace_level", {"# Trace level (MIN,MID,MAX)"}, true, Presence::kAlways, TEXT(trace_level)},
    {"trace_files",
     {"# Number of trace files (values between 1 and 10 allowed)",
      "# 2 additional files will be created to trace errors only"},
     false,
     Presence::kAlways,
     NUMBER(trace_files)},
    {"msglog_size",
     {"# Message log size (in bytes, values between 64KB and 16MB allowed)",
      "# This parameter has no effect unless parameter msglog_files is greater than one"},
     true,
     Presence::kAlways,
     NUMBER(msglog_size)},
    {"msglog_files",
     {"# Number of message log files (values between 1 and 10 allowed)"},
     false,
     Presence::kAlways,
     NUMBER(msglog_files)},
    {"orvane_common_dir", {"# Orvane Common Directory"}, false, Presence::kAlways, TEXT(orvane_common_dir)},
    {"agent_base_dir",
     {"# Agent Base Directory", "# Please do not modify this parameter!"},
     false,
     Presence::kAlways,
     DIRECTORY(agent_base_dir)},
    {"agent_base_data_dir",
     {"# Agent Base Data Directory", "# Please do not modify this parameter!"},
     false,
     Presence::kAlways,
     DIRECTORY(agent_base_data_dir)},
    {"agent_temp_dir", {"# Agent Temporary Directory"}, false, Presence::kAlways, TEXT(agent_temp_dir)},
    {"private_bex_path",
     {"# Location of private BEX instance.", "# Please do not modify this parameter!"},
     false,
     Presence::kWhenNotEmpty,
     TEXT(private_bex_path)},
    {"dsd_enabled",
     {"# Enable specific node detection algorithm to support Sun DSD machines [y/n].",
      "# This property should be set to 'y' on DSD machines only."},
     true,
     Presence::kAlways,
     TEXT(dsd_enabled)},
};

// The server section, in file order.
const ConfKey kServerKeys[] = {
    {"server", {"# Preferred Server"}, false, Presence::kAlways, TEXT(server)},
    {"port", {"# Server Port"}, false, Presence::kAlways, NUMBER(port)},
    {"path", {"# Servlet Path"}, false, Presence::kAlways, TEXT(path)},
    {"use_proxy", {"# Use Proxy [y/n]"}, false, Presence::kAlways, TEXT(use_proxy)},
    {"proxy", {"# Proxy"}, false, Presence::kAlways, TEXT(proxy)},
    {"proxy_port", {"# Proxy Port"}, false, Presence::kAlways, NUMBER(proxy_port)},
    {"secure_port", {"# Secure Port without client authentication"}, false, Presence::kAlways, NUMBER(secure_port)},
    {"client_auth_secure_port",
     {"# Secure Port with client authentication"},
     false,
     Presence::kAlways,
     NUMBER(client_auth_secure_port)},
    {"security_level",
     {"# Security Level (0 none, 1 ssl, 2 ssl client)"},
     false,
     Presence::kAlways,
     NUMBER(security_level)},
    {"fips_enabled", {"# Fips Enabled [y/n]"}, false, Presence::kAlways, TEXT(fips_enabled)},
};

#undef TEXT
#undef NUMBER
#undef DIRECTORY

// The notice at the top of the file, between two rules of 79 "#".
const char *const kNotice[] = {
    "# KDN QPF VOL3X Agent",
    "# Copyright KDN. All rights reserved.",
    "#",
    "# This file holds the settings of the agent, one \"key = value\" line each.",
    "# Lines that begin with \"#\" are comments.",
    "# Keys marked \"Reloadable: Yes\" take effect when the agent reloads its",
    "# configuration; the others take effect when the agent is restarted.",
    "#",
};

// Each row is padded to the width of the rule(62) lines that mainConfText puts above and below, so
// that the box closes. Changing the text means adjusting the blanks after it.
const char *const kTitle[] = {
    "#                                                            #",
    "#         KDN QPF VOL3X Agent configuration file             #",
    "#                                                            #",
};

// The uncommenting described here refers to the "#" that filterSectionText puts before entries
// whose enabled is 0.
const char *const kFilterHeader[] = {
    "#  This section can be modified by the user to enable Agent component filtering.",
    "#  If a specific trace level must be set for a component the related section",
    "#  has to be uncommented and the desired level has to be specified.",
    "#  The values that can be used are DEBUG_MIN for MIN level, DEBUG_MID for MID",
    "#  level and DEBUG_MAX for MAX level.",
    "#  The description and isInherited settings are for internal use and don't have",
    "#  to be changed.",
};

void line(std::string &out, const std::string &text) {
  out += text;
  out += '\n';
}

std::string rule(size_t width) { return std::string(width, '#'); }

// Appends the entries of one table in row order; N is deduced, so rows can be added without
// touching a count. With proxy_port at 3128 the output is "# Proxy Port", "# (Reloadable: No)",
// "proxy_port = 3128" and an empty line.
template <size_t N>
void keys(std::string &out, const ConfKey (&table)[N], const MainConfValues &values) {
  for (const ConfKey &k : table) {
    const std::string value = k.value(values);
    // Decided before anything is written, as otherwise the comments would stand in the file
    // without their key.
    if (k.presence == Presence::kWhenNotEmpty && value.empty()) continue;
    for (const char *comment : k.comments)
      if (comment != nullptr) line(out, comment);
    line(out, k.reloadable ? "# (Reloadable: Yes)" : "# (Reloadable: No)");
    line(out, std::string(k.key) + " = " + value);
    line(out, "");
  }
}

// Puts the complete text together before any file is touched, so the caller knows its exact size
// and can tell a short write from a full one.
std::string mainConfText(const MainConfValues &values) {
  std::string out;
  line(out, rule(79));
  for (const char *text : kNotice) line(out, text);
  line(out, rule(79));
  line(out, rule(62));
  for (const char *text : kTitle) line(out, text);
  line(out, rule(62));
  line(out, "");
  line(out, "############################################");
  line(out, "########## Common Configuration Section ####");
  line(out, "############################################");
  line(out, "");
  line(out, "#                                     ");
  line(out, "#              AGENT PARAMETERS       ");
  line(out, "#                                     ");
  keys(out, kAgentKeys, values);
  line(out, "#################################################################");
  line(out, "########## Specific Section for HTTP communication type #########");
  line(out, "#################################################################");
  line(out, "");
  line(out, "#                                     ");
  line(out, "#              SERVER PARAMETERS      ");
  line(out, "#                                     ");
  keys(out, kServerKeys, values);
  line(out, "#                                     ");
  return out;
}

// With a count of 0 entries is never read, so it may be null; the header and the closing lines are
// still produced.
std::string filterSectionText(const NodLogFilterEntry *entries, int count) {
  // The text lands behind whatever the file already holds. If its last line has no newline, the
  // first one here ends it, and the second leaves a blank line.
  std::string out = "\n\n";
  line(out, rule(80));
  line(out, "# -COMPONENT FILTERING-");
  line(out, rule(80));
  for (const char *text : kFilterHeader) line(out, text);
  line(out, rule(79));
  line(out, "");
  for (int i = 0; i < count; i++) {
    const NodLogFilterEntry &e = entries[i];
    // A disabled entry stays in the file as a comment: key "a" with value "b" gives "a=b" when
    // enabled and "#a=b" when not.
    line(out, std::string(e.enabled != 0 ? "" : "#") + field(e.key) + "=" + field(e.value));
    // Sets the entries in groups of three. With 7 entries a blank line follows the third and the
    // sixth, and the seventh runs straight into the closing rule.
    if ((i + 1) % 3 == 0) line(out, "");
  }
  line(out, rule(79));
  line(out, "#  End of Agent component filtering section");
  line(out, rule(79));
  line(out, "");
  return out;
}

// The errors of writeMainConfFile are shown to the installing user as well.
void reportToUser(const char *text) {
  // The text goes through "%s" because it contains paths, and a percent sign in one must not be
  // taken for a format. The flush makes the message appear at once even when stdout is a pipe.
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

// Returns 0 at once for a null argument. Later failures are traced, and those of the file itself
// are also printed for the user; a directory that cannot be created is only traced.
int writeMainConfFile(const char *confDir, const MainConfValues *values) {
  if (confDir == nullptr || values == nullptr) return 0;
  struct stat st;
  // Any stat failure leads to the attempt to create the directory, not just a missing one.
  if (stat(confDir, &st) != 0) {
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Directory %s does not exist - creating it...", VLG_PARM_STRING, confDir,
                  VLG_PARM_END);
    if (qel_mkdir(confDir) != 0) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Could not create directory %s.", VLG_PARM_STRING, confDir,
                      VLG_PARM_END);
      return 0;
    }
    QEL_TRACE_MIN(traceLoggers[TRACE_INSTALL], "Directory %s successfully created.", VLG_PARM_STRING, confDir,
                  VLG_PARM_END);
  }
  // No separator is added, so confDir has to end in "/": "/opt/conf/" gives
  // "/opt/conf/zelagent.ini", while "/opt/conf" would name "/opt/confzelagent.ini".
  const std::string path = std::string(confDir) + kMainConfName;
  const std::string content = mainConfText(*values);
  // Set by the callback as soon as it runs. If it is still false after a failure, no stream was
  // ever handed over, and the message speaks of creating the file rather than writing it.
  bool opened = false;
  int writeErrno = 0;
  const bool ok = qelReplaceLinkedFile(path.c_str(), [&](FILE *f) {
    opened = true;
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Saved here because whatever runs between the callback and the report may change errno.
    if (!written) writeErrno = errno;
    return written;
  });
  if (ok) return 1;
  // Without a short fwrite writeErrno is still 0 and errno itself is used. It has to be read
  // before the formatting and trace calls below, which may overwrite it.
  const int err = writeErrno != 0 ? writeErrno : errno;
  // A longer message is cut to 2047 characters by snprintf; the trace gets the full path
  // separately.
  char text[2048];
  if (!opened) {
    std::snprintf(text, sizeof text, "Cannot create configuration file, fopen failed with errno=%d on %s.", err,
                  path.c_str());
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Cannot create configuration file, fopen failed with errno=%d on %s.",
                    VLG_PARM_INT, err, VLG_PARM_STRING, path.c_str(), VLG_PARM_END);
    reportToUser(text);
    if (checkPath(confDir) == 0) {
      QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Directory %s does not exist", VLG_PARM_STRING, confDir,
                      VLG_PARM_END);
      // The buffer can be reused because the first message has already been printed.
      std::snprintf(text, sizeof text, "Directory %s does not exist.", confDir);
      reportToUser(text);
    }
  } else {
    std::snprintf(text, sizeof text, "Cannot write configuration file %s (errno=%d); the old file is kept.",
                  path.c_str(), err);
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Cannot write configuration file %s (errno=%d); the old file is kept.",
                    VLG_PARM_STRING, path.c_str(), VLG_PARM_INT, err, VLG_PARM_END);
    reportToUser(text);
  }
  return 0;
}

// Each successful call adds another section, even if the file already has one. A null entries is
// accepted only together with a count of 0.
int writeNodLogConfFile(const char *confDir, const NodLogFilterEntry *entries, int count) {
  if (confDir == nullptr || count < 0 || (entries == nullptr && count > 0)) return 0;
  const std::string path = std::string(confDir) + kNodLogConfName;
  // O_APPEND sends each write to the current end of the file. A new file gets mode 0666 less the
  // umask.
  QelFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  struct stat st;
  // The size has to be taken before the first write, since it is the length the file is cut back
  // to. If a 500-byte file grows to 620 before a write fails, it returns to 500; a file just
  // created goes back to empty.
  if (!fd.ok() || fstat(fd.get(), &st) != 0) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Error: fopen(%s,\"a\") failed (errno=%d)", VLG_PARM_STRING,
                    path.c_str(), VLG_PARM_INT, errno, VLG_PARM_END);
    return 0;
  }
  const std::string text = filterSectionText(entries, count);
  // fsync brings out errors the system would otherwise report late or not at all, while the
  // descriptor is still open and the old size can be restored.
  if (!qel_fileutil::writeAll(fd.get(), text.data(), text.size()) || fsync(fd.get()) != 0) {
    // Kept for the trace, because ftruncate may set errno itself.
    const int err = errno;
    // A section cut short would leave a broken key line in the logging configuration.
    (void)!ftruncate(fd.get(), st.st_size);
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Error: writing %s failed (errno=%d)", VLG_PARM_STRING, path.c_str(),
                    VLG_PARM_INT, err, VLG_PARM_END);
    return 0;
  }
  if (fd.close() != 0) {
    QEL_TRACE_ERROR(traceLoggers[TRACE_INSTALL], "Error: writing %s failed (errno=%d)", VLG_PARM_STRING, path.c_str(),
                    VLG_PARM_INT, errno, VLG_PARM_END);
    return 0;
  }
  return 1;
}

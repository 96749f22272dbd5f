// Communication control: default address by security level, result mapping and clock resync.
#include "ktp_comm.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "net_owners.h"
#include "qel_abstime.h"
#include "qel_hostname.h"
#include "qel_trace.h"
#include "vallox_environment.h"

// Sets up the KTP service layer from the agent's settings, runs services through it and maps their
// outcomes to the agent's result codes. initHttpCommunication fills default_server and cur_sec and
// gives initServices the default Url, so it has to run before calls that name no server. From then
// on cur_sec decides scheme and port of the Urls built here, for other servers too. A service
// outcome passes through two tables, first the transport code, then the server's code from the
// control line; code 6 also corrects the local clock.
ServerRecord default_server = {};
int cur_sec = SECURITY_PLAIN;

namespace {

auto logger() { return traceLoggers[TRACE_NETWORK]; }

// Transport results other than 0.
struct TransportRow {
  int code;
  int result;
  const char *what;
};
// KTP_OK has no row, as it leads on to the control line. A code without a row is traced as unknown
// and gives SERVICE_RESULT_FAILED.
const TransportRow kTransportRows[] = {
    {KTP_CONNECT_ERROR, SERVICE_RESULT_CONNECTION, "connection error"},
    {KTP_HTTP_ERROR, SERVICE_RESULT_FAILED, "http error"},
    {KTP_IO_ERROR, SERVICE_RESULT_CONNECTION, "I/O error"},
    {KTP_DATA_FORMAT_ERROR, SERVICE_RESULT_FAILED, "data format error"},
    {KTP_PROTOCOL_NOT_SUPPORTED, SERVICE_RESULT_FAILED, "protocol error"},
    {KTP_INTERNAL_ERROR, SERVICE_RESULT_FAILED, "local internal error"},
};

// Server codes of an ok control line.
struct ServerRow {
  int code;
  int result;
  const char *text;
  bool error;  // traced through Error
};
// The lookup in ctrlHttpCommService keeps the last match, so each code may appear once only. The
// error flag picks the trace level and not the result: -8 returns 0 and is still traced as an
// error.
const ServerRow kServerRows[] = {
    {0, SERVICE_RESULT_SERVER_OK, "ok", false},
    {1, SERVICE_RESULT_NEW_PLUGIN, "new agent plugin", false},
    {6, SERVICE_RESULT_FAILED, "time not in sync", true},
    {-1, SERVICE_RESULT_UNKNOWN_AGENT, "unknown agent", true},
    {-2, 18, "unknown division", true},
    {-3, 19, "unknown node", true},
    {-4, 33, "obsolete inventory", false},
    {-5, 49, "no new agent", false},
    {-6, 50, "invalid agent", false},
    {-8, 0, "packet already received", true},
    {-9, 20, "invalid agent catalog", true},
    {-10, 21, "invalid agent catalog timestamp", true},
    {-11, 22, "plug-in denied by \"force\"", true},
    {-499, 2, "server busy", false},
    {-501, 22, "wrong serverID", true},
    {-503, 34, "inventory diff update fail", false},
    {-506, 2, "bl server busy", false},
    {-600, 2, "- The authentication failed because is coming from unsecure channel", false},
    {-601, 2, "The authentication failed because the SSL connection do not have private cert", false},
    {-602, 2, "The authentication failed because the certificate organization mismatch the agent org", false},
    {-603, 2, "The authentication failed because the certificate agent id mismatch the agent id", false},
    {-604, 2, "The authentication failed because the server organization mismatch the agent org", false},
    {-800, 2, "bl remote filesystem not known on the server", false},
    {-802, 84, "unknown file", false},
    {-804, 83, "wrong file content", false},
    {-999, 2, "server internal error", true},
    {510, SERVICE_RESULT_HW_RESET, "Server's HW_RESET request to perform hw rescan", false},
    {511, 85, "file needs to be uploaded later since server is not ready to receive it yet", false},
    {512, SERVICE_RESULT_SW_RESET, "Server's SW_RESET request to perform sw rescan", false},
};
// Used when no row matches. Its code is not shown; the trace prints the one that was received.
const ServerRow kUnknownServerCode = {0, SERVICE_RESULT_FAILED, "unknown error", true};

// The text is passed as an argument of "%s", so a percent sign in a server's message is not read
// as a format.
void trace(bool error, const std::string &text) {
  if (error) QEL_TRACE_ERROR(logger(), "%s", VLG_PARM_STRING, text.c_str(), VLG_PARM_END);
  else QEL_TRACE_MID(logger(), "%s", VLG_PARM_STRING, text.c_str(), VLG_PARM_END);
}

std::string serviceLabel(int serviceId) {
  // An id outside the table gets an empty name, since it must not be used as an index.
  const char *name = serviceId >= 0 && serviceId < kServiceSlots ? servicesNames[serviceId] : "";
  return "ctrlCommService - Service " + std::to_string(serviceId) + "-" + name;
}

// The Url of a server record at a security level; null for an undefined level.
Url *urlForLevel(const ServerRecord &s, int level) {
  // The two HTTPS levels differ only in the port taken from the record. The caller owns the Url
  // and keeps it in a UrlPtr.
  switch (level) {
    case SECURITY_PLAIN:
      return newUrl(HTTP_PROTOCOL, s.host, static_cast<uint16_t>(s.port), s.path);
    case SECURITY_SERVER_AUTH:
      return newUrl(HTTPS_PROTOCOL, s.host, static_cast<uint16_t>(s.securePort), s.path);
    case SECURITY_CLIENT_AUTH:
      return newUrl(HTTPS_PROTOCOL, s.host, static_cast<uint16_t>(s.clientAuthSecurePort), s.path);
    default:
      return nullptr;
  }
}

// Indexes the table without a test, so level must already be known to lie between SECURITY_PLAIN
// and SECURITY_CLIENT_AUTH, as it is in initHttpCommunication.
const char *levelTrace(int level) {
  static const char *const kTexts[] = {"Default server uses HTTP", "Default server uses HTTPS (with server authentication)",
                                       "Default server uses HTTPS with client (and server) authentication"};
  return kTexts[level];
}

// Returns an empty string when the time cannot be broken down into a date.
std::string utcText(time_t t) {
  struct tm parts {};
  char text[128] = "";
  if (gmtime_r(&t, &parts) != nullptr) std::strftime(text, sizeof text, "%c", &parts);
  return text;
}

// Level 2 only: whether the client certificate can be used now (polling otherwise), and the
// certificate's agent id when the configured one is 0. -1 when the time cannot be read.
int checkClientCertificate(CommInitInfo *info, int *level) {
  int present = 0;
  qel_int64 certId = 0;
  char organization[256] = "";
  qel_int64 start = 0, end = 0;
  commClientCertInfo(&present, &certId, organization, sizeof organization, &start, &end);
  // A missing certificate does not stop the start: the level drops to server authentication, which
  // is still HTTPS, and pollingNeeded tells the caller about it.
  if (present == 0) {
    QEL_TRACE_ERROR(logger(),
                    "Cannot start with security level 2, the client cert is not present, schedule polling command",
                    VLG_PARM_END);
    info->pollingNeeded = 1;
    *level = SECURITY_SERVER_AUTH;
    return 0;
  }
  time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    QEL_TRACE_ERROR(logger(), "Cannot get current time (very strange)", VLG_PARM_END);
    return -1;
  }
  QEL_TRACE_MID(logger(), "Current date is=%s", VLG_PARM_STRING, utcText(now).c_str(), VLG_PARM_END);
  QEL_TRACE_MID(logger(), "UVOR Client Certificate info: start date=%s, expiration date=%s ...", VLG_PARM_STRING,
                utcText(static_cast<time_t>(start)).c_str(), VLG_PARM_STRING, utcText(static_cast<time_t>(end)).c_str(),
                VLG_PARM_END);
  // Both ends of the range count as valid: a certificate whose start or end equals now still
  // passes.
  if (start > now || end < now) {
    QEL_TRACE_ERROR(logger(),
                    start > now
                        ? "ERROR: the client certificate starts its validity in the future - schedule polling..."
                        : "ERROR: the client certificate is expired ! - schedule polling...",
                    VLG_PARM_END);
    info->pollingNeeded = 1;
    *level = SECURITY_SERVER_AUTH;
  } else {
    QEL_TRACE_MID(logger(), "The client certificate validity range is ok !", VLG_PARM_END);
  }
  // A configured id other than 0 wins. This has to happen before initHttpCommunication hands
  // info->agentId to initServices.
  if (info->agentId == 0) info->agentId = certId;
  return 0;
}

}  // namespace

// The functions below call through these three pointers, so a replacement assigned here takes
// effect without a change to them.
ValloxStatusFn commValloxStatus = getValloxStatus;
ValloxInfoFn commValloxInfo = getValloxInfo;
ClientCertInfoFn commClientCertInfo = getClientCertInfo;

// Returns 0, or 2 on failure. The certificate check may lower the level, so the Url, cur_sec and
// the stored securityLevel are set after it. The Url and proxy made here are freed on return,
// which is possible because initServices makes its own.
int initHttpCommunication(CommSettings *settings, CommInitInfo *info) {
  QEL_TRACE_MID(logger(), "initHttpCommunication - start of function", VLG_PARM_END);
  if (settings == nullptr || info == nullptr) return 2;
  info->agentId = aToQelInt64(settings->agentId);
  char hostName[256] = "";
  if (qel_get_hostname(hostName, sizeof hostName) != 0) {
    QEL_TRACE_ERROR(logger(), "Error - Init communication unable to take the host name", VLG_PARM_END);
    return 2;
  }
  commValloxInfo(&info->valloxStatus, info->valloxVersion, sizeof info->valloxVersion, &info->caValidityStart,
                 &info->caValidityEnd);
  netown::ProxyPtr proxy;
  if (settings->useProxy != 0) {
    // Reads at most 255 bytes, even if the field has no NUL within them.
    std::string host(settings->proxy, strnlen(settings->proxy, 255));
    proxy.reset(newProxy(host.c_str(), settings->proxyPort));
    if (proxy == nullptr) return 2;
  }
  // Cleared as a whole so that nothing from an earlier initialization remains.
  default_server = ServerRecord{};
  std::snprintf(default_server.host, sizeof default_server.host, "%s", settings->server);
  std::snprintf(default_server.path, sizeof default_server.path, "%s", settings->path);
  default_server.port = settings->port;
  default_server.securePort = settings->securePort;
  default_server.clientAuthSecurePort = settings->clientAuthSecurePort;
  int level = settings->securityLevel;
  // Tested before the level is narrowed to int8_t and before it is used as an index by levelTrace.
  if (level < SECURITY_PLAIN || level > SECURITY_CLIENT_AUTH) {
    QEL_TRACE_ERROR(logger(), "ERROR - Bad server security level: %d", VLG_PARM_INT, level, VLG_PARM_END);
    return 2;
  }
  if (level == SECURITY_CLIENT_AUTH && checkClientCertificate(info, &level) != 0) return 2;
  default_server.securityLevel = static_cast<int8_t>(level);
  cur_sec = level;
  netown::UrlPtr url(urlForLevel(default_server, level));
  if (url == nullptr) return 2;
  QEL_TRACE_MID(logger(), "%s", VLG_PARM_STRING, levelTrace(level), VLG_PARM_END);
  // The closing "/" is needed because retrieveFile puts the file name straight after this path:
  // "/tmp/a" becomes "/tmp/a/", and a file then "/tmp/a/x.gz".
  std::string downloadPath = std::string(settings->tempDir, strnlen(settings->tempDir, sizeof settings->tempDir)) + "/";
  if (downloadPath.size() > kDownloadPathSize - 1) downloadPath.resize(kDownloadPathSize - 1);
  // initServices reports success with 1, not with 0.
  if (initServices(url.get(), proxy.get(), info->agentId, settings->organization, hostName, downloadPath.c_str()) != 1)
    return 2;
  QEL_TRACE_MID(logger(), "OK - Init Communication", VLG_PARM_END);
  return 0;
}

// Applies a new security level and agent id to the running service layer; the other settings are
// not looked at. Host, path and ports come from default_server, so initHttpCommunication must have
// filled it.
int changeHttpCommSettings(CommSettings *settings) {
  if (settings == nullptr) return 2;
  int level = settings->securityLevel;
  QEL_TRACE_MID(logger(), "changeHttpCommSettings from %d to %d", VLG_PARM_INT, cur_sec, VLG_PARM_INT, level,
                VLG_PARM_END);
  if (level < SECURITY_PLAIN || level > SECURITY_CLIENT_AUTH) {
    QEL_TRACE_ERROR(logger(), "Unkwon security level %d", VLG_PARM_INT, level, VLG_PARM_END);
    return 2;
  }
  if (level != cur_sec) {
    netown::UrlPtr url(urlForLevel(default_server, level));
    QEL_TRACE_MID(logger(), "%s", VLG_PARM_STRING,
                  level == SECURITY_PLAIN ? "Default server uses HTTP" : "Default server uses HTTPS", VLG_PARM_END);
    // The null arguments keep the other defaults. cur_sec changes only after this call has
    // succeeded, so it stays in step with the default Url.
    if (url == nullptr || changeDefaultSettings(url.get(), nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return 2;
    cur_sec = level;
  }
  // An empty id means no change. The result needs no test: with nothing but an id,
  // changeDefaultSettings allocates nothing and returns KTP_OK.
  if (settings->agentId[0] != '\0') {
    qel_int64 id = aToQelInt64(settings->agentId);
    changeDefaultSettings(nullptr, nullptr, &id, nullptr, nullptr, nullptr);
  }
  return 0;
}

// default_server and cur_sec keep their values, but the default Url is gone, so a service call
// without a server then fails in executeService.
int closeHttpCommunication(void) {
  QEL_TRACE_MID(logger(), "closeCommunication vallox status = %d, ", VLG_PARM_INT, commValloxStatus(), VLG_PARM_END);
  closeServices();
  QEL_TRACE_MID(logger(), "OK - Close Communication", VLG_PARM_END);
  return 0;
}

// Runs one service and judges it in three steps: the transport code, the ok flag of the control
// line, then the server's code. With a null server the Url stays null and executeService takes its
// default.
int ctrlHttpCommService(ServerRecord *server, int serviceId, void *input, List *uploadFiles, void *output,
                        int16_t timeout) {
  QEL_TRACE_MID(logger(), "ctrlCommService - ", VLG_PARM_END);
  netown::UrlPtr url;
  if (server != nullptr) {
    if (cur_sec < SECURITY_PLAIN || cur_sec > SECURITY_CLIENT_AUTH) {
      QEL_TRACE_ERROR(logger(), "Undefined communication status %d", VLG_PARM_INT, cur_sec, VLG_PARM_END);
      return SERVICE_RESULT_FAILED;
    }
    // A secure level never falls back to plain HTTP, whatever the toolkit says.
    if (cur_sec != SECURITY_PLAIN && commValloxStatus() == 3) {
      QEL_TRACE_ERROR(logger(), "ctrlCommService - no CA certificate for security level %d, service %d not sent",
                      VLG_PARM_INT, cur_sec, VLG_PARM_INT, serviceId, VLG_PARM_END);
      return SERVICE_RESULT_CONNECTION;
    }
    // The level is cur_sec; the securityLevel in the given record plays no part.
    url.reset(urlForLevel(*server, cur_sec));
    if (url == nullptr) return SERVICE_RESULT_FAILED;
  }
  std::string label = serviceLabel(serviceId);
  QEL_TRACE_MID(logger(), "ctrlCommService - Executing %d-%s service ... ", VLG_PARM_INT, serviceId, VLG_PARM_STRING,
                label.c_str(), VLG_PARM_END);
  ServiceControlData control{};
  int code = executeService(url.get(), nullptr, serviceId, input, uploadFiles, output, &control, timeout);
  if (code != KTP_OK) {
    for (const TransportRow &r : kTransportRows)
      if (r.code == code) {
        trace(true, label + " " + r.what + " (" + std::to_string(code) + ")");
        return r.result;
      }
    trace(true, label + " unknown error (" + std::to_string(code) + ")");
    return SERVICE_RESULT_FAILED;
  }
  // Here the exchange itself worked, but the first number of the control line was not 0. The
  // server's code is not looked up in this case.
  if (control.ok == 0) {
    trace(true, label + " remote error");
    return SERVICE_RESULT_FAILED;
  }
  const ServerRow *row = &kUnknownServerCode;
  for (const ServerRow &r : kServerRows)
    if (r.code == control.code) row = &r;
  std::string text = label + " " + row->text + " (" + std::to_string(control.code) + "-" + control.message + ")";
  if (control.code == -1) text += " ... unplugged";
  trace(row->error, text);
  // Code 6 brings the server's time in value; 1700000000000 / 1000 sets the clock by 1700000000.
  // isValidTime is read before the adjustment, so the result tells whether the clock counted as
  // valid until then.
  if (control.code == 6) {
    bool wasValid = isValidTime() != 0;
    adjustQelAbsTime(control.value / 1000);
    saveTimeOffset();
    return wasValid ? SERVICE_RESULT_FAILED : SERVICE_RESULT_TIME_NOT_VALID;
  }
  // An ok from the server confirms the local time, so the valid mark is set if it was missing.
  if (control.code == 0 && isValidTime() == 0) setValidTimeStatus(1);
  return row->result;
}

// Returns 0, or 1 for connection and I/O errors and 2 for the rest. path is read and written: with
// appendName set retrieveFile adds the file name to it, so the trace at the end shows the full
// name. A null server means default_server.
int qelGetFileFromServer(ServerRecord *server, char *path, int size, int appendName) {
  const ServerRecord &s = server != nullptr ? *server : default_server;
  int level = cur_sec;
  if (level < SECURITY_PLAIN || level > SECURITY_CLIENT_AUTH) {
    if (commValloxStatus() != 3) {
      QEL_TRACE_ERROR(logger(), "Communication status %d undefined", VLG_PARM_INT, cur_sec, VLG_PARM_END);
      return 2;
    }
    level = SECURITY_PLAIN;
  }
  netown::UrlPtr url(urlForLevel(s, level));
  if (url == nullptr) return 2;
  QEL_TRACE_MID(logger(), "qelGetFileFromServer - Dowloading from %s:%d/%s to %s", VLG_PARM_STRING, url->host,
                VLG_PARM_INT, url->port, VLG_PARM_STRING, url->uri, VLG_PARM_STRING, path != nullptr ? path : "",
                VLG_PARM_END);
  int code = retrieveFile(url.get(), nullptr, path, size, 180, appendName);
  struct Outcome {
    int code;
    int result;
    const char *what;
  };
  static const Outcome kOutcomes[] = {{0, 0, "ok"},
                                      {1, 1, "local connection error (%d)"},
                                      {2, 2, "http error (%d)"},
                                      {3, 1, "I/O error (%d)"},
                                      {4, 2, "data format error (%d)"},
                                      {5, 2, "protocol error error (%d)"},
                                      {6, 2, "local internal error (%d)"}};
  // Stands for a code without a row: result 2, with the number in the text.
  Outcome outcome{code, 2, "unknown error (%d)"};
  for (const Outcome &o : kOutcomes)
    if (o.code == code) outcome = o;
  char what[64];
  // The table texts serve as formats with at most one %d; "ok" has none and leaves code unused.
  std::snprintf(what, sizeof what, outcome.what, code);
  std::string text = std::string("qelGetFileFromServer - Download of ") + (path != nullptr ? path : "") + " from " +
                     url->host + ":" + std::to_string(url->port) + "/" + url->uri + " -> " + what;
  trace(outcome.result != 0, text);
  return outcome.result;
}

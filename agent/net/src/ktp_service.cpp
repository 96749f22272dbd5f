// Service execution: the KTP request, the redirected reply, the reply body and control line; the
// plain GET download; the service layer's defaults and the name tables.
#include "ktp_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "net_owners.h"
#include "net_replaced_file.h"
#include "qel_abstime.h"
#include "qel_agentcache.h"
#include "qel_dirs.h"
#include "qel_dirwalk.h"
#include "qel_fileutil.h"
#include "qel_fstream.h"
#include "qel_props.h"
#include "qel_status.h"
#include "qel_trace.h"

// Carries out KTP exchanges: it posts properties and optional files, reads the reply and parses
// the control line that ends it. executeService drives this with a send and a receive function
// chosen by service id; when the server redirects, it fetches the file with retrieveFile, the
// plain GET that also serves downloads on their own. Both share the defaults below, which
// initServices sets, changeDefaultSettings replaces singly and closeServices frees. A downloaded
// file is committed to its final name only after the checks on the reply.
Url *defaultUrl = nullptr;
Proxy *defaultProxy = nullptr;
qel_int64 agentId = 0;
char organizationName[256] = "";
char defaultDownloadPath[kDownloadPathSize] = "";
// Owned here like defaultUrl and defaultProxy and released with std::free. While it is null,
// openConnection leaves the header out.
HeaderData *subjectId = nullptr;

// These headers go with both POST and GET requests, except that contentTypeMultipart takes the
// place of contentType when a service uploads files.
HeaderData acceptCharset = {"Accept-Charset", "UTF-8"};
HeaderData contentType = {"Content-Type", "text/plain"};
HeaderData subjectType = {"SubjectType", "QELAgent"};
HeaderData ktpVersion = {"KTPVersion", "7.5.0.18"};

using netown::BufferPtr;
using netown::ConnectionPtr;
using netown::HeaderPtr;
using netown::PropsPtr;
using netown::ProxyPtr;
using netown::UrlPtr;

namespace {

auto logger() { return traceLoggers[TRACE_NETWORK]; }

// First size and growth unit of the line buffer, not a limit: a line of 1500 bytes makes it grow
// to 2048.
constexpr int kLineBufferSize = 1024;
constexpr int kDownloadBlock = 1 << 16;  // a download is copied in reads of up to this many bytes
// Stands in control->message until a control line or a redirect replaces it, so a call that fails
// early leaves a fitting text.
constexpr char kServiceFailed[] = "ktp service failed";
// downloadDestination and WorkingDownload both add this to the destination and have to arrive at
// the same name.
constexpr char kWorkingSuffix[] = ".download";

// A Download File reply saved under its working name: renamed over the destination by commit
// once the exchange is complete, removed otherwise; either way the output list then names the
// destination.
class WorkingDownload {
 public:
  // working_ is built from destination_, so destination_ must stay declared before it. The list is
  // not owned and has to outlive this object, since the destructor writes to it.
  WorkingDownload(PropList *output, std::string destination)
      : output_(output), destination_(std::move(destination)), working_(destination_ + kWorkingSuffix) {}
  // After a successful commit the working name no longer exists and the removal finds nothing; on
  // the other ways out it deletes what was saved so far. The reader needed the working name in the
  // list, the caller needs the destination, so the entry is exchanged here.
  ~WorkingDownload() {
    qel_fremove(working_.c_str());
    rmPropEntry(output_, "fileDestinationPath");
    addPropToList(&output_, "fileDestinationPath", destination_.c_str());
  }
  // KTP_OK, or 6 when the file cannot take its name.
  int commit() {
    // rename puts the new file in place of an old one in a single step, so until here an existing
    // destination is unchanged.
    if (std::rename(working_.c_str(), destination_.c_str()) == 0) return KTP_OK;
    QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, destination_.c_str(), VLG_PARM_INT,
                    errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }

 private:
  PropList *output_;
  std::string destination_, working_;
};


// A local file read as a reply body, through a buffer so that lines come in runs.
class FileReply {
 public:
  // The buffer reads from file_, so it is closed first. Both tests are needed because open can
  // fail after the first of the two was made.
  ~FileReply() {
    if (buffered_ != nullptr) closeBufferedStream(buffered_);
    if (file_ != nullptr) closeFileStream(file_);
  }
  // 0, or 6 after the trace.
  int open(const char *path) {
    file_ = newFileStream(path, static_cast<int>(std::strlen(path)), QEL_FILE_EXISTING);
    if (file_ == nullptr) {
      QEL_TRACE_ERROR(logger(), "ERROR - file stream not created %s", VLG_PARM_STRING, path, VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
    buffered_ = initBufferStream(4096, 1, file_);
    if (buffered_ == nullptr) {
      QEL_TRACE_ERROR(logger(), "ERROR - file not opened", VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
    // With bufferedStreamRead as the read function fetchLine recognizes the BufferedStream and
    // scans it in runs. The write side stays null, as a reply is only read.
    stream_ = Stream{buffered_, nullptr, bufferedStreamRead, nullptr, nullptr, nullptr};
    return KTP_OK;
  }
  // Valid once open has returned KTP_OK, and only as long as this object lives.
  Stream *stream() { return &stream_; }

 private:
  Stream *file_ = nullptr;
  BufferedStream *buffered_ = nullptr;
  Stream stream_{};
};

// Cuts text at limit and terminates it; null gives an empty string. N comes from the array itself,
// so a plain pointer does not compile. limit must not exceed N - 1, or the NUL would fall outside.
template <size_t N>
void copyCut(char (&out)[N], const char *text, size_t limit = N - 1) {
  size_t n = text != nullptr ? strnlen(text, limit) : 0;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

void traceTarget(const char *what, const Url &u, const Proxy *proxy) {
  if (proxy != nullptr)
    QEL_TRACE_MID(logger(), "%s server protocol=%s,server=%s,serverPort=%d,serverUri=%s,proxy host=%s,proxy port=%d",
                  VLG_PARM_STRING, what, VLG_PARM_STRING, protocolNames[u.protocol & 1], VLG_PARM_STRING, u.host,
                  VLG_PARM_INT, u.port, VLG_PARM_STRING, u.uri, VLG_PARM_STRING, proxy->host, VLG_PARM_INT, proxy->port,
                  VLG_PARM_END);
  else
    QEL_TRACE_MID(logger(), "%s server protocol=%s,server=%s,serverPort=%d,serverUri=%s", VLG_PARM_STRING, what,
                  VLG_PARM_STRING, protocolNames[u.protocol & 1], VLG_PARM_STRING, u.host, VLG_PARM_INT, u.port,
                  VLG_PARM_STRING, u.uri, VLG_PARM_END);
}

// A connection with the Host header and the given request headers (null entries skipped).
ConnectionPtr openConnection(const Url &url, const Proxy *proxy, int16_t timeout, int method, HeaderData &host,
                             std::initializer_list<HeaderData *> headers, int *code) {
  // On failure the result is null and *code says why; on success *code is left alone. A connection
  // for which a later step fails is released by its ConnectionPtr.
  int error = HTTP_OK;
  ConnectionPtr c(newHttpUrlConnection(const_cast<Url *>(&url), const_cast<Proxy *>(proxy), timeout, &error));
  if (c == nullptr) {
    QEL_TRACE_ERROR(logger(), "Http url connection failure, http message=%s", VLG_PARM_STRING, getHttpMessage(error),
                    VLG_PARM_END);
    *code = getKtpCodeByHttpCode(error);
    return nullptr;
  }
  copyCut(host.name, "Host");
  if (setMethod(c.get(), method) != 0 || getHostHeaderValueByUrl(&url, host.value, sizeof host.value) != 0 ||
      setHostHeader(c.get(), &host) != 0) {
    *code = KTP_INTERNAL_ERROR;
    return nullptr;
  }
  // Null entries let a caller list optional headers in place, such as the two that belong to
  // Download File alone.
  for (HeaderData *h : headers)
    if (h != nullptr && setRequestHeader(c.get(), h) != 0) {
      *code = KTP_INTERNAL_ERROR;
      return nullptr;
    }
  return c;
}

// Digits, optionally "." and digits: the only versions that may become part of a file name.
bool plainVersion(const char *v) {
  // "7" and "7.5" pass; "", "7.", "7.5.1" and "../7" do not. downloadDestination makes the version
  // part of a path, so a "/" must not get through.
  const char *p = v;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == v) return false;
  if (*p == '\0') return true;
  if (*p != '.') return false;
  const char *digits = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p != digits && *p == '\0';
}

// The common properties every request begins with.
PropsPtr commonProperties() {
  int valid = 0;
  AgentTime now = getQelAbsTimeWithOffset(0, &valid);
  // The added zeros turn seconds into milliseconds: 1700000000 is sent as "1700000000000". A time
  // of 0 stays a plain "0".
  std::string timestamp = std::to_string(now) + (now != 0 ? "000" : "");
  char server[64] = "";
  getAgentCacheCharValue(153, server, sizeof server);
  uint32_t status = getAgentStatus();
  char statusText[1024] = "";
  getAgentStatusAsText(status, statusText);
  QEL_TRACE_MID(logger(), "Agent Status: %s", VLG_PARM_STRING, statusText, VLG_PARM_END);
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) return nullptr;
  PropsPtr owned(list);
  const std::pair<const char *, std::string> kProps[] = {
      {"timestamp", timestamp},
      {"customer", organizationName},
      {"agentId", std::to_string(agentId)},
      {"serverGUID", server},
      {"agentStatus", std::to_string(status)},
  };
  for (const auto &[key, value] : kProps)
    if (addPropToList(&list, key, value.c_str()) != 0) return nullptr;
  return owned;
}

// serviceId indexes servicesNames and must be in range, which executeService has tested. KTP_OK
// means that the line could be parsed; whether the server accepted the request stands in control
// and is left to the caller.
int parseControl(StringBuffer *line, ServiceControlData *control, int serviceId) {
  QEL_TRACE_MID(logger(), "executeService() - About to parse service control data: %s", VLG_PARM_STRING, line->data,
                VLG_PARM_END);
  if (parseServiceControlData(line, control) != 1) {
    QEL_TRACE_ERROR(logger(), "executeService() - service=%s (id=%d). Could not parse service control data!",
                    VLG_PARM_STRING, servicesNames[serviceId], VLG_PARM_INT, serviceId, VLG_PARM_END);
    return KTP_DATA_FORMAT_ERROR;
  }
  QEL_TRACE_MID(logger(), "executeService() - Service control data parsed successfully", VLG_PARM_END);
  return KTP_OK;
}

struct NameRow {
  int value;
  const char *name;
};
// out must have kDownloadPathSize bytes, since all of them are zeroed and the cast treats it as an
// array of that size. error is a format with one %d for the value. A null out ends like an unknown
// value, with a trace and KTP_INTERNAL_ERROR.
int nameFrom(const NameRow *rows, size_t count, int value, char *out, const char *error) {
  if (out != nullptr) std::memset(out, 0, kDownloadPathSize);
  for (size_t i = 0; i < count; ++i)
    if (rows[i].value == value && out != nullptr) {
      copyCut(*reinterpret_cast<char(*)[kDownloadPathSize]>(out), rows[i].name);
      return KTP_OK;
    }
  QEL_TRACE_ERROR(logger(), error, VLG_PARM_INT, value, VLG_PARM_END);
  return KTP_INTERNAL_ERROR;
}

// Beginnings of file names; the version and an extension follow, as in "zel_hw_config_7.5.xml".
const NameRow kDownloadedNames[] = {
    {DOWNLOADED_HW_CONFIG, "zel_hw_config_"},        {DOWNLOADED_FULL_HW_CONFIG, "zel_fullhw_config_"},
    {DOWNLOADED_LOCAL_SW_CONFIG, "zel_local_sw_config_"}, {DOWNLOADED_REMOTE_SW_CONFIG, "zel_remote_sw_config_"},
    {DOWNLOADED_USE_CONFIG, "zel_use_config_"},      {DOWNLOADED_CATALOG, "catalog_"},
    {DOWNLOADED_DEP_CONFIG, "zel_dep_config_"},
};
const NameRow kOutputNames[] = {
    {SCAN_HW, "zel_hw_"},        {SCAN_FULL_HW, "zel_fullhw_"}, {SCAN_LOCAL_SW, "zel_local_sw_"},
    {SCAN_REMOTE_SW, "zel_remote_sw_"}, {SCAN_USE_REPORT, "zel_use_"}, {SCAN_DEP_REPORT, "zel_dep_"},
};
const NameRow kContentNames[] = {
    {SCAN_HW, "HW Scan"},         {SCAN_FULL_HW, "Full HW Scan"}, {SCAN_LOCAL_SW, "SW Scan"},
    {SCAN_REMOTE_SW, "Remote SW Scan"}, {SCAN_USE_REPORT, "Use Scan"},  {SCAN_DEP_REPORT, "Dependency Scan"},
};

// The headers and the destination of a Download File request, taken from its input list.
struct DownloadFileRequest {
  // The header names are set from the start because takeDownloadInput also uses them as the
  // property names to look up.
  HeaderData version{"FileVersion", ""};
  HeaderData hash{"FileHash", ""};
  std::string directory;
};

// Turns two input properties into request headers and settles the target directory. Both
// properties are looked up before either is removed, so if one is missing the list is unchanged.
int takeDownloadInput(PropList *input, DownloadFileRequest &r) {
  for (HeaderData *h : {&r.version, &r.hash}) {
    const char *v = getPropValueNoTrace(input, h->name);
    if (v == nullptr) {
      QEL_TRACE_ERROR(logger(), "Property %s does not exist in input properties list", VLG_PARM_STRING, h->name,
                      VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
    copyCut(h->value, v, 255);
  }
  // Removed because the send function later gets the same list and would otherwise still find them
  // there.
  rmPropEntry(input, "FileVersion");
  rmPropEntry(input, "FileHash");
  const char *dir = getPropValueNoTrace(input, "fileDestinationPath");
  if (dir != nullptr) {
    // Copied before the entry is removed, as the pointer came from that entry.
    r.directory.assign(dir, strnlen(dir, 1023));
    rmPropEntry(input, "fileDestinationPath");
  } else {
    r.directory = scannerDir;
    QEL_TRACE_MIN(logger(), "Cannot get FILE_DEST_PATH_PROPERTY for downloaded file. Using default one: %s",
                  VLG_PARM_STRING, scannerDir, VLG_PARM_END);
  }
  return KTP_OK;
}

// Step of a Download File reply: its headers into the output list and the destination path.
int downloadDestination(HttpUrlConnection *c, PropList *input, PropList **output, const DownloadFileRequest &r,
                        bool redirected, std::string &path) {
  // Both headers have to be in the reply; without them it is not accepted as a Download File
  // reply.
  HeaderData version{}, hash{};
  for (auto [name, out] : {std::pair<const char *, HeaderData *>{"FileVersion", &version}, {"FileHash", &hash}}) {
    if (getResponseHeaderByName(c, name, out) != 0) {
      QEL_TRACE_ERROR(logger(), "HTTP response does not contain %s header. Wrong response from server!",
                      VLG_PARM_STRING, name, VLG_PARM_END);
      return KTP_PROTOCOL_NOT_SUPPORTED;
    }
  }
  // Has to come before the version enters the output list and the path.
  if (!plainVersion(version.value)) {
    QEL_TRACE_ERROR(logger(), "HTTP response header FileVersion is not a version: %s", VLG_PARM_STRING, version.value,
                    VLG_PARM_END);
    return KTP_PROTOCOL_NOT_SUPPORTED;
  }
  if (addPropToList(output, "FileVersion", version.value) != 0 || addPropToList(output, "FileHash", hash.value) != 0)
    return KTP_INTERNAL_ERROR;
  // takeDownloadInput leaves fileType in the input list, and it is needed here to choose the file
  // name.
  const char *type = getPropValueNoTrace(input, "fileType");
  if (type == nullptr) {
    QEL_TRACE_ERROR(logger(), "Cannot get FILE_TYPE_PROPERTY for downloaded file.", VLG_PARM_END);
    return KTP_HTTP_ERROR;
  }
  int kind = 0;
  if (stringToInt(type, &kind) != 1) {
    QEL_TRACE_ERROR(logger(), "Cannot convert string to int! Internal conversion error!", VLG_PARM_END);
    return KTP_HTTP_ERROR;
  }
  char prefix[kDownloadPathSize];
  if (getDownloadedFileName(kind, prefix) != 0) {
    QEL_TRACE_ERROR(logger(), "Cannot get name for downloaded file type: %d", VLG_PARM_INT, kind, VLG_PARM_END);
    return KTP_HTTP_ERROR;
  }
  // With directory "/d", type DOWNLOADED_HW_CONFIG and version "7.5" this gives
  // "/d/zel_hw_config_7.5". A direct reply then gets ".xml"; for a redirected one executeService
  // adds the extension found in the new Url.
  path = r.directory + "/" + prefix + version.value;
  if (!redirected) {
    path += ".xml";
    // The reader saves under a working name; the file takes its name once the reply is complete.
    std::string working = path + kWorkingSuffix;
    // The working name is the longer one, so it has to fit as well. The reader is given it through
    // fileDestinationPath in the output list.
    if (working.size() >= kDownloadPathSize || addPropToList(output, "fileDestinationPath", working.c_str()) != 0)
      return KTP_INTERNAL_ERROR;
  }
  return path.size() < kDownloadPathSize ? KTP_OK : KTP_INTERNAL_ERROR;
}

}  // namespace

int getKtpCodeByHttpCode(int code) {
  static const int kKtpByHttpCodes[] = {KTP_OK, KTP_PROTOCOL_NOT_SUPPORTED, KTP_INTERNAL_ERROR, KTP_CONNECT_ERROR,
                                        KTP_IO_ERROR, KTP_DATA_FORMAT_ERROR};
  // The HTTP code is the index: 0 gives KTP_OK and 4 gives KTP_IO_ERROR. A negative code or one
  // past the table counts as an internal error.
  if (code >= 0 && code < static_cast<int>(sizeof kKtpByHttpCodes / sizeof kKtpByHttpCodes[0]))
    return kKtpByHttpCodes[code];
  return KTP_INTERNAL_ERROR;
}

const char *getKtpMessage(int code) {
  static const char *const kKtpErrorMessages[] = {
      "Ktp: Service OK",        "Ktp: Connect error",          "Ktp: HTTP error",     "Ktp: I/O error",
      "Ktp: Data format error", "Ktp: Protocol not supported", "Ktp: Internal error", "Ktp: Service redirected OK",
      "Ktp: Processing error",  "",                            "",                    "",
      "",
  };
  // Codes 9 to 12 give an empty text; below 0 or above 12 it is "Ktp: Unknown error". The texts
  // are static and must not be freed.
  if (code < 0 || code >= static_cast<int>(sizeof kKtpErrorMessages / sizeof kKtpErrorMessages[0]))
    return "Ktp: Unknown error";
  return kKtpErrorMessages[code];
}

// out must have kDownloadPathSize bytes here and in the two functions below, as nameFrom clears
// that many.
int getDownloadedFileName(int type, char *out) {
  return nameFrom(kDownloadedNames, std::size(kDownloadedNames), type, out,
                  "Wrong downloaded file type: %d. Cannot create name!");
}
int getBexOutputFileBaseName(int scanType, char *out) {
  return nameFrom(kOutputNames, std::size(kOutputNames), scanType, out,
                  "Wrong BEX output file type: %d - cannot create name!");
}
int getUploadFileServiceContentName(int scanType, char *out) {
  return nameFrom(kContentNames, std::size(kContentNames), scanType, out,
                  "Wrong upload file type %d - cannot create uploading file content name!");
}

// Makes all copies first and then replaces the old defaults, so a failure returns -1 and changes
// nothing. Success is 1, not KTP_OK. A null url or proxy leaves no default of that kind, while a
// null subject becomes an empty header.
int initServices(const Url *url, const Proxy *proxy, qel_int64 id, const char *organization,
                 const char *subjectIdValue, const char *downloadPath) {
  UrlPtr u(url != nullptr ? newUrl(url->protocol, url->host, url->port, url->uri) : nullptr);
  ProxyPtr p(proxy != nullptr ? newProxy(proxy->host, proxy->port) : nullptr);
  HeaderPtr s(newHeaderData("SubjectID", subjectIdValue != nullptr ? subjectIdValue : ""));
  if ((url != nullptr && u == nullptr) || (proxy != nullptr && p == nullptr) || s == nullptr) return -1;
  // Must follow the copies: an argument may be the current default itself, which is freed here.
  closeServices();
  defaultUrl = u.release();
  defaultProxy = p.release();
  subjectId = s.release();
  agentId = id;
  copyCut(organizationName, organization, 255);
  copyCut(defaultDownloadPath, downloadPath);
  return 1;
}

// A null argument keeps the present value, so a default cannot be cleared this way. As in
// initServices the copies are made before the first change, and KTP_PROCESSING_ERROR leaves the
// old settings complete.
int changeDefaultSettings(const Url *url, const Proxy *proxy, const qel_int64 *id, const char *organization,
                          const char *subjectIdValue, const char *downloadPath) {
  UrlPtr u(url != nullptr ? newUrl(url->protocol, url->host, url->port, url->uri) : nullptr);
  ProxyPtr p(proxy != nullptr ? newProxy(proxy->host, proxy->port) : nullptr);
  HeaderPtr s(subjectIdValue != nullptr ? newHeaderData("SubjectID", subjectIdValue) : nullptr);
  if ((url != nullptr && u == nullptr) || (proxy != nullptr && p == nullptr) ||
      (subjectIdValue != nullptr && s == nullptr))
    return KTP_PROCESSING_ERROR;
  if (u != nullptr) {
    std::free(defaultUrl);
    defaultUrl = u.release();
  }
  if (p != nullptr) {
    std::free(defaultProxy);
    defaultProxy = p.release();
  }
  if (s != nullptr) {
    std::free(subjectId);
    subjectId = s.release();
  }
  if (id != nullptr) agentId = *id;
  if (organization != nullptr) copyCut(organizationName, organization, 255);
  if (downloadPath != nullptr) copyCut(defaultDownloadPath, downloadPath);
  return KTP_OK;
}

// The pointers are set to null so that a second call, or the one inside initServices, frees
// nothing twice. agentId, organizationName and defaultDownloadPath keep their values.
void closeServices(void) {
  std::free(subjectId);
  std::free(defaultUrl);
  std::free(defaultProxy);
  subjectId = nullptr;
  defaultUrl = nullptr;
  defaultProxy = nullptr;
}

int getFileExtentionFromUrl(const Url *url, char *out, int size) {
  if (url == nullptr || out == nullptr || size <= 0) return KTP_INTERNAL_ERROR;
  const char *slash = std::strrchr(url->uri, '/');
  if (slash == nullptr) return KTP_INTERNAL_ERROR;
  const char *segment = slash + 1;
  if (std::strlen(segment) == 1) return KTP_INTERNAL_ERROR;
  // Searched only after the last "/", so a dot in a directory name does not count. The dot is part
  // of the result: "/a/b.tar.gz" gives ".gz". An extension longer than size - 1 bytes is cut.
  const char *dot = std::strrchr(segment, '.');
  if (dot == nullptr) return KTP_INTERNAL_ERROR;
  std::snprintf(out, static_cast<size_t>(size), "%s", dot);
  return KTP_OK;
}

// Writes one part per file in list order and then ends the body. Returns -1 when a part fails, and
// otherwise what endMultipartBody returns, where the caller expects 1. A null list only ends the
// body.
int processMultipartContent(Stream *stream, List *uploadFiles) {
  if (uploadFiles != nullptr)
    for (void *e = getNext(uploadFiles, nullptr); e != nullptr; e = getNext(uploadFiles, e)) {
      auto *f = static_cast<UploadFile *>(e);
      if (startNextMultipartBody(stream, f->contentType, f->partName, f->fileName) != 1 ||
          appendFileToBody(stream, f->path) != 1)
        return -1;
    }
  return endMultipartBody(stream);
}

// Each file is preceded by a KTP part of six lines that describes it, the last being
// "<request:ok>". The order within a round matters, as it ties the description to the file after
// it.
int processRemoteInventoryFile(Stream *stream, List *files) {
  if (files != nullptr)
    for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e)) {
      auto *f = static_cast<RemoteInventoryUploadFile *>(e);
      if (startNextKtpBody(stream) != 1) return -1;
      for (const std::string &line : {std::string(f->first), std::to_string(f->number), std::string(f->second),
                                      std::string(f->third), std::string(f->fourth), std::string("<request:ok>")})
        if (writeLine(stream, line.c_str()) < 0) return -1;
      if (startNextMultipartBody(stream, f->contentType, f->partName, f->fileName) != 1 ||
          appendFileToBody(stream, f->path) != 1)
        return -1;
    }
  return endMultipartBody(stream);
}

// Downloads by GET into path, which must be writable for size bytes: with appendName set it comes
// in as a prefix and goes out as the full name. A null url or proxy takes the default. The body
// goes through a ReplacedFile whose commit comes last, so the early returns do not reach it.
int retrieveFile(const Url *url, const Proxy *proxy, char *path, int size, int16_t timeout, int appendName) {
  const Url *target = url != nullptr ? url : defaultUrl;
  if (target == nullptr || path == nullptr || size <= 0) return KTP_INTERNAL_ERROR;
  if (proxy == nullptr) proxy = defaultProxy;
  traceTarget("retrieveFile() -", *target, proxy);
  int code = KTP_OK;
  HeaderData host{};
  ConnectionPtr c = openConnection(*target, proxy, timeout, HTTP_METHOD_GET, host,
                                   {&acceptCharset, &contentType, &subjectType, &ktpVersion, subjectId}, &code);
  if (c == nullptr) return code;
  int error = HTTP_OK;
  Stream *in = getInputStream(c.get(), &error);
  if (in == nullptr) {
    QEL_TRACE_ERROR(logger(), "Get input stream failure, http message=%s", VLG_PARM_STRING, getHttpMessage(error),
                    VLG_PARM_END);
    return getKtpCodeByHttpCode(error);
  }
  // Without this test the body of an error page would be saved as the file.
  if (c->status < 200 || c->status > 206) {
    QEL_TRACE_ERROR(logger(), "HTTP response: version=%s, code=%i, reason=%s", VLG_PARM_STRING, c->responseVersion,
                    VLG_PARM_INT, c->status, VLG_PARM_STRING, c->reason, VLG_PARM_END);
    return KTP_HTTP_ERROR;
  }
  if (appendName != 0) {
    const char *uri = target->uri;
    const char *last = std::strrchr(uri, '/');
    // A uri with at most one "/" is used whole, otherwise the part after the last one: "/a/b.gz"
    // gives "b.gz", while "/b.gz" stays "/b.gz".
    std::string name = last == nullptr ? std::string(uri) : (last == std::strchr(uri, '/') ? std::string(uri) : std::string(last + 1));
    // A uri of just "/" names no file, so host and port make the name: "srv" and 8080 give
    // "srv8080".
    if (name.size() == 1) name = std::string(target->host) + std::to_string(target->port);
    size_t used = strnlen(path, static_cast<size_t>(size));
    // Joined without a separator, so a directory in path has to end in "/".
    if (used < static_cast<size_t>(size)) std::snprintf(path + used, static_cast<size_t>(size) - used, "%s", name.c_str());
  }
  if (path[0] == '\0') {
    QEL_TRACE_ERROR(logger(), "ERROR - dirPath for creating new file is empty!", VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  // A path without "/", or a file directly under the root, has no directory to create.
  if (const char *slash = std::strrchr(path, '/'); slash != nullptr && slash != path) {
    std::string dir(path, static_cast<size_t>(slash - path));
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 && qel_mkdir(dir.c_str()) != 0) {
      QEL_TRACE_ERROR(logger(), "ERROR - Couldn't create directory %s for saving file %s (errno=%d)", VLG_PARM_STRING,
                      dir.c_str(), VLG_PARM_STRING, path, VLG_PARM_INT, errno, VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
  }
  netio::ReplacedFile out(path);
  if (out.file() == nullptr) {
    QEL_TRACE_ERROR(logger(), "ERROR - Couldn't open file %s for saving (errno=%d)", VLG_PARM_STRING, path,
                    VLG_PARM_INT, errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  long long received = 0;
  // Held on the heap, which keeps 64 KiB off the stack.
  std::unique_ptr<char[]> block(new char[kDownloadBlock]);
  for (;;) {
    int n = readHttpBody(c.get(), block.get(), kDownloadBlock);
    // Tested before n <= 0, so that the regular end is not taken for an error.
    if (n == QEL_STREAM_END) break;
    if (n <= 0) {
      QEL_TRACE_ERROR(logger(), "ERROR - Getting Http content, error %d", VLG_PARM_INT, n, VLG_PARM_END);
      return KTP_HTTP_ERROR;
    }
    if (std::fwrite(block.get(), 1, static_cast<size_t>(n), out.file()) != static_cast<size_t>(n)) {
      QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, path, VLG_PARM_INT, errno,
                      VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
    received += n;
  }
  // A reply cut before its announced length is no complete file.
  for (int i = 0; i < c->responseHeaderCount; ++i)
    if (strcasecmp(c->responseHeaders[i]->name, "Content-Length") == 0) {
      qel_int64 announced = 0;
      // Only a shortfall is an error: 900 bytes of an announced 1000 fail. A header that is no
      // number is passed over, and without the header there is nothing to compare.
      if (stringToQelInt64(c->responseHeaders[i]->value, &announced) == 1 && received < announced) {
        QEL_TRACE_ERROR(logger(), "ERROR - Getting Http content, %d of %d bytes", VLG_PARM_LONG, received,
                        VLG_PARM_LONG, announced, VLG_PARM_END);
        return KTP_HTTP_ERROR;
      }
      break;
    }
  // Reached only when the body was read to its end, written without error and not found too short.
  if (!out.commit(0644)) {
    QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, path, VLG_PARM_INT, errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  QEL_TRACE_MID(logger(), "OK - Get %s, %d bytes", VLG_PARM_STRING, path, VLG_PARM_LONG, received, VLG_PARM_END);
  return KTP_OK;
}

// Runs one service from request to control line. KTP_OK means that the exchange was completed; the
// server's verdict is in control. input and output are cast by service id, to property lists for
// Download File and to CatalogRequest and CatalogReply for the catalog, so the caller must pass
// the matching types. The request goes out in a fixed order: headers, common properties, the
// service's own data, "<request:ok>", files.
int executeService(const Url *url, const Proxy *proxy, int serviceId, void *input, List *uploadFiles, void *output,
                   ServiceControlData *control, int16_t timeout) {
  bool known = serviceId >= 0 && serviceId < kServiceSlots;
  QEL_TRACE_MID(logger(), "executeService() - service=%s (ID=%d)", VLG_PARM_STRING,
                known ? servicesNames[serviceId] : "", VLG_PARM_INT, serviceId, VLG_PARM_END);
  // The two ids named here lie within the table but are refused like unknown ones, before a
  // connection is opened.
  if (!known || serviceId == SERVICE_DOWNLOAD_SYSTEM_INFO || serviceId == SERVICE_DOWNLOAD_DIVISION_INFO) {
    QEL_TRACE_ERROR(logger(), "ServiceID %d doesn't exist", VLG_PARM_INT, serviceId, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  ServiceControlData scratch{};
  // A caller may leave control out; the code below then writes to scratch and needs no null tests.
  if (control == nullptr) control = &scratch;
  copyCut(control->message, kServiceFailed);
  const Url *given = url != nullptr ? url : defaultUrl;
  if (given == nullptr) return KTP_INTERNAL_ERROR;
  Url target = *given;
  if (proxy == nullptr) proxy = defaultProxy;
  traceTarget("executeService() -", target, proxy);
  const char *name = servicesNames[serviceId];

  // The Download File headers come from the input before anything is sent.
  bool download = serviceId == SERVICE_DOWNLOAD_FILE;
  DownloadFileRequest file;
  if (download) {
    if (int rc = takeDownloadInput(static_cast<PropList *>(input), file); rc != KTP_OK) return rc;
  }

  char serviceText[16];
  std::snprintf(serviceText, sizeof serviceText, "%d", serviceId);
  HeaderData service{"Service", ""};
  copyCut(service.value, serviceText);
  // Declared before c, as are service and file, so the header data given to the connection by
  // address outlives it.
  HeaderData host{};
  int code = KTP_OK;
  ConnectionPtr c =
      openConnection(target, proxy, timeout, HTTP_METHOD_POST, host,
                     {&acceptCharset, uploadFiles != nullptr ? &contentTypeMultipart : &contentType, &subjectType,
                      &ktpVersion, &service, download ? &file.version : nullptr, download ? &file.hash : nullptr,
                      subjectId},
                     &code);
  if (c == nullptr) return code;

  Stream *body = getOutputStream(c.get());
  if (body == nullptr) return KTP_INTERNAL_ERROR;
  // With files the properties become the first part of a multipart body; without files they are
  // the plain body.
  if (uploadFiles != nullptr && startFirstMultipartBody(body, "text/plain") != 1) return KTP_IO_ERROR;
  PropsPtr common = commonProperties();
  if (common == nullptr) return KTP_INTERNAL_ERROR;
  if (sendGenericData(body, common.get()) != KTP_OK) return KTP_IO_ERROR;
  KtpSendFunction writer = nullptr;
  getSendFunction(serviceId, &writer);
  // A service without a send function sends the common properties alone.
  if (writer != nullptr) {
    if (int rc = writer(body, input); rc != KTP_OK) return rc;
  }
  // Ends the KTP text of the request, so it has to come after the service's data and before the
  // file parts.
  if (writeLine(body, "<request:ok>") < 0) return KTP_IO_ERROR;
  if (uploadFiles != nullptr) {
    int rc = serviceId == SERVICE_UPLOAD_REMOTE_INVENTORY ? processRemoteInventoryFile(body, uploadFiles)
                                                           : processMultipartContent(body, uploadFiles);
    if (rc != 1) return KTP_IO_ERROR;
  }

  int error = HTTP_OK;
  Stream *reply = getInputStream(c.get(), &error);
  // A redirect is reported through error. The stream returned with it is not used, as reply is set
  // anew below.
  bool redirected = error == HTTP_REDIRECTION;
  std::string destination;
  if (download) {
    // Other errors must be returned before downloadDestination, which expects the headers of a
    // usable response.
    if (!redirected && error != HTTP_OK) {
      QEL_TRACE_ERROR(logger(), "Http request end up with error %d and http message=%s", VLG_PARM_INT, error,
                      VLG_PARM_STRING, getHttpMessage(error), VLG_PARM_END);
      return getKtpCodeByHttpCode(error);
    }
    PropList *outList = static_cast<PropList *>(output);
    if (int rc = downloadDestination(c.get(), static_cast<PropList *>(input), &outList, file, redirected, destination);
        rc != KTP_OK)
      return rc;
  }

  // Declared outside the branch because reply may point into it until the control line has been
  // read.
  FileReply local;
  if (redirected) {
    QEL_TRACE_MID(logger(), "HTTP response: version=%s, code=%i, reason=%s", VLG_PARM_STRING, c->responseVersion,
                  VLG_PARM_INT, c->status, VLG_PARM_STRING, c->reason, VLG_PARM_END);
    UrlPtr moved(getRedirectionURL(c.get()));
    if (moved == nullptr) return KTP_HTTP_ERROR;
    QEL_TRACE_MID(logger(), "Url redirected: protocol=%d, host=%s, port=%d, uri=%s", VLG_PARM_INT, moved->protocol,
                  VLG_PARM_STRING, moved->host, VLG_PARM_INT, moved->port, VLG_PARM_STRING, moved->uri, VLG_PARM_END);
    char path[kDownloadPathSize];
    // Normally path is the download directory and retrieveFile adds the name taken from the Url.
    // Download File builds the whole name itself and sets this to 0.
    int append = 1;
    if (download) {
      // Room for four characters and the NUL: ".xml" fits, ".json" is cut to ".jso".
      char extension[5];
      if (getFileExtentionFromUrl(moved.get(), extension, sizeof extension) != KTP_OK) {
        QEL_TRACE_MIN(logger(), "Error getting file extension from url (%s), assuming .gz", VLG_PARM_STRING, moved->uri,
                      VLG_PARM_END);
        std::strcpy(extension, ".gz");
      }
      destination += extension;
      // Has to come before strcpy, which does not check the size of path.
      if (destination.size() >= sizeof path) return KTP_INTERNAL_ERROR;
      std::strcpy(path, destination.c_str());
      append = 0;
      QEL_TRACE_MID(logger(), "Download file service, downloading file from %s to %s", VLG_PARM_STRING, moved->uri,
                    VLG_PARM_STRING, path, VLG_PARM_END);
    } else {
      copyCut(path, defaultDownloadPath);
    }
    // A failure of the second request gives KTP_HTTP_ERROR whatever retrieveFile returned; the
    // closer cause is in its own trace.
    if (retrieveFile(moved.get(), proxy, path, sizeof path, timeout, append) != KTP_OK) {
      QEL_TRACE_ERROR(logger(), "HTTP retrieve file failure. From host: %s, port=%i, uri=%s", VLG_PARM_STRING,
                      moved->host, VLG_PARM_INT, moved->port, VLG_PARM_STRING, moved->uri, VLG_PARM_END);
      return KTP_HTTP_ERROR;
    }
    // Reports the redirect as an ok. A redirected Download File or catalog returns without parsing
    // a control line, so these values are what its caller sees.
    control->ok = 1;
    control->code = 0;
    copyCut(control->message, "Service redirected");
    copyCut(control->redirectPath, path, 255);
    // For Download File the saved file is itself the result, so there is no reply left to read.
    if (download) {
      chmod(path, 0644);
      return KTP_OK;
    }
    if (int rc = local.open(path); rc != KTP_OK) return rc;
    // From here on a redirected reply is read from the saved file just as a direct one is read
    // from the connection.
    reply = local.stream();
    // Filled in before the reader runs. The timestamp is the one from the request, so both
    // structures are needed.
    if (serviceId == SERVICE_DOWNLOAD_CATALOG && output != nullptr && input != nullptr) {
      static_cast<CatalogReply *>(output)->firstNumber = 2;
      static_cast<CatalogReply *>(output)->timestamp = static_cast<CatalogRequest *>(input)->timestamp;
    }
  } else {
    // Tested only in this branch, since after a redirect the stream from the connection does not
    // matter.
    if (reply == nullptr) {
      QEL_TRACE_ERROR(logger(), "Get input stream failure, http message=%s", VLG_PARM_STRING, getHttpMessage(error),
                      VLG_PARM_END);
      return getKtpCodeByHttpCode(error);
    }
    QEL_TRACE_MID(logger(), "HTTP response: version=%s, code=%i, reason=%s", VLG_PARM_STRING, c->responseVersion,
                  VLG_PARM_INT, c->status, VLG_PARM_STRING, c->reason, VLG_PARM_END);
    if (c->status < 200 || c->status > 206) return KTP_HTTP_ERROR;
  }

  // One buffer hands the current line from fetchLine to the reader and on to parseControl.
  BufferPtr line(newStringBuffer(kLineBufferSize));
  if (line == nullptr) return KTP_INTERNAL_ERROR;
  KtpReceiveFunction reader = nullptr;
  getReceiveFunction(serviceId, &reader);
  int rc = KTP_OK;
  // Services differ in who reads which line. Without a reader the reply is a single control line.
  // The readers for Download File and Download Parameters start on an unread stream and leave the
  // control line in the buffer. The other readers find their first line already fetched.
  if (reader == nullptr) {
    if (fetchLine(reply, line.get()) == 0) return KTP_DATA_FORMAT_ERROR;
    rc = parseControl(line.get(), control, serviceId);
  } else if (serviceId == SERVICE_DOWNLOAD_FILE) {
    // The order matters: the reader saves under the working name, the control line must parse, and
    // only then does commit rename the file. A return before that leaves an existing destination
    // alone, and the destructor removes the working file.
    WorkingDownload saved(static_cast<PropList *>(output), destination);
    if (rc = reader(reply, output, line.get()); rc != KTP_OK) return rc;
    if (rc = parseControl(line.get(), control, serviceId); rc != KTP_OK) return rc;
    if (rc = saved.commit(); rc != KTP_OK) return rc;
  } else if (serviceId == SERVICE_DOWNLOAD_PARAMETERS) {
    if (rc = reader(reply, output, line.get()); rc != KTP_OK) return rc;
    rc = parseControl(line.get(), control, serviceId);
  } else {
    if (fetchLine(reply, line.get()) == 0) return KTP_DATA_FORMAT_ERROR;
    if (rc = reader(reply, output, line.get()); rc != KTP_OK) return rc;
    // The saved catalog is not searched for a control line; ok and code were set when the redirect
    // was followed.
    if (serviceId == SERVICE_DOWNLOAD_CATALOG && redirected) {
      chmod(control->redirectPath, 0644);
      return KTP_OK;
    }
    // This reader may have gone on to the control line and kept it in controlLine. If the buffer
    // still holds the same text, another fetchLine would read past it, so the line is parsed as it
    // stands.
    bool copied = serviceId == SERVICE_SELF_UPDATE && output != nullptr &&
                  std::strcmp(line->data, static_cast<SelfUpdateReply *>(output)->controlLine) == 0;
    if (!copied && fetchLine(reply, line.get()) == 0) return KTP_DATA_FORMAT_ERROR;
    rc = parseControl(line.get(), control, serviceId);
  }
  if (rc != KTP_OK) return rc;
  QEL_TRACE_MID(logger(), "executeService() - service=%s (id=%d)", VLG_PARM_STRING, name, VLG_PARM_INT, serviceId,
                VLG_PARM_END);
  return KTP_OK;
}

// The TLS environment of the daemon: the start's steps in order, each failure undoing what the
// earlier ones did, and the status and certificate data the communication control reads.
#include "vallox_environment.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "vallox_keystore_use.h"
#include "vallox_loader.h"
#include "vallox_net_trace.h"
#include "vallox_ssl_handles.h"

// Brings up the TLS environment and keeps what it learns in two global records, vlxInfo and
// clientCertInfo, which the getters copy out. The start loads the toolkit, makes the handle lock,
// prepares the keystore, reads the server and client certificate data and sets up the SSL handles
// last. A failed step releases what was opened and leaves the status at 0. A reload renews the
// handles and the client data only, while a close undoes the start in reverse order.
ValloxInfo vlxInfo = {0, "-1", 0, 0};
ClientCertInfo clientCertInfo = {0, "", 0, 0, 0};
// The entries are matched by position, so their order must follow the fields of
// ValloxKeystoreCalls.
ValloxKeystoreCalls valloxKeystoreCalls = {setupKeystore, extractServerCertificateInfo, extractClientCertificateInfo,
                                           getKeyRingFileName, getStashFileName};

// Indexed by status plus one: entry 0 is for values out of range, entry 1 for status 0 and entry 4
// for status 3.
const char *const vlxStatusMessages[5] = {
    "The VALLOX status is unknown.",
    "The VALLOX is not installed or is not correctly working.",
    "The VALLOX is installed and is working correclty.",
    "The VALLOX is installed,but a reboot is needed to be working.",
    "The VALLOX is installed and is roking correctly, but the ZEL CA certificate is not present.",
};

namespace {

constexpr const char *kClientLabel = "uvor agent certificate";

// A time as the UTC date text of the traces.
struct DateText {
  explicit DateText(qel_int64 seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    text[0] = '\0';
    // A time that can't be converted leaves the empty text set above.
    if (gmtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%c", &tm);
  }
  char text[50];
};

// Cuts the text to length - 1 characters and always ends it with a zero: "abcdef" with length 4
// becomes "abc". A null buffer or a length below 1 writes nothing, which lets callers of the
// getters leave a text out.
void copyCut(char *out, int length, const char *in) {
  if (out == nullptr || length <= 0) return;
  std::snprintf(out, static_cast<size_t>(length), "%s", in);
}

void storeClientCert(const char *organization, qel_int64 agentId, qel_int64 start, qel_int64 end) {
  clientCertInfo.present = 1;
  copyCut(clientCertInfo.organization, sizeof clientCertInfo.organization, organization);
  clientCertInfo.agentId = agentId;
  clientCertInfo.start = start;
  clientCertInfo.end = end;
}

// Undoes the start's lock and toolkit binding after a failed step; status stays 0.
int failStart() {
  // The lock goes before the libraries, the reverse of the order in which the start made them.
  closeSslHandlesLock();
  unloadVallox();
  return 0;
}

}  // namespace

int initValloxEnvironment(const char *valloxDir, const char *dataDir, int fips) {
  NET_MAX("initValloxEnvironment - entry", VLG_PARM_END);
  if (fips == 1) NET_MIN("Initializing Vallox environment with basedir='%s' in fips mode ...", VLG_PARM_STRING, dataDir, VLG_PARM_END);
  else NET_MIN("Initializing Vallox environment with basedir='%s' NOT in fips mode ...", VLG_PARM_STRING, dataDir, VLG_PARM_END);
  // Clears what an earlier start left, so that a start that fails can't show old dates or an old
  // certificate.
  vlxInfo = {0, "-1", 0, 0};
  clientCertInfo = {0, "", 0, 0, 0};

  NET_MIN("Loading Vallox libraries...", VLG_PARM_END);
  char version[256];
  if (loadVallox(valloxDir, version, sizeof version) != 0) {
    NET_ERROR("Error during loading of vallox libraries...", VLG_PARM_END);
    return 0;
  }
  NET_MIN("Vallox successfully loaded - Vallox version is %s", VLG_PARM_STRING, version, VLG_PARM_END);
  copyCut(vlxInfo.version, sizeof vlxInfo.version, version);

  NET_MIN("Initializing SSL handles lock...", VLG_PARM_END);
  if (initSslHandlesLock() != 0) {
    NET_ERROR("Cannot initialize SSL handles lock...", VLG_PARM_END);
    // There is no lock to close yet, so failStart isn't used here.
    unloadVallox();
    return 0;
  }
  NET_MIN("Intializing keystore ...", VLG_PARM_END);
  // Only -2 stops the start; any other result of the keystore calls lets it go on.
  if (valloxKeystoreCalls.setup(dataDir) == -2) {
    NET_ERROR("Error during the setup of kesytore", VLG_PARM_END);
    return failStart();
  }
  NET_MIN("Extracting server certificate info ...", VLG_PARM_END);
  int caFound = 0;
  qel_int64 caStart = 0, caEnd = 0;
  if (valloxKeystoreCalls.serverInfo(&caFound, &caStart, &caEnd) == -2) {
    NET_ERROR("Error during extracting of info from keystore...", VLG_PARM_END);
    return failStart();
  }
  if (caFound) {
    // The DateText temporaries live until the end of the full expression, so their text is still
    // there while the trace call runs.
    NET_MIN("UVOR Server Certificate start date is %s ,expiration date is %s ...", VLG_PARM_STRING, DateText(caStart).text,
            VLG_PARM_STRING, DateText(caEnd).text, VLG_PARM_END);
  } else {
    NET_MIN("No UVOR CA certificate file in the keyring db", VLG_PARM_END);
  }
  vlxInfo.caStart = caStart;
  vlxInfo.caEnd = caEnd;

  NET_MIN("Extracting client certificate info ...", VLG_PARM_END);
  int found = 0;
  qel_int64 agentId = 0, start = 0, end = 0;
  char organization[256] = "";
  if (valloxKeystoreCalls.clientInfo(&found, &agentId, organization, sizeof organization, &start, &end) == -2) {
    NET_ERROR("Error during extracting of info from keystore...", VLG_PARM_END);
    return failStart();
  }
  // Stays 0 unless a certificate is found and valid today. A missing, expired or not yet valid one
  // does not stop the start: the handles are then set up with this flag at 0.
  int useClientCert = 0;
  if (found) {
    time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) {
      Error(traceLoggers[TRACE_CORE], __FILE__, __func__, __LINE__, "Cannot get current time (very strange)", VLG_PARM_END);
      return failStart();
    }
    char id[kQelInt64TextSize];
    qelInt64toA(id, agentId);
    NET_MIN("Current date is=%s", VLG_PARM_STRING, DateText(now).text, VLG_PARM_END);
    NET_MIN("UVOR Client Certificate info: agent id =%s, org name=%s, start date=%s, expiration date=%s ...", VLG_PARM_STRING, id,
            VLG_PARM_STRING, organization, VLG_PARM_STRING, DateText(start).text, VLG_PARM_STRING, DateText(end).text, VLG_PARM_END);
    // Stored before the dates are checked, so getClientCertInfo reports an expired certificate as
    // well.
    storeClientCert(organization, agentId, start, end);
    // Both limits count as valid: with start 100 and end 200, the times 100 and 200 pass while 99
    // and 201 do not.
    if (static_cast<qel_int64>(now) < start) {
      NET_ERROR("ERROR: the client certificate starts its validity in the future ...", VLG_PARM_END);
    } else if (static_cast<qel_int64>(now) > end) {
      NET_ERROR("ERROR: the client certificate is expired !", VLG_PARM_END);
    } else {
      NET_MIN("The client certificate validity range is ok !", VLG_PARM_END);
      useClientCert = 1;
    }
  } else {
    NET_MIN("No UVOR private certificate file in the keyring db", VLG_PARM_END);
  }
  NET_MIN("Setting up ssl environment and handles...", VLG_PARM_END);
  if (setupSsl(valloxKeystoreCalls.keyRingFile(), valloxKeystoreCalls.stashFile(), fips, useClientCert, kClientLabel) != 0) {
    NET_ERROR("Error during setup of SSL handles...", VLG_PARM_END);
    return failStart();
  }
  // Set after the last step that can fail, so a nonzero status means that the whole start
  // succeeded. Without the CA certificate the start still counts as done, with status 3 in place
  // of 1.
  vlxInfo.status = caFound ? 1 : 3;
  NET_MAX("initValloxEnvironment - exit", VLG_PARM_END);
  return vlxInfo.status;
}

// Releases the handles, then the lock, then the libraries. Only the status is reset: the version,
// the dates and clientCertInfo keep their values until the next start.
void closeValloxEnvironment(void) {
  NET_MAX("closeValloxEnvironment - entry", VLG_PARM_END);
  NET_MIN("Closing SSL environment handles ...", VLG_PARM_END);
  closeSsl();
  NET_MIN("Closing SSL handles lock...", VLG_PARM_END);
  closeSslHandlesLock();
  NET_MIN("Unloading VALLOX libraries...", VLG_PARM_END);
  unloadVallox();
  vlxInfo.status = 0;
  NET_MAX("closeValloxEnvironment - exit", VLG_PARM_END);
}

// Needs a start that succeeded. The handles are reloaded first, so a -1 from the extraction below
// comes when they have already been renewed, with clientCertInfo still holding the earlier data.
// vlxInfo isn't touched.
int reloadSslEnvironment(void) {
  NET_MAX("reloadSslEnvironment - entry", VLG_PARM_END);
  if (reloadSsl(valloxKeystoreCalls.keyRingFile(), valloxKeystoreCalls.stashFile(), 1, kClientLabel) != 0) {
    NET_ERROR("Error during reload of SSL handles...", VLG_PARM_END);
    return -1;
  }
  NET_MIN("Extracting client certificate info ...", VLG_PARM_END);
  int found = 0;
  qel_int64 agentId = 0, start = 0, end = 0;
  char organization[256] = "";
  if (valloxKeystoreCalls.clientInfo(&found, &agentId, organization, sizeof organization, &start, &end) == -2) {
    NET_ERROR("Error during extracting of info from keystore...", VLG_PARM_END);
    return -1;
  }
  // When no certificate is found the old record stays as it was, and the reload still returns 0.
  if (found) {
    NET_MIN("Updating clientCertInfo struct..", VLG_PARM_END);
    storeClientCert(organization, agentId, start, end);
  } else {
    NET_MIN("No UVOR private certificate file in the keyring db -strange!", VLG_PARM_END);
  }
  NET_MAX("reloadSslEnvironment - exit", VLG_PARM_END);
  return 0;
}

ValloxStatus getValloxStatus(void) { return vlxInfo.status; }

// Each output is optional: null pointers are skipped, and the version is cut to the caller's
// length.
void getValloxInfo(ValloxStatus *status, char *version, int length, qel_int64 *caStart, qel_int64 *caEnd) {
  if (status != nullptr) *status = vlxInfo.status;
  copyCut(version, length, vlxInfo.version);
  if (caStart != nullptr) *caStart = vlxInfo.caStart;
  if (caEnd != nullptr) *caEnd = vlxInfo.caEnd;
}

void getClientCertInfo(int *present, qel_int64 *agentId, char *organization, int length, qel_int64 *start, qel_int64 *end) {
  if (present != nullptr) *present = clientCertInfo.present;
  if (agentId != nullptr) *agentId = clientCertInfo.agentId;
  copyCut(organization, length, clientCertInfo.organization);
  if (start != nullptr) *start = clientCertInfo.start;
  if (end != nullptr) *end = clientCertInfo.end;
}

const char *getVlxStatusMessage(ValloxStatus status) {
  // Status 0 to 3 gives entry 1 to 4. For example, 3 gives the message about the missing CA
  // certificate, and 7 or -1 gives entry 0.
  return status >= 0 && status <= 3 ? vlxStatusMessages[status + 1] : vlxStatusMessages[0];
}

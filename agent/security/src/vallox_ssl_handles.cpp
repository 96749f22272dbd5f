// The TLS environment handles: the configuration steps of one handle as a table, the FIPS and
// non-FIPS pair with the current one, and the cached peer id, under one read-write lock.
#include "vallox_ssl_handles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vallox_loader.h"
#include "vallox_net_trace.h"
#include "vallox_secure_stream.h"

// Guards the handles, the current selection and the cached peer id below. setupSsl, reloadSsl,
// closeSsl and updatePeerId change them under the write lock; getNewSslConnectionHandle reads them
// under the read lock. initSslHandlesLock has to run before any of these.
Rwl ssl_handles_lock = nullptr;
vlx_handle env_handle_fips = nullptr;
vlx_handle env_handle_not_fips = nullptr;
// An alias of one of the two handles above, not a third one to close. Null means that no
// environment is selected, and connection requests then get no handle.
vlx_handle current_env_handle = nullptr;
// Owned malloc copy, stored with an extra terminator that peerIdLen does not count. An id of 32
// bytes occupies 33.
char *peerId = nullptr;
int peerIdLen = 0;

// The toolkit's text function is reached through a pointer that can still be null, so it is tested
// before the call. A null text is replaced too, which lets callers pass the result straight to a
// "%s" trace.
const char *vlxCodeText(int code) {
  const char *text = vlx_str_error != nullptr ? vlx_str_error(code) : nullptr;
  return text != nullptr ? text : "unknown";
}

namespace {

// Static storage, because the toolkit receives the address of this table and calls through it
// during later connections.
const VlxIoCallbacks kIoCallbacks = {receive_callback, send_callback, nullptr, nullptr};

// Which handles a configuration step applies to, and what it sets.
enum class Applies { kEvery, kFips, kNotFips, kWithCert };
// Selects the toolkit setter in runStep. kV3 is the exception: it reads the current list, edits it
// and writes it back.
enum class Call { kEnum, kText, kNumber, kCallback, kV3 };
// Names the argument of initSslHandle that supplies the text, since a constant table cannot hold
// values known only at run time.
enum class Text { kNone, kKeyDb, kLabel, kStash };

// One row of the configuration. value matters to the enum and number calls only, text to the text
// calls only; trace and error are formats whose "%s" must match what initSslHandle passes.
struct ConfigStep {
  Applies applies;
  Call call;
  int attribute;
  int value;
  Text text;
  const char *trace;
  const char *error;  // "%s": the toolkit's text for the code
};

const ConfigStep kConfigSteps[] = {
    {Applies::kEvery, Call::kEnum, VLX_CLOSE_OPTION, VLX_CLOSE_DELAYED, Text::kNone,
     "Setting close option delayed to SSL environment handle ...", "Error executing vlx_attribute_set_enum - rc=%s ..."},
    {Applies::kEvery, Call::kText, VLX_KEYRING_FILE, 0, Text::kKeyDb,
     "Associating key ring file (%s) to SSL environment handle ...", "Error executing vlx_attr_set_buffer - rc=%s ..."},
    {Applies::kWithCert, Call::kText, VLX_KEYRING_LABEL, 0, Text::kLabel,
     "Associating private cert label (%s) to SSL environment handle ...", "Error executing vlx_attr_set_buffer - rc=%s ..."},
    {Applies::kEvery, Call::kText, VLX_KEYRING_STASH_FILE, 0, Text::kStash,
     "Associating key ring stash file (%s) to SSL environment handle ...", "Error executing vlx_attr_set_buffer - rc=%s ..."},
    {Applies::kFips, Call::kEnum, VLX_CRYPTO_PROVIDER, VLX_PROVIDER_NAX, Text::kNone,
     "Setting SSL environment handle to use NAX crypto library ...", "Error executing vlx_attribute_set_enum - rc=%s ..."},
    {Applies::kFips, Call::kEnum, VLX_FIPS_MODE, VLX_FIPS_ON, Text::kNone,
     "Setting FIPS SSL environment handle to use Fips mopde...", "Error executing vlx_attribute_set_enum - rc=%s"},
    {Applies::kFips, Call::kEnum, VLX_DES_DEPRECATED, 1, Text::kNone,
     "Setting FIPS SSL environment handle to not use DES deprecated algorithms...", "Error executing vlx_attribute_set_enum - rc=%s"},
    {Applies::kNotFips, Call::kV3, VLX_V3_CIPHER_SPECS, 0, Text::kNone,
     "Setting V3 ciphers specs to SSL environment handle ...", "Setting of the V3 cipher specs failed..."},
    {Applies::kEvery, Call::kCallback, VLX_IO_CALLBACK, 0, Text::kNone,
     "Setting non blocking I/O callbacks ...", "Error during vlx_attr_set_callback function - rc=%s"},
    {Applies::kEvery, Call::kNumber, VLX_V2_SID_CACHE_SIZE, 8, Text::kNone,
     "Setting V2 sid cache size to 8...", "Error during vlx_attr_set_numeric_value function - rc=%s"},
    {Applies::kEvery, Call::kNumber, VLX_V3_SID_CACHE_SIZE, 8, Text::kNone,
     "Setting V3 sid cache size to 8...", "Error during vlx_attr_set_numeric_value function - rc=%s"},
};

// Only fips equal to 1 means FIPS, and any other value counts as non-FIPS, the same test that
// initSslHandle and setupSsl use. Each handle therefore gets exactly one of the two groups, plus
// the common steps.
bool applies(Applies a, int fips, int useClientCert) {
  switch (a) {
    case Applies::kEvery: return true;
    case Applies::kFips: return fips == 1;
    case Applies::kNotFips: return fips != 1;
    case Applies::kWithCert: return useClientCert != 0;
  }
  return false;
}

// The step's call; its code (for the V3 edit: 0 or -1, traced by setV3CipherSpecs itself).
int runStep(vlx_handle h, const ConfigStep &s, const char *text) {
  switch (s.call) {
    case Call::kEnum: return vlx_attr_set_enum(h, s.attribute, s.value);
    // Length 0 goes with a terminated string here, in contrast to the explicit lengths used for
    // peer ids and cipher lists.
    case Call::kText: return vlx_attr_set_buffer(h, s.attribute, text != nullptr ? text : "", 0);
    case Call::kNumber: return vlx_attr_set_numeric_value(h, s.attribute, s.value);
    case Call::kCallback: return vlx_attr_set_callback(h, s.attribute, &kIoCallbacks);
    case Call::kV3: return setV3CipherSpecs(h);
  }
  return -1;
}

// Clears the variable as well as closing the handle, so a second call does nothing and the null
// tests elsewhere see that a new handle must be built.
void closeHandle(vlx_handle *h) {
  if (*h != nullptr) vlx_env_close(h);
  *h = nullptr;
}

// Frees the cached id and resets its length together. The caller must hold the write lock, as
// connection opens copy both values under the read lock.
void dropPeerId() {
  if (peerId != nullptr) {
    NET_MIN("Freeing cached peerId ...", VLG_PARM_END);
    std::free(peerId);
  }
  peerId = nullptr;
  peerIdLen = 0;
}

// Reports a failed handle build with the int result as decimal text.
void reportBuildFailure(const char *format, int rc) {
  std::string text = std::to_string(rc);
  NET_ERROR(format, VLG_PARM_STRING, text.c_str(), VLG_PARM_END);
}

// Copies exactly length bytes, so the source needs no terminator. Null, zero and negative lengths
// become an empty string, which callers treat as "nothing set".
std::string textOf(const char *buffer, int length) {
  return buffer != nullptr && length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Pairs a certificate element with its trace format; elements without an entry are passed over
// silently.
struct ElementName {
  int id;
  const char *trace;
};
const ElementName kElementNames[] = {
    {VLX_CERT_COMMON_NAME, "Found common name=(%s)"},
    {VLX_CERT_COUNTRY, "Found country=(%s)"},
    {VLX_CERT_ORGANIZATION, "Found organization=(%s)"},
    {VLX_CERT_ORG_UNIT, "Found organization unit=(%s)"},
    {VLX_CERT_VALIDITY_START, "Found certificate start date=(%s)"},
    {VLX_CERT_VALIDITY_END, "Found certificate end date=(%s)"},
};

// Walks the linked list in the toolkit's order, so the traces follow the certificate and not the
// table. A null list writes nothing.
void traceCertInfo(const CertInfoElement *list) {
  for (const CertInfoElement *el = list; el != nullptr; el = el->next) {
    for (const ElementName &n : kElementNames) {
      if (n.id != el->element_id) continue;
      NET_MAX(n.trace, VLG_PARM_STRING, textOf(el->value, el->value_length).c_str(), VLG_PARM_END);
    }
  }
}

// The protocols of the cipher report.
struct ProtocolReport {
  // The list counts only when the switch attribute reads back as onValue; a filled list under a
  // disabled protocol is reported as unused.
  int switchAttribute, onValue, listAttribute, timeoutAttribute;  // timeout 0: none
  const char *switchFailed, *listFailed, *timeoutFailed;
  const char *listTrace, *timeoutTrace, *noneTrace;
};
const ProtocolReport kProtocols[] = {
    {VLX_CIPHER_V2, VLX_CIPHER_V2_ON, VLX_V2_CIPHER_SPECS, VLX_V2_SESSION_TIMEOUT, "Getting of VLX_CIPHER_V2 failed",
     "Getting of VLX_V2_CIPHER_SPECS failed", "Getting of VLX_V2_SESSION_TIMEOUT failed", "Tthe allowed V2 Cipher Specs are: %s",
     "V2 session timeout is %d seconds.", "No V2 cipher specs will be used."},
    {VLX_CIPHER_V3, VLX_CIPHER_V3_ON, VLX_V3_CIPHER_SPECS, VLX_V3_SESSION_TIMEOUT, "Getting of VLX_CIPHER_V3 failed",
     "Getting of VLX_V3_CIPHER_SPECS failed", "Getting of VLX_V3_SESSION_TIMEOUT failed", "The allowed default V3 Cipher Specs are: %s",
     "V3 session timeout is %d seconds.", "No V3 cipher specs will be used."},
    {VLX_PROTOCOL_TLSV1, VLX_PROTOCOL_TLSV1_ON, VLX_TLS_CIPHER_SPECS, 0, "Getting of VLX_PROTOCOL_TLSV1 failed",
     "Getting of VLX_TLS_CIPHER_SPECS failed", nullptr, "The allowed TLS Cipher Specs are: %s", nullptr, "No TLS cipher specs will be used."},
};

}  // namespace

// Must succeed before the first setupSsl, and once per process run is enough: calling it again
// would replace a lock that others may be holding.
int initSslHandlesLock(void) { return initRwl(&ssl_handles_lock) == 0 ? 0 : -1; }

// Belongs after closeSsl, when no thread can still be inside a function that takes the lock, since
// those functions use ssl_handles_lock directly.
void closeSslHandlesLock(void) {
  if (ssl_handles_lock != nullptr) freeRwl(ssl_handles_lock);
  ssl_handles_lock = nullptr;
}

// Builds one complete environment: open, configuration steps, init, then reports. The work is done
// on a local handle and *place is filled only at the very end, so the caller sees a finished
// handle or null. Callers that pass a shared variable must hold the write lock. Returns 0 or -1;
// the toolkit's own code goes only to the trace.
int initSslHandle(vlx_handle *place, const char *keyDb, const char *stash, int fips, int useClientCert, const char *label) {
  if (fips == 1) NET_MIN("Initializing SSL handle in fips mode ...", VLG_PARM_END);
  else NET_MIN("Initializing SSL handle NOT in fips mode ...", VLG_PARM_END);
  *place = nullptr;
  vlx_handle h = nullptr;
  int rc = vlx_env_open(&h);
  if (rc != 0) {
    NET_ERROR("Error executing vlx_env_open - rc=%s ...", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    return -1;
  }
  // Steps run in table order and all before vlx_env_init, which puts the collected settings into
  // effect. The first failing step abandons the handle, so no environment is used with part of its
  // settings.
  for (const ConfigStep &s : kConfigSteps) {
    if (!applies(s.applies, fips, useClientCert)) continue;
    // Stays null for steps that carry no text, which also picks the trace call without a
    // parameter.
    const char *text = s.text == Text::kKeyDb ? keyDb : s.text == Text::kLabel ? label : s.text == Text::kStash ? stash : nullptr;
    if (text != nullptr) NET_MIN(s.trace, VLG_PARM_STRING, text, VLG_PARM_END);
    else NET_MIN(s.trace, VLG_PARM_END);
    rc = runStep(h, s, text);
    if (rc != 0) {
      // The V3 edit returns its own -1 and not a toolkit code, so there is no code text to print.
      if (s.call == Call::kV3) NET_ERROR(s.error, VLG_PARM_END);
      else NET_ERROR(s.error, VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
      closeHandle(&h);
      return -1;
    }
  }
  NET_MIN("Initializing VLX environment handle...", VLG_PARM_END);
  rc = vlx_env_init(h);
  if (rc != 0) {
    NET_ERROR("Error executing vlx_env_init - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    closeHandle(&h);
    return -1;
  }
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", h);
  NET_MIN("SSL environment handle succesfully initialized - pointer=%s - Displaying ciphers specs ...", VLG_PARM_STRING, pointer, VLG_PARM_END);
  // Purely informative: failures inside are traced and do not affect the handle.
  displayCipherSpecs(h);
  CertInfoElement *list = nullptr;
  // A missing client certificate is a normal outcome and keeps the handle, while another error
  // from this query discards it although vlx_env_init succeeded.
  rc = vlx_attr_get_cert_info(h, VLX_OWN_CERT_INFO, &list);
  if (rc == 0) {
    NET_MIN("The client certificate is present, extracting some infos...", VLG_PARM_END);
    traceCertInfo(list);
  } else if (rc == VLX_ERR_NO_CERTIFICATE) {
    NET_MIN("There is no client certificate", VLG_PARM_END);
  } else {
    NET_ERROR("Error during vlx_attribute_get_cert_info function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    closeHandle(&h);
    return -1;
  }
  *place = h;
  return 0;
}

// Removes the entries 00, 01 and 02 from the handle's default V3 list and keeps the order of the
// rest. Used for the non-FIPS handle, before vlx_env_init. Returns 0 when there is nothing to
// edit, -1 on a toolkit error or a malformed list.
int setV3CipherSpecs(vlx_handle handle) {
  int v3 = 0;
  if (vlx_attr_get_enum(handle, VLX_CIPHER_V3, &v3) != 0) {
    NET_ERROR("Getting of VLX_CIPHER_V3 failed", VLG_PARM_END);
    return -1;
  }
  char *list = nullptr;
  int length = 0;
  if (vlx_attr_get_buffer(handle, VLX_V3_CIPHER_SPECS, &list, &length) != 0) {
    NET_ERROR("Getting of VLX_V3_CIPHER_SPECS failed", VLG_PARM_END);
    return -1;
  }
  std::string specs = textOf(list, length);
  // With V3 off or no list present there is nothing to filter, and the handle stays as it is.
  if (specs.empty() || v3 != VLX_CIPHER_V3_ON) {
    NET_MIN("No V3 cipher specs will be used.", VLG_PARM_END);
    return 0;
  }
  // Each code takes two characters, so an odd size cannot be split reliably and the list is left
  // unchanged.
  if (specs.size() % 2 != 0) {
    NET_ERROR("Strange case - wrong ciphersuites encoding! String size=%d", VLG_PARM_INT, static_cast<int>(specs.size()), VLG_PARM_END);
    return -1;
  }
  NET_MIN("The allowed default V3 Cipher Specs are: %s", VLG_PARM_STRING, specs.c_str(), VLG_PARM_END);
  std::string kept;
  kept.reserve(specs.size());
  // Stepping by two keeps the comparison on code boundaries: "0504010A02" splits into 05, 04, 01,
  // 0A and 02, and "05040A" remains. A plain text search could match across two neighbouring
  // codes.
  for (size_t i = 0; i < specs.size(); i += 2) {
    std::string code = specs.substr(i, 2);
    if (code != "00" && code != "01" && code != "02") kept += code;
  }
  NET_MIN("Now the allowed V3 Cipher Specs are: %s - Setting these values...", VLG_PARM_STRING, kept.c_str(), VLG_PARM_END);
  if (vlx_attr_set_buffer(handle, VLX_V3_CIPHER_SPECS, kept.c_str(), static_cast<int>(kept.size())) != 0) {
    NET_ERROR("Setting of VLX_V3_CIPHER_SPECS to %s failed", VLG_PARM_STRING, kept.c_str(), VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Each protocol is reported independently: a failed query is traced and the loop goes on with the
// next one, because nothing here decides whether the handle is usable.
void displayCipherSpecs(vlx_handle handle) {
  for (const ProtocolReport &p : kProtocols) {
    int on = 0;
    char *list = nullptr;
    int length = 0;
    if (vlx_attr_get_enum(handle, p.switchAttribute, &on) != 0) {
      NET_ERROR(p.switchFailed, VLG_PARM_END);
      continue;
    }
    if (vlx_attr_get_buffer(handle, p.listAttribute, &list, &length) != 0) {
      NET_ERROR(p.listFailed, VLG_PARM_END);
      continue;
    }
    std::string specs = textOf(list, length);
    if (specs.empty() || on != p.onValue) {
      NET_MIN(p.noneTrace, VLG_PARM_END);
      continue;
    }
    NET_MIN(p.listTrace, VLG_PARM_STRING, specs.c_str(), VLG_PARM_END);
    // The TLS row has no timeout attribute, so its report ends with the cipher list.
    if (p.timeoutAttribute == 0) continue;
    int seconds = 0;
    if (vlx_attr_get_numeric_value(handle, p.timeoutAttribute, &seconds) != 0) NET_ERROR(p.timeoutFailed, VLG_PARM_END);
    else NET_MIN(p.timeoutTrace, VLG_PARM_INT, seconds, VLG_PARM_END);
  }
}

// Makes sure the needed handles exist and selects the one for the requested mode. Handles already
// built are reused and the key file arguments then have no effect on them; new key files are taken
// up through reloadSsl. A repeated call with the other mode switches the current handle without
// rebuilding.
int setupSsl(const char *keyDb, const char *stash, int fips, int useClientCert, const char *label) {
  if (fips == 1) NET_MIN("Initializing SSL environment in fips mode ...", VLG_PARM_END);
  else NET_MIN("Initializing SSL environment NOT in fips mode ...", VLG_PARM_END);
  NET_MIN("Getting write lock on the SSL handles...", VLG_PARM_END);
  if (writeLock(ssl_handles_lock) != 0) {
    NET_MIN("Cannot get exclusive lock on the SSL handles...", VLG_PARM_END);
    return -1;
  }
  // Built in both modes and always first: even a non-FIPS setup depends on this handle to bring up
  // the NAX libraries. A failed build leaves it null, so the next call tries again.
  if (env_handle_fips == nullptr) {
    if (fips == 1) NET_MIN("Initializing FIPS SSL environment handle ...", VLG_PARM_END);
    else NET_MIN("Initializing FIPS SSL environment handle BUT only to initialize NAX libraries inside ...", VLG_PARM_END);
    int rc = initSslHandle(&env_handle_fips, keyDb, stash, 1, useClientCert, label);
    if (rc != 0) {
      reportBuildFailure("Error initializing FIPS ssl handle, rc=%s", rc);
      releaseLock(ssl_handles_lock);
      return -1;
    }
  }
  if (fips == 1) {
    NET_MIN("Selecting SSL FIPS handle as current handle...", VLG_PARM_END);
    current_env_handle = env_handle_fips;
  } else {
    // Created on the first non-FIPS request only. Its presence later tells reloadSsl that this
    // handle has to be renewed too.
    if (env_handle_not_fips == nullptr) {
      NET_MIN("Initializing NOT-FIPS SSL environment handle ...", VLG_PARM_END);
      int rc = initSslHandle(&env_handle_not_fips, keyDb, stash, 0, useClientCert, label);
      if (rc != 0) {
        reportBuildFailure("Error initializing NOT FIPS ssl handle, rc=%s", rc);
        closeHandle(&env_handle_fips);
        releaseLock(ssl_handles_lock);
        return -1;
      }
    }
    NET_MIN("Selecting SSL NOT-FIPS handle as current handle...", VLG_PARM_END);
    current_env_handle = env_handle_not_fips;
  }
  releaseLock(ssl_handles_lock);
  return 0;
}

// Replaces the handles with ones built from the given key files. The new ones are completed before
// an old one is closed, so a failed build leaves the previous handles, the selection and the
// cached id in use. The write lock is held throughout, and new connection requests wait until the
// reload ends.
int reloadSsl(const char *keyDb, const char *stash, int useClientCert, const char *label) {
  NET_MIN("Getting write lock on the SSL handles ...", VLG_PARM_END);
  if (writeLock(ssl_handles_lock) != 0) {
    NET_MIN("Cannot get exclusive lock on the SSL handles...", VLG_PARM_END);
    return -1;
  }
  vlx_handle newFips = nullptr, newNotFips = nullptr;
  int rc = initSslHandle(&newFips, keyDb, stash, 1, useClientCert, label);
  if (rc != 0) {
    reportBuildFailure("Error initializing FIPS ssl handle, rc=%s", rc);
    releaseLock(ssl_handles_lock);
    return -1;
  }
  if (env_handle_not_fips != nullptr) {
    rc = initSslHandle(&newNotFips, keyDb, stash, 0, useClientCert, label);
    if (rc != 0) {
      reportBuildFailure("Error initializing NOT FIPS ssl handle, rc=%s", rc);
      // The new FIPS handle is not yet visible to anyone else, so it has to be closed here or it
      // would be lost.
      closeHandle(&newFips);
      releaseLock(ssl_handles_lock);
      return -1;
    }
  }
  NET_MIN("Closing OLD FIPS SSL handle ...", VLG_PARM_END);
  closeHandle(&env_handle_fips);
  env_handle_fips = newFips;
  if (env_handle_not_fips != nullptr) {
    NET_MIN("Closing OLD NOT FIPS SSL handle ...", VLG_PARM_END);
    closeHandle(&env_handle_not_fips);
    env_handle_not_fips = newNotFips;
    current_env_handle = newNotFips;
  } else {
    current_env_handle = newFips;
  }
  // The cached id came from a session under the old environment, so the next handshake must start
  // without it.
  dropPeerId();
  NET_MIN("Releasing write lock on the SSL handles ...", VLG_PARM_END);
  releaseLock(ssl_handles_lock);
  return 0;
}

// Closes both handles and forgets the selection and the cached id in one locked step. Safe to
// repeat, since missing handles are skipped; afterwards getNewSslConnectionHandle yields a null
// connection until setupSsl runs again.
int closeSsl(void) {
  if (writeLock(ssl_handles_lock) != 0) {
    NET_MIN("Cannot get exclusive lock on the SSL handles...", VLG_PARM_END);
    return -1;
  }
  if (env_handle_not_fips != nullptr) {
    NET_MIN("Closing NOT FIPS SSL handle ...", VLG_PARM_END);
    closeHandle(&env_handle_not_fips);
  }
  if (env_handle_fips != nullptr) {
    NET_MIN("Closing FIPS SSL handle ...", VLG_PARM_END);
    closeHandle(&env_handle_fips);
  }
  current_env_handle = nullptr;
  dropPeerId();
  NET_MIN("Releasing write lock on the SSL handles ...", VLG_PARM_END);
  releaseLock(ssl_handles_lock);
  return 0;
}

// Opens a connection on the current environment and hands out a private copy of the cached peer
// id, which the caller must free. The read lock lets several opens run side by side but keeps the
// handle and the id from being replaced meanwhile. The id outputs are written only when a copy is
// made, so the caller has to preset them to null and 0.
int getNewSslConnectionHandle(vlx_handle *connection, char **peerIdCopy, int *peerIdLength) {
  NET_MIN("Getting read lock on the SSL handles...", VLG_PARM_END);
  if (readLock(ssl_handles_lock) != 0) {
    NET_ERROR("Error getting read lock on the SSL handles...", VLG_PARM_END);
    return -1;
  }
  if (current_env_handle == nullptr) {
    NET_ERROR("Error: handles not initialized...", VLG_PARM_END);
    releaseLock(ssl_handles_lock);
    *connection = nullptr;
    // Success with a null connection marks "not initialized"; the caller must test the pointer as
    // well as the result.
    return 0;
  }
  NET_MIN("Opening new SSL connection...", VLG_PARM_END);
  int rc = vlx_sec_soc_open(current_env_handle, connection);
  if (rc != 0) {
    NET_ERROR("Error during vlx_sec_soc_open function - rc=%s", VLG_PARM_STRING, vlxCodeText(rc), VLG_PARM_END);
    releaseLock(ssl_handles_lock);
    return -1;
  }
  if (peerId != nullptr) {
    auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(peerIdLen) + 1));
    // Running out of memory here is not an error: the connection is returned without an id to
    // offer.
    if (copy != nullptr) {
      // The extra byte is the terminator that updatePeerId appended.
      std::memcpy(copy, peerId, static_cast<size_t>(peerIdLen) + 1);
      *peerIdCopy = copy;
      *peerIdLength = peerIdLen;
    }
  }
  NET_MIN("Releasing read lock on the SSL handles ...", VLG_PARM_END);
  releaseLock(ssl_handles_lock);
  return 0;
}

// Replaces the cached id with a copy of the given bytes, so the caller keeps its buffer. id must
// not be null and length must not be negative; qel_ssopen calls it only with a non-null id of
// positive length.
int updatePeerId(const char *id, int length) {
  NET_MIN("Getting write lock on the SSL handles...", VLG_PARM_END);
  if (writeLock(ssl_handles_lock) != 0) {
    NET_ERROR("Cannot get exclusive lock on the SSL handles...", VLG_PARM_END);
    return -1;
  }
  // Compared again under the write lock, because another connection may have stored the same id
  // since the caller took its copy.
  if (peerId != nullptr && peerIdLen == length && std::strncmp(peerId, id, static_cast<size_t>(length)) == 0) {
    NET_MIN("Cached peer id alreay updated - Releasing write lock on the SSL handles ...", VLG_PARM_END);
    releaseLock(ssl_handles_lock);
    return 0;
  }
  auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) {
    NET_ERROR("Cannot do malloc (strange)...", VLG_PARM_END);
    releaseLock(ssl_handles_lock);
    return -1;
  }
  std::memcpy(copy, id, static_cast<size_t>(length));
  copy[length] = '\0';
  // The old id is released only after the new copy is ready, so a failed allocation keeps the
  // previous cache entry.
  std::free(peerId);
  peerId = copy;
  peerIdLen = length;
  NET_MIN("Releasing write lock on the SSL handles ...", VLG_PARM_END);
  releaseLock(ssl_handles_lock);
  return 0;
}

// The key database wrapper over the key-management library's pointers. What a toolkit call
// hands out is held by a small owner that releases it through the matching pointer, so that
// every early return releases what was fetched.
#include "qel_kevrat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "vallox_loader.h"
#include "vallox_net_trace.h"

namespace {

// Toolkit codes this wrapper tells apart.
constexpr int kDbExists = 9;
// This code and the next both make qel_kvrOpenDb return -4 instead of -1, so a caller can tell a
// bad password from a database that fails to open for another reason.
constexpr int kWrongPassword = 16;
constexpr int kWrongKeyPassword = 19;
// Counts as success where CA, chain or scratch certificates are stored, since the wanted
// certificate is there. The private entry at the end of an import gets no such leniency: a
// non-zero code fails it.
constexpr int kAlreadyPresent = 24;
// Unlike kAlreadyPresent, this says that the label is taken, not that the certificate is there. An
// import answers it with one retry under another label, for the first issuer of the chain.
constexpr int kLabelInUse = 25;
// Turned into -5 by the chain lookups, so that an expired chain is reported apart from one that
// cannot be built.
constexpr int kChainExpired = 48;
constexpr int kLabelNotFound = 117;
// The format given to vlxkm_export_cert. extractCertTime base64-decodes the file it is handed, so
// an export must keep this form to be readable there.
constexpr int kBase64Armored = 1;

// The copy comes from malloc, so it must go back through std::free or freeSecret. The text must
// not be null, because strlen reads it at once; newKevrat checks that first. A failed allocation
// gives null.
char *copyText(const char *text) {
  const size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(std::malloc(n));
  if (p != nullptr) std::memcpy(p, text, n);
  return p;
}

// Overwrites the text up to its terminator before freeing it, so the password does not linger in
// released heap memory. Null is accepted, which lets newKevrat call it after a failed copy.
void freeSecret(char *text) {
  if (text == nullptr) return;
  // Plain stores to memory that is freed right after could be dropped as dead by the compiler;
  // writing through a volatile pointer keeps them.
  volatile char *p = text;
  while (*p != '\0') *p++ = '\0';
  std::free(text);
}

// Owners of what the toolkit hands out.
struct LabelListFree {
  // unique_ptr does not call its deleter for a null pointer. The code below can therefore wrap a
  // raw pointer straight after the toolkit call, before looking at the return code.
  void operator()(VlxKmLabelList *l) const { vlxkm_free_label_list(l); }
};
struct KeyItemFree {
  void operator()(VlxKmKeyItem *i) const { vlxkm_free_key_item(i); }
};
struct KeyItemListFree {
  void operator()(VlxKmKeyItemList *l) const { vlxkm_free_key_item_list(l); }
};
struct BufferFree {
  void operator()(unsigned char *b) const { vlxkm_free(b); }
};
// Decrypted and encrypted private keys share the C type VlxKmItem but have different release
// functions. Two deleters make Pki and Epki distinct types, so one cannot be moved into the other
// by mistake.
struct PkiFree {
  void operator()(VlxKmItem *i) const { vlxkm_free_priv_key_info_item(i); }
};
struct EpkiFree {
  void operator()(VlxKmItem *i) const { vlxkm_free_epki_item(i); }
};
using LabelList = std::unique_ptr<VlxKmLabelList, LabelListFree>;
using KeyItem = std::unique_ptr<VlxKmKeyItem, KeyItemFree>;
using KeyItemList = std::unique_ptr<VlxKmKeyItemList, KeyItemListFree>;
using Buffer = std::unique_ptr<unsigned char, BufferFree>;
using Pki = std::unique_ptr<VlxKmItem, PkiFree>;
using Epki = std::unique_ptr<VlxKmItem, EpkiFree>;

// The 14-digit UTC time of now into out (15 bytes): false when the time cannot be had.
bool utcStamp(char (&out)[15], bool traced) {
  const time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    if (traced) NET_ERROR("Couldn't get time", VLG_PARM_END);
    return false;
  }
  // gmtime_r fills this caller-owned struct rather than the static one of gmtime, so threads
  // taking a stamp at the same time do not disturb each other.
  struct tm utc {};
  if (gmtime_r(&now, &utc) == nullptr) {
    if (traced) NET_ERROR("gmtime() execution failed", VLG_PARM_END);
    return false;
  }
  // strftime returns the characters written without the terminator: 4 for the year and 2 for each
  // of month, day, hour, minute and second make 14, which with the terminator fills the 15 bytes.
  // A year of five digits would not fit, strftime would return 0, and the result is false.
  return std::strftime(out, sizeof out, "%Y%m%d%H%M%S", &utc) == 14;
}

// The length is the whole buffer size, terminator included, so 256 keeps at most 255 characters
// and the text always ends in a zero. A null text becomes an empty one; a null buffer or a length
// of zero or less leaves everything untouched.
void copyCut(char *out, int length, const char *text) {
  if (out == nullptr || length <= 0) return;
  std::snprintf(out, static_cast<size_t>(length), "%s", text != nullptr ? text : "");
}

// The UTC "%c" text of a time, for the traces.
void dateText(char (&out)[50], qel_int64 when) {
  const time_t t = static_cast<time_t>(when);
  struct tm utc {};
  // Set first, so the buffer is a valid empty text for the trace if the time cannot be converted.
  out[0] = '\0';
  if (gmtime_r(&t, &utc) != nullptr) std::strftime(out, sizeof out, "%c", &utc);
}

}  // namespace

// Builds the wrapper in memory without touching a database: the caller then runs init where needed
// and openDb or createDb, and releases the object with closeKevrat. Path and password are copied,
// so the caller's strings may go away. Null comes back for a null argument or a failed allocation.
Kevrat *newKevrat(const char *path, const char *password) {
  if (path == nullptr || password == nullptr) return nullptr;
  auto *kevrat = static_cast<Kevrat *>(std::calloc(1, sizeof(Kevrat)));
  auto *data = static_cast<KevratPrivateData *>(std::calloc(1, sizeof(KevratPrivateData)));
  char *pathCopy = copyText(path);
  char *passwordCopy = copyText(password);
  // All four allocations are tried before this single test, so some may have worked and others
  // not. Both release functions accept null, which lets one block undo every combination.
  if (kevrat == nullptr || data == nullptr || pathCopy == nullptr || passwordCopy == nullptr) {
    std::free(kevrat);
    std::free(data);
    std::free(pathCopy);
    freeSecret(passwordCopy);
    return nullptr;
  }
  data->handle = nullptr;
  data->path = pathCopy;
  data->password = passwordCopy;
  kevrat->data = data;
  // These pointers serve as the object's methods. A C function pointer carries no object, so
  // callers pass kevrat->data as the first argument each time.
  kevrat->init = qel_kvrinit;
  kevrat->createDb = qel_kvrCreateDb;
  kevrat->openDb = qel_kvrOpenDb;
  kevrat->addCACertificate = qel_kvrAddCACertificate;
  kevrat->extractCACertificate = qel_kvrExtractCACertificate;
  kevrat->deleteKey = qel_kvrDeleteKey;
  kevrat->createStash = qel_kvrCreateStash;
  kevrat->importPrivateCertificate = qel_kvrImportPrivateCertificate;
  kevrat->extractPrivateCertificateInfo = qel_kvrExtractPrivateCertificateInfo;
  return kevrat;
}

// Accepts null and a wrapper whose database was never opened. The handle is closed while data
// still exists, and the password is wiped before its memory goes back.
void closeKevrat(Kevrat *kevrat) {
  if (kevrat == nullptr) return;
  KevratPrivateData *data = kevrat->data;
  if (data != nullptr) {
    if (data->handle != nullptr) vlxkm_close_key_db(data->handle);
    std::free(data->path);
    freeSecret(data->password);
    std::free(data);
  }
  std::free(kevrat);
}

// Sets the handle to null without closing it, so it belongs before openDb or createDb; run on an
// open wrapper it would lose the handle that closeKevrat needs.
int qel_kvrinit(KevratPrivateData *self) {
  self->handle = nullptr;
  const int rc = vlxkm_init();
  if (rc != 0) {
    NET_ERROR("Couldn't init kevrat - vlxkm_init return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Makes an empty database at the path, replacing one that is already there along with its entries.
// setupKeystore therefore calls it only when it found no key database. Returns 0, or -1 after a
// trace.
int qel_kvrCreateDb(KevratPrivateData *self) {
  int rc = vlxkm_create_new_key_db(self->path, self->password, 0, &self->handle);
  if (rc == kDbExists) {
    NET_MIN("Couldn't create keystore because already exists, remove it and create again", VLG_PARM_END);
    // The result of the removal is not looked at; the second attempt to create decides the
    // outcome, and its code is the one traced.
    vlxkm_remove_key_db(self->path);
    rc = vlxkm_create_new_key_db(self->path, self->password, 0, &self->handle);
  }
  if (rc != 0) {
    // Whatever the failed call left in the handle is dropped, so closeKevrat does not try to close
    // it.
    self->handle = nullptr;
    NET_ERROR("Couldn't create keystore - vlxkm_create_new_key_db return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc,
              VLG_PARM_END);
    return -1;
  }
  VlxKmLabelList *raw = nullptr;
  rc = vlxkm_get_key_db_label_list(self->handle, &raw);
  // Taken into the owner before rc is tested, so the list is released on the failing path too. The
  // handle stays set on that path and is closed later by closeKevrat.
  LabelList labels(raw);
  if (rc != 0) {
    NET_ERROR("%s: Error while cleaning keystore. vlxkm_get_key_db_label_list returned with rc == %d", VLG_PARM_STRING,
              "qel_kvrCreateDb", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  // A new database may come with entries of the toolkit's own; a failed deletion ends the
  // cleaning without failing the creation.
  for (VlxKmLabelList *l = labels.get(); l != nullptr; l = l->next) {
    if (vlxkm_delete_key(self->handle, l->label) != 0) break;
  }
  return 0;
}

// Returns 0 when open, -4 for a wrong password and -1 for any other failure.
// extractClientCertificateInfoFromFile relies on the -4 to report the password as the cause.
int qel_kvrOpenDb(KevratPrivateData *self) {
  // Opened into a local, so that self->handle changes on success only and closeKevrat does not see
  // a value from a failed open.
  VLXKM_DB_HANDLE handle = nullptr;
  const int rc = vlxkm_open_key_db(self->path, self->password, &handle);
  if (rc != 0) {
    NET_ERROR("Couldn't open keystore (%s) - return code is %d, pls see kevrat api docs", VLG_PARM_STRING, self->path, VLG_PARM_INT,
              rc, VLG_PARM_END);
    if (rc == kWrongPassword || rc == kWrongKeyPassword) {
      NET_ERROR("A wrong password was supplied", VLG_PARM_END);
      return -4;
    }
    return -1;
  }
  self->handle = handle;
  return 0;
}

// Decodes the base64 file into DER bytes and stores them under the CA prefix followed by the
// present UTC time. That stamp is what lets qel_kvrGetMostRecentLabel find the latest one. Returns
// 0 also when the certificate was there before, else -1.
int qel_kvrAddCACertificate(KevratPrivateData *self, const char *file) {
  unsigned char *raw = nullptr;
  int length = 0;
  int rc = vlxkm_base64_decode_file_to_buf(file, &raw, &length);
  Buffer der(raw);
  if (rc != 0) {
    NET_ERROR("Couldn't decode certificate - vlxkm_base64_decode_file_to_buf returned code is %d, pls see kevrat api docs",
              VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  char stamp[15];
  char label[KEVRAT_LABEL_SIZE];
  if (!utcStamp(stamp, false)) {
    NET_ERROR("Couldn't get time", VLG_PARM_END);
    return -1;
  }
  std::snprintf(label, sizeof label, "%s%s", KEVRAT_CA_LABEL_PREFIX, stamp);
  rc = vlxkm_store_ca_cert(self->handle, der.get(), length, label);
  // Success for the caller: takeInDeliveredCertificate can then go on and delete the delivered
  // file, even when an earlier run stored it but did not get as far as deleting it.
  if (rc == kAlreadyPresent) {
    NET_MIN("The certificate is already present, do nothing", VLG_PARM_END);
  } else if (rc != 0) {
    NET_ERROR("Couldn't store certificate - vlxkm_store_ca_cert return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc,
              VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Walks the labels and keeps the greatest one that starts with the CA prefix. The label buffer
// must hold KEVRAT_LABEL_SIZE characters and is written on success only. Returns -1 when the list
// cannot be read or is empty, and -2 when no label has the prefix.
int qel_kvrGetMostRecentLabel(VLXKM_DB_HANDLE handle, char *label) {
  VlxKmLabelList *raw = nullptr;
  const int rc = vlxkm_get_key_db_label_list(handle, &raw);
  LabelList labels(raw);
  if (rc != 0) {
    NET_ERROR("ERROR - Error retrieving labels list", VLG_PARM_END);
    return -1;
  }
  if (!labels) {
    NET_ERROR("ERROR - labels list is empty", VLG_PARM_END);
    return -1;
  }
  const size_t prefixLength = std::strlen(KEVRAT_CA_LABEL_PREFIX);
  // Points into the label list, not to a copy, so it is valid only while labels lives; the text is
  // copied out before the return releases the list.
  const char *best = nullptr;
  for (VlxKmLabelList *l = labels.get(); l != nullptr; l = l->next) {
    if (l->label == nullptr || std::strncmp(l->label, KEVRAT_CA_LABEL_PREFIX, prefixLength) != 0) continue;
    if (best == nullptr) {
      NET_MID("OK - First UVOR label found: %s", VLG_PARM_STRING, l->label, VLG_PARM_END);
      best = l->label;
      continue;
    }
    NET_MID("OK - UVOR label found: %s", VLG_PARM_STRING, l->label, VLG_PARM_END);
    // Stamps have a fixed width with the largest unit first, so comparing bytes also compares
    // times. With equal leading digits, an ending of 10 beats 09 because '1' is greater than '0'
    // at the first difference. Stamps without leading zeros would break this order.
    if (std::strcmp(l->label, best) > 0) {
      NET_MID("OK - newer UVOR label found: %s", VLG_PARM_STRING, l->label, VLG_PARM_END);
      best = l->label;
    } else {
      NET_MID("This UVOR label is not the newer", VLG_PARM_END);
    }
  }
  if (best == nullptr) {
    NET_MIN("There are no labels with UVOR prefix", VLG_PARM_END);
    return -2;
  }
  copyCut(label, KEVRAT_LABEL_SIZE, best);
  return 0;
}

// Writes the newest CA certificate to the file. The codes of the label search pass through
// unchanged, so -2 still means that there is no CA certificate; extractServerCertificateInfo turns
// it into "not found" rather than an error.
int qel_kvrExtractCACertificate(KevratPrivateData *self, const char *file) {
  char label[KEVRAT_LABEL_SIZE];
  const int found = qel_kvrGetMostRecentLabel(self->handle, label);
  if (found != 0) {
    NET_MIN("qel_kvrGetMostRecentLabel returned %d", VLG_PARM_INT, found, VLG_PARM_END);
    return found;
  }
  const int rc = vlxkm_export_cert(self->handle, label, file, kBase64Armored);
  if (rc != 0) {
    NET_MIN("vlxkm_export_cert returned %d - see kevrat doc", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  return 0;
}

// The toolkit's reasons are not told apart: a label that is not there gives -1 like any other
// failure, with the code in the trace.
int qel_kvrDeleteKey(KevratPrivateData *self, const char *label) {
  const int rc = vlxkm_delete_key(self->handle, label);
  if (rc != 0) {
    NET_ERROR("vlxkm_delete_key returned %d - see kevrat doc", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Works on the database path, not on the open handle, and stashes the password passed in rather
// than self->password. The two must agree for the stash to open the database later; setupKeystore
// passes the password its wrapper was made with.
int qel_kvrCreateStash(KevratPrivateData *self, const char *password) {
  return vlxkm_stash_key_db_pwd(self->path, password) == 0 ? 0 : -1;
}

// Fetches the entry, checks that it has a private key, a certificate and a subject, fills the
// outputs, and then has the toolkit build the chain. Returns 0, -3 when the label or one of those
// parts is missing, -5 for an expired chain and -1 for other failures. The database must be open.
int qel_kvrExtractPrivateCertificateInfo(KevratPrivateData *self, const char *label, char *cn, char *ou, char *o, char *c,
                                         int length, qel_int64 *start, qel_int64 *end) {
  NET_MIN("Extracting private certificate with label (%s) from keystore (%s) ...", VLG_PARM_STRING, label, VLG_PARM_STRING,
          self->path, VLG_PARM_END);
  VlxKmKeyItem *rawItem = nullptr;
  int rc = vlxkm_get_key_item_by_label(self->handle, label, &rawItem);
  KeyItem item(rawItem);
  if (rc == kLabelNotFound) {
    NET_MIN("The label is not present", VLG_PARM_END);
    return -3;
  }
  if (rc != 0) {
    NET_ERROR("Couldn't extract certificate with label (%s) from keystore (%s) - return code is %d, pls see kevrat api docs",
              VLG_PARM_STRING, label, VLG_PARM_STRING, self->path, VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  NET_MIN("Checking if the certificate is really private...", VLG_PARM_END);
  // The null test comes first, because a zero return code alone is not taken as proof that an
  // entry was handed out.
  if (item == nullptr || item->is_private != 1) {
    NET_ERROR("The certificate with label (%s) has no private key associated!", VLG_PARM_STRING, label, VLG_PARM_END);
    return -3;
  }
  NET_MIN("Checking if there is a certificate associated...", VLG_PARM_END);
  if (item->certificate == nullptr) {
    NET_ERROR("The certificate with label (%s) has no certificate associated!", VLG_PARM_STRING, label, VLG_PARM_END);
    return -3;
  }
  NET_MIN("Extracting subject info...", VLG_PARM_END);
  const VlxKmSubject *subject = item->certificate->subject;
  if (subject == nullptr) {
    NET_ERROR("The certificate with label (%s) has no subject info!", VLG_PARM_STRING, label, VLG_PARM_END);
    return -3;
  }
  *start = item->certificate->not_before;
  *end = item->certificate->not_after;
  // One length serves all four buffers, so each must be at least that large. The outputs are
  // filled before the chain is looked at, hence they hold values even when the result is -5.
  copyCut(cn, length, subject->common_name);
  copyCut(ou, length, subject->org_unit);
  copyCut(o, length, subject->organization);
  copyCut(c, length, subject->country);
  char from[50], to[50];
  dateText(from, *start);
  dateText(to, *end);
  NET_MAX("Extracetd Subject info:(CommonName=%s,OrgUnit=%s,Org=%s,Country=%s,startDate=%s,EndDate=%s)", VLG_PARM_STRING, cn,
          VLG_PARM_STRING, ou, VLG_PARM_STRING, o, VLG_PARM_STRING, c, VLG_PARM_STRING, from, VLG_PARM_STRING, to, VLG_PARM_END);
  // The chain is built only for its return code; its elements are not read, and the owner releases
  // them on return.
  VlxKmKeyItemList *rawChain = nullptr;
  rc = vlxkm_get_key_item_list_by_label(self->handle, label, &rawChain);
  KeyItemList chain(rawChain);
  if (rc == kChainExpired) {
    NET_MIN("At least one certificate of certificate chain has expired!", VLG_PARM_END);
    return -5;
  }
  if (rc != 0) {
    NET_ERROR("Couldn't extract chain of certificate from keystore (%s) - return code is %d, pls see kevrat api docs",
              VLG_PARM_STRING, self->path, VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Copies the issuers of the entry into the destination first, then the entry itself with its
// private key, re-encrypted when the two passwords differ. Both databases must be open.
// Certificates inserted before a later step fails stay in the destination, so a caller that wants
// all or nothing needs a backup of it.
int qel_kvrImportPrivateCertificate(KevratPrivateData *self, const char *label, KevratPrivateData *destination) {
  char stamp[15];
  // Taken once, so that the labels made for one import share the same stamp.
  if (!utcStamp(stamp, true)) return -1;
  char caLabel[KEVRAT_LABEL_SIZE];
  std::snprintf(caLabel, sizeof caLabel, "%s%s", KEVRAT_CA_LABEL_PREFIX, stamp);
  NET_MIN("Importing private certificate and chain with label (%s) from keystore (%s) to keystore (%s)", VLG_PARM_STRING, label,
          VLG_PARM_STRING, self->path, VLG_PARM_STRING, destination->path, VLG_PARM_END);
  NET_MIN("Extracting private certificate with label (%s) from keystore (%s) ...", VLG_PARM_STRING, label, VLG_PARM_STRING,
          self->path, VLG_PARM_END);
  VlxKmKeyItem *rawItem = nullptr;
  int rc = vlxkm_get_key_item_by_label(self->handle, label, &rawItem);
  KeyItem item(rawItem);
  if (rc != 0 || item == nullptr) {
    NET_ERROR("Couldn't extract certificate with label (%s) from keystore (%s) - return code is %d, pls see kevrat api docs",
              VLG_PARM_STRING, label, VLG_PARM_STRING, self->path, VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  NET_MIN("Checking if the certificate is really private...", VLG_PARM_END);
  if (item->is_private != 1) {
    NET_ERROR("The certificate with label (%s) has no private key associated!", VLG_PARM_STRING, label, VLG_PARM_END);
    return -1;
  }
  NET_MIN("Extracting private certificate chain with label (%s) from keystore (%s) ...", VLG_PARM_STRING, label, VLG_PARM_STRING,
          self->path, VLG_PARM_END);
  VlxKmKeyItemList *rawChain = nullptr;
  rc = vlxkm_get_key_item_list_by_label(self->handle, label, &rawChain);
  KeyItemList chain(rawChain);
  if (rc != 0) {
    NET_ERROR("Couldn't extract certificate chain with label (%s) from keystore (%s)- return code is %d, pls see kevrat api docs",
              VLG_PARM_STRING, label, VLG_PARM_STRING, self->path, VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  if (!chain) {
    NET_ERROR("The certificate chain is null!", VLG_PARM_END);
    return -1;
  }
  // The head of the list stands for the entry itself, and the loop below starts at the element
  // after it. A list of one therefore brings no issuer, and the import is refused before anything
  // is written.
  if (chain->next == nullptr) {
    NET_ERROR("The certificate chain has only one element!", VLG_PARM_END);
    return -1;
  }
  // Counts the issuers from 0. For a chain of three, the head is skipped, the next gets the CA
  // prefix and the stamp, and the last gets the intermediate prefix, the stamp and "_1".
  int n = 0;
  for (VlxKmKeyItemList *l = chain->next; l != nullptr; l = l->next, ++n) {
    const char *sourceLabel = l->item != nullptr && l->item->label != nullptr ? l->item->label : "";
    NET_MIN("Processing certificate with label (%s)...", VLG_PARM_STRING, sourceLabel, VLG_PARM_END);
    VlxKmKeyItem *rawElement = nullptr;
    // Fetched again as an entry with an owner of its own, so that its label can be swapped without
    // touching the list that the loop is walking.
    rc = vlxkm_get_key_item_by_label(self->handle, sourceLabel, &rawElement);
    KeyItem element(rawElement);
    if (rc != 0 || element == nullptr) {
      NET_ERROR("Error getting the certificate with label (%s)- return code is %d, pls see kevrat api docs", VLG_PARM_STRING,
                sourceLabel, VLG_PARM_INT, rc, VLG_PARM_END);
      return -1;
    }
    char newLabel[KEVRAT_LABEL_SIZE];
    if (n == 0)
      std::snprintf(newLabel, sizeof newLabel, "%s", caLabel);
    else
      std::snprintf(newLabel, sizeof newLabel, "%s%s_%d", KEVRAT_INTERMEDIATE_LABEL_PREFIX, stamp, n);
    // The original pointer is kept because the entry is released through the toolkit, while
    // newLabel is a local array that must never reach that release.
    char *oldLabel = element->label;
    element->label = newLabel;
    NET_MIN("Inserting into destination keystore with label (%s)...", VLG_PARM_STRING, newLabel, VLG_PARM_END);
    rc = vlxkm_insert_key_item(destination->handle, element.get());
    if (rc == kLabelInUse && n == 0) {
      // A CA certificate taken in within this second (a cert.arm delivered with the client
      // certificate) holds the CA label of the time: the first one of the chain goes under the
      // intermediate label with number 0 instead.
      std::snprintf(newLabel, sizeof newLabel, "%s%s_%d", KEVRAT_INTERMEDIATE_LABEL_PREFIX, stamp, 0);
      NET_MIN("Inserting into destination keystore with label (%s)...", VLG_PARM_STRING, newLabel, VLG_PARM_END);
      // The entry still points at newLabel, so rewriting that array was enough to relabel it for
      // this second attempt.
      rc = vlxkm_insert_key_item(destination->handle, element.get());
    }
    // Put back before the code is examined, so that the failing return below also releases the
    // entry with its own label.
    element->label = oldLabel;
    if (rc == kAlreadyPresent) {
      NET_MIN("The certificate is already present, skipping", VLG_PARM_END);
    } else if (rc != 0) {
      NET_ERROR("Error inserting the certificate with label (%s)- return code is %d, pls see kevrat api docs", VLG_PARM_STRING,
                sourceLabel, VLG_PARM_INT, rc, VLG_PARM_END);
      return -1;
    }
  }
  chain.reset();
  Epki reencrypted;
  // Remembered so that the entry can get its own key back after the insertion, whichever key was
  // used for it.
  VlxKmItem *ownKey = item->encrypted_private_key;
  // The private key is encrypted under the password of its database. With equal passwords the
  // encrypted item can be inserted as it stands, and no decrypted key comes into memory.
  if (std::strcmp(self->password, destination->password) != 0) {
    NET_MIN("Destination pwd is different than source pwd: reencrypt private key ...", VLG_PARM_END);
    NET_MIN("Decrypting private key ...", VLG_PARM_END);
    VlxKmItem *rawPki = nullptr;
    rc = vlxkm_get_priv_key_info_item_from_epki_item(ownKey, self->password, &rawPki);
    Pki pki(rawPki);
    if (rc != 0) {
      NET_ERROR("Couldn't decrypt private certificate - return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc, VLG_PARM_END);
      return -1;
    }
    NET_MIN("Ecrypting private key ...", VLG_PARM_END);
    VlxKmItem *rawEpki = nullptr;
    rc = vlxkm_get_epki_item_from_private_key(pki.get(), destination->password, &rawEpki);
    // The owner is declared outside this block because the insertion further down still needs the
    // re-encrypted key, whereas the decrypted one ends with the block.
    reencrypted.reset(rawEpki);
    if (rc != 0) {
      NET_ERROR("Couldn't encrypt private key - return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc, VLG_PARM_END);
      return -1;
    }
    // pki is released (its bytes cleared) here, as soon as the key is encrypted again.
  }
  NET_MIN("Importing private certificate into keystore ...", VLG_PARM_END);
  // The entry carries the re-encrypted key only for its insertion; its own is put back after.
  if (reencrypted) item->encrypted_private_key = reencrypted.get();
  rc = vlxkm_insert_key_item(destination->handle, item.get());
  // Done before the result is tested. Left in place, the re-encrypted item would be released
  // twice, once by the entry and once by its own owner, and the original would not be released at
  // all.
  item->encrypted_private_key = ownKey;
  if (rc != 0) {
    NET_ERROR("Couldn't import private certificate - return code is %d, pls see kevrat api docs", VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  return 0;
}

namespace {

// The entries of an open database, read one by one.
bool readEntries(VLXKM_DB_HANDLE handle, std::vector<KeyItem> &out) {
  VlxKmLabelList *raw = nullptr;
  if (vlxkm_get_key_db_label_list(handle, &raw) != 0) return false;
  LabelList labels(raw);
  for (VlxKmLabelList *l = labels.get(); l != nullptr; l = l->next) {
    VlxKmKeyItem *rawItem = nullptr;
    const int rc = vlxkm_get_key_item_by_label(handle, l->label, &rawItem);
    KeyItem item(rawItem);
    // One unreadable entry fails the whole read, since a partial view could hide an issuer or the
    // wanted certificate. The vector may then hold the entries read so far, which their owners
    // release.
    if (rc != 0 || item == nullptr) return false;
    out.push_back(std::move(item));
  }
  return true;
}

// Entries that pass have a certificate with a non-empty DER encoding, which is what
// sameCertificate and putCertificate dereference without further tests.
bool isCertificateEntry(const VlxKmKeyItem &item) {
  return item.is_private != 1 && item.certificate != nullptr && item.certificate->der != nullptr &&
         item.certificate->der_length > 0;
}

// Compares the full DER bytes, lengths first so that memcmp stays within both buffers. A
// certificate with the same names but another key or signature does not match.
bool sameCertificate(const VlxKmCertItem &a, const VlxKmCertItem &b) {
  return a.der_length == b.der_length && std::memcmp(a.der, b.der, static_cast<size_t>(a.der_length)) == 0;
}

// The certificate of an entry inserted as a certificate entry under a label of the scratch
// database: true when it is in (or was already, byte for byte).
bool putCertificate(VLXKM_DB_HANDLE scratch, const VlxKmKeyItem &item, const char *label) {
  // A shallow copy: the certificate pointer is shared with the source entry, which still owns it.
  // The copy gets no owner, so nothing is released twice, and the changes below leave the original
  // alone.
  VlxKmKeyItem copy = item;
  copy.label = const_cast<char *>(label);
  copy.is_private = 0;
  // The private key stays out of the scratch database, which receives the certificate alone.
  copy.encrypted_private_key = nullptr;
  const int rc = vlxkm_insert_key_item(scratch, &copy);
  return rc == 0 || rc == kAlreadyPresent;
}

// A database this check made, closed and removed with the object.
struct ScratchDb {
  // Borrowed, not copied: the caller's path text must outlive the object, because the destructor
  // uses it.
  const char *path;
  VLXKM_DB_HANDLE handle = nullptr;
  ~ScratchDb() {
    // A null handle means that the database was not created here, so a file that may already be at
    // the path is left in place.
    if (handle == nullptr) return;
    vlxkm_close_key_db(handle);
    vlxkm_remove_key_db(path);
  }
};

}  // namespace

// Tells whether the certificate under the label chains up to a CA certificate held in anchors.
// Both sets are copied into a scratch database, the toolkit builds the chain there, and its
// issuers are compared with the held ones. Returns 1 for yes, 0 for no, -2 when anchors holds no
// certificate entry, -5 for an expired chain and -1 for other failures.
int qel_kvrChainReachesAnchor(KevratPrivateData *source, const char *label, KevratPrivateData *anchors,
                              const char *scratchPath) {
  std::vector<KeyItem> held, offered;
  if (!readEntries(anchors->handle, held) || !readEntries(source->handle, offered)) {
    NET_ERROR("Couldn't read the entries of the keystores (%s, %s)", VLG_PARM_STRING, anchors->path, VLG_PARM_STRING,
              source->path, VLG_PARM_END);
    return -1;
  }
  // Entries with a private key, such as the agent's own client certificate, are no anchors.
  // Erasing them from the vector also releases them.
  std::erase_if(held, [](const KeyItem &i) { return !isCertificateEntry(*i); });
  if (held.empty()) {
    NET_MIN("The keystore (%s) holds no CA certificate", VLG_PARM_STRING, anchors->path, VLG_PARM_END);
    return -2;
  }
  const VlxKmKeyItem *leaf = nullptr;
  for (const KeyItem &i : offered)
    if (i->label != nullptr && std::strcmp(i->label, label) == 0) leaf = i.get();
  if (leaf == nullptr || leaf->certificate == nullptr || leaf->certificate->der == nullptr) {
    NET_ERROR("Private certificate with label (%s) not found in keystore (%s)", VLG_PARM_STRING, label, VLG_PARM_STRING,
              source->path, VLG_PARM_END);
    return -1;
  }
  // The scratch database holds copies of certificates only (its password guards nothing). The
  // held ones go in before the offered ones, so that the chain takes a held issuer first.
  ScratchDb scratch{scratchPath};
  VLXKM_DB_HANDLE created = nullptr;
  if (vlxkm_create_new_key_db(scratchPath, "chain", 0, &created) != 0) {
    NET_ERROR("Couldn't create the keystore (%s) to check a certificate chain", VLG_PARM_STRING, scratchPath, VLG_PARM_END);
    return -1;
  }
  scratch.handle = created;
  // Stored under a fixed label, whatever the caller's label was, so the lookup below can name it
  // without clashing with the "held" and "offered" ones.
  bool put = putCertificate(scratch.handle, *leaf, "leaf");
  int n = 0;
  // The counter runs on through both loops: two held certificates and one offered give "held 0",
  // "held 1" and "offered 2". Once an insertion fails, the && skips the remaining ones.
  for (const KeyItem &i : held) put = put && putCertificate(scratch.handle, *i, ("held " + std::to_string(n++)).c_str());
  for (const KeyItem &i : offered)
    if (isCertificateEntry(*i)) put = put && putCertificate(scratch.handle, *i, ("offered " + std::to_string(n++)).c_str());
  if (!put) {
    NET_ERROR("Couldn't copy the certificates into the keystore (%s) to check a certificate chain", VLG_PARM_STRING,
              scratchPath, VLG_PARM_END);
    return -1;
  }
  VlxKmKeyItemList *rawChain = nullptr;
  const int rc = vlxkm_get_key_item_list_by_label(scratch.handle, "leaf", &rawChain);
  KeyItemList chain(rawChain);
  if (rc == kChainExpired) {
    NET_MIN("At least one certificate of certificate chain has expired!", VLG_PARM_END);
    return -5;
  }
  if (rc != 0 || !chain) {
    NET_ERROR("Couldn't build the certificate chain of label (%s) - return code is %d, pls see kevrat api docs", VLG_PARM_STRING,
              label, VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  // Starts after the head, so the checked certificate cannot count as its own anchor; one of its
  // issuers must equal a held certificate. A chain made only of offered certificates therefore
  // ends in 0.
  for (VlxKmKeyItemList *l = chain->next; l != nullptr; l = l->next) {
    if (l->item == nullptr || l->item->certificate == nullptr) continue;
    for (const KeyItem &h : held)
      if (sameCertificate(*l->item->certificate, *h->certificate)) {
        NET_MIN("The certificate with label (%s) verifies up to the CA certificate with label (%s)", VLG_PARM_STRING, label,
                VLG_PARM_STRING, h->label != nullptr ? h->label : "", VLG_PARM_END);
        return 1;
      }
  }
  NET_ERROR("The certificate with label (%s) of keystore (%s) does not verify up to a CA certificate of keystore (%s)",
            VLG_PARM_STRING, label, VLG_PARM_STRING, source->path, VLG_PARM_STRING, anchors->path, VLG_PARM_END);
  return 0;
}

// Reads the validity range of a base64 certificate file without any database. The two outputs are
// written only on success, and -1 is returned otherwise.
int extractCertTime(const char *file, qel_int64 *start, qel_int64 *end) {
  VlxKmCertItem cert;
  vlxkm_init_cert_item(&cert);
  unsigned char *raw = nullptr;
  int length = 0;
  int rc = vlxkm_base64_decode_file_to_buf(file, &raw, &length);
  Buffer der(raw);
  if (rc != 0) {
    NET_ERROR("ERROR - Base64 decoding file to buffer - vlxkm_base64_decode_file_to_buf returns %d, please see kevrat docs",
              VLG_PARM_INT, rc, VLG_PARM_END);
    return -1;
  }
  rc = vlxkm_extract_cert_item(der.get(), length, &cert);
  if (rc != 0) {
    NET_ERROR("ERROR - Extracting certificate item - vlxkm_extract_cert_item returns %d, please see kevrat docs", VLG_PARM_INT, rc,
              VLG_PARM_END);
    vlxkm_free_cert_item(&cert);
    return -1;
  }
  *start = cert.not_before;
  *end = cert.not_after;
  // Points into the certificate item, so the trace has to come before that item is freed.
  const char *name = cert.subject != nullptr && cert.subject->common_name != nullptr ? cert.subject->common_name : "";
  NET_MIN("Certificate with common name (%s) has validity range from (%ld) to (%ld)...", VLG_PARM_STRING, name, VLG_PARM_LONG,
          static_cast<long>(*start), VLG_PARM_LONG, static_cast<long>(*end), VLG_PARM_END);
  vlxkm_free_cert_item(&cert);
  return 0;
}

// The key-management library's entry points over the in-memory key database: every change is
// made on a copy, written through and only then kept, so a failed write changes nothing.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#pragma GCC visibility push(default)
#include "vallox_km.h"
#pragma GCC visibility pop
#include "vlx_certfile.h"
#include "vlx_files.h"
#include "vlx_keydb.h"
#include "vlx_stash.h"

namespace {

using vlx::KeyDbEntry;

// Owner read and write only. It applies to the database and the stash file, while VLXKM_ExportCert
// writes certificates with 0644.
constexpr unsigned kDbMode = 0600;
// Set by VLXKM_Init and not cleared again. The calls that create or open a database test it; the
// other calls on a handle rely on that handle having come from one of those two. It is atomic, so
// one thread may set it while another reads it.
std::atomic<bool> g_initialized{false};

// The object behind a VLXKM_DB_HANDLE. Path and password stay in memory because each change
// rewrites the whole file with them. The entries match what was last read from or written to the
// file by this handle.
struct KmDb {
  std::string path, password;
  std::vector<KeyDbEntry> entries;
};

// An unchecked cast: callers test for null first, and nothing here can tell a closed or foreign
// handle from a live one.
KmDb *db(VLXKM_DB_HANDLE h) { return static_cast<KmDb *>(h); }

// Serializes the whole list in memory before touching the file, so a serialization error returns
// its own code with the old file still in place.
int save(const std::string &path, const std::string &password, const std::vector<KeyDbEntry> &entries) {
  std::vector<unsigned char> bytes;
  int rc = vlx::serializeKeyDb(entries, password, bytes);
  if (rc != VLXKM_OK) return rc;
  return vlx::writeFileAtomic(path, bytes.data(), bytes.size(), kDbMode) ? VLXKM_OK : VLXKM_ERR_IO;
}

// Builds new entries from label and DER, which gives the copy certificate objects of its own. The
// order is kept, so an index found in the original is valid in the copy; VLXKM_DeleteKey depends
// on that.
std::vector<KeyDbEntry> copyOf(const std::vector<KeyDbEntry> &entries) {
  std::vector<KeyDbEntry> out;
  out.reserve(entries.size());
  for (const KeyDbEntry &e : entries) {
    KeyDbEntry c;
    vlx::makeEntry(e.label, e.der.data(), e.der.size(), c);
    // The encrypted key is not an argument of makeEntry and has to be carried over by hand.
    // Without this line the next save would write the database without its private keys.
    c.epki = e.epki;
    out.push_back(std::move(c));
  }
  return out;
}

// Adds an entry after the duplicate and label checks, and writes the database.
int addEntry(KmDb *d, KeyDbEntry entry) {
  // The certificate check runs before the label check on purpose for callers: an entry matching in
  // both gives VLXKM_ERR_DUPLICATE, which VLXKM_ImportKeys passes over, while a label clash stops
  // it. Importing the same source twice therefore succeeds the second time and adds nothing.
  for (const KeyDbEntry &e : d->entries) {
    if (e.der == entry.der) return VLXKM_ERR_DUPLICATE;
  }
  for (const KeyDbEntry &e : d->entries) {
    if (e.label == entry.label) return VLXKM_ERR_LABEL_IN_USE;
  }
  std::vector<KeyDbEntry> next = copyOf(d->entries);
  next.push_back(std::move(entry));
  // The copy replaces d->entries only after the write succeeded, so memory and file stay in step
  // when it fails.
  int rc = save(d->path, d->password, next);
  if (rc == VLXKM_OK) d->entries = std::move(next);
  return rc;
}

// Gives the index of the first entry with exactly this label, or entries.size() when there is
// none. Callers must compare with the size before indexing.
size_t find(const KmDb *d, const char *label) {
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (d->entries[i].label == label) return i;
  }
  return d->entries.size();
}

// Allocates with malloc, because the text is later released with free by the C-style free
// functions. The extra byte holds the terminator; null means out of memory.
char *dupText(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// free accepts null, so a subject whose texts were only partly allocated can be released here too.
void freeSubject(VlxKmSubject *s) {
  if (s == nullptr) return;
  std::free(s->common_name);
  std::free(s->org_unit);
  std::free(s->organization);
  std::free(s->country);
  std::free(s);
}

// Fills the item step by step and leaves it partly filled on failure; the caller then frees it.
// The item must be zeroed beforehand, otherwise that cleanup would free stray pointers.
int fillCertItem(const unsigned char *der, int length, VlxKmCertItem *item) {
  // d2i_X509 moves the pointer it is given past the parsed bytes. The local copy keeps der at the
  // start for the memcpy below.
  const unsigned char *p = der;
  vlx::X509Ptr cert(d2i_X509(nullptr, &p, length));
  if (!cert) return VLXKM_ERR_BAD_CERTIFICATE;
  item->der = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(length)));
  if (item->der == nullptr) return VLXKM_ERR_NO_MEMORY;
  std::memcpy(item->der, der, static_cast<size_t>(length));
  item->der_length = length;
  item->not_before = vlx::certNotBefore(cert.get());
  item->not_after = vlx::certNotAfter(cert.get());
  X509_NAME *name = X509_get_subject_name(cert.get());
  // A certificate with an empty subject is accepted and leaves item->subject as it was, which is
  // null in a zeroed item.
  if (name != nullptr && X509_NAME_entry_count(name) > 0) {
    auto *s = static_cast<VlxKmSubject *>(std::calloc(1, sizeof(VlxKmSubject)));
    if (s == nullptr) return VLXKM_ERR_NO_MEMORY;
    s->common_name = dupText(vlx::nameField(name, NID_commonName));
    s->org_unit = dupText(vlx::nameField(name, NID_organizationalUnitName));
    s->organization = dupText(vlx::nameField(name, NID_organizationName));
    s->country = dupText(vlx::nameField(name, NID_countryName));
    // Attached before the four texts are checked, so that after a failed allocation the caller's
    // cleanup reaches the subject.
    item->subject = s;
    if (!s->common_name || !s->org_unit || !s->organization || !s->country) return VLXKM_ERR_NO_MEMORY;
  }
  return VLXKM_OK;
}

// Copies the bytes into a heap item, or returns null when memory runs out, with nothing left
// allocated.
VlxKmItem *newItem(const std::vector<unsigned char> &bytes) {
  auto *item = static_cast<VlxKmItem *>(std::calloc(1, sizeof(VlxKmItem)));
  if (item == nullptr) return nullptr;
  // malloc(0) may return null, which would look like a lack of memory, so empty input gets one
  // byte and length 0.
  item->data = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (item->data == nullptr) {
    std::free(item);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(item->data, bytes.data(), bytes.size());
  item->length = static_cast<int>(bytes.size());
  return item;
}

void freeItem(VlxKmItem *item, bool secret) {
  if (item == nullptr) return;
  // OPENSSL_cleanse is used because a plain memset just before free may be optimised away.
  if (secret && item->data != nullptr) OPENSSL_cleanse(item->data, static_cast<size_t>(item->length));
  std::free(item->data);
  std::free(item);
}

// Stores the item in *out before the steps that can fail. On an error the caller holds a partly
// filled item and must release it with VLXKM_FreeKeyItem, or through the list that contains it.
int newKeyItem(const KeyDbEntry &e, VlxKmKeyItem **out) {
  auto *item = static_cast<VlxKmKeyItem *>(std::calloc(1, sizeof(VlxKmKeyItem)));
  if (item == nullptr) return VLXKM_ERR_NO_MEMORY;
  *out = item;
  item->label = dupText(e.label);
  item->is_private = e.epki.empty() ? 0 : 1;
  // calloc leaves the certificate item in the same zeroed state as VLXKM_InitCertItem, as
  // fillCertItem needs.
  item->certificate = static_cast<VlxKmCertItem *>(std::calloc(1, sizeof(VlxKmCertItem)));
  if (item->label == nullptr || item->certificate == nullptr) return VLXKM_ERR_NO_MEMORY;
  if (!e.epki.empty() && (item->encrypted_private_key = newItem(e.epki)) == nullptr) return VLXKM_ERR_NO_MEMORY;
  return fillCertItem(e.der.data(), static_cast<int>(e.der.size()), item->certificate);
}

// Lengths arrive as signed int. Refusing zero and negative values here matters because they are
// cast to size_t later, where -1 would become a huge size.
bool validLength(const unsigned char *p, int length) { return p != nullptr && length > 0; }

// Keeps C++ exceptions from crossing the extern "C" boundary. A failed allocation becomes
// VLXKM_ERR_NO_MEMORY, any other exception VLXKM_ERR_BAD_ARGUMENT.
template <typename F>
int guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return VLXKM_ERR_NO_MEMORY;
  } catch (...) {
    return VLXKM_ERR_BAD_ARGUMENT;
  }
}

// Shared by opening and importing. An unreadable file gives VLXKM_ERR_IO; a wrong password or
// damaged content is left to the parser's own code.
int openInto(const char *path, const char *password, std::vector<KeyDbEntry> &entries) {
  std::vector<unsigned char> bytes;
  if (!vlx::readWholeFile(path, bytes)) return VLXKM_ERR_IO;
  return vlx::parseKeyDb(bytes.data(), bytes.size(), password, entries);
}

}  // namespace

extern "C" {

int VLXKM_Init(void) {
  g_initialized = true;
  return VLXKM_OK;
}

// Removes just the database file. A stash file written for the same path stays, and a missing file
// gives VLXKM_ERR_IO. A handle still open on the path keeps its entries and would write the file
// again at its next change.
int VLXKM_RemoveKeyDb(const char *path) {
  if (path == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
  return ::unlink(path) == 0 ? VLXKM_OK : VLXKM_ERR_IO;
}

// Writes an empty database at once, so a handle is given out only when its file exists. The third
// parameter is unnamed and has no effect.
int VLXKM_CreateNewKeyDb(const char *path, const char *password, int, VLXKM_DB_HANDLE *handle) {
  return guarded([&]() -> int {
    if (path == nullptr || password == nullptr || handle == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    if (!g_initialized) return VLXKM_ERR_NOT_INITIALIZED;
    if (std::strlen(password) > VLXKM_STASH_MAX_PASSWORD) return VLXKM_ERR_PASSWORD_TOO_LONG;
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as an existing database even when its
    // target is missing.
    if (::lstat(path, &st) == 0) return VLXKM_ERR_DB_EXISTS;
    auto *d = new KmDb{path, password, {}};
    int rc = save(d->path, d->password, d->entries);
    if (rc != VLXKM_OK) {
      delete d;
      return rc;
    }
    *handle = d;
    return VLXKM_OK;
  });
}

// The unique_ptr frees the object on each error return; release then hands it to the caller, who
// gives it back through VLXKM_CloseKeyDb.
int VLXKM_OpenKeyDb(const char *path, const char *password, VLXKM_DB_HANDLE *handle) {
  return guarded([&]() -> int {
    if (path == nullptr || password == nullptr || handle == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    if (!g_initialized) return VLXKM_ERR_NOT_INITIALIZED;
    auto d = std::make_unique<KmDb>(KmDb{path, password, {}});
    int rc = openInto(path, password, d->entries);
    if (rc != VLXKM_OK) return rc;
    *handle = d.release();
    return VLXKM_OK;
  });
}

// For single blocks such as those from VLXKM_Malloc or VLXKM_Base64DecodeFileToBuf. Items and
// lists hold further pointers and need their own free functions.
void VLXKM_Free(void *pointer) { std::free(pointer); }

// Stores the certificate without a private key. The SSL library takes such entries as trust
// anchors.
int VLXKM_StoreCACert(VLXKM_DB_HANDLE handle, const unsigned char *der, int length, const char *label) {
  return guarded([&]() -> int {
    if (handle == nullptr || !validLength(der, length) || label == nullptr || *label == '\0') return VLXKM_ERR_BAD_ARGUMENT;
    KeyDbEntry e;
    if (!vlx::makeEntry(label, der, static_cast<size_t>(length), e)) return VLXKM_ERR_BAD_CERTIFICATE;
    return addEntry(db(handle), std::move(e));
  });
}

// Both outputs are written only on success. The buffer comes from malloc and is released with
// VLXKM_Free.
int VLXKM_Base64DecodeFileToBuf(const char *path, unsigned char **buffer, int *length) {
  return guarded([&]() -> int {
    if (path == nullptr || buffer == nullptr || length == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    std::vector<unsigned char> text, der;
    if (!vlx::readWholeFile(path, text)) return VLXKM_ERR_IO;
    if (!vlx::decodeCertificateText(text.data(), text.size(), der)) return VLXKM_ERR_BAD_CERTIFICATE;
    auto *out = static_cast<unsigned char *>(std::malloc(der.size()));
    if (out == nullptr) return VLXKM_ERR_NO_MEMORY;
    std::memcpy(out, der.data(), der.size());
    *buffer = out;
    *length = static_cast<int>(der.size());
    return VLXKM_OK;
  });
}

int VLXKM_ExportCert(VLXKM_DB_HANDLE handle, const char *label, const char *path, int base64Armored) {
  return guarded([&]() -> int {
    if (handle == nullptr || label == nullptr || path == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    size_t i = find(d, label);
    if (i == d->entries.size()) return VLXKM_ERR_LABEL_NOT_FOUND;
    std::vector<unsigned char> out;
    if (base64Armored) {
      BIO *mem = BIO_new(BIO_s_mem());
      // BIO_free accepts null, so a failed allocation and a failed write can share this branch.
      if (mem == nullptr || PEM_write_bio_X509(mem, d->entries[i].cert.get()) != 1) {
        BIO_free(mem);
        return VLXKM_ERR_NO_MEMORY;
      }
      char *data = nullptr;
      long n = BIO_get_mem_data(mem, &data);
      // data points into the memory BIO, so the bytes must be copied before BIO_free.
      out.assign(data, data + n);
      BIO_free(mem);
    } else {
      out = d->entries[i].der;
    }
    return vlx::writeFileAtomic(path, out.data(), out.size(), 0644) ? VLXKM_OK : VLXKM_ERR_IO;
  });
}

// Removes the entry from a copy and saves that. If the write fails, the entry is still present in
// both the handle and the file.
int VLXKM_DeleteKey(VLXKM_DB_HANDLE handle, const char *label) {
  return guarded([&]() -> int {
    if (handle == nullptr || label == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    size_t i = find(d, label);
    if (i == d->entries.size()) return VLXKM_ERR_LABEL_NOT_FOUND;
    std::vector<KeyDbEntry> next = copyOf(d->entries);
    next.erase(next.begin() + static_cast<long>(i));
    int rc = save(d->path, d->password, next);
    if (rc == VLXKM_OK) d->entries = std::move(next);
    return rc;
  });
}

// Nothing is saved here because each change was already written when it was made. The password is
// wiped before its string is freed, and the handle is invalid afterwards.
int VLXKM_CloseKeyDb(VLXKM_DB_HANDLE handle) {
  if (handle == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
  KmDb *d = db(handle);
  OPENSSL_cleanse(d->password.data(), d->password.size());
  delete d;
  return VLXKM_OK;
}

// The item must be fresh from VLXKM_InitCertItem. On failure its pointers are freed, and on
// success they are overwritten without freeing older ones.
int VLXKM_ExtractCertItem(const unsigned char *der, int length, VlxKmCertItem *item) {
  return guarded([&]() -> int {
    if (!validLength(der, length) || item == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    int rc = fillCertItem(der, length, item);
    if (rc != VLXKM_OK) VLXKM_FreeCertItem(item);
    return rc;
  });
}

void VLXKM_InitCertItem(VlxKmCertItem *item) {
  if (item != nullptr) std::memset(item, 0, sizeof *item);
}

// Frees what the item holds but not the item itself, which may belong to a larger object or the
// caller's stack. Zeroing it makes a second call harmless.
void VLXKM_FreeCertItem(VlxKmCertItem *item) {
  if (item == nullptr) return;
  std::free(item->der);
  freeSubject(item->subject);
  std::memset(item, 0, sizeof *item);
}

void VLXKM_FreeLabelList(VlxKmLabelList *list) {
  while (list != nullptr) {
    VlxKmLabelList *next = list->next;
    std::free(list->label);
    std::free(list);
    list = next;
  }
}

// Appends through tail, which points at the place for the next node, so the labels keep database
// order. An empty database gives a null list and VLXKM_OK.
int VLXKM_GetKeyDbLabelList(VLXKM_DB_HANDLE handle, VlxKmLabelList **list) {
  if (handle == nullptr || list == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
  VlxKmLabelList *head = nullptr, **tail = &head;
  for (const KeyDbEntry &e : db(handle)->entries) {
    auto *node = static_cast<VlxKmLabelList *>(std::calloc(1, sizeof(VlxKmLabelList)));
    // The node is not linked yet when its label fails, so it is freed separately from the nodes
    // already in the list.
    if (node == nullptr || (node->label = dupText(e.label)) == nullptr) {
      std::free(node);
      VLXKM_FreeLabelList(head);
      return VLXKM_ERR_NO_MEMORY;
    }
    *tail = node;
    tail = &node->next;
  }
  *list = head;
  return VLXKM_OK;
}

// Works from the two texts alone: it does not open the database or test the password against it.
// The encoded bytes are wiped whether or not the write succeeded.
int VLXKM_StashKeyDbPwd(const char *path, const char *password) {
  return guarded([&]() -> int {
    if (path == nullptr || password == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    unsigned char bytes[VLXKM_STASH_SIZE];
    if (!vlx::encodeStash(password, bytes)) return VLXKM_ERR_PASSWORD_TOO_LONG;
    bool ok = vlx::writeFileAtomic(vlx::stashPathFor(path), bytes, sizeof bytes, kDbMode);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return ok ? VLXKM_OK : VLXKM_ERR_IO;
  });
}

int VLXKM_GetKeyItemByLabel(VLXKM_DB_HANDLE handle, const char *label, VlxKmKeyItem **item) {
  return guarded([&]() -> int {
    if (handle == nullptr || label == nullptr || item == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    size_t i = find(d, label);
    if (i == d->entries.size()) return VLXKM_ERR_LABEL_NOT_FOUND;
    VlxKmKeyItem *out = nullptr;
    int rc = newKeyItem(d->entries[i], &out);
    if (rc != VLXKM_OK) {
      VLXKM_FreeKeyItem(out);
      return rc;
    }
    *item = out;
    return VLXKM_OK;
  });
}

// Returns the entry and its issuers in the order chainOf gives. One expired member refuses the
// whole list: with a valid leaf and root but an expired intermediate the result is
// VLXKM_ERR_CHAIN_EXPIRED. A certificate ending in this very second still passes.
int VLXKM_GetKeyItemListByLabel(VLXKM_DB_HANDLE handle, const char *label, VlxKmKeyItemList **list) {
  return guarded([&]() -> int {
    if (handle == nullptr || label == nullptr || list == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    size_t i = find(d, label);
    if (i == d->entries.size()) return VLXKM_ERR_LABEL_NOT_FOUND;
    std::vector<size_t> chain = vlx::chainOf(d->entries, i);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (size_t c : chain) {
      if (vlx::certNotAfter(d->entries[c].cert.get()) < now) return VLXKM_ERR_CHAIN_EXPIRED;
    }
    VlxKmKeyItemList *head = nullptr, **tail = &head;
    for (size_t c : chain) {
      auto *node = static_cast<VlxKmKeyItemList *>(std::calloc(1, sizeof(VlxKmKeyItemList)));
      int rc = node == nullptr ? VLXKM_ERR_NO_MEMORY : newKeyItem(d->entries[c], &node->item);
      // The node is linked before rc is tested, so freeing the list also releases a key item that
      // was only partly filled.
      if (node != nullptr) {
        *tail = node;
        tail = &node->next;
      }
      if (rc != VLXKM_OK) {
        VLXKM_FreeKeyItemList(head);
        return rc;
      }
    }
    *list = head;
    return VLXKM_OK;
  });
}

void VLXKM_FreeKeyItemList(VlxKmKeyItemList *list) {
  while (list != nullptr) {
    VlxKmKeyItemList *next = list->next;
    VLXKM_FreeKeyItem(list->item);
    std::free(list);
    list = next;
  }
}

// Entries are added and written one at a time. When one fails with anything but a duplicate, the
// import stops and the entries before it stay in the database.
int VLXKM_ImportKeys(VLXKM_DB_HANDLE handle, const char *sourcePath, const char *sourcePassword) {
  return guarded([&]() -> int {
    if (handle == nullptr || sourcePath == nullptr || sourcePassword == nullptr) return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    std::vector<KeyDbEntry> source;
    int rc = openInto(sourcePath, sourcePassword, source);
    if (rc != VLXKM_OK) return rc;
    for (KeyDbEntry &e : source) {
      // A private key is encrypted under the source's password and has to be encrypted again under
      // this database's, or it could not be opened here later.
      if (!e.epki.empty()) {
        std::vector<unsigned char> pki;
        rc = vlx::decryptKey(e.epki.data(), e.epki.size(), sourcePassword, pki);
        if (rc == VLXKM_OK) rc = vlx::encryptKey(pki.data(), pki.size(), d->password, e.epki);
        // Wiped before rc is tested, so the plain key is cleared on the error path as well.
        OPENSSL_cleanse(pki.data(), pki.size());
        if (rc != VLXKM_OK) return rc;
      }
      rc = addEntry(d, std::move(e));
      if (rc != VLXKM_OK && rc != VLXKM_ERR_DUPLICATE) return rc;
    }
    return VLXKM_OK;
  });
}

// Asking for zero bytes still gives a block, so null means out of memory.
void *VLXKM_Malloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void VLXKM_FreeKeyItem(VlxKmKeyItem *item) {
  if (item == nullptr) return;
  std::free(item->label);
  freeItem(item->encrypted_private_key, false);
  // This call frees only the contents of the certificate item, so the item itself is freed on the
  // next line. Both accept null, which a partly built item may hold.
  VLXKM_FreeCertItem(item->certificate);
  std::free(item->certificate);
  std::free(item);
}

// Checks everything before addEntry changes the database. With is_private at 0 a key item that is
// present is ignored, and the entry is stored as a plain certificate.
int VLXKM_InsertKeyItem(VLXKM_DB_HANDLE handle, const VlxKmKeyItem *item) {
  return guarded([&]() -> int {
    if (handle == nullptr || item == nullptr || item->label == nullptr || *item->label == '\0' || item->certificate == nullptr ||
        !validLength(item->certificate->der, item->certificate->der_length))
      return VLXKM_ERR_BAD_ARGUMENT;
    KmDb *d = db(handle);
    KeyDbEntry e;
    if (!vlx::makeEntry(item->label, item->certificate->der, static_cast<size_t>(item->certificate->der_length), e))
      return VLXKM_ERR_BAD_CERTIFICATE;
    if (item->is_private) {
      const VlxKmItem *k = item->encrypted_private_key;
      if (k == nullptr || !validLength(k->data, k->length)) return VLXKM_ERR_BAD_ARGUMENT;
      e.epki.assign(k->data, k->data + k->length);
      // The key must open under this database's password, and belong to the certificate.
      vlx::PkeyPtr key = vlx::decryptPrivateKey(e.epki, d->password);
      if (!key) return VLXKM_ERR_BAD_KEY_PASSWORD;
      if (X509_check_private_key(e.cert.get(), key.get()) != 1) return VLXKM_ERR_BAD_ARGUMENT;
    }
    return addEntry(d, std::move(e));
  });
}

// The result holds the key unencrypted. Release it with VLXKM_FreePrivKeyInfoItem, which wipes it,
// and not with VLXKM_FreeEPKIItem.
int VLXKM_GetPrivKeyInfoItemFromEPKIItem(const VlxKmItem *epki, const char *password, VlxKmItem **pki) {
  return guarded([&]() -> int {
    if (epki == nullptr || !validLength(epki->data, epki->length) || password == nullptr || pki == nullptr)
      return VLXKM_ERR_BAD_ARGUMENT;
    std::vector<unsigned char> bytes;
    int rc = vlx::decryptKey(epki->data, static_cast<size_t>(epki->length), password, bytes);
    if (rc != VLXKM_OK) return rc;
    *pki = newItem(bytes);
    // The new item has its own copy, so this one is wiped even when that allocation failed.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return *pki != nullptr ? VLXKM_OK : VLXKM_ERR_NO_MEMORY;
  });
}

int VLXKM_GetEPKIItemFromPrivateKey(const VlxKmItem *pki, const char *password, VlxKmItem **epki) {
  return guarded([&]() -> int {
    if (pki == nullptr || !validLength(pki->data, pki->length) || password == nullptr || epki == nullptr)
      return VLXKM_ERR_BAD_ARGUMENT;
    std::vector<unsigned char> bytes;
    int rc = vlx::encryptKey(pki->data, static_cast<size_t>(pki->length), password, bytes);
    if (rc != VLXKM_OK) return rc;
    *epki = newItem(bytes);
    return *epki != nullptr ? VLXKM_OK : VLXKM_ERR_NO_MEMORY;
  });
}

void VLXKM_FreePrivKeyInfoItem(VlxKmItem *pki) { freeItem(pki, true); }
void VLXKM_FreeEPKIItem(VlxKmItem *epki) { freeItem(epki, false); }

}  // extern "C"

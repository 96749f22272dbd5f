// The key database wrapper against a fake key-management library: C++ functions put into the
// loader's pointers, over two in-memory databases, with the codes of the calls chosen per case
// and every call the wrapper makes counted. The wrapper on the real library is exercised through
// the keystore's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qel_kevrat.h"
#include "security_trace.h"
#include "vallox_loader.h"

namespace {

// One entry of an in-memory database. The defaults describe a public certificate with a complete
// subject, and a case switches off or replaces just the part it is about. itemOf turns an entry
// into the structure the library would hand out.
struct FakeEntry {
  FakeEntry() = default;
  FakeEntry(std::string l) : label(std::move(l)) {}
  std::string label;
  bool isPrivate = false;
  std::string key;  // the encrypted key's bytes
  // hasSubject counts only while hasCertificate is true, since the subject hangs from the
  // certificate.
  bool hasCertificate = true, hasSubject = true;
  std::string cn = "12345", ou = "UVOR AGENT", o = "Zel Org", c = "IT";
  int64_t notBefore = 1000, notAfter = 4102444800;  // 2100-01-01: past 2038
};

struct FakeDb {
  std::vector<FakeEntry> entries;
  std::string password;
};

// Script and record of one case. The library functions are plain pointers without a context
// argument, so they reach this state through the global fake.
struct Fake {
  FakeDb source, destination;
  std::vector<FakeEntry> seeded;      // what a new database comes with
  // A call missing here returns 0. Deletions, fetches by label and insertions are looked up as
  // "call:label", the others by the bare name, so "delete" alone would match nothing.
  std::map<std::string, int> codes;   // call (or "call:label") -> code it returns
  // Kept apart from codes because the same call must be able to fail and then succeed: {9, 0}
  // refuses the first create and accepts the second. Once the list is used up, creates return 0.
  std::vector<int> createCodes;       // codes of successive creates
  std::vector<std::string> chain;     // labels the chain lists, entry first
  std::vector<std::string> calls;     // "call" or "call:label", in order
  std::vector<std::string> exported;  // labels exported
  std::string insertedKey;            // key bytes of the last private insertion
  // Each allocation function raises it and its matching release lowers it, so a leak leaves it
  // above zero and a double release below.
  int live = 0;                       // items handed out and not yet released
  // The call is recorded before its code is looked up, so failed calls are counted too.
  int code(const std::string &call) {
    calls.push_back(call);
    auto it = codes.find(call);
    return it == codes.end() ? 0 : it->second;
  }
  // Names must match in full: count("delete") does not include "delete:seed one".
  int count(const std::string &call) const {
    int n = 0;
    for (const std::string &c : calls) n += c == call ? 1 : 0;
    return n;
  }
};
// Must point at a live Fake whenever an installed function runs. Each test sets it to a local
// object and clears it before that object goes away.
Fake *fake = nullptr;

// The cast holds because create and open hand out only the addresses of the two FakeDb members as
// handles.
FakeDb *dbOf(VLXKM_DB_HANDLE h) { return static_cast<FakeDb *>(h); }

// Uses malloc because the release functions below call free. The copy goes by size, so the
// terminator is included.
char *dup(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The structure and its bytes count as one live item, matching the single decrement in freeBlob.
// The length leaves out the terminator that dup adds.
VlxKmItem *blob(const std::string &bytes) {
  ++fake->live;
  auto *i = static_cast<VlxKmItem *>(std::calloc(1, sizeof(VlxKmItem)));
  i->data = reinterpret_cast<unsigned char *>(dup(bytes));
  i->length = static_cast<int>(bytes.size());
  return i;
}

void freeBlob(VlxKmItem *i) {
  if (i == nullptr) return;
  --fake->live;
  std::free(i->data);
  std::free(i);
}

// Builds a deep copy, so the wrapper may relabel the item or swap its key without changing the
// database it came from. calloc leaves absent parts null, which is how a missing key, certificate
// or subject is shown. The whole tree counts as one live item.
VlxKmKeyItem *itemOf(const FakeEntry &e) {
  ++fake->live;
  auto *item = static_cast<VlxKmKeyItem *>(std::calloc(1, sizeof(VlxKmKeyItem)));
  item->label = dup(e.label);
  item->is_private = e.isPrivate ? 1 : 0;
  if (e.isPrivate) {
    // Allocated here rather than through blob, which would count the key a second time while
    // freeItem lowers the count once.
    item->encrypted_private_key = static_cast<VlxKmItem *>(std::calloc(1, sizeof(VlxKmItem)));
    item->encrypted_private_key->data = reinterpret_cast<unsigned char *>(dup(e.key));
    item->encrypted_private_key->length = static_cast<int>(e.key.size());
  }
  if (e.hasCertificate) {
    item->certificate = static_cast<VlxKmCertItem *>(std::calloc(1, sizeof(VlxKmCertItem)));
    item->certificate->not_before = e.notBefore;
    item->certificate->not_after = e.notAfter;
    if (e.hasSubject) {
      auto *s = static_cast<VlxKmSubject *>(std::calloc(1, sizeof(VlxKmSubject)));
      s->common_name = dup(e.cn);
      s->org_unit = dup(e.ou);
      s->organization = dup(e.o);
      s->country = dup(e.c);
      item->certificate->subject = s;
    }
  }
  return item;
}

// Frees what the certificate holds but not the structure itself, because the same function serves
// as vlxkm_free_cert_item, where the structure belongs to the caller. freeItem therefore frees the
// structure separately. Clearing it at the end makes a second call harmless.
void freeCert(VlxKmCertItem *c) {
  if (c == nullptr) return;
  if (c->subject != nullptr) {
    std::free(c->subject->common_name);
    std::free(c->subject->org_unit);
    std::free(c->subject->organization);
    std::free(c->subject->country);
    std::free(c->subject);
  }
  std::free(c->der);
  std::memset(c, 0, sizeof *c);
}

// Lowers the count once for the whole tree, as itemOf raised it once. It is also installed
// directly as vlxkm_free_key_item.
void freeItem(VlxKmKeyItem *item) {
  if (item == nullptr) return;
  --fake->live;
  std::free(item->label);
  if (item->encrypted_private_key != nullptr) {
    std::free(item->encrypted_private_key->data);
    std::free(item->encrypted_private_key);
  }
  freeCert(item->certificate);
  std::free(item->certificate);
  std::free(item);
}

// Returns the first match, or null. The pointer goes into the vector, so it is good only until
// entries next changes.
const FakeEntry *findIn(const FakeDb *d, const char *label) {
  for (const FakeEntry &e : d->entries)
    if (e.label == label) return &e;
  return nullptr;
}

// The lambdas capture nothing, which is what lets them convert to the loader's C function
// pointers. They read fake when called, not when installed. The caller needs a SavedPointers
// first, or the loader's own pointers are lost.
void installFake() {
  vlxkm_init = [] { return fake->code("init"); };
  // Takes its codes from createCodes, one per call, and records itself directly rather than
  // through code().
  vlxkm_create_new_key_db = [](const char *, const char *password, int, VLXKM_DB_HANDLE *h) {
    fake->calls.push_back("create");
    int rc = 0;
    if (!fake->createCodes.empty()) {
      rc = fake->createCodes.front();
      fake->createCodes.erase(fake->createCodes.begin());
    }
    if (rc == 0) {
      // Replaces whatever the source held, so the new database starts with exactly the seeded
      // entries. A create always yields the source, whatever the path.
      fake->source.entries = fake->seeded;
      fake->source.password = password;
      *h = &fake->source;
    }
    return rc;
  };
  vlxkm_remove_key_db = [](const char *) { return fake->code("remove"); };
  vlxkm_open_key_db = [](const char *path, const char *, VLXKM_DB_HANDLE *h) {
    int rc = fake->code("open");
    // The path alone picks the database: any name but "destination.kdb" opens the source. The
    // password is not compared, so a wrong one has to be scripted through the "open" code.
    if (rc == 0) *h = std::strcmp(path, "destination.kdb") == 0 ? &fake->destination : &fake->source;
    return rc;
  };
  vlxkm_close_key_db = [](VLXKM_DB_HANDLE) { return fake->code("close"); };
  // Balances the count raised by the decode function below, whose buffer is released through this
  // pointer.
  vlxkm_free = [](void *p) {
    --fake->live;
    std::free(p);
  };
  // Reads no file: success always yields the same three bytes, counted as one live item.
  vlxkm_base64_decode_file_to_buf = [](const char *, unsigned char **buffer, int *length) {
    int rc = fake->code("decode");
    if (rc == 0) {
      ++fake->live;
      *buffer = reinterpret_cast<unsigned char *>(dup("DER"));
      *length = 3;
    }
    return rc;
  };
  vlxkm_store_ca_cert = [](VLXKM_DB_HANDLE h, const unsigned char *, int, const char *label) {
    int rc = fake->code("store");
    // Only the label is kept, since the cases look at nothing else of a stored certificate. A
    // scripted failure leaves the database as it was.
    if (rc == 0) dbOf(h)->entries.push_back(FakeEntry{label});
    return rc;
  };
  vlxkm_export_cert = [](VLXKM_DB_HANDLE, const char *label, const char *, int armored) {
    // Noted before the code is known, so a failed export is listed too. The suffix shows which
    // format the wrapper asked for.
    fake->exported.push_back(std::string(label) + (armored == 1 ? " armored" : " DER"));
    return fake->code("export");
  };
  // A scripted code wins over the lookup. Without one, an absent label gives
  // VLXKM_ERR_LABEL_NOT_FOUND, the 117 that the last case of the table expects in the trace.
  vlxkm_delete_key = [](VLXKM_DB_HANDLE h, const char *label) {
    int rc = fake->code(std::string("delete:") + label);
    if (rc == 0 && findIn(dbOf(h), label) == nullptr) rc = VLXKM_ERR_LABEL_NOT_FOUND;
    auto &v = dbOf(h)->entries;
    for (auto it = v.begin(); rc == 0 && it != v.end(); ++it) {
      if (it->label == label) {
        v.erase(it);
        // The erase invalidates the iterator, so the loop has to end here.
        break;
      }
    }
    return rc;
  };
  vlxkm_get_key_db_label_list = [](VLXKM_DB_HANDLE h, VlxKmLabelList **list) {
    int rc = fake->code("labels");
    if (rc != 0) return rc;
    // tail points at the link to fill next, so nodes are appended in database order without a
    // special case for the first. An empty database gives a null list and code 0.
    VlxKmLabelList *head = nullptr, **tail = &head;
    for (const FakeEntry &e : dbOf(h)->entries) {
      ++fake->live;
      *tail = static_cast<VlxKmLabelList *>(std::calloc(1, sizeof(VlxKmLabelList)));
      (*tail)->label = dup(e.label);
      tail = &(*tail)->next;
    }
    *list = head;
    return 0;
  };
  vlxkm_free_label_list = [](VlxKmLabelList *l) {
    while (l != nullptr) {
      // Read before the node is freed, because the link goes with it.
      VlxKmLabelList *next = l->next;
      --fake->live;
      std::free(l->label);
      std::free(l);
      l = next;
    }
  };
  vlxkm_stash_key_db_pwd = [](const char *, const char *) { return fake->code("stash"); };
  vlxkm_get_key_item_by_label = [](VLXKM_DB_HANDLE h, const char *label, VlxKmKeyItem **item) {
    int rc = fake->code(std::string("get:") + label);
    if (rc != 0) return rc;
    const FakeEntry *e = findIn(dbOf(h), label);
    // The cast makes this an int like the other returns, which the deduced return type of a lambda
    // requires.
    if (e == nullptr) return static_cast<int>(VLXKM_ERR_LABEL_NOT_FOUND);
    *item = itemOf(*e);
    return 0;
  };
  // Ignores the label asked for and lists what the case put in chain, in that order. A chain label
  // missing from the database is passed over without an error.
  vlxkm_get_key_item_list_by_label = [](VLXKM_DB_HANDLE h, const char *, VlxKmKeyItemList **list) {
    int rc = fake->code("chain");
    if (rc != 0) return rc;
    VlxKmKeyItemList *head = nullptr, **tail = &head;
    for (const std::string &label : fake->chain) {
      const FakeEntry *e = findIn(dbOf(h), label.c_str());
      if (e == nullptr) continue;
      // Counts the list node, and itemOf counts the item in it, so a chain of three adds six. The
      // list's release function lowers both for each node.
      ++fake->live;
      *tail = static_cast<VlxKmKeyItemList *>(std::calloc(1, sizeof(VlxKmKeyItemList)));
      (*tail)->item = itemOf(*e);
      tail = &(*tail)->next;
    }
    *list = head;
    return 0;
  };
  vlxkm_free_key_item_list = [](VlxKmKeyItemList *l) {
    while (l != nullptr) {
      VlxKmKeyItemList *next = l->next;
      --fake->live;
      freeItem(l->item);
      std::free(l);
      l = next;
    }
  };
  vlxkm_free_key_item = freeItem;
  // The call is recorded under the label the item carries on arrival, so a relabelled certificate
  // shows up under its new name. Duplicates are not detected: a case wanting code 24 must script
  // it.
  vlxkm_insert_key_item = [](VLXKM_DB_HANDLE h, const VlxKmKeyItem *item) {
    int rc = fake->code(std::string("insert:") + item->label);
    if (rc != 0) return rc;
    FakeEntry e{item->label};
    if (item->is_private) {
      e.isPrivate = true;
      // The bytes are copied out by length, since the item is still the wrapper's and is released
      // after the insertion.
      e.key.assign(reinterpret_cast<const char *>(item->encrypted_private_key->data),
                   static_cast<size_t>(item->encrypted_private_key->length));
      fake->insertedKey = e.key;
    }
    dbOf(h)->entries.push_back(e);
    return 0;
  };
  // The result spells out the key bytes and the password used, as in "key under source opened with
  // s3cret-src". The password is not verified, so a failed decryption has to be scripted.
  vlxkm_get_priv_key_info_item_from_epki_item = [](const VlxKmItem *epki, const char *password, VlxKmItem **pki) {
    int rc = fake->code("decrypt");
    if (rc == 0) *pki = blob(std::string(reinterpret_cast<const char *>(epki->data), static_cast<size_t>(epki->length)) +
                             " opened with " + password);
    return rc;
  };
  // The output depends on the password alone, so "key under s3cret-dst" in the inserted item
  // proves that it was encrypted for the destination.
  vlxkm_get_epki_item_from_private_key = [](const VlxKmItem *, const char *password, VlxKmItem **epki) {
    int rc = fake->code("encrypt");
    if (rc == 0) *epki = blob(std::string("key under ") + password);
    return rc;
  };
  vlxkm_free_priv_key_info_item = freeBlob;
  vlxkm_free_epki_item = freeBlob;
  // Zeroing makes it valid to release a certificate that was never filled, for instance after a
  // failed parse.
  vlxkm_init_cert_item = [](VlxKmCertItem *c) { std::memset(c, 0, sizeof *c); };
  vlxkm_extract_cert_item = [](const unsigned char *, int, VlxKmCertItem *c) {
    int rc = fake->code("parse");
    if (rc == 0) {
      // A start before 1970 and an end above 2147483647 show whether the sign and the upper half
      // survive the trip through the wrapper. The subject stays null, as only the dates are read
      // in these cases.
      c->not_before = -100;
      c->not_after = 4102444800;
    }
    return rc;
  };
  vlxkm_free_cert_item = freeCert;
}

// The loader's key-management pointers, saved and put back around each case.
struct SavedPointers {
  // Holds one pointer per symbol, in the order of the .def file. Saving and restoring expand the
  // same list, so positions match without naming any symbol here.
  std::vector<void *> values;
  SavedPointers() {
#define VLX_SYMBOL(symbol, pointer, message) values.push_back(reinterpret_cast<void *>(pointer));
#include "vallox_km_symbols.def"
#undef VLX_SYMBOL
  }
  // Restoring in the destructor also covers a test that an ASSERT ends early.
  ~SavedPointers() {
    size_t i = 0;
// decltype gives each pointer back its own function type after being stored as void *.
#define VLX_SYMBOL(symbol, pointer, message) pointer = reinterpret_cast<decltype(pointer)>(values[i++]);
#include "vallox_km_symbols.def"
#undef VLX_SYMBOL
  }
};

// The key text stands for a key encrypted under the source's password. It reaches the destination
// unchanged when no re-encryption takes place.
FakeEntry privateEntry(const std::string &label) {
  FakeEntry e{label};
  e.isPrivate = true;
  e.key = "key under source";
  return e;
}

std::vector<std::string> labelsOf(const FakeDb &d) {
  std::vector<std::string> out;
  for (const FakeEntry &e : d.entries) out.push_back(e.label);
  return out;
}

// Accepts the prefix, exactly 14 digits and the suffix. "UVOR_Certificate_" has 17 characters, so
// a CA label has 31; an intermediate one has 18 + 14 + 2 = 34 with the suffix "_1". The time
// itself is not checked.
bool isStampedLabel(const std::string &label, const std::string &prefix, const std::string &suffix) {
  // The length is settled here, so the indexing and the suffix comparison below stay within the
  // label.
  if (label.compare(0, prefix.size(), prefix) != 0 || label.size() != prefix.size() + 14 + suffix.size()) return false;
  for (size_t i = prefix.size(); i < prefix.size() + 14; ++i)
    if (label[i] < '0' || label[i] > '9') return false;
  return label.compare(prefix.size() + 14, suffix.size(), suffix) == 0;
}

// What a case hands its check: the fake after the call, the trace, the result and the outputs.
struct Outcome {
  // References, so a check sees the state after the call although the Outcome is built before it.
  // Both objects must outlive it.
  const Fake &fake;
  const sectest::NetworkTrace &trace;
  int rc;
  std::string cn, ou, o, c;
  int64_t start, end;
};

// One row of the table. arrange and check may be null, for a case that needs no setup or is fully
// judged by its result code.
struct WrapperCase {
  const char *name;
  std::function<void(Fake &)> arrange;
  // Runs on a source wrapper ("source.kdb", password "s3cret-src") and a destination wrapper
  // ("destination.kdb", "s3cret-dst"), both opened first when open is true.
  bool open;
  // Returns the code compared with want, and may fill the text and time fields of the Outcome for
  // check to read.
  std::function<int(Kevrat *source, Kevrat *destination, Outcome &)> act;
  int want;
  std::function<void(const Outcome &)> check;
};

int extractInfo(Kevrat *k, const char *label, Outcome &out) {
  // The "x" and -1 preloads tell an output that was left alone from one that was filled. One size
  // is passed for all four buffers, so "UVOR AGENT" has to come back cut to "UVOR AG" plus the
  // terminator.
  char cn[8] = "x", ou[8] = "x", o[8] = "x", c[8] = "x";
  int64_t start = -1, end = -1;
  int rc = k->extractPrivateCertificateInfo(k->data, label, cn, ou, o, c, sizeof cn, &start, &end);
  out.cn = cn, out.ou = ou, out.o = o, out.c = c, out.start = start, out.end = end;
  return rc;
}

// Adds the entry to the source and makes it the whole chain. The entry's own flag decides whether
// it has a private key: one case passes an entry without.
void withPrivate(Fake &f, FakeEntry e) {
  f.source.entries.push_back(e);
  f.chain = {e.label};
}

// Each row runs on a fresh Fake, so rows do not depend on their order. The wrapper's results
// differ by cause, and the rows pin them: -1 for a general failure, -2 for no suitable label, -3
// for an unusable entry, -4 for a wrong password and -5 for an expired chain.
const WrapperCase kCases[] = {
    {"an existing database is removed, created again and emptied of the toolkit's entries",
     [](Fake &f) {
       // The first create answers 9, which the wrapper takes as "already exists": it removes the
       // file and creates again, hence two creates and one removal.
       f.createCodes = {9, 0};
       f.seeded = {FakeEntry{"seed one"}, FakeEntry{"seed two"}};
     },
     false, [](Kevrat *k, Kevrat *, Outcome &) { return k->createDb(k->data); }, 0,
     [](const Outcome &r) {
       EXPECT_EQ(r.fake.count("create"), 2);
       EXPECT_EQ(r.fake.count("remove"), 1);
       EXPECT_TRUE(r.fake.source.entries.empty());
       EXPECT_TRUE(r.trace.has("Couldn't create keystore because already exists, remove it and create again"));
     }},
    {"a failed deletion ends the cleaning and the creation still succeeds",
     [](Fake &f) {
       f.seeded = {FakeEntry{"seed one"}, FakeEntry{"seed two"}};
       // The code applies to the first label only. The second deletion would succeed, so its
       // absence from the calls shows that cleaning stopped at the first failure.
       f.codes["delete:seed one"] = 3;
     },
     false, [](Kevrat *k, Kevrat *, Outcome &) { return k->createDb(k->data); }, 0,
     [](const Outcome &r) {
       EXPECT_EQ(r.fake.count("delete:seed two"), 0);
       EXPECT_EQ(labelsOf(r.fake.source), (std::vector<std::string>{"seed one", "seed two"}));
     }},
    {"a create that fails again", [](Fake &f) { f.createCodes = {9, 3}; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->createDb(k->data); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't create keystore - vlxkm_create_new_key_db return code is 3, pls see kevrat api docs"));
     }},
    {"code 16 is a wrong password", [](Fake &f) { f.codes["open"] = 16; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->openDb(k->data); }, -4,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't open keystore (source.kdb) - return code is 16, pls see kevrat api docs"));
       EXPECT_TRUE(r.trace.has("A wrong password was supplied"));
     }},
    {"code 19 is a wrong password", [](Fake &f) { f.codes["open"] = 19; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->openDb(k->data); }, -4,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't open keystore (source.kdb) - return code is 19, pls see kevrat api docs"));
       EXPECT_TRUE(r.trace.has("A wrong password was supplied"));
     }},
    {"another open failure", [](Fake &f) { f.codes["open"] = 4; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->openDb(k->data); }, -1,
     [](const Outcome &r) { EXPECT_FALSE(r.trace.has("A wrong password was supplied")); }},
    {"code 24 on adding a CA certificate counts as success", [](Fake &f) { f.codes["store"] = 24; }, true,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->addCACertificate(k->data, "cert.arm"); }, 0,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("The certificate is already present, do nothing"));
       // The scripted 24 stops the fake from storing, so the success reported comes from the
       // wrapper's reading of the code.
       EXPECT_TRUE(r.fake.source.entries.empty());
     }},
    {"a CA certificate goes in under the stamped CA label", nullptr, true,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->addCACertificate(k->data, "cert.arm"); }, 0,
     [](const Outcome &r) {
       // An ASSERT, because the next line indexes the first entry.
       ASSERT_EQ(r.fake.source.entries.size(), 1u);
       EXPECT_TRUE(isStampedLabel(r.fake.source.entries[0].label, "UVOR_Certificate_", "")) << r.fake.source.entries[0].label;
     }},
    {"a refused CA certificate", [](Fake &f) { f.codes["store"] = 25; }, true,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->addCACertificate(k->data, "cert.arm"); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't store certificate - vlxkm_store_ca_cert return code is 25, pls see kevrat api docs"));
     }},
    {"an undecodable certificate file", [](Fake &f) { f.codes["decode"] = 6; }, true,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->addCACertificate(k->data, "cert.arm"); }, -1, nullptr},
    {"an expired chain gives -5 with the fields filled",
     [](Fake &f) {
       withPrivate(f, privateEntry("client"));
       // Only the chain call fails; the fetch by label succeeds. The fields must therefore be
       // filled although the result is an error.
       f.codes["chain"] = 48;
     },
     true, [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, -5,
     [](const Outcome &r) {
       EXPECT_EQ(r.cn, "12345");  // seven characters fit the 8-byte buffers
       EXPECT_EQ(r.ou, "UVOR AG");
       EXPECT_EQ(r.o, "Zel Org");
       EXPECT_EQ(r.c, "IT");
       EXPECT_EQ(r.start, 1000);
       EXPECT_EQ(r.end, 4102444800);
       EXPECT_TRUE(r.trace.has("At least one certificate of certificate chain has expired!"));
     }},
    {"a readable client certificate", [](Fake &f) { withPrivate(f, privateEntry("client")); }, true,
     [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, 0,
     [](const Outcome &r) { EXPECT_EQ(r.cn, "12345"); }},
    {"an absent label gives -3", nullptr, true, [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); },
     -3, [](const Outcome &r) { EXPECT_TRUE(r.trace.has("The label is not present")); }},
    {"another fetch failure gives -1", [](Fake &f) { f.codes["get:client"] = 4; }, true,
     [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, -1, nullptr},
    {"an entry without private key gives -3", [](Fake &f) { withPrivate(f, FakeEntry{"client"}); }, true,
     [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, -3,
     [](const Outcome &r) { EXPECT_TRUE(r.trace.has("The certificate with label (client) has no private key associated!")); }},
    {"an entry without certificate gives -3",
     [](Fake &f) {
       // The private key stays, so the refusal can come only from the missing certificate.
       FakeEntry e = privateEntry("client");
       e.hasCertificate = false;
       withPrivate(f, e);
     },
     true, [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, -3,
     [](const Outcome &r) { EXPECT_TRUE(r.trace.has("has no certificate associated!")); }},
    {"a certificate without subject gives -3",
     [](Fake &f) {
       FakeEntry e = privateEntry("client");
       e.hasSubject = false;
       withPrivate(f, e);
     },
     true, [](Kevrat *k, Kevrat *, Outcome &out) { return extractInfo(k, "client", out); }, -3,
     [](const Outcome &r) { EXPECT_TRUE(r.trace.has("has no subject info!")); }},
    {"the newer of two CA labels is exported, armoured",
     [](Fake &f) {
       // The newest label sits third of four, so picking simply the first or the last would fail.
       // The 2023 entry after it makes the wrapper reject a later but older label.
       f.source.entries = {FakeEntry{"UVOR_Certificate_20240101000000"}, FakeEntry{"other"},
                           FakeEntry{"UVOR_Certificate_20250101000000"}, FakeEntry{"UVOR_Certificate_20230101000000"}};
     },
     true, [](Kevrat *k, Kevrat *, Outcome &) { return k->extractCACertificate(k->data, "out.arm"); }, 0,
     [](const Outcome &r) {
       EXPECT_EQ(r.fake.exported, (std::vector<std::string>{"UVOR_Certificate_20250101000000 armored"}));
       EXPECT_TRUE(r.trace.has("OK - newer UVOR label found: UVOR_Certificate_20250101000000"));
       EXPECT_TRUE(r.trace.has("This UVOR label is not the newer"));
     }},
    {"only unprefixed labels give -2",
     [](Fake &f) { f.source.entries = {FakeEntry{"uvor agent certificate"}, FakeEntry{"UVOR_Intermediate_20250101000000_1"}}; },
     true, [](Kevrat *k, Kevrat *, Outcome &) { return k->extractCACertificate(k->data, "out.arm"); }, -2,
     [](const Outcome &r) {
       // The second label also starts with "UVOR_", so this shows that the full CA prefix is
       // needed and intermediates are not exported.
       EXPECT_TRUE(r.fake.exported.empty());
       EXPECT_TRUE(r.trace.has("There are no labels with UVOR prefix"));
     }},
    {"no entry gives -1", nullptr, true, [](Kevrat *k, Kevrat *, Outcome &) { return k->extractCACertificate(k->data, "out.arm"); },
     -1, [](const Outcome &r) { EXPECT_TRUE(r.trace.has("ERROR - labels list is empty")); }},
    {"a failed export gives -1",
     [](Fake &f) {
       f.source.entries = {FakeEntry{"UVOR_Certificate_20250101000000"}};
       f.codes["export"] = 3;
     },
     true, [](Kevrat *k, Kevrat *, Outcome &) { return k->extractCACertificate(k->data, "out.arm"); }, -1, nullptr},
    {"the chain entry, A, B: A under the CA label, B under intermediate 1, then the entry",
     [](Fake &f) {
       // The labels A and B are found in the source only. In the destination they are replaced by
       // stamped ones, while the entry keeps its own.
       f.source.entries = {privateEntry("client"), FakeEntry{"A"}, FakeEntry{"B"}};
       f.chain = {"client", "A", "B"};
     },
     true, [](Kevrat *s, Kevrat *d, Outcome &) { return s->importPrivateCertificate(s->data, "client", d->data); }, 0,
     [](const Outcome &r) {
       std::vector<std::string> in = labelsOf(r.fake.destination);
       ASSERT_EQ(in.size(), 3u);
       EXPECT_TRUE(isStampedLabel(in[0], "UVOR_Certificate_", "")) << in[0];
       EXPECT_TRUE(isStampedLabel(in[1], "UVOR_Intermediate_", "_1")) << in[1];
       // Skips the 17 and 18 prefix characters and compares the 14 digits, leaving out the "_1" of
       // the intermediate.
       EXPECT_EQ(in[0].substr(17), in[1].substr(18, 14));  // one time for both
       EXPECT_EQ(in[2], "client");
       // Different passwords: the entry went in with its key encrypted under the destination's.
       EXPECT_EQ(r.fake.count("decrypt"), 1);
       EXPECT_EQ(r.fake.insertedKey, "key under s3cret-dst");
     }},
    {"an A already present is skipped; B and the entry still go in",
     [](Fake &f) {
       f.source.entries = {privateEntry("client"), FakeEntry{"A"}, FakeEntry{"B"}};
       f.chain = {"client", "A", "B"};
     },
     true,
     [](Kevrat *s, Kevrat *d, Outcome &) {
       // The inserted element carries its new label: find the code by the CA prefix instead.
       vlxkm_insert_key_item = [](VLXKM_DB_HANDLE h, const VlxKmKeyItem *item) {
         fake->calls.push_back(std::string("insert:") + item->label);
         if (std::strncmp(item->label, "UVOR_Certificate_", 17) == 0) return 24;
         dbOf(h)->entries.push_back(FakeEntry{item->label});
         return 0;
       };
       return s->importPrivateCertificate(s->data, "client", d->data);
     },
     0,
     [](const Outcome &r) {
       std::vector<std::string> in = labelsOf(r.fake.destination);
       ASSERT_EQ(in.size(), 2u);
       // B keeps number 1 although A was skipped, so the numbering does not depend on what was
       // inserted.
       EXPECT_TRUE(isStampedLabel(in[0], "UVOR_Intermediate_", "_1")) << in[0];
       EXPECT_EQ(in[1], "client");
       EXPECT_TRUE(r.trace.has("The certificate is already present, skipping"));
     }},
    {"equal passwords make no decryption call",
     [](Fake &f) {
       f.source.entries = {privateEntry("client"), FakeEntry{"A"}};
       f.chain = {"client", "A"};
     },
     true,
     [](Kevrat *s, Kevrat *, Outcome &) {
       // A third wrapper on the same fake destination, but with the source's password. It is
       // closed here because the test closes only the two it made.
       Kevrat *same = newKevrat("destination.kdb", "s3cret-src");
       same->openDb(same->data);
       int rc = s->importPrivateCertificate(s->data, "client", same->data);
       closeKevrat(same);
       return rc;
     },
     0,
     [](const Outcome &r) {
       EXPECT_EQ(r.fake.count("decrypt"), 0);
       EXPECT_EQ(r.fake.count("encrypt"), 0);
       // The key bytes arrive exactly as they were in the source, so the encrypted key was passed
       // on untouched.
       EXPECT_EQ(r.fake.insertedKey, "key under source");
     }},
    {"a chain of the entry alone inserts nothing", [](Fake &f) { withPrivate(f, privateEntry("client")); }, true,
     [](Kevrat *s, Kevrat *d, Outcome &) { return s->importPrivateCertificate(s->data, "client", d->data); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.fake.destination.entries.empty());
       EXPECT_TRUE(r.trace.has("The certificate chain has only one element!"));
     }},
    {"an entry already in the destination fails the import",
     [](Fake &f) {
       f.source.entries = {privateEntry("client"), FakeEntry{"A"}};
       f.chain = {"client", "A"};
       // Only the entry goes in as "client"; A is inserted under its stamped label and is not
       // affected by this code.
       f.codes["insert:client"] = 24;
     },
     true, [](Kevrat *s, Kevrat *d, Outcome &) { return s->importPrivateCertificate(s->data, "client", d->data); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't import private certificate - return code is 24, pls see kevrat api docs"));
     }},
    {"a key that does not decrypt",
     [](Fake &f) {
       f.source.entries = {privateEntry("client"), FakeEntry{"A"}};
       f.chain = {"client", "A"};
       // A is inserted before the key is handled, so the failure leaves one certificate in the
       // destination.
       f.codes["decrypt"] = 19;
     },
     true, [](Kevrat *s, Kevrat *d, Outcome &) { return s->importPrivateCertificate(s->data, "client", d->data); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't decrypt private certificate - return code is 19, pls see kevrat api docs"));
       EXPECT_EQ(labelsOf(r.fake.destination).size(), 1u);  // A stays in; the caller restores its backup
     }},
    {"an entry without private key is not imported",
     [](Fake &f) {
       // The check for a private key comes before the chain is fetched, so no chain call is
       // expected and nothing needs undoing.
       f.source.entries = {FakeEntry{"client"}, FakeEntry{"A"}};
       f.chain = {"client", "A"};
     },
     true, [](Kevrat *s, Kevrat *d, Outcome &) { return s->importPrivateCertificate(s->data, "client", d->data); }, -1,
     [](const Outcome &r) { EXPECT_EQ(r.fake.count("chain"), 0); }},
    {"the validity of a certificate file, in 64 bits", nullptr, false,
     [](Kevrat *, Kevrat *, Outcome &out) {
       // This function takes a file rather than a wrapper, so neither database has to be open.
       qel_int64 start = 0, end = 0;
       int rc = extractCertTime("cert.arm", &start, &end);
       out.start = start, out.end = end;
       return rc;
     },
     0,
     [](const Outcome &r) {
       EXPECT_EQ(r.start, -100);
       EXPECT_EQ(r.end, 4102444800);
     }},
    {"a certificate file that does not parse", [](Fake &f) { f.codes["parse"] = 6; }, false,
     [](Kevrat *, Kevrat *, Outcome &) {
       qel_int64 start = 0, end = 0;
       return extractCertTime("cert.arm", &start, &end);
     },
     -1, [](const Outcome &r) { EXPECT_TRUE(r.trace.has("ERROR - Extracting certificate item - vlxkm_extract_cert_item returns 6")); }},
    {"a library that does not initialise", [](Fake &f) { f.codes["init"] = 5; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->init(k->data); }, -1,
     [](const Outcome &r) {
       EXPECT_TRUE(r.trace.has("Couldn't init kevrat - vlxkm_init return code is 5, pls see kevrat api docs"));
     }},
    {"the stash", [](Fake &f) { f.codes["stash"] = 3; }, false,
     [](Kevrat *k, Kevrat *, Outcome &) { return k->createStash(k->data, "s3cret-src"); }, -1, nullptr},
    {"deleting an absent entry", nullptr, true, [](Kevrat *k, Kevrat *, Outcome &) { return k->deleteKey(k->data, "gone"); }, -1,
     [](const Outcome &r) { EXPECT_TRUE(r.trace.has("vlxkm_delete_key returned 117 - see kevrat doc")); }},
};

// Each row gets its own Fake, trace and pair of wrappers. The order matters: pointers saved, fake
// set and installed, row arranged, databases opened, then the call.
TEST(Kevrat, OperationsAgainstTheFakeToolkit) {
  for (const WrapperCase &c : kCases) {
    SCOPED_TRACE(c.name);
    SavedPointers saved;
    Fake f;
    fake = &f;
    installFake();
    sectest::NetworkTrace trace;
    ASSERT_TRUE(trace.ok());
    // Runs after installFake and before the opens, so a row that asks for open databases must not
    // script the "open" code.
    if (c.arrange) c.arrange(f);
    Kevrat *source = newKevrat("source.kdb", "s3cret-src");
    Kevrat *destination = newKevrat("destination.kdb", "s3cret-dst");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    if (c.open) {
      ASSERT_EQ(source->openDb(source->data), 0);
      ASSERT_EQ(destination->openDb(destination->data), 0);
    }
    // Forgets the two opens, so the counts in a check cover the tested call alone.
    f.calls.clear();
    Outcome out{f, trace, 0, "", "", "", "", 0, 0};
    out.rc = c.act(source, destination, out);
    EXPECT_EQ(out.rc, c.want);
    if (c.check) c.check(out);
    // Taken before the wrappers are closed, so the operation itself must have released what it
    // fetched.
    EXPECT_EQ(f.live, 0) << "everything fetched is released";
    // Both passwords contain "s3cret", so one search covers the source's and the destination's.
    EXPECT_EQ(trace.text().find("s3cret"), std::string::npos) << "a password in the trace";
    closeKevrat(source);
    closeKevrat(destination);
    fake = nullptr;
  }
}

// The code of the open decides whether a close is due: one after success, none after a wrong
// password (16) or another failure (4).
TEST(Kevrat, CloseClosesOnlyAnOpenDatabase) {
  SavedPointers saved;
  Fake f;
  fake = &f;
  installFake();
  sectest::NetworkTrace trace;
  const struct {
    int openCode;
    int closes;
  } cases[] = {{0, 1}, {16, 0}, {4, 0}};
  for (const auto &c : cases) {
    f.codes["open"] = c.openCode;
    // The Fake is shared by all three rounds, so earlier closes would add to this count.
    f.calls.clear();
    Kevrat *k = newKevrat("source.kdb", "s3cret-src");
    ASSERT_NE(k, nullptr);
    // A new wrapper starts without a handle, before any open has been tried.
    EXPECT_EQ(k->data->handle, nullptr);
    EXPECT_EQ(k->openDb(k->data) == 0, c.openCode == 0);
    closeKevrat(k);
    EXPECT_EQ(f.count("close"), c.closes) << c.openCode;
  }
  closeKevrat(nullptr);  // ignored
  fake = nullptr;
}

TEST(Kevrat, NewWrapperOwnsCopiesAndFillsEverySlot) {
  std::string path = "keydb/key.kdb", password = "pw";
  Kevrat *k = newKevrat(path.c_str(), password.c_str());
  ASSERT_NE(k, nullptr);
  // Changing the caller's strings after construction would show through if the wrapper had kept
  // their pointers.
  path[0] = 'X';
  password[0] = 'X';
  EXPECT_STREQ(k->data->path, "keydb/key.kdb");
  EXPECT_STREQ(k->data->password, "pw");
  // Slots are compared by address, so one left empty or wired to the wrong function is caught
  // without calling it.
  EXPECT_EQ(k->init, &qel_kvrinit);
  EXPECT_EQ(k->createDb, &qel_kvrCreateDb);
  EXPECT_EQ(k->openDb, &qel_kvrOpenDb);
  EXPECT_EQ(k->addCACertificate, &qel_kvrAddCACertificate);
  EXPECT_EQ(k->extractCACertificate, &qel_kvrExtractCACertificate);
  EXPECT_EQ(k->deleteKey, &qel_kvrDeleteKey);
  EXPECT_EQ(k->createStash, &qel_kvrCreateStash);
  EXPECT_EQ(k->importPrivateCertificate, &qel_kvrImportPrivateCertificate);
  EXPECT_EQ(k->extractPrivateCertificateInfo, &qel_kvrExtractPrivateCertificateInfo);
  closeKevrat(k);
  // A missing path yields no wrapper at all, so callers have to test the result before using its
  // slots.
  EXPECT_EQ(newKevrat(nullptr, "pw"), nullptr);
}

}  // namespace

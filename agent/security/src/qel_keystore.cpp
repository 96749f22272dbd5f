// The agent keystore over Kevrat wrappers: one wrapper per operation, closed on every path.
#include "qel_keystore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qel_agentdirs.h"
#include "qel_dirwalk.h"
#include "qel_fileutil.h"
#include "qel_kevrat.h"
#include "qel_keydb_password.h"
#include "vallox_km.h"
#include "vallox_net_trace.h"

// sizeof counts the terminator, so a default password that just fits the buffer passes. Checking
// at build time means that the snprintf copies of it cannot cut it short.
static_assert(sizeof(kDefaultKeyDbPassword) <= KEYSTORE_PASSWORD_SIZE, "the default password must fit its buffer");

// These globals are filled by initKeystoreManager or setupKeystore, and the operations on the
// agent's own database read them. One of the two must have succeeded first; until then the paths
// are empty.
char qel_keyRingFile[1024];
char qel_keyRingBackupFile[1024];
char qel_stashFile[1024];
char qel_cert_file[1024];
// Stays filled after setup, because each later operation opens the database anew with it.
char qel_keyRingPasswd[KEYSTORE_PASSWORD_SIZE];

namespace {

constexpr int kPathSize = 1024;
char defaultPasswd[KEYSTORE_PASSWORD_SIZE];

VlgObject logger() { return traceLoggers[TRACE_NETWORK]; }

// Entry and exit of a keystore operation at DEBUG_MAX.
struct EntryExit {
  // The object traces the entry when it is made and the exit when it is destroyed, so every return
  // of the operation is covered without a call of its own.
  explicit EntryExit(const char *f) : func(f) { VlgLogDebugMax(logger(), __FILE__, func, __LINE__, "Entry", VLG_PARM_END); }
  ~EntryExit() { VlgLogDebugMax(logger(), __FILE__, func, __LINE__, "Exit", VLG_PARM_END); }
  const char *func;
};
// A macro, so that __func__ is taken in the operation that uses it and the trace shows the name of
// that operation.
#define KS_ENTRY_EXIT EntryExit entryExit(__func__)

struct KevratClose {
  void operator()(Kevrat *k) const { closeKevrat(k); }
};
using KevratPtr = std::unique_ptr<Kevrat, KevratClose>;

// Written through a volatile pointer, so the clearing of a buffer that is not read again is not
// optimised away.
void clearSecret(void *p, size_t n) {
  volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
  while (n-- > 0) *b++ = 0;
}

// <dataDir>/keydb into the globals: false after "Couldn't build keystore info".
bool buildKeystoreInfo(const char *dataDir, char (&dir)[kPathSize]) {
  // snprintf returns the length the whole text needs, without the terminator. With 1024 bytes,
  // 1023 still fits, while 1024 or more means a cut path, which is refused below.
  const int n = std::snprintf(dir, sizeof dir, "%s/%s", dataDir != nullptr ? dataDir : "", "keydb");
  if (dataDir == nullptr || n < 0 || n >= kPathSize ||
      initKeystoreInfo(dir, qel_keyRingFile, sizeof qel_keyRingFile, qel_keyRingBackupFile, sizeof qel_keyRingBackupFile,
                       qel_stashFile, sizeof qel_stashFile, defaultPasswd, sizeof defaultPasswd, qel_cert_file,
                       sizeof qel_cert_file) != 0) {
    NET_ERROR("Couldn't build keystore info", VLG_PARM_END);
    return false;
  }
  return true;
}

// The password in use: from the stash when there is one, else the default.
bool choosePassword(bool stashExists) {
  // Needs buildKeystoreInfo to have run, since the stash path and the default password come from
  // there. A stash that exists but cannot be read is a failure, not a reason to fall back to the
  // default.
  if (stashExists) {
    if (recoverStashPassword(qel_stashFile, qel_keyRingPasswd, sizeof qel_keyRingPasswd) != 0) {
      NET_ERROR("ERROR - The stahsed password was NOT recovered", VLG_PARM_END);
      return false;
    }
  } else {
    std::snprintf(qel_keyRingPasswd, sizeof qel_keyRingPasswd, "%s", defaultPasswd);
  }
  return true;
}

// A wrapper of the agent's own database with its database open; empty after the failure's trace.
KevratPtr openOwnDatabase(const char *notSetUp) {
  // Each call makes and opens a new wrapper from the global path and password, and the returned
  // owner closes it. A database that is not there is not created; that is left to setupKeystore.
  KevratPtr own(newKevrat(qel_keyRingFile, qel_keyRingPasswd));
  if (!own) {
    NET_ERROR("%s", VLG_PARM_STRING, notSetUp, VLG_PARM_END);
    return nullptr;
  }
  if (own->openDb(own->data) != 0) {
    NET_ERROR("ERROR - The kevrat key db file was NOT opened", VLG_PARM_END);
    return nullptr;
  }
  return own;
}

// A delivered cert.arm becomes a trust anchor: it is taken in only when it is a regular file
// (not a link) of the agent's own user that nobody else may write. 1 take it, 0 none there,
// -1 refused (traced).
int deliveredCertificate(const char *path) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is judged as a link and does not pass for
  // the file behind it. Only ENOENT means that nothing was delivered.
  if (::lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  // Either write bit for group or others is enough to refuse: 0644 & 0022 is 0 and passes, while
  // 0664 & 0022 is 0020 and does not.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    NET_ERROR("WARNING - The certificate file %s is not a regular file of the agent's user writable by it alone: not taken in",
             VLG_PARM_STRING, path, VLG_PARM_END);
    return -1;
  }
  return 1;
}

// A delivered cert.arm taken into the open own database and deleted, as a start does: 0 (also
// when there is none, or it is refused), or -2.
int takeInDeliveredCertificate(Kevrat *own) {
  // A refused file gives 0 like an absent one, so it stays on disk and does not stop the agent
  // from starting.
  if (deliveredCertificate(qel_cert_file) != 1) return 0;
  if (own->addCACertificate(own->data, qel_cert_file) != 0) {
    NET_ERROR("WARNING - The certificate file %s hasn't been added to db %s", VLG_PARM_STRING, qel_cert_file, VLG_PARM_STRING,
              qel_keyRingFile, VLG_PARM_END);
    return -2;
  }
  // Deleted only after it is in the database, so a stop in between loses nothing: the next run
  // finds the certificate already present and tries the deletion again.
  if (qel_fremove(qel_cert_file) != 0) {
    NET_ERROR("WARNING - The certificate file %s hasn't been deleted from file system", VLG_PARM_STRING, qel_cert_file,
              VLG_PARM_END);
    return -2;
  }
  NET_MIN("The certificate file %s has been added to the key database", VLG_PARM_STRING, qel_cert_file, VLG_PARM_END);
  return 0;
}

// The directory part of a path (without its last "/").
std::string directoryOf(const char *path) {
  // "/a/keydb/key.kdb" gives "/a/keydb", and a name without a slash gives ".". A file directly
  // under the root gives an empty text, which still works because the callers append a name that
  // begins with "/".
  const char *slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string(".") : std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

const char *getDefaultKeyRingPassword(void) { return kDefaultKeyDbPassword; }

// Builds the four paths under the directory and copies the default password. All sizes are checked
// before the first write, so a -1 leaves every buffer as it was.
int initKeystoreInfo(const char *dir, char *keyRing, int keyRingSize, char *backup, int backupSize, char *stash,
                     int stashSize, char *password, int passwordSize, char *certFile, int certFileSize) {
  if (dir == nullptr) return -1;
  const struct {
    char *buffer;
    int size;
    const char *name;
  } files[] = {{keyRing, keyRingSize, "key.kdb"}, {backup, backupSize, "key.kdb.bck"}, {stash, stashSize, "key.sth"},
               {certFile, certFileSize, "cert.arm"}};
  const size_t dirLength = std::strlen(dir);
  for (const auto &f : files) {
    // Counts the directory, the slash, the name and the terminator. A directory of 10 characters
    // with "key.kdb.bck" needs 10 + 1 + 11 + 1 = 23 bytes.
    if (f.buffer == nullptr || f.size <= 0 || dirLength + 1 + std::strlen(f.name) + 1 > static_cast<size_t>(f.size)) return -1;
  }
  if (password == nullptr || passwordSize <= 0 || std::strlen(kDefaultKeyDbPassword) + 1 > static_cast<size_t>(passwordSize))
    return -1;
  for (const auto &f : files) std::snprintf(f.buffer, static_cast<size_t>(f.size), "%s/%s", dir, f.name);
  std::snprintf(password, static_cast<size_t>(passwordSize), "%s", kDefaultKeyDbPassword);
  return 0;
}

// Reads a stash of fixed size, undoes its mask and copies the text up to the first zero byte. The
// buffer is written on success only, and the working copy is cleared once data may have been read
// into it.
int recoverStashPassword(const char *path, char *buffer, int length) {
  if (path == nullptr || buffer == nullptr || length <= 0) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char work[VLXKM_STASH_SIZE];
  size_t got = 0;
  // read may hand out fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until the block is full, the file ends or an error comes.
  while (got < sizeof work) {
    const ssize_t n = ::read(fd, work + got, sizeof work - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < sizeof work) {
    clearSecret(work, sizeof work);
    return -1;
  }
  // XOR with the same mask restores the bytes, since applying it twice cancels out.
  for (unsigned char &b : work) b ^= VLXKM_STASH_MASK;
  int i = 0;
  for (; i < length && static_cast<size_t>(i) < sizeof work && work[i] != 0; ++i) buffer[i] = static_cast<char>(work[i]);
  if (i < length) buffer[i] = '\0';
  // Ends the text even when the loop filled the buffer. With a length of 8 and a password of 10
  // characters, 7 are kept.
  buffer[length - 1] = '\0';
  clearSecret(work, sizeof work);
  return 0;
}

// Only fills the globals with the paths and the password in use; it creates no file and opens no
// database. Returns 0 or -2.
int initKeystoreManager(const char *dataDir) {
  KS_ENTRY_EXIT;
  char dir[kPathSize];
  if (!buildKeystoreInfo(dataDir, dir)) return -2;
  if (!choosePassword(checkPath(qel_stashFile) == 1)) return -2;
  return 0;
}

// Makes the directories, opens the key database or creates it, stashes the password when no stash
// exists, and takes in a delivered certificate. Returns 0, or -2 at the first step that fails.
int setupKeystore(const char *dataDir) {
  KS_ENTRY_EXIT;
  char dir[kPathSize];
  if (!buildKeystoreInfo(dataDir, dir)) return -2;
  // TLS must start on a fresh data directory, where nothing else makes these.
  const std::string privateDir = std::string(dir) + "/private";
  if (qel_mkdir(dir) != 0 || qel_mkdir(privateDir.c_str()) != 0) {
    NET_ERROR("ERROR - The key database directory %s cannot be created", VLG_PARM_STRING, dir, VLG_PARM_END);
    return -2;
  }
  // Both states are read before anything is made, because the later steps create these very files
  // and their conditions need the state found at the start.
  const bool stashExists = checkPath(qel_stashFile) == 1;
  const bool dbExists = checkPath(qel_keyRingFile) == 1;
  NET_MIN("Setting up the key database %s (%s, %s)", VLG_PARM_STRING, qel_keyRingFile, VLG_PARM_STRING,
         dbExists ? "present" : "to be created", VLG_PARM_STRING, stashExists ? "stashed" : "not stashed", VLG_PARM_END);
  if (!choosePassword(stashExists)) return -2;
  KevratPtr kevrat(newKevrat(qel_keyRingFile, qel_keyRingPasswd));
  if (!kevrat) {
    NET_ERROR("ERROR - Kevrat environment not set up", VLG_PARM_END);
    return -2;
  }
  if (kevrat->init(kevrat->data) != 0) {
    NET_ERROR("ERROR - The Kevrat was NOT initialized", VLG_PARM_END);
    return -2;
  }
  if (dbExists) {
    if (kevrat->openDb(kevrat->data) != 0) {
      NET_ERROR("ERROR - The kevrat key db file was NOT opened", VLG_PARM_END);
      return -2;
    }
  } else if (kevrat->createDb(kevrat->data) != 0) {
    NET_ERROR("ERROR - The kevrat key db file was NOT created", VLG_PARM_END);
    return -2;
  }
  // Comes after the database was opened or created with this password, so a password that does not
  // open the database is not stashed.
  if (!stashExists && kevrat->createStash(kevrat->data, qel_keyRingPasswd) != 0) {
    NET_ERROR("ERROR - The stash file was NOT created", VLG_PARM_END);
    return -2;
  }
  return takeInDeliveredCertificate(kevrat.get());
}

// Reads the agent id from the common name and the organisation from the subject of the client
// certificate. Returns 0 also when there is no usable one, so the caller must look at *found.
// Returns -3 for a wrong password, -4 for an expired chain and -2 for other failures.
int extractClientCertificateInfoFromFile(const char *path, const char *password, int *found, qel_int64 *agentId, char *org,
                                         int orgLength, qel_int64 *start, qel_int64 *end) {
  KS_ENTRY_EXIT;
  *found = 0;
  *agentId = 0;
  *start = 0;
  *end = 0;
  if (org != nullptr && orgLength > 0) org[0] = '\0';
  KevratPtr kevrat(path != nullptr && password != nullptr ? newKevrat(path, password) : nullptr);
  if (!kevrat) {
    NET_ERROR("ERROR - Kevrat not set up", VLG_PARM_END);
    return -2;
  }
  if (kevrat->init(kevrat->data) != 0) {
    NET_ERROR("ERROR - The Kevrat was NOT initialized", VLG_PARM_END);
    return -2;
  }
  const int opened = kevrat->openDb(kevrat->data);
  if (opened != 0) {
    NET_ERROR("ERROR - The kevrat key db file was NOT opened - openKeyDb rc=%d", VLG_PARM_INT, opened, VLG_PARM_END);
    if (opened == -4) {
      NET_ERROR("ERROR - The password provided is incorrect", VLG_PARM_END);
      return -3;
    }
    return -2;
  }
  char cn[256], ou[256], o[256], c[256];
  const int rc = kevrat->extractPrivateCertificateInfo(kevrat->data, KEYSTORE_CLIENT_LABEL, cn, ou, o, c, 256, start, end);
  if (rc == -3) {
    NET_ERROR("Private certificate with label (%s) not found", VLG_PARM_STRING, KEYSTORE_CLIENT_LABEL, VLG_PARM_END);
    return 0;
  }
  if (rc == -5) {
    NET_ERROR("Private certificate with label (%s) found but his certificate's chain is expired", VLG_PARM_STRING,
             KEYSTORE_CLIENT_LABEL, VLG_PARM_END);
    return -4;
  }
  if (rc != 0) {
    NET_ERROR("Error extracting client certificate", VLG_PARM_END);
    return -2;
  }
  // An entry under the client label with another organisational unit is treated as not found, not
  // as an error. The dates may already be filled by then, so they mean something only when *found
  // is 1.
  if (std::strcmp(ou, KEYSTORE_CLIENT_OU) != 0) {
    NET_ERROR("Private certificate ou not correct=(%s)", VLG_PARM_STRING, ou, VLG_PARM_END);
    return 0;
  }
  qel_int64 id = 0;
  if (stringToQelInt64(cn, &id) == -1) {
    NET_ERROR("Private certificate cn is not a long=(%s)", VLG_PARM_STRING, cn, VLG_PARM_END);
    return 0;
  }
  *agentId = id;
  if (org != nullptr && orgLength > 0) std::snprintf(org, static_cast<size_t>(orgLength), "%s", o);
  *found = 1;
  return 0;
}

int extractClientCertificateInfo(int *found, qel_int64 *agentId, char *org, int orgLength, qel_int64 *start,
                                 qel_int64 *end) {
  return extractClientCertificateInfoFromFile(qel_keyRingFile, qel_keyRingPasswd, found, agentId, org, orgLength, start, end);
}

// Copies the client certificate, its issuers and its private key from the given database into the
// agent's own, which must exist. The chain is not checked against the held CA certificates here;
// verifyClientCertificateChain does that.
int importClientCertificate(const char *sourcePath, const char *sourcePassword) {
  KS_ENTRY_EXIT;
  KevratPtr source(sourcePath != nullptr && sourcePassword != nullptr ? newKevrat(sourcePath, sourcePassword) : nullptr);
  if (!source) {
    NET_ERROR("ERROR - Kevrat not set up", VLG_PARM_END);
    return -2;
  }
  if (source->openDb(source->data) != 0) {
    NET_ERROR("ERROR - The kevrat key db file was NOT opened", VLG_PARM_END);
    return -2;
  }
  KevratPtr own = openOwnDatabase("ERROR - Kevrat not set up");
  if (!own) return -2;
  if (source->importPrivateCertificate(source->data, KEYSTORE_CLIENT_LABEL, own->data) != 0) {
    NET_ERROR("ERROR - Failed to import certificate", VLG_PARM_END);
    return -2;
  }
  return 0;
}

// Returns 1 when the offered client certificate chains up to a CA certificate of the agent, 0 when
// it does not or when the agent has none, -4 for an expired chain and -2 for other failures.
int verifyClientCertificateChain(const char *sourcePath, const char *sourcePassword) {
  KS_ENTRY_EXIT;
  KevratPtr source(sourcePath != nullptr && sourcePassword != nullptr ? newKevrat(sourcePath, sourcePassword) : nullptr);
  if (!source || source->openDb(source->data) != 0) {
    NET_ERROR("ERROR - The kevrat key db file was NOT opened", VLG_PARM_END);
    return -2;
  }
  KevratPtr own = openOwnDatabase("ERROR - Kevrat not set up");
  if (!own) return -2;
  // The toolkit builds the chain in a database of its own, in a directory only this process
  // uses, removed on every path.
  std::string scratchDir = directoryOf(qel_keyRingFile) + "/.chain.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the writable data of the string, and
  // creates the directory with access for its owner alone.
  if (::mkdtemp(scratchDir.data()) == nullptr) {
    NET_ERROR("ERROR - Couldn't create a directory to check the certificate chain in %s", VLG_PARM_STRING,
              directoryOf(qel_keyRingFile).c_str(), VLG_PARM_END);
    return -2;
  }
  // Declared after scratchDir, so it is destroyed first and its reference is still valid. rmdir
  // takes only an empty directory, which holds because qel_kvrChainReachesAnchor removes its
  // scratch database before it returns.
  struct RemoveDir {
    const std::string &path;
    ~RemoveDir() { ::rmdir(path.c_str()); }
  } removeDir{scratchDir};
  const std::string scratch = scratchDir + "/chain.kdb";
  int rc = qel_kvrChainReachesAnchor(source->data, KEYSTORE_CLIENT_LABEL, own->data, scratch.c_str());
  // No CA certificate yet: one delivered with the client certificate comes first.
  if (rc == -2 && deliveredCertificate(qel_cert_file) == 1) {
    // A refused delivery does not get here. After the certificate is stored, the check runs once
    // more, on the same scratch path that the first run left free.
    if (takeInDeliveredCertificate(own.get()) != 0) return -2;
    rc = qel_kvrChainReachesAnchor(source->data, KEYSTORE_CLIENT_LABEL, own->data, scratch.c_str());
  }
  switch (rc) {
    case 1: return 1;
    case 0: case -2: return 0;
    case -5: return -4;
    default: return -2;
  }
}

// Exports the newest CA certificate to a temporary file and reads its validity dates from there.
// Without a CA certificate the result is 0 with *found at 0.
int extractServerCertificateInfo(int *found, qel_int64 *start, qel_int64 *end) {
  KS_ENTRY_EXIT;
  *found = 0;
  *start = 0;
  *end = 0;
  KevratPtr own = openOwnDatabase("ERROR - Kevrat environment not set up");
  if (!own) return -2;
  // The export goes to a file of its own, never to cert.arm: a cert.arm there is a delivery
  // waiting for the next start, and a partial one would fail every later start.
  std::string exported = directoryOf(qel_cert_file) + "/.caexport.XXXXXX";
  // Creates the file under a unique name, so an existing one is not overwritten. Only the name is
  // needed, because the export writes by path; the descriptor is closed at once.
  const int fd = ::mkostemp(exported.data(), O_CLOEXEC);
  if (fd < 0) {
    NET_ERROR("ERROR - Couldn't create a file to extract the UVOR certificate in %s", VLG_PARM_STRING,
             directoryOf(qel_cert_file).c_str(), VLG_PARM_END);
    return -2;
  }
  ::close(fd);
  // Removes the temporary file on every return below, including the failing ones.
  struct RemoveExport {
    const std::string &path;
    ~RemoveExport() { ::unlink(path.c_str()); }
  } removeExport{exported};
  const int rc = own->extractCACertificate(own->data, exported.c_str());
  if (rc == -2) {
    NET_ERROR("WARNING - No UVOR CA certificate in db", VLG_PARM_END);
    return 0;
  }
  if (rc != 0) {
    NET_ERROR("ERROR - Couldn't extract the UVOR certificate", VLG_PARM_END);
    return -2;
  }
  // Read into locals, so a failure leaves the caller's outputs at the zeros set on entry.
  qel_int64 from = 0, to = 0;
  if (extractCertTime(exported.c_str(), &from, &to) != 0) {
    NET_ERROR("ERROR - Couldn't extract the validity times from CA certificate", VLG_PARM_END);
    return -2;
  }
  *found = 1;
  *start = from;
  *end = to;
  return 0;
}

int removeClientCertificate(void) {
  KS_ENTRY_EXIT;
  KevratPtr own = openOwnDatabase("ERROR - Kevrat environment not set up");
  if (!own) return -2;
  if (own->deleteKey(own->data, KEYSTORE_CLIENT_LABEL) != 0) {
    NET_ERROR("Couldn't delete certificate", VLG_PARM_END);
    return -2;
  }
  return 0;
}

// Copies the key database only, not the stash. A caller follows it with restoreKeystore to go back
// or removeBackup to keep the changes.
int backupKeystore(void) {
  KS_ENTRY_EXIT;
  return qel_fcopy(qel_keyRingFile, qel_keyRingBackupFile, 1) == 0 ? 0 : -1;
}

void restoreKeystore(void) {
  // One rename: key.kdb is never missing, so a stop in between cannot leave an empty database
  // to be created at the next start.
  if (qel_frename(qel_keyRingBackupFile, qel_keyRingFile) != 0) NET_ERROR("rename failed", VLG_PARM_END);
}

// A failure is traced but not returned, so the caller cannot react to a backup that stays behind.
void removeBackup(void) {
  if (qel_fremove(qel_keyRingBackupFile) != 0) NET_ERROR("Remove failed", VLG_PARM_END);
}

// Hands out the global buffer itself, not a copy: the caller must not free it, and a later setup
// rewrites its content.
const char *getKeyRingFileName(void) { return qel_keyRingFile; }
const char *getStashFileName(void) { return qel_stashFile; }

// The security toolkit loader: one table of rows per library, each row a symbol, the pointer it
// binds and the message for its absence, in the toolkit's look-up order.
#include "vallox_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vallox_net_trace.h"

// Opens the toolkit's shared libraries and binds their symbols to global pointers. The symbol
// lists are expanded twice, first into the pointer definitions for km and SSL, then into rows that
// pair each symbol name with its pointer. openLibrary works through a table of such rows and
// either binds them all or leaves them all null; closeLibrary empties them again. loadVallox opens
// SSL, km and kjni in that order and unloadVallox closes them in reverse, while the NAX library
// has its own load and unload.
#define VLX_SYMBOL(symbol, pointer, message) decltype(&symbol) pointer = nullptr;
#include "vallox_km_symbols.def"
#include "vallox_ssl_symbols.def"
#undef VLX_SYMBOL

// Points into the kjni library's own data, so it is only valid while that library is open; closing
// the library sets it back to null.
const char *vlx_kjni_SCCSInfo = nullptr;
// The four handles are null while nothing is open. One that is still set after an unload means
// that the system refused the close.
void *hVlxLibInst = nullptr;
void *hKvrLibInst = nullptr;
void *hKjniLibInst = nullptr;
void *hNaxsLibInst = nullptr;

namespace {

constexpr int kPathSize = 1024;
constexpr const char *kSslFile = "libvlx7ssl.so";
constexpr const char *kKmFile = "libvlx7km.so";
constexpr const char *kKjniFile = "libvlx7kjni.so";
constexpr const char *kNaxFile = "libvlx7naxs.so";

struct SymbolRow {
  const char *symbol;
  void **pointer;
  const char *message;
};

// Function pointers are stored through a data pointer to their place, as dlsym hands them out.
#define VLX_SYMBOL(symbol, pointer, message) {#symbol, reinterpret_cast<void **>(&pointer), message},
const SymbolRow kSslRows[] = {
#include "vallox_ssl_symbols.def"
};
const SymbolRow kKmRows[] = {
#include "vallox_km_symbols.def"
};
const SymbolRow kNaxRows[] = {
#include "vallox_nax_symbols.def"
};
#undef VLX_SYMBOL
// This symbol is data, not a function: the address found is itself the start of the text. The
// const_cast comes first because reinterpret_cast may not drop the const.
const SymbolRow kKjniRows[] = {
    {"vlxkjni_SCCSInfo", reinterpret_cast<void **>(const_cast<char **>(&vlx_kjni_SCCSInfo)), "ERROR - LOAD_SYMBOL for vlxkjni_SCCSInfo"},
};

// Chooses the trace level and wording for a library that can't be opened. The load fails in all
// three cases.
enum class OpenFailure { kWarningMin, kWarningError, kCannotLoad };

struct LibraryTable {
  const char *name;  // for the DEBUG_MAX listing
  const SymbolRow *rows;
  size_t count;
  OpenFailure openFailure;
  const char *loadedText;  // at DEBUG_MID; null: the kjni library's own trace
};

// N is deduced from the array, so the count follows the symbol list when rows are added or
// removed.
template <size_t N>
constexpr LibraryTable table(const char *name, const SymbolRow (&rows)[N], OpenFailure f, const char *loaded) {
  return {name, rows, N, f, loaded};
}

const LibraryTable kSsl = table("SSL", kSslRows, OpenFailure::kWarningMin, "OK - SSL library loaded");
const LibraryTable kKm = table("km", kKmRows, OpenFailure::kWarningError, "OK - km library loaded");
const LibraryTable kKjni = table("kjni", kKjniRows, OpenFailure::kCannotLoad, nullptr);
const LibraryTable kNax = table("NAX", kNaxRows, OpenFailure::kWarningMin, "OK - NAX library loaded");

void emptyPointers(const LibraryTable &t) {
  for (size_t i = 0; i < t.count; ++i) *t.rows[i].pointer = nullptr;
}

void *openLibrary(const LibraryTable &t, const char *file) {
  // Caught before dlopen, which takes a null name as a request for the main program and would
  // return a handle to it.
  if (file == nullptr || *file == '\0') return nullptr;
  // RTLD_NOW resolves the library's undefined symbols at once, so a missing one fails here and not
  // in a later call. RTLD_GLOBAL offers its symbols to libraries opened after it.
  void *handle = ::dlopen(file, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    // Read straight after the failure, because dlerror reports the latest error and then forgets
    // it.
    const char *why = ::dlerror();
    why = why != nullptr ? why : "";
    switch (t.openFailure) {
      case OpenFailure::kWarningMin:
        NET_MIN("WARNING - No %s library file loaded, error message: %s", VLG_PARM_STRING, file, VLG_PARM_STRING, why, VLG_PARM_END);
        break;
      case OpenFailure::kWarningError:
        NET_ERROR("WARNING - No %s library file loaded, error message: %s", VLG_PARM_STRING, file, VLG_PARM_STRING, why, VLG_PARM_END);
        break;
      case OpenFailure::kCannotLoad:
        NET_ERROR("Cannot load library file%s, error message: %s", VLG_PARM_STRING, file, VLG_PARM_STRING, why, VLG_PARM_END);
        break;
    }
    return nullptr;
  }
  for (size_t i = 0; i < t.count; ++i) {
    void *address = ::dlsym(handle, t.rows[i].symbol);
    // One absent symbol rejects the whole library. If the third row fails, the first two pointers
    // already lead into it, so all are emptied before it is closed.
    if (address == nullptr) {
      NET_ERROR("%s", VLG_PARM_STRING, t.rows[i].message, VLG_PARM_END);
      emptyPointers(t);
      ::dlclose(handle);
      return nullptr;
    }
    *t.rows[i].pointer = address;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%p", handle);
  NET_MAX("%s library (%s) handle=%s", VLG_PARM_STRING, t.name, VLG_PARM_STRING, file, VLG_PARM_STRING, text, VLG_PARM_END);
  for (size_t i = 0; i < t.count; ++i) {
    std::snprintf(text, sizeof text, "%p", *t.rows[i].pointer);
    NET_MAX("%s = %s", VLG_PARM_STRING, t.rows[i].symbol, VLG_PARM_STRING, text, VLG_PARM_END);
  }
  if (t.loadedText != nullptr) NET_MID("%s", VLG_PARM_STRING, t.loadedText, VLG_PARM_END);
  else NET_MIN("Library (%s) succesfully loaded", VLG_PARM_STRING, file, VLG_PARM_END);
  return handle;
}

// A null handle counts as closed, so unloading something that was never loaded succeeds. When
// dlclose fails, the pointers are kept along with the handle.
int closeLibrary(const LibraryTable &t, void *handle) {
  if (handle == nullptr) return 0;
  if (::dlclose(handle) != 0) return -1;
  emptyPointers(t);
  return 0;
}

// dir + "/" + file with its zero fits size bytes.
bool fits(const char *dir, const char *file, int size) {
  // The two ones are the slash and the closing zero: "/opt/vlx" with "lib" takes 8 + 1 + 3 + 1 =
  // 13 bytes. Size is tested first because a negative value would turn into a huge one in the
  // cast.
  return size > 0 && std::strlen(dir) + 1 + std::strlen(file) + 1 <= static_cast<size_t>(size);
}

void joinPath(char *out, int size, const char *dir, const char *file) {
  std::snprintf(out, static_cast<size_t>(size), "%s/%s", dir, file);
}

// Closes a library a failed load had opened; its handle stays when the system refuses.
void undo(const LibraryTable &t, void *&handle) {
  if (closeLibrary(t, handle) == 0) handle = nullptr;
}

// The first step of both loads: the library directory, traced.
bool libraryDirOf(const char *toolkitDir, char (&libDir)[kPathSize]) {
  if (getVLXLibDir(toolkitDir, libDir, kPathSize) != 0) {
    NET_ERROR("Couldn't retrieve Vallox installation directory", VLG_PARM_END);
    return false;
  }
  NET_MIN("The Vallox installation directory is = %s", VLG_PARM_STRING, libDir, VLG_PARM_END);
  return true;
}

}  // namespace

void *loadSSLLibrary(const char *file) { return openLibrary(kSsl, file); }
void *loadKMLibrary(const char *file) { return openLibrary(kKm, file); }
void *loadKJNILibrary(const char *file) { return openLibrary(kKjni, file); }
void *loadNAXLibrary(const char *file) { return openLibrary(kNax, file); }
// Each unload must get the handle from its own load function, since the table decides which
// pointers are emptied.
int unloadSSLLibrary(void *handle) { return closeLibrary(kSsl, handle); }
int unloadKMLibrary(void *handle) { return closeLibrary(kKm, handle); }
int unloadKJNILibrary(void *handle) { return closeLibrary(kKjni, handle); }
int unloadNAXLibrary(void *handle) { return closeLibrary(kNax, handle); }

// Only builds the text and does not look whether the directory exists. A path that doesn't fit
// gives -1 and leaves the buffer as it was, never a cut path.
int getVLXLibDir(const char *toolkitDir, char *buffer, int size) {
  if (toolkitDir == nullptr || buffer == nullptr || !fits(toolkitDir, "lib", size)) return -1;
  joinPath(buffer, size, toolkitDir, "lib");
  return 0;
}

int initLibPaths(const char *libDir, char *sslPath, char *kmPath, char *kjniPath, int size) {
  if (libDir == nullptr || sslPath == nullptr || kmPath == nullptr || kjniPath == nullptr) return -1;
  // All three lengths are checked before the first path is written, so a failure changes none of
  // the outputs.
  if (!fits(libDir, kSslFile, size) || !fits(libDir, kKmFile, size) || !fits(libDir, kKjniFile, size)) return -1;
  joinPath(sslPath, size, libDir, kSslFile);
  joinPath(kmPath, size, libDir, kKmFile);
  joinPath(kjniPath, size, libDir, kKjniFile);
  return 0;
}

int initNaxPaths(const char *libDir, char *naxPath, int size) {
  if (libDir == nullptr || naxPath == nullptr || !fits(libDir, kNaxFile, size)) return -1;
  joinPath(naxPath, size, libDir, kNaxFile);
  return 0;
}

// Copies what follows the marker up to the end of its line, without leading blanks. A tab, a space
// and "ab\r\ncd" after the marker give "ab". A missing marker is -1, but a marker with nothing
// behind it returns 0 and an empty text.
int getVlxVersionFromSCCSInfo(const char *text, char *buffer, int size) {
  if (text == nullptr || buffer == nullptr || size < 1) return -1;
  const char *at = std::strstr(text, VLX_SCCS_VERSION_MARKER);
  if (at == nullptr) return -1;
  at += std::strlen(VLX_SCCS_VERSION_MARKER);
  while (*at == ' ' || *at == '\t') ++at;
  // At most size - 1 characters, so that the zero stays inside the buffer.
  int n = 0;
  for (; *at != '\0' && *at != '\n' && n < size - 1; ++at) {
    // Skipped carriage returns take no room, as n grows only when a character is stored.
    if (*at != '\r') buffer[n++] = *at;
  }
  buffer[n] = '\0';
  return 0;
}

// Returns 0 only with all three libraries open and the version read. Any failure closes those
// already opened, the latest first.
int loadVallox(const char *toolkitDir, char *version, int size) {
  char libDir[kPathSize], sslPath[kPathSize], kmPath[kPathSize], kjniPath[kPathSize];
  if (!libraryDirOf(toolkitDir, libDir)) return -1;
  if (const char *path = std::getenv("LD_LIBRARY_PATH"))
    NET_MIN("loadVallox() - Environment variable after putenv: %s", VLG_PARM_STRING, path, VLG_PARM_END);
  if (initLibPaths(libDir, sslPath, kmPath, kjniPath, kPathSize) != 0) {
    NET_ERROR("Couldn't build directories for the VALLOX libraries", VLG_PARM_END);
    return -1;
  }
  NET_MIN("Loading SSL library (%s) ...", VLG_PARM_STRING, sslPath, VLG_PARM_END);
  // The open gets the bare file name, so the dynamic linker's search finds the file; the full path
  // serves the traces only. The same holds for the other two libraries.
  hVlxLibInst = loadSSLLibrary(kSslFile);
  if (hVlxLibInst == nullptr) {
    NET_ERROR("The SSL library (%s) hasn't been loaded", VLG_PARM_STRING, sslPath, VLG_PARM_END);
    return -1;
  }
  NET_MIN("Loading km library (%s) ...", VLG_PARM_STRING, kmPath, VLG_PARM_END);
  hKvrLibInst = loadKMLibrary(kKmFile);
  if (hKvrLibInst == nullptr) {
    NET_ERROR("The km library (%s) hasn't been loaded.", VLG_PARM_STRING, kmPath, VLG_PARM_END);
    undo(kSsl, hVlxLibInst);
    return -1;
  }
  NET_MIN("Loading kjni library (%s) ...", VLG_PARM_STRING, kjniPath, VLG_PARM_END);
  hKjniLibInst = loadKJNILibrary(kKjniFile);
  if (hKjniLibInst == nullptr) {
    NET_ERROR("The kjni library (%s) hasn't been loaded.", VLG_PARM_STRING, kjniPath, VLG_PARM_END);
    undo(kKm, hKvrLibInst);
    undo(kSsl, hVlxLibInst);
    return -1;
  }
  // Must come after the kjni load, which binds the text that is read here.
  if (getVlxVersionFromSCCSInfo(vlx_kjni_SCCSInfo, version, size) != 0) {
    NET_ERROR("Couldn't retrieve vlxversion", VLG_PARM_END);
    undo(kKjni, hKjniLibInst);
    undo(kKm, hKvrLibInst);
    undo(kSsl, hVlxLibInst);
    return -1;
  }
  return 0;
}

// Goes on after a failed close, so one refusal doesn't keep the other libraries open. The refused
// handle stays set and a later call tries it again.
void unloadVallox(void) {
  const struct {
    const LibraryTable &table;
    // A reference to the global handle, so clearing it in the loop clears the global even though
    // the array is const.
    void *&handle;
    const char *done, *failed;
  } steps[] = {{kKjni, hKjniLibInst, "kjni library unloaded", "Couldn't unload the kjni library"},
               {kKm, hKvrLibInst, "km library unloaded", "Couldn't unload the km library"},
               {kSsl, hVlxLibInst, "SSL library unloaded", "Couldn't unload the SSL library"}};
  for (const auto &s : steps) {
    if (closeLibrary(s.table, s.handle) == 0) {
      s.handle = nullptr;
      NET_MIN("%s", VLG_PARM_STRING, s.done, VLG_PARM_END);
    } else {
      NET_ERROR("%s", VLG_PARM_STRING, s.failed, VLG_PARM_END);
    }
  }
}

// Independent of loadVallox: it opens the NAX library alone, and a failure leaves the other three
// as they are.
int loadNAX(const char *toolkitDir) {
  char libDir[kPathSize], naxPath[kPathSize];
  if (!libraryDirOf(toolkitDir, libDir)) return -1;
  if (initNaxPaths(libDir, naxPath, kPathSize) != 0) {
    NET_ERROR("Couldn't build directories for the VALLOX libraries", VLG_PARM_END);
    return -1;
  }
  NET_MID("Loading NAX library (%s) ...", VLG_PARM_STRING, naxPath, VLG_PARM_END);
  hNaxsLibInst = loadNAXLibrary(kNaxFile);
  if (hNaxsLibInst == nullptr) {
    NET_ERROR("The NAX library (%s) hasn't been loaded", VLG_PARM_STRING, naxPath, VLG_PARM_END);
    return -1;
  }
  return 0;
}

// Returns nothing, so callers learn of a refused close from hNaxsLibInst, which is then still set.
// disposeQelRSAContext relies on this.
void unloadNAX(void) {
  if (closeLibrary(kNax, hNaxsLibInst) == 0) {
    hNaxsLibInst = nullptr;
    NET_MID("NAX library unloaded", VLG_PARM_END);
  } else {
    NET_ERROR("Couldn't unload the NAX library", VLG_PARM_END);
  }
}

// The security toolkit's libraries, bound while the agent runs: the SSL, key-management and
// kjni libraries by loadVallox, the crypto library by loadNAX. Each library is opened by its
// bare file name (the library search path picks the file) and its symbol table
// (vallox_*_symbols.def) looked up row by row into one global pointer per row. A library is
// bound whole or not at all; unbinding empties its handle and pointers only when the system
// closed it. Loading and unloading run on the main thread while no other thread uses the
// toolkit; the pointers are read without locks in between. Traces go to the NETWORK logger.
#pragma once
#include "nax_pointers.h"
#include "vallox_kjni.h"
#include "vallox_km.h"
#include "vallox_ssl.h"

#define VLX_SYMBOL(symbol, pointer, message) extern decltype(&symbol) pointer;
#include "vallox_km_symbols.def"
#include "vallox_ssl_symbols.def"
#undef VLX_SYMBOL

// The kjni library's version text (the value of its symbol vlxkjni_SCCSInfo).
extern const char *vlx_kjni_SCCSInfo;

// Library handles, empty while a library is not loaded.
extern void *hVlxLibInst;   // SSL
extern void *hKvrLibInst;   // key management
extern void *hKjniLibInst;  // kjni
extern void *hNaxsLibInst;  // crypto library

// Binds the SSL, key-management and kjni libraries and copies the toolkit's version into
// version (size bytes, at most size - 1 characters): 0, or -1 with none of them bound.
int loadVallox(const char *toolkitDir, char *version, int size);
// Unbinds the kjni, key-management and SSL libraries in this order, each on its own.
void unloadVallox(void);
// Binds the crypto library from <toolkitDir>/lib: 0, or -1 with it unbound.
int loadNAX(const char *toolkitDir);
void unloadNAX(void);

// <toolkitDir>/lib into buffer: 0, or -1 (buffer untouched) when it does not fit with its zero.
int getVLXLibDir(const char *toolkitDir, char *buffer, int size);
// <libDir>/<file> of the SSL, key-management and kjni libraries into three buffers of size
// bytes each: 0, or -1 (buffers untouched) when any of them does not fit.
int initLibPaths(const char *libDir, char *sslPath, char *kmPath, char *kjniPath, int size);
// The same for the crypto library.
int initNaxPaths(const char *libDir, char *naxPath, int size);

// Opens a library by file name and binds its table: the handle, or empty on any failure.
void *loadSSLLibrary(const char *file);
void *loadKMLibrary(const char *file);
void *loadKJNILibrary(const char *file);
void *loadNAXLibrary(const char *file);
// 0 (also for an empty handle) with the library's pointers emptied, or -1 when the system
// refuses to close it (pointers kept). The caller empties its handle on 0.
int unloadSSLLibrary(void *handle);
int unloadKMLibrary(void *handle);
int unloadKJNILibrary(void *handle);
int unloadNAXLibrary(void *handle);

// The version after the marker "@(#)ProductVersion:" in text: blanks and tabs after the colon
// skipped, carriage returns dropped, up to the line's end, at most size - 1 characters and a
// zero. 0, or -1 without text, marker or room.
int getVlxVersionFromSCCSInfo(const char *text, char *buffer, int size);

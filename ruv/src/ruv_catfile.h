// Catalog file layer: opens a catalog file by path, checks its header and set chain, loads a
// set's messages on first use and finds sets and messages by id. Not synchronised: the
// catalog cache's mutex (ruv_catcache.h) covers every call on a shared catalog.
#pragma once
#include <cstdint>

// One message of a loaded set. A message whose record failed the checks has utf8 NULL and is
// never found.
struct MCMsgT {
  int32_t id;
  const char *utf8;   // the text as stored in the file
  char *defText;      // the text in the default code set (2*L+1 bytes)
  char *convBuf;      // conversion buffer for other code sets (2*L+1 bytes)
  int32_t textOffset;
};

struct MCSetT {
  int32_t id;
  int32_t nextOffset;
  int32_t msgOffset;
  int32_t textOffset;
  void *area;         // MCMsgT array, texts and the two buffer regions; NULL until loaded
  MCMsgT *msgs;
  int32_t textLength;
  int32_t msgCount;
  int32_t state;      // -1 not loaded, 0 loaded, 1 damaged (never loaded, counts as missing)
};

struct MCCatT {
  int fd;
  int32_t setCount;
  MCSetT *sets;
  int64_t fileSize;   // at open; every offset of the file is checked against it
};

// Converts `inLen` bytes of UTF-8 into at most `outSize` bytes at `out` and returns the number
// of bytes written (no NUL). Set loading fills each message's default-code-set text with it,
// with room for 2*L bytes (L the UTF-8 length); the NUL is added behind.
struct ruv_catfile_conv {
  int (*convert)(void *ctx, const char *in, int inLen, char *out, unsigned outSize);
  void *ctx;
};

// Opens and checks the catalog at `path`: NULL when it cannot be opened or read, or its header
// or set chain is invalid (wrong magic, major version not 1, no sets, more sets than the file
// can hold, a record outside the file, set ids not ascending, a chain that does not reach the
// announced number of sets). The descriptor is close-on-exec and stays open for lazy loads.
MCCatT *ruv_catfile_open(const char *path);

// Releases the catalog: closes its file, frees its loaded sets, its set array and itself.
// NULL is ignored.
void ruv_catfile_release(MCCatT *cat);

// Loads `set` unless loaded: 0 when loaded (also before), -1 when it could not be read (it is
// tried again next time) or is damaged (it stays missing). Each message's default-code-set
// text is made with `conv`; a NULL `conv` copies the UTF-8 bytes.
int ruv_catfile_load_set(MCCatT *cat, MCSetT *set, const ruv_catfile_conv *conv);

// The set with `id`, loaded on the way when needed; NULL for a NULL catalog, a negative id or
// an absent set. A set whose loading failed is still returned (its messages are not found).
MCSetT *MCGetSet(MCCatT *cat, int id, const ruv_catfile_conv *conv);

// The message with `id` in a loaded set; NULL for a NULL or not loaded set, an id below 1, an
// absent or damaged message.
MCMsgT *MCGetMsg(MCSetT *set, int id);

// The object record behind VlgObject, for the toolkit's own modules. The kind words of each
// kind have their own named fields; the enabled byte and the level are atomics because the
// logging entry points read them without the lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "vlg_object.h"

struct ruv_loc_t;

struct VlgObjectRec {
  VlgObjClass cls;                // never NULL for a registered object
  unsigned refCount;              // the instance registry holds one reference
  char *name;                     // owned; also the configuration name
  std::atomic<uint8_t> enabled;   // 1 at creation
  std::atomic<int> level;         // loggers (3000 at creation) and filters (0)
  VlgListenerGroup listeners;     // loggers, filters, handlers; NULL until the first add
  VlgObject formatter;            // handlers: acquired formatter object
  void *handlerData;              // handlers: zero at creation, for the handler classes
  char *separator;                // formatters: owned or NULL
  char *dateTimeFormat;           // formatters: owned or NULL
  ruv_loc_t *locale;              // formatters: owned or NULL (freed with ruv_loc_free)
  VlgStringToStringMap props;     // own properties; NULL until the first set
  void *classVars;                // FAllocVars's result
};

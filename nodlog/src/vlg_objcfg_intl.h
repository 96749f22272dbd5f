// The configuration record behind VlgObjCfg, for the toolkit's own modules.
#pragma once
#include <cstdint>

#include "vlg_objcfg.h"

struct VlgObjCfgRec {
  unsigned refCount;           // the log manager's registry holds one
  char *name;                  // owned
  char *parentName;            // owned; NULL until a configured ancestor was found
  VlgStringGroup children;     // names of the child configurations; NULL until the first
  VlgStringToStringMap props;  // own properties; NULL until the first set
  uint8_t fromFile;            // 1 when made while reading a properties file
};

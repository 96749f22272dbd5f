// The basic logger class's property handling.
#include "vlg_basiclogger.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

// Reacts to a changed logger property: "level" is read back and turned into the logger's level,
// while other names go to VlgBasicObjectFCfgChange.
void VlgBasicLoggerFCfgChange(VlgObject logger, const char *name) {
  if (logger == nullptr || name == nullptr) return;
  if (BryStringCmp(name, "level") != 0) {
    VlgBasicObjectFCfgChange(logger, name);
    return;
  }
  uint8_t found = 0;
  char *value = vlgIntlGetObjProp(logger, "level", &found);
  // A missing and an empty value are treated alike: a warning naming the logger, then INFO, so
  // that an earlier level does not stay in force.
  if (value != nullptr && value[0] != '\0') {
    logger->level = VlgGetLevelFromString(value);
  } else {
    vlgIntlLogVA(VLG_LEVEL_WARN, 4, kVlgMessages[4], VLG_PARM_STRING, "level", VLG_PARM_STRING,
                 logger->name, VLG_PARM_END);
    logger->level = VLG_LEVEL_INFO;
  }
  BryMemoryFree(value);
}

// The level filter class.
#include "vlg_levelfilter.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

// Lets an event pass when its level reaches the filter's threshold, which the configuration
// callback below derives from the "level" property. A zero threshold or an event of level
// VLG_LEVEL_NONE passes without comparison.
int VlgLevelFilterFIsLoggable(VlgObject filter, VlgEvent event) {
  if (filter == nullptr || event == nullptr) return 0;
  const int threshold = filter->level;
  const int level = VlgGetEventLevel(event);
  if (threshold == 0 || level == VLG_LEVEL_NONE) return 1;
  return level >= threshold ? 1 : 0;
}

void VlgLevelFilterFCfgChange(VlgObject filter, const char *name) {
  if (filter == nullptr || name == nullptr) return;
  if (BryStringCmp(name, "level") != 0) {
    VlgBasicObjectFCfgChange(filter, name);
    return;
  }
  char *value = vlgIntlGetObjProp(filter, "level", nullptr);
  if (value != nullptr && value[0] != '\0') {
    filter->level = VlgGetLevelFromString(value);
  } else {
    // Only an absent or empty value warns and becomes INFO; an unknown word such as "foo" is
    // stored as VLG_LEVEL_NONE.
    vlgIntlLogVA(VLG_LEVEL_WARN, 4, kVlgMessages[4], VLG_PARM_STRING, "level", VLG_PARM_STRING,
                 filter->name, VLG_PARM_END);
    filter->level = VLG_LEVEL_INFO;
  }
  BryMemoryFree(value);
}

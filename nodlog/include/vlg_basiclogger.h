// The basic logger class vlg_basiclogger: its property handling (the "level" threshold; every
// other property is one all objects understand).
#pragma once
#include "vlg_handles.h"

// FCfgChange of vlg_basiclogger, also used by the problem-determination logger. For "level":
// the logger's level becomes the level its "level" property names; a missing or empty value is
// reported (self-log key 4) and gives INFO. Other properties go to VlgBasicObjectFCfgChange.
void VlgBasicLoggerFCfgChange(VlgObject logger, const char *name);

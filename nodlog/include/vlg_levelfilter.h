// The level filter class vlg_levelfilter: lets through the events at or above its level.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// 1 when the filter's level is 0 (no level configured), the event has no level
// (VLG_LEVEL_NONE) or its level is at least the filter's; 0 when either argument is missing.
int VlgLevelFilterFIsLoggable(VlgObject filter, VlgEvent event);
// "level": a non-empty value becomes the level (VlgGetLevelFromString); missing or empty:
// self-log key 4 and INFO. Other properties: VlgBasicObjectFCfgChange.
void VlgLevelFilterFCfgChange(VlgObject filter, const char *name);

// The response file's entries once read: renamed, then each key taken as setParametersNew does.
#pragma once
#include "qel_props.h"

// mapPropNames and the typed reads into inst_params and the source slots, over defaults already
// set. 0, or -1 when the renaming fails. The list stays the caller's.
int readResponseList(PropList *list);

// Stand-in declarations of the parameter validators until their module is on this branch; the
// file goes when it arrives.
#pragma once
#include "qel_int64.h"
#include "qel_props.h"

int getAndValidateBooleanProperty(PropList *list, const char *name, int *out);
int getAndValidateIntProperty(PropList *list, const char *name, qel_int64 *out);
int getAndValidatePositiveIntProperty(PropList *list, const char *name, qel_int64 *out);

// The object references the logging set-up keeps for the life of the toolkit (the built-in
// objects of a process without properties file), given back before the toolkit closes.
#pragma once
#include "vlg_handles.h"

// Keeps the reference (the caller's acquisition passes to the set-up).
void qelLogSetupHold(VlgObject object);
// Releases every kept reference.
void qelLogSetupReleaseAll(void);

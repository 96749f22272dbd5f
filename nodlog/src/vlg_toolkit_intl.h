// Inside view of the toolkit open and close.
#pragma once

// Number of built-in classes (13).
int vlgToolkitBuiltInClassCount(void);
// Binds message key of "vlgmsg" (with text as its one string parameter when given) and prints
// it on standard error in the local code set, with a line end.
void vlgToolkitPrintMessage(int key, const char *text);

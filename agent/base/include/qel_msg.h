// Showing the agent's messages by number: straight from the catalog "zelagt" (set 2) where the
// logging toolkit is not configured yet, or through the toolkit's message entry point. A
// catalog text is never used as a format here: printing takes it as a "%s" argument, and only
// the toolkit's binder, which checks the parameters, formats it.
#pragma once
#include <cstddef>

struct VlgObject;

// The text of message `number` (1 to 134) in the user's locale, or its built-in default,
// copied into buf (cut to size - 1 bytes, always NUL-terminated, the rest cleared). 0, or -1
// for a number out of range, a NULL buffer or size 0.
int qelGetMessage(int number, char *buf, size_t size);

// Prints message `number` on standard output in the default code set, as found in the catalog
// or as built in: the result of ruv_printf, or -1 for a number out of range.
int qelPrintMessage(int number);

// Logs message `number` to the logger through the toolkit (catalog name, set 2, the number and
// the built-in text), with typed parameters ended by VLG_PARM_END. A number out of range is
// ignored.
void qelLogMessage(VlgObject *logger, int number, ...);

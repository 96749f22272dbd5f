// Showing the agent's messages by number straight from the catalog "zelagt" (set 2), where the
// logging toolkit is not configured yet. A catalog text is never used as a format here: it is
// printed as a "%s" argument. Messages with parameters go through the toolkit (VlgLogMsg with
// zelagt[0], kZelagtSet, the number and zelagt[number]), whose binder checks the parameters.
#pragma once
#include <cstddef>
#include <initializer_list>

// The text of message `number` (1 to kZelagtRows - 1) in the user's locale, or its built-in default,
// copied into buf (cut to size - 1 bytes, always NUL-terminated, the rest cleared). 0, or -1
// for a number out of range, a NULL buffer or size 0.
int qelGetMessage(int number, char *buf, size_t size);

// Prints message `number` on standard output in the default code set, as found in the catalog
// or as built in: the result of ruv_printf, or -1 for a number out of range.
int qelPrintMessage(int number);

// Prints message `number` on standard error in the default code set, as found in the catalog or
// as built in, with its "%1$s" ... "%9$s" replaced by the parameters in order ("%%" gives "%";
// any other directive, or one without a parameter, stays as it is): the text is never used as a
// format, so a translation cannot make it read what was not passed. Needs no logging set-up.
// 0, or -1 for a number out of range.
int qelPrintErrorMessage(int number, std::initializer_list<const char *> parms);

// Message binding: a translatable message turned into UTF-8 text (the catalog text for the
// message's locale, else its default text, with the typed parameters formatted in, positional
// directives such as "%2$s" included), the conversion of one parameter to text, and printing
// UTF-8 text in the local code set.
#pragma once
#include <cstdio>

#include "vlg_i18msg.h"
#include "vlg_instances.h"
#include "vlg_parm.h"

struct ruv_cs_t;

// The toolkit's UTF-8 code-set handle: made at toolkit open, NULL while closed.
extern ruv_cs_t *VLG_CS_UTF8;

// A new UTF-8 text (free with BryMemoryFree): the message's text with its parameters
// formatted in; when formatting fails, an unformatted copy of the default text; NULL for a NULL
// message or when neither exists. The default FBindMsg of formatter classes. VlgBindI18Msg
// takes the API lock.
char *vlgIntlBindI18Msg(VlgI18Msg msg);
char *VlgBindI18Msg(VlgI18Msg msg);

// A new text: the parameters formatted into format (parameter 1 serves the first argument
// slot). NULL when the format cannot be parsed, a parameter it needs is missing, or a
// parameter's type does not fit its directive (numbers into integer, character or '*' width
// slots, float and double into e, f and g, strings into s only). A NULL string prints "(null)".
// No lock.
char *VlgAprintf(const char *format, VlgParmList parms);

// The parameter as a new text: with a format, formatted by the toolkit's engine (bool and char
// as int, float as double); without, bool "true" (value 1) or "false", int and long decimal,
// float and double "%f", char the character, string itself ("(null)" for NULL). NULL for a NULL
// parameter, a refused format or no memory. The two forms are the same.
char *vlgParmToUTF8Str(const char *format, const VlgParm *parm);
char *vlgParmToLocalStr(const char *format, const VlgParm *parm);

// Writes the UTF-8 text to stream in the default code set, cut to 4,095 bytes.
void vlgI18PrintUTF8AsLocal(FILE *stream, const char *text);

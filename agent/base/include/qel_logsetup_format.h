// The agent's two formatter classes: "zelFormatter" writes the bound message alone (the
// terminal's view), "zelMinimalisticFormatter" the event time in milliseconds and as a date,
// then the message. Both are format operations of toolkit formatter classes.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// The bound message and "\n", as a new text the toolkit frees; NULL unless formatter and event
// are given and the formatter's class is a formatter class with a binding operation.
char *ZelFormat(VlgObject formatter, VlgEvent event);
// "Millis=<ms> (<date>)\n<message>\n\n" under the same conditions.
char *ZelMinimalisticFormat(VlgObject formatter, VlgEvent event);

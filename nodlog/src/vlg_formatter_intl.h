// Pieces the formatters share: the message id of a record and the locale hand-over to the event.
#pragma once
#include <string>

#include "vlg_event.h"
#include "vlg_handles.h"

// The event's message id, else the identifier at the start of text, else "".
std::string vlgFormatterMessageId(VlgEvent event, const char *text);
// Sets the formatter's locale (when it has one) on the event and binds its message with
// vlgIntlBindI18Msg; NULL when there is no text.
char *vlgFormatterBind(VlgObject formatter, VlgEvent event);

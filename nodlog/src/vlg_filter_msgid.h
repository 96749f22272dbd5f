// The message id of an event as the filters and the problem-determination logger need it:
// the id found at the start of the event's bound text, cached in the event.
#pragma once
#include "vlg_event.h"

// When the event has no message id, binds its message (in the event's locale), takes the id
// the message-id parser finds at the start of the text and stores it in the event, the empty
// text when there is none. An event that already has an id is left alone. Lock held.
void vlgIntlCacheEventMessageId(VlgEvent event);

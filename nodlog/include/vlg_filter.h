// What every filter class shares: the event processing that asks the class whether an event
// passes before handing it to the filter's own listeners, and the '*' wildcard match of
// message ids used by the message-id filter.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// FProcess of the built-in filter classes: when the filter is enabled, of kind filter and its
// class has FIsLoggable and FLog, FLog(filter, event) for an event that FIsLoggable passes.
// Runs under the API lock.
void VlgBasicFilterFProcess(VlgObject filter, VlgEvent event);

// 1 when text matches pattern, case-sensitively; '*' stands for any run of characters (the
// empty one included), a pattern without '*' matches only the identical text. 0 for NULL.
int VlgPatternMatch(const char *pattern, const char *text);

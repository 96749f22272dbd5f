// How the toolkit reports its own problems: messages of its catalogs "vlgmsg" and "vffdcmsg"
// (set 1) sent to its error logger, never to the caller. None of these calls takes the API
// lock: they run inside locked toolkit code. A report made while another report of the same
// thread is being delivered is dropped, so a failing error logger cannot recurse without end.
#pragma once
#include "cx_status.h"

// Self-log of catalog "vlgmsg": level, message key, default text (normally kVlgMessages[key]),
// then typed parameters (marker, value pairs) ended by VLG_PARM_END. Nothing happens while the
// toolkit is closed or when the error logger does not take the level.
void vlgIntlLogVA(int level, int key, const char *defaultText, ...);
// The same for catalog "vffdcmsg".
void vffdcIntlLogVA(int level, int key, const char *defaultText, ...);

// For kind 'p', self-logs the system's error text for the code at WARN with key 0 and that text
// as the default text; any other kind does nothing.
void VlgReportPlatformErr(CxStatus status);

// Returns pointer; when it is NULL, self-logs key 10 of "vffdcmsg" (out of memory) at ERROR.
void *vlgFFDCCheckPtr(void *pointer);

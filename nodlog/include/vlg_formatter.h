// The basic formatter class vlg_basicformatter: one line of the date, the event's source and
// product properties and the bound message text, joined by a configurable separator (one blank
// by default). Its property handling (separator, dateTimeFormat, locale) serves the XML
// formatter too.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// The binding operation of the formatter's class (its FBindMsg slot): NULL for a missing object
// or one whose class is no formatter class. For formatter classes of a program's own whose
// format operations bind the message as the class says; called from a class operation, under
// the API lock.
VlgFBindMsgOp VlgGetFormatterBindMsgOp(VlgObject formatter);
// An allocated UTF-8 record ending in "\n"; NULL for a missing formatter or event, a class that
// is no formatter or has no FBindMsg slot.
char *VlgBasicFormatterFFormat(VlgObject formatter, VlgEvent event);
// No header and no trailer: NULL.
char *VlgBasicFormatterFGetHeader(VlgObject formatter);
char *VlgBasicFormatterFGetTrailer(VlgObject formatter);
// separator and dateTimeFormat take the value (NULL when missing); locale is made anew from the
// value; other names go to VlgBasicObjectFCfgChange.
void VlgBasicFormatterFCfgChange(VlgObject formatter, const char *name);

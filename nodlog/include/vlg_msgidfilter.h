// The message-id filter class vlg_msgidfilter: drops (BLOCK) or lets through only (PASSTHRU)
// the events whose message id matches one of its '*' patterns, and can suppress repeats of an
// id that passed within a time window.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"
#include "vlg_instances.h"

enum {
  VLG_MSGIDFILTER_BLOCK = 1,
  VLG_MSGIDFILTER_PASSTHRU = 2,
};

// Class variables: mode BLOCK, patterns "*W *I", no repeat time, and the formatter object
// msgFormatter (class vlg_xmlformatter, created when missing). NULL without memory. Lock held.
void *VlgMsgIdFilterFAllocVars(void);
void VlgMsgIdFilterFFreeVars(void *vars);
// 1 lets the event pass, 0 drops it (see the class description above); the event's message
// id is derived from its text and cached in it when it has none.
int VlgMsgIdFilterFIsLoggable(VlgObject filter, VlgEvent event);
// "mode" (BLOCK or PASSTHRU in any case; another word: self-log key 76 and BLOCK), "msgIds"
// (the words of the value replace the patterns), "msgIdRepeatTime" (milliseconds, "%lld");
// a missing value changes nothing. Other properties: VlgBasicObjectFCfgChange.
void VlgMsgIdFilterFCfgChange(VlgObject filter, const char *name);

// A new list of the words of text (separated by blank, tab, line feed, carriage return);
// empty for NULL; NULL without memory.
VlgStringList VlgMsgIdFilterGetStringList(const char *text);
// 1 when some pattern matches id (VlgPatternMatch, in list order); 0 otherwise or for NULL.
int VlgMsgIdFilterMatchMsgId(VlgStringList patterns, const char *id);

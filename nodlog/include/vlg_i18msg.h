// Translatable messages: a reference into a message catalog (name, set, key), the built-in
// default text (also the printf-style format of trace lines) and the typed parameters that are
// formatted into the text when a formatter binds the message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vlg_instances.h"
#include "vlg_parm.h"

struct ruv_loc_t;

struct VlgI18MsgRec {
  char *catalog;         // owned; NULL for trace texts and descriptions without catalog
  int set;               // catalog set index
  int key;               // message key within the set
  char *defaultText;     // owned or NULL
  VlgParmList parms;     // owned; set on the first added parameter
  ruv_loc_t *locale;     // not owned; NULL means the i18n library's default
  // Storage in the record's own block, so that a logged message costs few allocations: the
  // parameter list's record (parms points here unless a copied list was adopted) and the
  // texts given at allocation (catalog and defaultText point into it until replaced).
  VlgListRec<VlgParm *> parmStore;
  uint32_t textBytes;    // bytes of text storage after the record
};
typedef VlgI18MsgRec *VlgI18Msg;

// A new message with copies of both strings, no parameters and no locale; NULL when memory runs
// out. The Vlg form takes the API lock (NULL when it cannot be taken).
VlgI18Msg vlgIntlAllocI18Msg(const char *catalog, int set, int key, const char *defaultText);
// The same message made in room the caller holds (a record that keeps its message in its own
// block): the bytes it needs (0: too long), the message made there, and the release of what it
// owns, the room itself left to the caller.
size_t vlgIntlI18MsgBytes(const char *catalog, const char *defaultText);
VlgI18Msg vlgIntlInitI18MsgIn(void *room, const char *catalog, int set, int key,
                              const char *defaultText);
void vlgIntlReleaseI18MsgIn(VlgI18Msg msg);
VlgI18Msg VlgAllocI18Msg(const char *catalog, int set, int key, const char *defaultText);
// A deep copy (strings and parameters copied, the locale shared); NULL for NULL or no memory.
VlgI18Msg vlgIntlCopyI18Msg(VlgI18Msg msg);
VlgI18Msg VlgCopyI18Msg(VlgI18Msg msg);
// Frees the strings, the parameters and the record; NULL is ignored.
void vlgIntlFreeI18Msg(VlgI18Msg msg);
void VlgFreeI18Msg(VlgI18Msg msg);

// Setters without lock, for messages the calling thread owns; a NULL message does nothing. The
// string setters keep the old text when the copy cannot be made.
void VlgSetI18MsgCat(VlgI18Msg msg, const char *catalog);
void VlgSetI18MsgTxt(VlgI18Msg msg, const char *text);
void VlgSetI18MsgSet(VlgI18Msg msg, int set);
void VlgSetI18MsgKey(VlgI18Msg msg, int key);
// Sets the locale the catalog text is looked up in and returns it.
ruv_loc_t *vlgSetI18MsgLocale(VlgI18Msg msg, ruv_loc_t *locale);

// Append one parameter (argument 1 is the first appended), creating the list on the first add;
// 1 on success, 0 for a NULL message or no memory. A string is copied (NULL is kept as NULL).
// The Vlg forms take the API lock.
int vlgIntlAddI18MsgParmBool(VlgI18Msg msg, int8_t value);
int vlgIntlAddI18MsgParmChar(VlgI18Msg msg, int8_t value);
int vlgIntlAddI18MsgParmInt(VlgI18Msg msg, int32_t value);
int vlgIntlAddI18MsgParmLong(VlgI18Msg msg, int64_t value);
int vlgIntlAddI18MsgParmFloat(VlgI18Msg msg, float value);
int vlgIntlAddI18MsgParmDouble(VlgI18Msg msg, double value);
int vlgIntlAddI18MsgParmString(VlgI18Msg msg, const char *value);
int VlgAddI18MsgParmBool(VlgI18Msg msg, int8_t value);
int VlgAddI18MsgParmChar(VlgI18Msg msg, int8_t value);
int VlgAddI18MsgParmInt(VlgI18Msg msg, int32_t value);
int VlgAddI18MsgParmLong(VlgI18Msg msg, int64_t value);
int VlgAddI18MsgParmFloat(VlgI18Msg msg, float value);
int VlgAddI18MsgParmDouble(VlgI18Msg msg, double value);
int VlgAddI18MsgParmString(VlgI18Msg msg, const char *value);

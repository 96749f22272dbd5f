// Log events: what one logging call becomes on its way from a logger through filters to
// handlers and formatters. An event owns its message (catalog reference, default text or trace
// format, typed parameters), its message id and its named properties (text, in the forms of
// vlg_propmap.h). None of these calls takes a lock; every accessor tolerates a NULL event.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "vlg_i18msg.h"

#include "vlg_instances.h"

struct VlgEventRec;
typedef VlgEventRec *VlgEvent;
struct ruv_loc_t;

// Turns a message into text (a formatter class's FBindMsg); the caller frees the result.
typedef char *(*VlgFBindMsgOp)(VlgI18Msg msg);

// The source position of trace events.
inline constexpr const char *kVlgPropSrcFile = "vlg_prop_srcfile";
inline constexpr const char *kVlgPropSrcLine = "vlg_prop_srcline";
inline constexpr const char *kVlgPropSrcFunction = "vlg_prop_srcfunction";

// Most items read from an argument list; an item is a marker with what belongs to it.
inline constexpr int kVlgEventMaxItems = 63;

// A new event at level with a message of (catalog, set, key, defaultText), the typed items of
// args read up to VLG_PARM_END: value markers become message parameters, VLG_PARM_PROP with a
// name and a marker a named property, a level value in a marker position the event's level. A
// list that lacks its end after 63 items or holds an unknown marker is cut there and
// self-logged (keys 70, 71). NULL when memory runs out. is-message is 1 when a catalog is given.
VlgEvent VlgVaAllocEvent(int level, const char *catalog, int set, int key, const char *defaultText,
                         va_list args);
// Frees the message, the properties, the message id and the event (not the locale).
void VlgFreeEvent(VlgEvent event);

// Milliseconds since 1970-01-01 UTC at creation (0 for NULL).
uint64_t VlgGetEventTime(VlgEvent event);
// VLG_LEVEL_NONE for NULL.
int VlgGetEventLevel(VlgEvent event);
uint8_t VlgGetEventIsMessage(VlgEvent event);
void VlgSetEventIsMessage(VlgEvent event, uint8_t isMessage);
// A copy of the message id, or NULL; the setter stores a copy (NULL clears).
char *VlgGetEventMessageId(VlgEvent event);
void VlgSetEventMessageId(VlgEvent event, const char *id);
ruv_loc_t *vlgGetEventLocale(VlgEvent event);
void vlgSetEventLocale(VlgEvent event, ruv_loc_t *locale);
// The event's own message (not a copy), NULL for NULL.
VlgI18Msg vlgGetEventMsg(VlgEvent event);

// binder(message) after the event's locale (when set) became the message's; NULL when either
// argument is NULL. The caller frees the text.
char *VlgBindEventMsg(VlgEvent event, VlgFBindMsgOp binder);

// Named properties, as the map calls of vlg_propmap.h.
char *VlgGetEventProp(VlgEvent event, const char *name, uint8_t *found);
uint8_t VlgGetEventPropBool(VlgEvent event, const char *name, uint8_t *valid);
int32_t VlgGetEventPropInt(VlgEvent event, const char *name, uint8_t *valid);
int64_t VlgGetEventPropLong(VlgEvent event, const char *name, uint8_t *valid);
float VlgGetEventPropFloat(VlgEvent event, const char *name, uint8_t *valid);
double VlgGetEventPropDouble(VlgEvent event, const char *name, uint8_t *valid);
// The first of the event's named properties, in insertion order (NULL when it has none); walk
// on with vlgIntlStringToStringMapIterNext. Expects the API lock held, as formatters run.
VlgStringToStringMapIter vlgIntlEventProperties(VlgEvent event);
// The value of a named property as the event holds it (NULL when absent), not copied: valid
// while the event and that property stay. Expects the API lock held, as formatters run.
const char *vlgIntlPeekEventProp(VlgEvent event, const char *name);
// 1 when stored; the property map is created on first use.
int VlgSetEventProp(VlgEvent event, const char *name, const char *value);
int VlgSetEventPropBool(VlgEvent event, const char *name, int value);
int VlgSetEventPropInt(VlgEvent event, const char *name, int32_t value);
int VlgSetEventPropLong(VlgEvent event, const char *name, int64_t value);
int VlgSetEventPropFloat(VlgEvent event, const char *name, float value);
int VlgSetEventPropDouble(VlgEvent event, const char *name, double value);

// Log events: building one from a typed argument list, and the accessors.
#include "vlg_event.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_system.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_propmap.h"
#include "vlg_selflog.h"

// One block holds the record, the message behind it and the property map's record, so msg and
// props are released but not freed as blocks of their own.
struct VlgEventRec {
  uint8_t isMessage;
  uint64_t time;
  int level;
  VlgI18Msg msg;               // owned, held right after the record in its block
  char *messageId;             // owned or NULL
  ruv_loc_t *locale;           // not owned
  VlgStringToStringMap props;  // &propStore from the first property on, NULL before
  VlgMapRec<char *> propStore;  // the property map's record, kept in the event's own block
};

namespace {

// The level values a marker position may hold; 0 (VLG_LEVEL_ALL) only after a property name,
// where it cannot be the end marker.
constexpr int kLevelMarkers[] = {VLG_LEVEL_NONE,      VLG_LEVEL_DEBUG_MAX, VLG_LEVEL_DEBUG_MID,
                                 VLG_LEVEL_DEBUG_MIN, VLG_LEVEL_INFO,      VLG_LEVEL_WARN,
                                 VLG_LEVEL_ERROR,     VLG_LEVEL_FATAL,     VLG_LEVEL_OFF};

bool isLevelMarker(int marker, bool afterName) {
  if (afterName && marker == VLG_LEVEL_ALL) return true;
  for (int level : kLevelMarkers)
    if (marker == level) return true;
  return false;
}

// Relies on the value markers being consecutive from BOOL to STRING. A new marker inside the range
// also needs a case in readValue, or its value is read as a string pointer.
bool isValueMarker(int marker) { return marker >= VLG_PARM_BOOL && marker <= VLG_PARM_STRING; }

// The map record is part of the event, so no block is allocated for it here. props stays NULL
// until a property is first stored, and propsOf hands that NULL on to the readers.
VlgStringToStringMap eventProps(VlgEvent event) {
  if (event->props == nullptr) event->props = &event->propStore;
  return event->props;
}

// Reads the value of a value marker and stores it as the named property, or as the next
// message parameter when name is NULL.
void readValue(VlgEvent event, int marker, const char *name, va_list *args) {
  VlgI18Msg msg = event->msg;
  VlgStringToStringMap props = name != nullptr ? eventProps(event) : nullptr;
  switch (marker) {
    case VLG_PARM_BOOL: {
      // Small integer types reach a variable argument list as int, and float as double, so they
      // must be fetched that way and narrowed afterwards.
      auto v = static_cast<int8_t>(va_arg(*args, int));
      name != nullptr ? VlgSetMapPropBool(props, name, v) : vlgIntlAddI18MsgParmBool(msg, v);
      break;
    }
    case VLG_PARM_CHAR: {
      auto v = static_cast<int8_t>(va_arg(*args, int));
      name != nullptr ? VlgSetMapPropChar(props, name, static_cast<char>(v))
                      : vlgIntlAddI18MsgParmChar(msg, v);
      break;
    }
    case VLG_PARM_INT: {
      int32_t v = va_arg(*args, int);
      name != nullptr ? VlgSetMapPropInt(props, name, v) : vlgIntlAddI18MsgParmInt(msg, v);
      break;
    }
    case VLG_PARM_LONG: {
      // The caller must pass a real long; a plain int would be fetched with the wrong size where
      // long has 64 bits.
      int64_t v = va_arg(*args, long);
      name != nullptr ? VlgSetMapPropLong(props, name, v) : vlgIntlAddI18MsgParmLong(msg, v);
      break;
    }
    case VLG_PARM_FLOAT: {
      auto v = static_cast<float>(va_arg(*args, double));
      name != nullptr ? VlgSetMapPropFloat(props, name, v) : vlgIntlAddI18MsgParmFloat(msg, v);
      break;
    }
    case VLG_PARM_DOUBLE: {
      double v = va_arg(*args, double);
      name != nullptr ? VlgSetMapPropDouble(props, name, v) : vlgIntlAddI18MsgParmDouble(msg, v);
      break;
    }
    default: {
      const char *v = va_arg(*args, const char *);
      name != nullptr ? VlgSetMapProp(props, name, v) : vlgIntlAddI18MsgParmString(msg, v);
      break;
    }
  }
}

// Reads at most kVlgEventMaxItems items; a list that has not ended by then, or an unknown
// marker, is reported and not read further.
void readItems(VlgEvent event, va_list *args) {
  // An item is a level marker alone or a value marker with its value, either with PROP and a name
  // in front. PROP, "user", INT, 7, STRING, "x", END stores the property user and one message
  // parameter. The end marker takes a turn of the loop too.
  for (int item = 0; item < kVlgEventMaxItems; ++item) {
    int marker = va_arg(*args, int);
    if (marker == VLG_PARM_END) return;
    const char *name = nullptr;
    if (marker == VLG_PARM_PROP) {
      name = va_arg(*args, const char *);
      marker = va_arg(*args, int);
    }
    if (isLevelMarker(marker, name != nullptr)) {
      // A level marker has no value behind it. It replaces the level given to VlgVaAllocEvent, the
      // last one wins, and a name in front of it is dropped.
      event->level = marker;
    } else if (isValueMarker(marker)) {
      readValue(event, marker, name, args);
    } else {
      // Without a known type the size of the next argument is unknown, so reading on would get out
      // of step. Items read so far stay in the event.
      vlgIntlLogVA(VLG_LEVEL_ERROR, 71, kVlgMessages[71], VLG_PARM_END);
      return;
    }
  }
  vlgIntlLogVA(VLG_LEVEL_ERROR, 70, kVlgMessages[70], VLG_PARM_END);
}

}  // namespace

VlgEvent VlgVaAllocEvent(int level, const char *catalog, int set, int key, const char *defaultText,
                         va_list args) {
  // The event keeps its message right after itself, in the same block.
  const size_t msgBytes = vlgIntlI18MsgBytes(catalog, defaultText);
  if (msgBytes == 0) return nullptr;
  auto *event = static_cast<VlgEvent>(BryMemoryMalloc(sizeof(VlgEventRec) + msgBytes));
  if (event == nullptr) return nullptr;
  *event = VlgEventRec{};
  event->time = static_cast<uint64_t>(CxSystemGetTimestamp());
  // The message goes into the msgBytes behind the record, so catalog and defaultText must be the
  // ones measured above. It has to exist before readItems adds parameters to it.
  event->msg = vlgIntlInitI18MsgIn(event + 1, catalog, set, key, defaultText);
  event->level = level;
  event->isMessage = catalog != nullptr ? 1 : 0;
  va_list copy;
  // Where va_list is an array type, the parameter is really a pointer and its address is not a
  // va_list *. The copy gives readItems a proper object.
  va_copy(copy, args);
  readItems(event, &copy);
  va_end(copy);
  return event;
}

void VlgFreeEvent(VlgEvent event) {
  if (event == nullptr) return;
  // Message and map give up what they hold while the block they live in still exists; the block
  // goes last. The locale is not owned and is left alone.
  vlgIntlReleaseI18MsgIn(event->msg);
  vlgIntlClearStringToStringMap(event->props);
  BryMemoryFree(event->messageId);
  BryMemoryFree(event);
}

uint64_t VlgGetEventTime(VlgEvent event) { return event != nullptr ? event->time : 0; }
int VlgGetEventLevel(VlgEvent event) { return event != nullptr ? event->level : VLG_LEVEL_NONE; }
uint8_t VlgGetEventIsMessage(VlgEvent event) { return event != nullptr ? event->isMessage : 0; }

void VlgSetEventIsMessage(VlgEvent event, uint8_t isMessage) {
  if (event != nullptr) event->isMessage = isMessage;
}

char *VlgGetEventMessageId(VlgEvent event) {
  // The caller gets a copy of its own and has to free it.
  return event != nullptr && event->messageId != nullptr ? BryStringDup(event->messageId) : nullptr;
}

void VlgSetEventMessageId(VlgEvent event, const char *id) {
  if (event == nullptr) return;
  // Copied before the old id is freed, so running out of memory keeps the old id, and passing the
  // event's own string works. NULL clears the id.
  char *copy = id != nullptr ? BryStringDup(id) : nullptr;
  if (id != nullptr && copy == nullptr) return;
  BryMemoryFree(event->messageId);
  event->messageId = copy;
}

ruv_loc_t *vlgGetEventLocale(VlgEvent event) { return event != nullptr ? event->locale : nullptr; }

void vlgSetEventLocale(VlgEvent event, ruv_loc_t *locale) {
  if (event != nullptr) event->locale = locale;
}

VlgI18Msg vlgGetEventMsg(VlgEvent event) { return event != nullptr ? event->msg : nullptr; }

char *VlgBindEventMsg(VlgEvent event, VlgFBindMsgOp binder) {
  if (event == nullptr || binder == nullptr) return nullptr;
  // The locale reaches the message only at binding, so it can be set at any time before; without
  // one the message keeps what it has.
  if (event->locale != nullptr) vlgSetI18MsgLocale(event->msg, event->locale);
  return binder(event->msg);
}

namespace {

// For reading: unlike storeOf it creates no map, so asking for a property leaves the event
// unchanged.
VlgStringToStringMap propsOf(VlgEvent event) { return event != nullptr ? event->props : nullptr; }

// The property map to store into, created on first use; NULL for a NULL event or no memory.
VlgStringToStringMap storeOf(VlgEvent event) {
  return event != nullptr ? eventProps(event) : nullptr;
}

}  // namespace

// Returns the map's own string without copying: it is not the caller's to free and must not be
// used once the event is gone.
const char *vlgIntlPeekEventProp(VlgEvent e, const char *n) {
  VlgStringToStringMap map = propsOf(e);
  if (map == nullptr || n == nullptr) return nullptr;
  VlgStringToStringMapIter node = vlgIntlStringToStringMapGetNode(map, n);
  return node != nullptr ? node->value : nullptr;
}

char *VlgGetEventProp(VlgEvent e, const char *n, uint8_t *found) {
  return VlgGetMapProp(propsOf(e), n, found);
}
uint8_t VlgGetEventPropBool(VlgEvent e, const char *n, uint8_t *v) {
  return VlgGetMapPropBool(propsOf(e), n, v);
}
int32_t VlgGetEventPropInt(VlgEvent e, const char *n, uint8_t *v) {
  return VlgGetMapPropInt(propsOf(e), n, v);
}
int64_t VlgGetEventPropLong(VlgEvent e, const char *n, uint8_t *v) {
  return VlgGetMapPropLong(propsOf(e), n, v);
}
float VlgGetEventPropFloat(VlgEvent e, const char *n, uint8_t *v) {
  return VlgGetMapPropFloat(propsOf(e), n, v);
}
double VlgGetEventPropDouble(VlgEvent e, const char *n, uint8_t *v) {
  return VlgGetMapPropDouble(propsOf(e), n, v);
}

int VlgSetEventProp(VlgEvent e, const char *n, const char *v) {
  return VlgSetMapProp(storeOf(e), n, v);
}
int VlgSetEventPropBool(VlgEvent e, const char *n, int v) {
  return VlgSetMapPropBool(storeOf(e), n, v);
}
int VlgSetEventPropInt(VlgEvent e, const char *n, int32_t v) {
  return VlgSetMapPropInt(storeOf(e), n, v);
}
int VlgSetEventPropLong(VlgEvent e, const char *n, int64_t v) {
  return VlgSetMapPropLong(storeOf(e), n, v);
}
int VlgSetEventPropFloat(VlgEvent e, const char *n, float v) {
  return VlgSetMapPropFloat(storeOf(e), n, v);
}
int VlgSetEventPropDouble(VlgEvent e, const char *n, double v) {
  return VlgSetMapPropDouble(storeOf(e), n, v);
}

VlgStringToStringMapIter vlgIntlEventProperties(VlgEvent event) {
  // NULL means there is nothing to walk: no event, or no property stored yet.
  if (event == nullptr || event->props == nullptr) return nullptr;
  return vlgIntlStringToStringMapIterator(event->props);
}

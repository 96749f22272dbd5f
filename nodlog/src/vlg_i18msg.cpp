// Translatable message records: allocation, deep copy, the setters and the typed parameters.
#include "vlg_i18msg.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"

namespace {

// A copy of text, or NULL for NULL; ok turns false when memory ran out.
char *dupOrNull(const char *text, bool &ok) {
  // NULL input is no failure, so a NULL result alone is ambiguous and ok decides. It is never set
  // to true here; the caller has to start it that way.
  if (text == nullptr) return nullptr;
  char *copy = BryStringDup(text);
  if (copy == nullptr) ok = false;
  return copy;
}

// The texts lie directly behind the record in the same allocation, the catalog first and then the
// default text.
char *textStore(VlgI18Msg msg) { return reinterpret_cast<char *>(msg + 1); }

// True for a text kept in the record's block, which is freed with the record.
bool inRecord(VlgI18Msg msg, const char *text) {
  // Compared as integers because ordering pointers into different allocations is unspecified in
  // C++. The range excludes its end: with textBytes 7, offsets 0 to 6 belong to the record.
  const auto store = reinterpret_cast<uintptr_t>(textStore(msg));
  const auto at = reinterpret_cast<uintptr_t>(text);
  return text != nullptr && at >= store && at < store + msg->textBytes;
}

// A text inside the block has no allocation of its own, and passing it to BryMemoryFree would
// corrupt the heap.
void freeText(VlgI18Msg msg, char *text) {
  if (!inRecord(msg, text)) BryMemoryFree(text);
}

// Replaces *slot with a copy of text; the old text stays when the copy fails.
void replaceText(VlgI18Msg msg, char **slot, const char *text) {
  // The copy is made before the old text is freed, so text may even be the old text itself. A
  // replaced text from the record's block keeps its bytes there until the block goes.
  bool ok = true;
  char *copy = dupOrNull(text, ok);
  if (!ok) return;
  freeText(msg, *slot);
  *slot = copy;
}

// The first parameter makes the list embedded in the record the current one, which saves an
// allocation. A copied record already has a separate list and keeps appending to that.
int appendParm(VlgI18Msg msg, const VlgParm &parm) {
  if (msg == nullptr) return 0;
  if (msg->parms == nullptr) msg->parms = &msg->parmStore;
  return vlgIntlParmListAppend(msg->parms, &parm);
}

// Counts the terminator, so an empty text takes one byte and stays distinct from NULL, which takes
// none.
size_t textSize(const char *text) { return text != nullptr ? std::strlen(text) + 1 : 0; }

// Copies text to *at and advances it; NULL stays NULL.
char *placeText(const char *text, char **at) {
  // Does no bounds check: the room must have been measured with textSize over the same texts.
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char *placed = static_cast<char *>(std::memcpy(*at, text, n));
  *at += n;
  return placed;
}

}  // namespace

// Returns 0 when the texts do not fit the 32-bit textBytes field, so callers must test for it
// before allocating. Catalog "app" and default text "Hi" need 4 + 3 = 7 bytes on top of the
// record.
size_t vlgIntlI18MsgBytes(const char *catalog, const char *defaultText) {
  const size_t bytes = textSize(catalog) + textSize(defaultText);
  return bytes > UINT32_MAX ? 0 : sizeof(VlgI18MsgRec) + bytes;
}

// Builds the record in memory the caller provides, which must be aligned for VlgI18MsgRec and hold
// at least vlgIntlI18MsgBytes for the same two texts. It allocates nothing and so cannot fail.
VlgI18Msg vlgIntlInitI18MsgIn(void *room, const char *catalog, int set, int key,
                              const char *defaultText) {
  auto *msg = new (room) VlgI18MsgRec{};
  msg->textBytes = static_cast<uint32_t>(textSize(catalog) + textSize(defaultText));
  char *at = textStore(msg);
  msg->catalog = placeText(catalog, &at);
  msg->defaultText = placeText(defaultText, &at);
  msg->set = set;
  msg->key = key;
  return msg;
}

// Frees what the record owns but not the record's memory, so it also suits records built in a
// caller's room.
void vlgIntlReleaseI18MsgIn(VlgI18Msg msg) {
  if (msg == nullptr) return;
  freeText(msg, msg->catalog);
  freeText(msg, msg->defaultText);
  // The embedded list is part of the record and may only be emptied; a list made by
  // vlgIntlCopyParmList is an allocation of its own and is freed whole.
  if (msg->parms == &msg->parmStore)
    vlgIntlClearParmList(msg->parms);
  else
    vlgIntlFreeParmList(msg->parms);
  msg->catalog = msg->defaultText = nullptr;
  msg->parms = nullptr;
}

// One allocation holds the record and both texts, so a new message costs a single malloc and a
// single free.
VlgI18Msg vlgIntlAllocI18Msg(const char *catalog, int set, int key, const char *defaultText) {
  const size_t bytes = vlgIntlI18MsgBytes(catalog, defaultText);
  if (bytes == 0) return nullptr;
  void *room = BryMemoryMalloc(bytes);
  if (room == nullptr) return nullptr;
  return vlgIntlInitI18MsgIn(room, catalog, set, key, defaultText);
}

// Texts and parameters are duplicated, but the locale pointer is shared and has to outlive both
// records. If the parameters cannot be copied, the half-built copy is freed and NULL returned, so
// no copy comes back without its parameters.
VlgI18Msg vlgIntlCopyI18Msg(VlgI18Msg msg) {
  if (msg == nullptr) return nullptr;
  VlgI18Msg copy = vlgIntlAllocI18Msg(msg->catalog, msg->set, msg->key, msg->defaultText);
  if (copy == nullptr) return nullptr;
  copy->locale = msg->locale;
  if (msg->parms != nullptr) {
    copy->parms = vlgIntlCopyParmList(msg->parms);
    if (copy->parms == nullptr) {
      vlgIntlFreeI18Msg(copy);
      return nullptr;
    }
  }
  return copy;
}

// Only for records from vlgIntlAllocI18Msg or vlgIntlCopyI18Msg; one built in a caller's room ends
// with vlgIntlReleaseI18MsgIn.
void vlgIntlFreeI18Msg(VlgI18Msg msg) {
  if (msg == nullptr) return;
  vlgIntlReleaseI18MsgIn(msg);
  BryMemoryFree(msg);
}

VlgI18Msg VlgAllocI18Msg(const char *catalog, int set, int key, const char *defaultText) {
  return vlgIntlLocked<VlgI18Msg>(nullptr,
                                  [&] { return vlgIntlAllocI18Msg(catalog, set, key, defaultText); });
}

VlgI18Msg VlgCopyI18Msg(VlgI18Msg msg) {
  return vlgIntlLocked<VlgI18Msg>(nullptr, [&] { return vlgIntlCopyI18Msg(msg); });
}

void VlgFreeI18Msg(VlgI18Msg msg) {
  vlgIntlLockedVoid([&] { vlgIntlFreeI18Msg(msg); });
}

// The setters take no lock themselves. When memory runs out the old catalog stays, and the caller
// is not told.
void VlgSetI18MsgCat(VlgI18Msg msg, const char *catalog) {
  if (msg != nullptr) replaceText(msg, &msg->catalog, catalog);
}

void VlgSetI18MsgTxt(VlgI18Msg msg, const char *text) {
  if (msg != nullptr) replaceText(msg, &msg->defaultText, text);
}

void VlgSetI18MsgSet(VlgI18Msg msg, int set) {
  if (msg != nullptr) msg->set = set;
}

void VlgSetI18MsgKey(VlgI18Msg msg, int key) {
  if (msg != nullptr) msg->key = key;
}

// Stores the pointer without copying, so the record does not own the locale and never frees it.
// The argument is returned even when msg is NULL.
ruv_loc_t *vlgSetI18MsgLocale(VlgI18Msg msg, ruv_loc_t *locale) {
  if (msg != nullptr) msg->locale = locale;
  return locale;
}

// The marker tells which member of value is filled, so the two must be set as a pair. The
// parameter is a local that is handed to the list by address.
int vlgIntlAddI18MsgParmBool(VlgI18Msg msg, int8_t value) {
  VlgParm p{};
  p.marker = VLG_PARM_BOOL;
  p.value.byteValue = value;
  return appendParm(msg, p);
}

// Shares byteValue with the boolean form; only the marker tells them apart.
int vlgIntlAddI18MsgParmChar(VlgI18Msg msg, int8_t value) {
  VlgParm p{};
  p.marker = VLG_PARM_CHAR;
  p.value.byteValue = value;
  return appendParm(msg, p);
}

int vlgIntlAddI18MsgParmInt(VlgI18Msg msg, int32_t value) {
  VlgParm p{};
  p.marker = VLG_PARM_INT;
  p.value.intValue = value;
  return appendParm(msg, p);
}

int vlgIntlAddI18MsgParmLong(VlgI18Msg msg, int64_t value) {
  VlgParm p{};
  p.marker = VLG_PARM_LONG;
  p.value.longValue = value;
  return appendParm(msg, p);
}

int vlgIntlAddI18MsgParmFloat(VlgI18Msg msg, float value) {
  VlgParm p{};
  p.marker = VLG_PARM_FLOAT;
  p.value.floatValue = value;
  return appendParm(msg, p);
}

int vlgIntlAddI18MsgParmDouble(VlgI18Msg msg, double value) {
  VlgParm p{};
  p.marker = VLG_PARM_DOUBLE;
  p.value.doubleValue = value;
  return appendParm(msg, p);
}

// The list copies the string in (VlgCopyParm), so the caller's text is only read here.
int vlgIntlAddI18MsgParmString(VlgI18Msg msg, const char *value) {
  VlgParm p{};
  p.marker = VLG_PARM_STRING;
  p.value.stringValue = const_cast<char *>(value);
  return appendParm(msg, p);
}

// Each public form runs its vlgIntl form through vlgIntlLocked with 0 as the fallback, the same
// value a NULL message gives.
int VlgAddI18MsgParmBool(VlgI18Msg m, int8_t v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmBool(m, v); });
}
int VlgAddI18MsgParmChar(VlgI18Msg m, int8_t v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmChar(m, v); });
}
int VlgAddI18MsgParmInt(VlgI18Msg m, int32_t v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmInt(m, v); });
}
int VlgAddI18MsgParmLong(VlgI18Msg m, int64_t v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmLong(m, v); });
}
int VlgAddI18MsgParmFloat(VlgI18Msg m, float v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmFloat(m, v); });
}
int VlgAddI18MsgParmDouble(VlgI18Msg m, double v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmDouble(m, v); });
}
int VlgAddI18MsgParmString(VlgI18Msg m, const char *v) {
  return vlgIntlLocked(0, [&] { return vlgIntlAddI18MsgParmString(m, v); });
}

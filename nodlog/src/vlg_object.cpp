// Object instances: get-or-create by name, reference counting and destruction, listeners,
// object properties and the generic FLog and FCfgChange operations.
#include "vlg_object.h"

#include <new>

#include "bry_memory.h"
#include "bry_string.h"
#include "ruv_locale.h"
#include "vlg_apilock_call.h"
#include "vlg_bind.h"
#include "vlg_class_intl.h"
#include "vlg_level.h"
#include "vlg_logmgr.h"
#include "vlg_msgtable.h"
#include "vlg_objcfg.h"
#include "vlg_object_intl.h"
#include "vlg_ownprops.h"
#include "vlg_propmap.h"
#include "vlg_registry.h"
#include "vlg_selflog.h"

namespace {

constexpr const char *kDefaultFormatterName = "nodlog.defaultFormatter";
constexpr const char *kDefaultFormatterClass = "vlg_basicformatter";
// Separators between the names in a listenerNames value, so tabs and line breaks split names just
// as spaces do.
constexpr const char *kBlanks = " \t\r\n\f\v";

// The last argument that is not NULL decides how many typed parameters go out, so a and b must be
// given whenever c is. With two strings, as in logError(62, className, name), the second branch
// sends a, b and the end marker. The key also indexes kVlgMessages directly and must lie within
// that table.
void logError(int key, const char *a = nullptr, const char *b = nullptr, const char *c = nullptr) {
  if (c != nullptr)
    vlgIntlLogVA(VLG_LEVEL_ERROR, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_STRING, b,
                 VLG_PARM_STRING, c, VLG_PARM_END);
  else if (b != nullptr)
    vlgIntlLogVA(VLG_LEVEL_ERROR, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_STRING, b,
                 VLG_PARM_END);
  else if (a != nullptr)
    vlgIntlLogVA(VLG_LEVEL_ERROR, key, kVlgMessages[key], VLG_PARM_STRING, a, VLG_PARM_END);
  else
    vlgIntlLogVA(VLG_LEVEL_ERROR, key, kVlgMessages[key], VLG_PARM_END);
}

// The class a new object of that name gets: the one asked for, else the "className" property
// of its configuration chain. NULL (reported) when there is none.
VlgObjClass findClass(const char *name, const char *className) {
  // A class that was asked for by name but is unknown ends here with NULL; the configuration is
  // not tried as a fallback.
  if (className != nullptr) {
    VlgObjClass cls = vlgToolkitGetClassDef(className);
    if (cls == nullptr) logError(62, className, name);
    return cls;
  }
  VlgObjCfg cfg = vlgIntlLogMgrGetCfg(name);
  uint8_t found = 0;
  // The string belongs to this function, which frees it at the end, so the configuration can be
  // released before the string is used.
  char *configured = vlgIntlGetInheritedObjCfgProp(cfg, "className", &found);
  vlgIntlReleaseObjCfg(cfg);
  VlgObjClass cls = nullptr;
  if (configured != nullptr) {
    cls = vlgToolkitGetClassDef(configured);
    if (cls == nullptr) logError(62, configured, name);
  } else {
    logError(63, name);
  }
  BryMemoryFree(configured);
  return cls;
}

// Returns the object unregistered and with a reference count of 0, or NULL without memory. The
// caller must register it or pass it straight to destroyObject, because a release ignores a count
// of 0.
VlgObject createObject(const char *name, VlgObjClass cls) {
  auto *obj = new (std::nothrow) VlgObjectRec{};
  if (obj == nullptr) return nullptr;
  obj->name = BryStringDup(name);
  if (obj->name == nullptr) {
    delete obj;
    return nullptr;
  }
  obj->cls = cls;
  obj->enabled = 1;
  obj->level = cls->kind == VLG_KIND_LOGGER ? VLG_LEVEL_DEBUG_MIN : VLG_LEVEL_ALL;
  // This nested get creates the default formatter or shares the one already registered under that
  // name. Either way the handler holds a reference, which destroyObject gives back.
  if (cls->kind == VLG_KIND_HANDLER)
    obj->formatter = vlgIntlGetObject(kDefaultFormatterName, kDefaultFormatterClass);
  // The class's allocator may itself get other objects, as the problem-determination logger's
  // does. It is not passed the new object, so its result cannot depend on the object's name or
  // properties.
  if (cls->fAllocVars != nullptr) obj->classVars = cls->fAllocVars();
  return obj;
}

// Tears down in dependency order: the close operation runs while properties, listeners, formatter
// and class variables still exist, and the record goes last. It does not look at the reference
// count, so callers must have established that nobody but the registry can hold the object.
void destroyObject(VlgObject obj) {
  VlgObjClass cls = obj->cls;
  // Needs obj->name to find the entry, so it must come before the name is freed.
  vlgToolkitRemObjInstance(obj->name);
  if (cls->kind == VLG_KIND_HANDLER && cls->handler.fClose != nullptr) cls->handler.fClose(obj);
  vlgIntlFreeStringToStringMap(obj->props);
  obj->props = nullptr;
  // The group is detached from the object before it is freed: freeing it can release listeners and
  // so run their destruction, and code reached from there finds no listeners here instead of a
  // half-freed group.
  VlgListenerGroup listeners = obj->listeners;
  obj->listeners = nullptr;
  vlgIntlFreeListenerGroup(listeners);
  BryMemoryFree(obj->name);
  obj->name = nullptr;
  if (cls->fFreeVars != nullptr) cls->fFreeVars(obj->classVars);
  obj->classVars = nullptr;
  if (cls->kind == VLG_KIND_HANDLER) vlgIntlReleaseObject(obj->formatter);
  if (cls->kind == VLG_KIND_FORMATTER) {
    BryMemoryFree(obj->separator);
    BryMemoryFree(obj->dateTimeFormat);
    ruv_loc_free(obj->locale);
  }
  delete obj;
}

// Tells whether this kind of object may have listeners, not whether it has some now; formatters
// are the kind that may not.
bool hasListeners(VlgObject obj) { return obj->cls->kind != VLG_KIND_FORMATTER; }

// The class description, created without catalog when the class has none.
VlgI18Msg classDescription(VlgObjClass cls) {
  if (cls->description == nullptr) cls->description = vlgIntlAllocI18Msg(nullptr, 0, 0, nullptr);
  return cls->description;
}

// Removal hands back the iterator to go on with, so the loop never steps from a link that is
// already gone.
void emptyListeners(VlgObject obj) {
  for (VlgListenerGroupIter it = vlgIntlListenerGroupIterator(obj->listeners); it != nullptr;)
    it = vlgIntlListenerGroupIterRem(it);
}

// Replaces the whole group by what the property names now; listeners added by hand are dropped
// too. A listener held by nothing but this group is destroyed when the group is emptied and
// created anew if it is named again.
void setListenerNames(VlgObject obj) {
  emptyListeners(obj);
  uint8_t found = 0;
  char *names = vlgIntlGetObjProp(obj, "listenerNames", &found);
  for (VlgStrTok it = VlgStrTokIterator(names, kBlanks); VlgStrTokIterHasNext(it) != 0;
       it = VlgStrTokIterNext(it)) {
    char *listenerName = VlgStrTokIterGet(it);
    // No class is asked for, so a listener that does not exist yet needs a className in its
    // configuration. One that cannot be had is skipped and the remaining names are still added.
    VlgObject listener = vlgIntlGetObject(listenerName, nullptr);
    if (listener != nullptr) vlgIntlAddListener(obj, listener);
    // Gives back the reference from the get; from here on the group's own hold keeps the listener
    // alive.
    vlgIntlReleaseObject(listener);
    BryMemoryFree(listenerName);
  }
  BryMemoryFree(names);
}

VlgStringToStringMap propsOf(VlgObject obj) { return obj != nullptr ? obj->props : nullptr; }

// Shared body of the typed getters below: get is the map getter for the type, and flag is its
// found or valid output. A NULL object is read as an object without properties.
template <class Get>
auto getLocked(VlgObject obj, const char *name, uint8_t *flag, Get get) {
  return vlgIntlLockedGet(flag, [&] { return get(propsOf(obj), name, flag); });
}

// set(props, name, value), then the class is told when the value was taken.
template <class V, class Set>
void setOwn(VlgObject obj, const char *name, V value, Set set) {
  // The value is stored before the class is told, because the notification carries the name alone
  // and the class reads the value back. A refused set causes no notification.
  if (set(vlgIntlPropsToSet(obj, name), name, value) != 0) vlgNotifyObjCfgChange(obj, name);
}

template <class V, class Set>
void setLocked(VlgObject obj, const char *name, V value, Set set) {
  // The class's change operation runs inside the lock too, so storing a value and reacting to it
  // form one step for other threads.
  vlgIntlLockedVoid([&] { setOwn(obj, name, value, set); });
}

}  // namespace

VlgObject vlgIntlAcquireObject(VlgObject object) {
  if (object != nullptr) ++object->refCount;
  return object;
}

// The registry's own reference does not keep an object alive. After a first get the count is 2,
// one for the registry and one for the caller; the caller's release takes it to 1 and the object
// is destroyed. A count of 0 is ignored, which also stops a release that arrives for an object
// already being taken down.
void vlgIntlReleaseObject(VlgObject object) {
  if (object == nullptr || object->cls == nullptr || object->refCount == 0) return;
  if (--object->refCount == 1) destroyObject(object);
}

// Finds or creates the object and returns it with a reference the caller must release. It takes no
// lock itself; VlgGetObject is the same call under the lock. Failures are reported and give NULL,
// except for a NULL name, which gives NULL silently.
VlgObject vlgIntlGetObject(const char *name, const char *className) {
  if (name == nullptr) return nullptr;
  // The lookup already counts a reference for the caller, so the matching case returns obj as it
  // is and the two refusals must release it.
  if (VlgObject obj = vlgToolkitGetObjInstance(name); obj != nullptr) {
    if (obj->cls == nullptr) {
      logError(60, name);
      vlgIntlReleaseObject(obj);
      return nullptr;
    }
    // Without a className an existing object of whatever class will do. With one, the names must
    // match exactly: a request for another class is refused and does not replace the object.
    if (className == nullptr || BryStringCmp(obj->cls->name, className) == 0) return obj;
    logError(61, name, obj->cls->name, className);
    vlgIntlReleaseObject(obj);
    return nullptr;
  }
  VlgObjClass cls = findClass(name, className);
  if (cls == nullptr) return nullptr;
  VlgObject obj = createObject(name, cls);
  if (obj == nullptr) {
    logError(20);
    return nullptr;
  }
  // Registered before it is configured, so that names leading back to it end here. If A lists B
  // and B lists A, creating A creates B, whose own lookup of A finds this entry instead of
  // creating A again without end.
  vlgToolkitAddObjInstance(obj->name, obj);
  if (obj->refCount == 0) {  // the registry could not take it
    destroyObject(obj);
    logError(20);
    return nullptr;
  }
  // The caller's reference is taken before the configuration is applied: an object that lists
  // itself through an inherited listenerNames and then drops itself again must not reach the
  // registry's last reference (and be destroyed) while it is being created.
  VlgObject acquired = vlgIntlAcquireObject(obj);
  vlgIntlLogMgrApplyCfg(obj, obj->name);
  return acquired;
}

VlgObject VlgGetObject(const char *name, const char *className) {
  return vlgIntlLocked<VlgObject>(nullptr, [&] { return vlgIntlGetObject(name, className); });
}

VlgObject VlgAcquireObject(VlgObject object) {
  if (object == nullptr) return nullptr;
  return vlgIntlLocked<VlgObject>(nullptr, [&] { return vlgIntlAcquireObject(object); });
}

void VlgReleaseObject(VlgObject object) {
  if (object == nullptr) return;
  vlgIntlLockedVoid([&] { vlgIntlReleaseObject(object); });
}

// The name is returned as a copy, which the caller owns and which outlives the object.
char *VlgGetObjectName(VlgObject object) {
  if (object == nullptr) return nullptr;
  return vlgIntlLocked<char *>(nullptr, [&] { return BryStringDup(object->name); });
}

// The description belongs to the class, so objects of one class give the same text.
char *VlgGetObjectDesc(VlgObject object) {
  if (object == nullptr || object->cls == nullptr) return nullptr;
  return vlgIntlLocked<char *>(nullptr,
                               [&] { return vlgIntlBindI18Msg(object->cls->description); });
}

// Compares identity, not name or content; two NULLs count as equal.
int VlgAreObjectsEqual(VlgObject a, VlgObject b) { return a == b ? 1 : 0; }

uint8_t VlgIsObjectEnabled(VlgObject object) {
  if (object == nullptr) return 0;
  return vlgIntlLocked<uint8_t>(0, [&] { return object->enabled.load(); });
}

void VlgSetObjectEnabled(VlgObject object, uint8_t enabled) {
  if (object == nullptr) return;
  vlgIntlLockedVoid([&] { object->enabled = enabled; });
}

int vlgObjectKind(VlgObject object) {
  return object != nullptr && object->cls != nullptr ? object->cls->kind : 0;
}

// The kind is checked before the class's filter operation is read. A missing filter, event or
// operation gives 0, so such an event counts as not loggable.
int vlgIntlIsLoggableByFilter(VlgObject filter, VlgEvent event) {
  if (filter == nullptr || event == nullptr || vlgObjectKind(filter) != VLG_KIND_FILTER) return 0;
  VlgFIsLoggableOp op = filter->cls->filter.fIsLoggable;
  return op != nullptr ? op(filter, event) : 0;
}

int VlgIsLoggableByFilter(VlgObject filter, VlgEvent event) {
  return vlgIntlLocked(0, [&] { return vlgIntlIsLoggableByFilter(filter, event); });
}

// Does nothing for a formatter. The group is made on the first add, so readers must expect a NULL
// group on an object that never had a listener.
void vlgIntlAddListener(VlgObject object, VlgObject listener) {
  if (object == nullptr || listener == nullptr || object->cls == nullptr) return;
  if (!hasListeners(object)) return;
  if (object->listeners == nullptr) object->listeners = vlgIntlAllocListenerGroup();
  vlgIntlListenerGroupAdd(object->listeners, listener);
}

void vlgIntlRemListener(VlgObject object, VlgObject listener) {
  if (object == nullptr || listener == nullptr) return;
  vlgIntlListenerGroupRem(object->listeners, listener);
}

VlgListenerGroupIter vlgIntlGetListeners(VlgObject object) {
  return object != nullptr ? vlgIntlListenerGroupIterator(object->listeners) : nullptr;
}

void VlgAddListener(VlgObject o, VlgObject l) {
  vlgIntlLockedVoid([&] { vlgIntlAddListener(o, l); });
}
void VlgRemListener(VlgObject o, VlgObject l) {
  vlgIntlLockedVoid([&] { vlgIntlRemListener(o, l); });
}
VlgListenerGroupIter VlgGetListeners(VlgObject o) {
  return vlgIntlLocked<VlgListenerGroupIter>(nullptr, [&] { return vlgIntlGetListeners(o); });
}

// For code that already holds the lock. The returned string is the caller's to free or keep; the
// problem-determination logger stores it as its own.
char *vlgIntlGetObjProp(VlgObject object, const char *name, uint8_t *found) {
  return VlgGetMapProp(propsOf(object), name, found);
}

char *VlgGetObjProp(VlgObject o, const char *n, uint8_t *f) {
  return getLocked(o, n, f, VlgGetMapProp);
}
uint8_t VlgGetObjPropBool(VlgObject o, const char *n, uint8_t *v) {
  return getLocked(o, n, v, VlgGetMapPropBool);
}
int32_t VlgGetObjPropInt(VlgObject o, const char *n, uint8_t *v) {
  return getLocked(o, n, v, VlgGetMapPropInt);
}
int64_t VlgGetObjPropLong(VlgObject o, const char *n, uint8_t *v) {
  return getLocked(o, n, v, VlgGetMapPropLong);
}
float VlgGetObjPropFloat(VlgObject o, const char *n, uint8_t *v) {
  return getLocked(o, n, v, VlgGetMapPropFloat);
}
double VlgGetObjPropDouble(VlgObject o, const char *n, uint8_t *v) {
  return getLocked(o, n, v, VlgGetMapPropDouble);
}

// The counterpart of VlgSetObjProp for code already holding the lock; the class is notified here
// as well.
void vlgIntlSetObjProp(VlgObject object, const char *name, const char *value) {
  setOwn(object, name, value, VlgSetMapProp);
}

// Passes just the name, so the class operation must read the new value from the object's
// properties. A class without the operation ignores changes.
void vlgNotifyObjCfgChange(VlgObject object, const char *name) {
  if (object == nullptr || object->cls == nullptr || object->cls->fCfgChange == nullptr) return;
  object->cls->fCfgChange(object, name);
}

void VlgSetObjProp(VlgObject o, const char *n, const char *v) {
  setLocked(o, n, v, VlgSetMapProp);
}
void VlgSetObjPropBool(VlgObject o, const char *n, int v) {
  setLocked(o, n, v, VlgSetMapPropBool);
}
void VlgSetObjPropInt(VlgObject o, const char *n, int32_t v) {
  setLocked(o, n, v, VlgSetMapPropInt);
}
void VlgSetObjPropLong(VlgObject o, const char *n, int64_t v) {
  setLocked(o, n, v, VlgSetMapPropLong);
}
void VlgSetObjPropFloat(VlgObject o, const char *n, float v) {
  setLocked(o, n, v, VlgSetMapPropFloat);
}
void VlgSetObjPropDouble(VlgObject o, const char *n, double v) {
  setLocked(o, n, v, VlgSetMapPropDouble);
}

// Passes the event on to the listeners in group order. The enabled flag is tested here, but the
// event's level is not, so a level check has to happen before this call.
void VlgBasicObjectFLog(VlgObject object, VlgEvent event) {
  if (object == nullptr || object->enabled == 0 || event == nullptr) return;
  // A group that was never made and one that was emptied again are treated alike. A logger reports
  // the lost event, while other kinds drop it silently.
  if (object->listeners == nullptr || object->listeners->first == nullptr) {
    if (vlgObjectKind(object) == VLG_KIND_LOGGER) logError(1, object->name);
    return;
  }
  // Each listener is held while it runs, and the walk continues from a held link, so that a
  // listener that drops itself from the group does not pull the ground from under the loop.
  for (VlgListenerGroupIter it = object->listeners->first; it != nullptr;) {
    VlgObject listener = vlgIntlListenerGroupIterGet(it);
    VlgFProcessOp process = vlgIntlClassFProcess(listener->cls);
    if (process != nullptr) process(listener, event);
    it = vlgIntlListenerGroupIterNext(VlgListenerGroupGetLink(object->listeners, listener));
    // Released only after the next link is found, since that search uses this listener and the
    // release may destroy it.
    vlgIntlReleaseObject(listener);
  }
}

// Generic reaction to a changed property, reading the value already stored. Names it does not know
// have no effect.
void VlgBasicObjectFCfgChange(VlgObject object, const char *name) {
  if (object == nullptr || object->cls == nullptr || name == nullptr) return;
  VlgObjClass cls = object->cls;
  // Handled before the value is fetched, because setListenerNames reads the property itself.
  if (BryStringCmp(name, "listenerNames") == 0) {
    setListenerNames(object);
    return;
  }
  uint8_t found = 0;
  char *value = vlgIntlGetObjProp(object, name, &found);
  // The four description properties change the class's description, so setting one on a single
  // object alters it for its whole class.
  if (BryStringCmp(name, "description") == 0) {
    VlgSetI18MsgTxt(classDescription(cls), value);
  } else if (BryStringCmp(name, "descriptionFile") == 0) {
    VlgSetI18MsgCat(classDescription(cls), value);
  } else if (BryStringCmp(name, "descriptionSet") == 0) {
    VlgSetI18MsgSet(classDescription(cls), vlgPropStrToInt32(value, nullptr));
  } else if (BryStringCmp(name, "descriptionKey") == 0) {
    VlgSetI18MsgKey(classDescription(cls), vlgPropStrToInt32(value, nullptr));
  } else if (BryStringCmp(name, "logging") == 0 && value != nullptr) {
    // Case does not matter, and an unknown word leaves the flag alone: "Off" disables the object,
    // while "maybe" keeps it as it was.
    if (BryStringICmp(value, "on") == 0 || BryStringICmp(value, "true") == 0) object->enabled = 1;
    if (BryStringICmp(value, "off") == 0 || BryStringICmp(value, "false") == 0) object->enabled = 0;
  }
  BryMemoryFree(value);
}

// Destroys the objects that nothing but the registry holds and returns how many entries remain,
// which are those still referenced elsewhere. It repeats until a full pass destroys nothing,
// because each destruction can free others.
int vlgIntlDestroyObjInstances(void) {
  for (;;) {
    // Counted afresh in each pass, so the result comes from the last, complete one.
    int left = 0;
    bool progress = false;
    for (VlgStringToObjMapIter it = vlgIntlStringToObjMapIterator(VLG_TK_INSTANCES);
         it != nullptr;) {
      VlgObject obj = it->value;
      VlgStringToObjMapIter next = it->next;
      // A count of 1 cannot simply be released, as that would make it 0 and skip destruction.
      // Acquiring first takes it to 2, and the release back to 1 is what destroys.
      if (obj != nullptr && obj->refCount == 1) {
        // Destroying obj may destroy the listeners it held, so the walk starts afresh.
        vlgIntlReleaseObject(vlgIntlAcquireObject(obj));
        progress = true;
        break;
      }
      ++left;
      it = next;
    }
    if (!progress) return left;
  }
}

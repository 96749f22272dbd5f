// Object instances: loggers, filters, handlers and formatters created on demand by name, with
// the class of their configuration, reference counted and kept in the instance registry so that
// a name always yields the same object; their listeners, their own properties and the two
// generic operations most classes share.
//
// Public (Vlg) calls take the API lock and give 0 or NULL when it cannot be taken; vlgIntl forms
// expect it held. Every call that returns an object returns it acquired: release it.
#pragma once
#include <cstdint>

#include "vlg_event.h"
#include "vlg_handles.h"
#include "vlg_instances.h"

// The object of that name, created when absent (class className, or when NULL the "className"
// property of its configuration chain); NULL, with a self-log report, when the name has an
// object of another class or no class can be found.
VlgObject VlgGetObject(const char *name, const char *className);
VlgObject vlgIntlGetObject(const char *name, const char *className);
// One more reference (NULL gives NULL).
VlgObject VlgAcquireObject(VlgObject object);
VlgObject vlgIntlAcquireObject(VlgObject object);
// One reference less; when only the instance registry is left holding the object, it is
// destroyed (a handler's FClose, properties, listeners, class variables). NULL does nothing.
void VlgReleaseObject(VlgObject object);
void vlgIntlReleaseObject(VlgObject object);

// A copy of the name; NULL for NULL.
char *VlgGetObjectName(VlgObject object);
// The class description bound to text; NULL for NULL or a class without description.
char *VlgGetObjectDesc(VlgObject object);
// 1 when both are the same object; no lock.
int VlgAreObjectsEqual(VlgObject a, VlgObject b);
// The enabled byte (0 for NULL) and its setter.
uint8_t VlgIsObjectEnabled(VlgObject object);
void VlgSetObjectEnabled(VlgObject object, uint8_t enabled);
// The kind of the object's class, 0 for NULL; no lock.
int vlgObjectKind(VlgObject object);
// The filter class's FIsLoggable(filter, event), or 0 when either is missing or no filter.
int VlgIsLoggableByFilter(VlgObject filter, VlgEvent event);
int vlgIntlIsLoggableByFilter(VlgObject filter, VlgEvent event);

// Listeners (filters and handlers) of a logger, filter or handler, in insertion order, without
// duplicates; each is acquired on add and released on removal.
void VlgAddListener(VlgObject object, VlgObject listener);
void VlgRemListener(VlgObject object, VlgObject listener);
void vlgIntlAddListener(VlgObject object, VlgObject listener);
void vlgIntlRemListener(VlgObject object, VlgObject listener);
// An iterator over the group (items handed out acquired), NULL without listeners.
VlgListenerGroupIter VlgGetListeners(VlgObject object);
VlgListenerGroupIter vlgIntlGetListeners(VlgObject object);

// The object's own properties (the typed forms convert as vlg_propmap.h; *found / *valid says
// whether the value exists and converts).
char *VlgGetObjProp(VlgObject object, const char *name, uint8_t *found);
uint8_t VlgGetObjPropBool(VlgObject object, const char *name, uint8_t *valid);
int32_t VlgGetObjPropInt(VlgObject object, const char *name, uint8_t *valid);
int64_t VlgGetObjPropLong(VlgObject object, const char *name, uint8_t *valid);
float VlgGetObjPropFloat(VlgObject object, const char *name, uint8_t *valid);
double VlgGetObjPropDouble(VlgObject object, const char *name, uint8_t *valid);
char *vlgIntlGetObjProp(VlgObject object, const char *name, uint8_t *found);
// Store the value (or its text form) and notify the class (vlgNotifyObjCfgChange).
void VlgSetObjProp(VlgObject object, const char *name, const char *value);
void VlgSetObjPropBool(VlgObject object, const char *name, int value);
void VlgSetObjPropInt(VlgObject object, const char *name, int32_t value);
void VlgSetObjPropLong(VlgObject object, const char *name, int64_t value);
void VlgSetObjPropFloat(VlgObject object, const char *name, float value);
void VlgSetObjPropDouble(VlgObject object, const char *name, double value);
void vlgIntlSetObjProp(VlgObject object, const char *name, const char *value);
// The class's FCfgChange(object, name) when the object, its class and the slot exist.
void vlgNotifyObjCfgChange(VlgObject object, const char *name);

// Hands the event to each enabled listener's FProcess in group order; a logger without
// listeners self-logs key 1. The default FLog of loggers and filters.
void VlgBasicObjectFLog(VlgObject object, VlgEvent event);
// The properties every object understands: description, descriptionFile, descriptionSet,
// descriptionKey (of the class's description), logging, listenerNames.
void VlgBasicObjectFCfgChange(VlgObject object, const char *name);

// Toolkit close: destroys every registered object that only the registry still holds, again
// and again until none is left or no more can be destroyed; returns the number left (objects
// that some holder never released). Expects the lock held.
int vlgIntlDestroyObjInstances(void);

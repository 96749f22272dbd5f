// Toolkit-wide state and the class registry: class names to class records, and the names of
// the registered classes of each kind in registration order. One toolkit per process.
#pragma once
#include <cstdint>

#include "vlg_handles.h"
#include "vlg_instances.h"

// Kinds of classes and objects.
enum {
  VLG_KIND_LOGGER = 101,
  VLG_KIND_FILTER = 102,
  VLG_KIND_HANDLER = 103,
  VLG_KIND_FORMATTER = 104,
};

extern uint8_t VLG_TK_ISOPEN;                  // 1 while the toolkit is open
extern VlgStringToObjClassMap VLG_TK_CLASSES;  // NULL until the first registration
extern VlgStringGroup VLG_TK_LOGGER_CLASSNAMES;
extern VlgStringGroup VLG_TK_FILTER_CLASSNAMES;
extern VlgStringGroup VLG_TK_HANDLER_CLASSNAMES;
extern VlgStringGroup VLG_TK_FORMATTER_CLASSNAMES;
extern VlgStringToObjMap VLG_TK_INSTANCES;   // NULL until the first object is registered
extern VlgObject VLG_TK_ERROR_LOG;  // nodlog.errorLogger while open
extern uint8_t VLG_FFDC_ISADDED;    // 1 once the FFDC extensions were added

// Public: an iterator over the class names of one kind, in registration order (NULL when
// none is registered or the lock cannot be taken). The caller walks it without the lock.
VlgStringGroupIter VlgGetLoggerClasses(void);
VlgStringGroupIter VlgGetFilterClasses(void);
VlgStringGroupIter VlgGetHandlerClasses(void);
VlgStringGroupIter VlgGetFormatterClasses(void);

// The calls below expect the API lock to be held.

// Creates the class registry and the four name groups when the registry is absent; 1 when
// they exist afterwards, 0 when memory ran out (nothing is then left allocated).
int vlgToolkitCreateClassRegistry(void);
// Registers cls under name, making sure the registry exists, and adds the name to the group of
// kind (a kind outside 101..104 joins no group). A NULL name or class does nothing; a name
// already registered gets the new record and keeps its one place in its group.
void vlgToolkitAddClassDefOfKind(const char *name, VlgObjClass cls, int kind);
// Registers cls under name in the group of the class record's own kind, after registering the
// built-in classes that are not registered yet (vlgToolkitInitObjClasses). A NULL name or one
// already registered, a built-in one included, is refused: the caller still owns cls.
void vlgToolkitAddClassDef(const char *name, VlgObjClass cls);
// The record registered under name, or NULL.
VlgObjClass vlgToolkitGetClassDef(const char *name);
// An iterator over the names of kind; NULL for another kind or no registry.
VlgStringGroupIter vlgToolkitFetchClassnames(int kind);
// Frees the registry and the name groups and clears their globals. The class records are not
// touched: the caller frees them first, walking VLG_TK_CLASSES.
void vlgToolkitFreeClassRegistry(void);

// The instance registry. Add creates it on first use and puts the object (the registry
// acquires it); NULL arguments do nothing. Get returns the object acquired, or NULL. Rem drops
// the entry and the registry's reference. Free drops every entry (destroy the objects first with
// vlgIntlDestroyObjInstances) and frees the registry.
void vlgToolkitAddObjInstance(const char *name, VlgObject object);
VlgObject vlgToolkitGetObjInstance(const char *name);
void vlgToolkitRemObjInstance(const char *name);
void vlgToolkitFreeObjInstances(void);

// VLG_TK_ERROR_LOG while the toolkit is open, else NULL.
VlgObject vlgToolkitLogger(void);
// The object nodlog.errorLogger of class vlg_basiclogger, got or created on the first call and
// kept (with the reference of that call) for later calls; NULL while it cannot be made.
VlgObject vlgFFDCLogger(void);

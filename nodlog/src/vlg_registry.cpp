// The class registry and the toolkit-wide flags.
#include "vlg_registry.h"

#include "vlg_apilock.h"
#include "vlg_class.h"
#include "vlg_object.h"
#include "vlg_toolkit.h"

uint8_t VLG_TK_ISOPEN = 0;
VlgStringToObjClassMap VLG_TK_CLASSES = nullptr;
VlgStringGroup VLG_TK_LOGGER_CLASSNAMES = nullptr;
VlgStringGroup VLG_TK_FILTER_CLASSNAMES = nullptr;
VlgStringGroup VLG_TK_HANDLER_CLASSNAMES = nullptr;
VlgStringGroup VLG_TK_FORMATTER_CLASSNAMES = nullptr;
VlgStringToObjMap VLG_TK_INSTANCES = nullptr;

namespace {

VlgObject gFFDCLogger = nullptr;  // vlgFFDCLogger's object and its reference

}  // namespace

VlgObject VLG_TK_ERROR_LOG = nullptr;
uint8_t VLG_FFDC_ISADDED = 0;

namespace {

struct KindGroup {
  int kind;
  VlgStringGroup *names;
};

const KindGroup kKindGroups[] = {
    {VLG_KIND_LOGGER, &VLG_TK_LOGGER_CLASSNAMES},
    {VLG_KIND_FILTER, &VLG_TK_FILTER_CLASSNAMES},
    {VLG_KIND_HANDLER, &VLG_TK_HANDLER_CLASSNAMES},
    {VLG_KIND_FORMATTER, &VLG_TK_FORMATTER_CLASSNAMES},
};

VlgStringGroup groupOfKind(int kind) {
  for (const auto &g : kKindGroups)
    if (g.kind == kind) return *g.names;
  return nullptr;
}

VlgStringGroupIter lockedClassnames(int kind) {
  if (vlgAPIMutexLock() == 0) return nullptr;
  VlgStringGroupIter it = vlgToolkitFetchClassnames(kind);
  vlgAPIMutexUnlock();
  return it;
}

}  // namespace

int vlgToolkitCreateClassRegistry(void) {
  if (VLG_TK_CLASSES != nullptr) return 1;
  VLG_TK_CLASSES = vlgIntlAllocStringToObjClassMap();
  bool ok = VLG_TK_CLASSES != nullptr;
  for (const auto &g : kKindGroups) {
    if (ok && *g.names == nullptr) *g.names = vlgIntlAllocStringGroup();
    ok = ok && *g.names != nullptr;
  }
  if (!ok) vlgToolkitFreeClassRegistry();
  return ok ? 1 : 0;
}

void vlgToolkitAddClassDefOfKind(const char *name, VlgObjClass cls, int kind) {
  if (name == nullptr || cls == nullptr) return;
  if (vlgToolkitCreateClassRegistry() == 0) return;
  if (vlgIntlStringToObjClassMapPut(VLG_TK_CLASSES, name, cls) == 0) return;
  if (VlgStringGroup names = groupOfKind(kind); names != nullptr)
    vlgIntlStringGroupAdd(names, name);
}

// The built-in classes are registered first, also when the program registers one of its own
// before the toolkit is opened, so that its class comes after them. A program class named like
// a built-in one then meets a name already registered and is refused; the caller keeps its
// record.
void vlgToolkitAddClassDef(const char *name, VlgObjClass cls) {
  if (cls == nullptr) return;
  vlgToolkitInitObjClasses();
  if (name == nullptr || vlgToolkitGetClassDef(name) != nullptr) return;
  vlgToolkitAddClassDefOfKind(name, cls, vlgObjClassKind(cls));
}

VlgObjClass vlgToolkitGetClassDef(const char *name) {
  return vlgIntlStringToObjClassMapGet(VLG_TK_CLASSES, name);
}

VlgStringGroupIter vlgToolkitFetchClassnames(int kind) {
  return vlgIntlStringGroupIterator(groupOfKind(kind));
}

void vlgToolkitFreeClassRegistry(void) {
  vlgIntlFreeStringToObjClassMap(VLG_TK_CLASSES);
  VLG_TK_CLASSES = nullptr;
  for (const auto &g : kKindGroups) {
    vlgIntlFreeStringGroup(*g.names);
    *g.names = nullptr;
  }
}

VlgStringGroupIter VlgGetLoggerClasses(void) { return lockedClassnames(VLG_KIND_LOGGER); }
VlgStringGroupIter VlgGetFilterClasses(void) { return lockedClassnames(VLG_KIND_FILTER); }
VlgStringGroupIter VlgGetHandlerClasses(void) { return lockedClassnames(VLG_KIND_HANDLER); }
VlgStringGroupIter VlgGetFormatterClasses(void) { return lockedClassnames(VLG_KIND_FORMATTER); }

VlgObject vlgToolkitLogger(void) { return VLG_TK_ISOPEN != 0 ? VLG_TK_ERROR_LOG : nullptr; }

void vlgToolkitAddObjInstance(const char *name, VlgObject object) {
  if (name == nullptr || object == nullptr) return;
  if (VLG_TK_INSTANCES == nullptr) VLG_TK_INSTANCES = vlgIntlAllocStringToObjMap();
  vlgIntlStringToObjMapPut(VLG_TK_INSTANCES, name, object);
}

VlgObject vlgToolkitGetObjInstance(const char *name) {
  return vlgIntlStringToObjMapGet(VLG_TK_INSTANCES, name);
}

void vlgToolkitRemObjInstance(const char *name) {
  vlgIntlStringToObjMapRem(VLG_TK_INSTANCES, name);
}

// Entries are removed one at a time from the live registry: a release that destroys an object
// may destroy its listeners, which take their own entries out as they go.
void vlgToolkitFreeObjInstances(void) {
  VlgObject ffdcLogger = gFFDCLogger;
  gFFDCLogger = nullptr;
  vlgIntlReleaseObject(ffdcLogger);
  while (VLG_TK_INSTANCES != nullptr && VLG_TK_INSTANCES->first != nullptr)
    vlgIntlStringToObjMapRemNode(VLG_TK_INSTANCES, VLG_TK_INSTANCES->first);
  vlgIntlFreeStringToObjMap(VLG_TK_INSTANCES);
  VLG_TK_INSTANCES = nullptr;
}

VlgObject vlgFFDCLogger(void) {
  if (gFFDCLogger == nullptr) gFFDCLogger = vlgIntlGetObject("nodlog.errorLogger", "vlg_basiclogger");
  return gFFDCLogger;
}

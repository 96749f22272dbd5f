// The shared handler operations: the formatter reference and the three formatter requests.
#include "vlg_handler.h"

#include <cstring>

#include "bry_memory.h"
#include "vlg_apilock_call.h"
#include "vlg_class_intl.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

namespace {

// Guards each use of the formatter field below: objects of all classes share one handle type, so
// the class kind has to be tested at run time.
bool isHandler(VlgObject object) {
  return object != nullptr && object->cls != nullptr && object->cls->kind == VLG_KIND_HANDLER;
}

// The handler's formatter when it is a formatter object; not acquired.
VlgObject formatterOf(VlgObject handler) {
  // The kind of the formatter is tested here because vlgIntlHandlerSetFormatter stores any object.
  // The pointer relies on the handler's own reference and is used for a single request.
  if (!isHandler(handler)) return nullptr;
  VlgObject f = handler->formatter;
  if (f == nullptr || f->cls == nullptr || f->cls->kind != VLG_KIND_FORMATTER) return nullptr;
  return f;
}

}  // namespace

// The result carries a reference of its own that the caller has to release. Its class is not
// tested, unlike in formatterOf.
VlgObject vlgIntlHandlerGetFormatter(VlgObject handler) {
  if (!isHandler(handler) || handler->formatter == nullptr) return nullptr;
  return vlgIntlAcquireObject(handler->formatter);
}
VlgObject VlgHandlerGetFormatter(VlgObject handler) {
  // The public functions wrap their vlgIntl forms in vlgIntlLocked; VlgBasicHandlerFCfgChange
  // calls the vlgIntl form directly.
  return vlgIntlLocked<VlgObject>(nullptr, [&] { return vlgIntlHandlerGetFormatter(handler); });
}

// The handler holds one reference to its formatter; passing NULL just gives it up.
void vlgIntlHandlerSetFormatter(VlgObject handler, VlgObject formatter) {
  if (!isHandler(handler)) return;
  // The new one is taken before the old one is let go: they may be the same object, which the
  // release would otherwise destroy.
  VlgObject old = handler->formatter;
  handler->formatter = formatter != nullptr ? vlgIntlAcquireObject(formatter) : nullptr;
  vlgIntlReleaseObject(old);
}
void VlgHandlerSetFormatter(VlgObject handler, VlgObject formatter) {
  vlgIntlLockedVoid([&] { vlgIntlHandlerSetFormatter(handler, formatter); });
}

// NULL stands for no header, whether there is no usable formatter, its class has no such
// operation, or the operation itself returns NULL as the basic formatter's does.
char *vlgIntlHandlerGetFmtHeader(VlgObject handler) {
  VlgObject f = formatterOf(handler);
  if (f == nullptr || f->cls->formatter.fGetHeader == nullptr) return nullptr;
  return f->cls->formatter.fGetHeader(f);
}
char *VlgHandlerGetFmtHeader(VlgObject handler) {
  return vlgIntlLocked<char *>(nullptr, [&] { return vlgIntlHandlerGetFmtHeader(handler); });
}

char *vlgIntlHandlerGetFmtTrailer(VlgObject handler) {
  VlgObject f = formatterOf(handler);
  if (f == nullptr || f->cls->formatter.fGetTrailer == nullptr) return nullptr;
  return f->cls->formatter.fGetTrailer(f);
}
char *VlgHandlerGetFmtTrailer(VlgObject handler) {
  return vlgIntlLocked<char *>(nullptr, [&] { return vlgIntlHandlerGetFmtTrailer(handler); });
}

// The formatter's string is passed on uncopied, so for the basic formatter the caller receives the
// buffer taken from its string builder.
char *vlgIntlHandlerDoFmt(VlgObject handler, VlgEvent event) {
  VlgObject f = formatterOf(handler);
  if (f == nullptr || f->cls->formatter.fFormat == nullptr) return nullptr;
  return f->cls->formatter.fFormat(f, event);
}
char *VlgHandlerDoFmt(VlgObject handler, VlgEvent event) {
  return vlgIntlLocked<char *>(nullptr, [&] { return vlgIntlHandlerDoFmt(handler, event); });
}

void VlgBasicHandlerFProcess(VlgObject, VlgEvent) {}
void VlgBasicHandlerFOpen(VlgObject) {}
void VlgBasicHandlerFClose(VlgObject) {}

// A formatterName that is not found keeps the current formatter. One that is found but has a NULL
// value, or for which the lookup yields NULL, removes it.
void VlgBasicHandlerFCfgChange(VlgObject handler, const char *name) {
  if (handler == nullptr || name == nullptr) return;
  if (std::strcmp(name, "formatterName") != 0) {
    VlgBasicObjectFCfgChange(handler, name);
    return;
  }
  uint8_t found = 0;
  char *value = vlgIntlGetObjProp(handler, name, &found);
  if (found != 0) {
    VlgObject formatter = value != nullptr ? vlgIntlGetObject(value, nullptr) : nullptr;
    vlgIntlHandlerSetFormatter(handler, formatter);
    // The handler has taken its own reference by now, so the one from the lookup is given back.
    vlgIntlReleaseObject(formatter);
  }
  BryMemoryFree(value);
}

// Class records: building them, the default slots of each kind and their registration.
#include "vlg_class.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"
#include "vlg_bind.h"
#include "vlg_class_intl.h"
#include "vlg_object.h"
#include "vlg_registry.h"
#include "vlg_selflog.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"

namespace {

// Defaults for empty kind slots. The basic handler, filter and formatter operations join this
// table as their modules land; until then those slots stay empty when not given.
struct KindDefaults {
  VlgFLogOp loggerFLog;
  VlgFProcessOp filterFProcess;
  VlgFIsLoggableOp filterFIsLoggable;
  // Loggers and filters have separate slots here, although both defaults are currently
  // VlgBasicObjectFLog, so that one can change without the other.
  VlgFLogOp filterFLog;
  VlgFProcessOp handlerFProcess;
  VlgFHandlerOp handlerFOpen;
  VlgFHandlerOp handlerFClose;
  VlgFFormatOp formatterFFormat;
  VlgFGetTextOp formatterFGetHeader;
  VlgFGetTextOp formatterFGetTrailer;
  // The default is the form that does not take the API lock, so it can run in code that already
  // holds it.
  VlgFBindMsgOp formatterFBindMsg;
};

// Filled by position: a field added to or moved in KindDefaults needs the same change here, and
// neighbours of the same operation type would be swapped without a compile error.
const KindDefaults kDefaults = {
    VlgBasicObjectFLog,  // logger FLog
    nullptr,             // filter FProcess: VlgBasicFilterFProcess
    nullptr,             // filter FIsLoggable: VlgLevelFilterFIsLoggable
    VlgBasicObjectFLog,  // filter FLog
    nullptr,             // handler FProcess: VlgBasicHandlerFProcess
    nullptr,             // handler FOpen: VlgBasicHandlerFOpen
    nullptr,             // handler FClose: VlgBasicHandlerFClose
    nullptr,             // formatter FFormat: VlgBasicFormatterFFormat
    nullptr,             // formatter FGetHeader: VlgBasicFormatterFGetHeader
    nullptr,             // formatter FGetTrailer: VlgBasicFormatterFGetTrailer
    vlgIntlBindI18Msg,   // formatter FBindMsg
};

// The result is still NULL when the fallback is NULL too: a handler class added without fOpen
// keeps an empty fOpen slot, so whoever calls through a slot has to test it first.
template <class Op>
Op orDefault(Op given, Op fallback) {
  return given != nullptr ? given : fallback;
}

// Creates the record, lets fill set the kind slots and registers it; refuses a NULL name and
// one already registered.
template <class Fill>
void addClass(const char *name, int kind, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
              VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange, Fill fill) {
  // The first registration of a name wins. A repeated one returns before anything is allocated and
  // leaves no message, so the caller cannot tell it from success.
  if (name == nullptr || vlgToolkitGetClassDef(name) != nullptr) return;
  VlgObjClass cls = vlgInitObjectClass(name, kind, description, fAllocVars, fFreeVars, fCfgChange);
  // The registry is created only once there is a record to put into it. If either step fails, the
  // record, which may be NULL, is released and the failure is logged.
  if (cls == nullptr || vlgToolkitCreateClassRegistry() == 0) {
    vlgFreeObjClass(cls);
    vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
    return;
  }
  // The slots are set before the record is registered, so a lookup by name does not find a class
  // whose operations are still empty.
  fill(cls);
  // The key passed is the record's own copy of the name, not the caller's string, which may be
  // gone after this call.
  vlgToolkitAddClassDef(cls->name, cls);
  // Adding reports nothing that is used here, so looking the name up again shows whether this very
  // record went in. If it did, it stays with the registry and must not be freed here.
  VlgObjClass registered = vlgToolkitGetClassDef(name);
  if (registered != cls) {
    // The registry does not hold this record, so it is still owned here and would otherwise leak.
    vlgFreeObjClass(cls);
    // Another record under the name is a built-in class that this first registration brought
    // in: a name already registered, refused silently. No record at all is no memory.
    if (registered == nullptr) vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
  }
}

}  // namespace

// Builds an unregistered record that owns its name and description. The kind is stored as given,
// without a check, and the operation slots of that kind are left for the caller to fill.
VlgObjClass vlgInitObjectClass(const char *name, int kind, VlgI18Msg description,
                               VlgFAllocVarsOp fAllocVars, VlgFFreeVarsOp fFreeVars,
                               VlgFCfgChangeOp fCfgChange) {
  if (name == nullptr) return nullptr;
  // Zeroed memory matters twice: slots of the other kinds stay NULL, and vlgFreeObjClass can take
  // a record that is only partly built.
  auto *cls = static_cast<VlgObjClass>(BryMemoryCalloc(1, sizeof(VlgObjClassRec)));
  if (cls == nullptr) return nullptr;
  cls->kind = kind;
  cls->name = BryStringDup(name);
  if (description != nullptr) cls->description = vlgIntlCopyI18Msg(description);
  // Having no description is allowed, but failing to copy a given one is not: the whole record is
  // then given up instead of losing the description silently.
  if (cls->name == nullptr || (description != nullptr && cls->description == nullptr)) {
    vlgFreeObjClass(cls);
    return nullptr;
  }
  cls->fAllocVars = fAllocVars;
  cls->fFreeVars = fFreeVars;
  cls->fCfgChange = fCfgChange;
  return cls;
}

// Frees the name and description together with the record. A class that is still registered must
// not be passed here, because its name serves as the registry key.
void vlgFreeObjClass(VlgObjClass cls) {
  if (cls == nullptr) return;
  BryMemoryFree(cls->name);
  vlgIntlFreeI18Msg(cls->description);
  BryMemoryFree(cls);
}

int vlgObjClassKind(VlgObjClass cls) { return cls != nullptr ? cls->kind : 0; }
// The name belongs to the record, so the pointer is valid only as long as the class is and must
// not be freed by the caller.
const char *vlgObjClassName(VlgObjClass cls) { return cls != nullptr ? cls->name : nullptr; }

// The slot sets are separate structs, not a union, so reading the wrong one would give NULL rather
// than another kind's operation; the kind decides which set counts.
VlgFProcessOp vlgIntlClassFProcess(VlgObjClass cls) {
  if (cls == nullptr) return nullptr;
  if (cls->kind == VLG_KIND_FILTER) return cls->filter.fProcess;
  if (cls->kind == VLG_KIND_HANDLER) return cls->handler.fProcess;
  return nullptr;
}

// The vlgIntl forms take no lock themselves and expect the caller to hold it. The lambda may
// capture by reference because addClass runs it before returning.
void vlgIntlAddLoggerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                           VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange, VlgFLogOp fLog) {
  addClass(name, VLG_KIND_LOGGER, description, fAllocVars, fFreeVars, fCfgChange,
           [&](VlgObjClass c) { c->logger.fLog = orDefault(fLog, kDefaults.loggerFLog); });
}

void vlgIntlAddFilterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                           VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                           VlgFProcessOp fProcess, VlgFIsLoggableOp fIsLoggable, VlgFLogOp fLog) {
  addClass(name, VLG_KIND_FILTER, description, fAllocVars, fFreeVars, fCfgChange,
           [&](VlgObjClass c) {
             // Both fProcess and fIsLoggable have NULL as their default, so a filter class added
             // without them has only its fLog slot filled.
             c->filter.fProcess = orDefault(fProcess, kDefaults.filterFProcess);
             c->filter.fIsLoggable = orDefault(fIsLoggable, kDefaults.filterFIsLoggable);
             c->filter.fLog = orDefault(fLog, kDefaults.filterFLog);
           });
}

void vlgIntlAddHandlerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                            VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                            VlgFProcessOp fProcess, VlgFHandlerOp fOpen, VlgFHandlerOp fClose) {
  addClass(name, VLG_KIND_HANDLER, description, fAllocVars, fFreeVars, fCfgChange,
           [&](VlgObjClass c) {
             // None of the handler operations has a default, so these slots hold exactly what the
             // caller passed.
             c->handler.fProcess = orDefault(fProcess, kDefaults.handlerFProcess);
             c->handler.fOpen = orDefault(fOpen, kDefaults.handlerFOpen);
             c->handler.fClose = orDefault(fClose, kDefaults.handlerFClose);
           });
}

void vlgIntlAddFormatterClass(const char *name, VlgI18Msg description,
                              VlgFAllocVarsOp fAllocVars, VlgFFreeVarsOp fFreeVars,
                              VlgFCfgChangeOp fCfgChange, VlgFFormatOp fFormat,
                              VlgFGetTextOp fGetHeader, VlgFGetTextOp fGetTrailer,
                              VlgFBindMsgOp fBindMsg) {
  addClass(name, VLG_KIND_FORMATTER, description, fAllocVars, fFreeVars, fCfgChange,
           [&](VlgObjClass c) {
             c->formatter.fFormat = orDefault(fFormat, kDefaults.formatterFFormat);
             c->formatter.fGetHeader = orDefault(fGetHeader, kDefaults.formatterFGetHeader);
             c->formatter.fGetTrailer = orDefault(fGetTrailer, kDefaults.formatterFGetTrailer);
             // The only formatter slot with a real default: without an fBindMsg, messages are
             // bound through vlgIntlBindI18Msg.
             c->formatter.fBindMsg = orDefault(fBindMsg, kDefaults.formatterFBindMsg);
           });
}

void VlgAddLoggerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                       VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange, VlgFLogOp fLog) {
  // Called by a thread that already holds the API lock, this adds nothing: taking the lock again
  // fails and vlgIntlLockedVoid then skips the call. Such code uses the vlgIntl form.
  vlgIntlLockedVoid([&] {
    vlgIntlAddLoggerClass(name, description, fAllocVars, fFreeVars, fCfgChange, fLog);
  });
}

void VlgAddFilterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                       VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                       VlgFProcessOp fProcess, VlgFIsLoggableOp fIsLoggable, VlgFLogOp fLog) {
  vlgIntlLockedVoid([&] {
    vlgIntlAddFilterClass(name, description, fAllocVars, fFreeVars, fCfgChange, fProcess,
                          fIsLoggable, fLog);
  });
}

void VlgAddHandlerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                        VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                        VlgFProcessOp fProcess, VlgFHandlerOp fOpen, VlgFHandlerOp fClose) {
  // There is no result to return, so a caller that must know whether the class was added has to
  // look it up by name.
  vlgIntlLockedVoid([&] {
    vlgIntlAddHandlerClass(name, description, fAllocVars, fFreeVars, fCfgChange, fProcess, fOpen,
                           fClose);
  });
}

void VlgAddFormatterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                          VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                          VlgFFormatOp fFormat, VlgFGetTextOp fGetHeader,
                          VlgFGetTextOp fGetTrailer, VlgFBindMsgOp fBindMsg) {
  vlgIntlLockedVoid([&] {
    vlgIntlAddFormatterClass(name, description, fAllocVars, fFreeVars, fCfgChange, fFormat,
                             fGetHeader, fGetTrailer, fBindMsg);
  });
}

// Class records: the operation slots that give a logger, filter, handler or formatter its
// behaviour, registered under a class name. Empty slots get the toolkit's defaults of the kind
// at registration. Every operation is called with the API lock held and may use only the
// internal (vlgIntl) and unlocked toolkit calls.
#pragma once

#include "vlg_event.h"
#include "vlg_handles.h"
#include "vlg_i18msg.h"

typedef void (*VlgFLogOp)(VlgObject object, VlgEvent event);       // logger FLog, filter FLog
typedef void (*VlgFProcessOp)(VlgObject object, VlgEvent event);   // filter, handler FProcess
typedef int (*VlgFIsLoggableOp)(VlgObject filter, VlgEvent event);  // 1 lets the event pass
typedef void (*VlgFHandlerOp)(VlgObject handler);                   // FOpen, FClose
typedef char *(*VlgFFormatOp)(VlgObject formatter, VlgEvent event);  // new text or NULL
typedef char *(*VlgFGetTextOp)(VlgObject formatter);                // header, trailer or NULL
typedef void *(*VlgFAllocVarsOp)(void);                             // per-object class variables
typedef void (*VlgFFreeVarsOp)(void *vars);                         // vars may be NULL
typedef void (*VlgFCfgChangeOp)(VlgObject object, const char *property);

// Public registrations (take the API lock). The name and the description are copied (the caller
// keeps its description); a NULL name or one already registered is refused silently.
void VlgAddLoggerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                       VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange, VlgFLogOp fLog);
void VlgAddFilterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                       VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                       VlgFProcessOp fProcess, VlgFIsLoggableOp fIsLoggable, VlgFLogOp fLog);
void VlgAddHandlerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                        VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                        VlgFProcessOp fProcess, VlgFHandlerOp fOpen, VlgFHandlerOp fClose);
void VlgAddFormatterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                          VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                          VlgFFormatOp fFormat, VlgFGetTextOp fGetHeader,
                          VlgFGetTextOp fGetTrailer, VlgFBindMsgOp fBindMsg);

// The same under a held lock.
void vlgIntlAddLoggerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                           VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange, VlgFLogOp fLog);
void vlgIntlAddFilterClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                           VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                           VlgFProcessOp fProcess, VlgFIsLoggableOp fIsLoggable, VlgFLogOp fLog);
void vlgIntlAddHandlerClass(const char *name, VlgI18Msg description, VlgFAllocVarsOp fAllocVars,
                            VlgFFreeVarsOp fFreeVars, VlgFCfgChangeOp fCfgChange,
                            VlgFProcessOp fProcess, VlgFHandlerOp fOpen, VlgFHandlerOp fClose);
void vlgIntlAddFormatterClass(const char *name, VlgI18Msg description,
                              VlgFAllocVarsOp fAllocVars, VlgFFreeVarsOp fFreeVars,
                              VlgFCfgChangeOp fCfgChange, VlgFFormatOp fFormat,
                              VlgFGetTextOp fGetHeader, VlgFGetTextOp fGetTrailer,
                              VlgFBindMsgOp fBindMsg);

// A new class record of kind with copies of name and description and the three common slots;
// the kind slots are empty. NULL for a NULL name or no memory.
VlgObjClass vlgInitObjectClass(const char *name, int kind, VlgI18Msg description,
                               VlgFAllocVarsOp fAllocVars, VlgFFreeVarsOp fFreeVars,
                               VlgFCfgChangeOp fCfgChange);
// Frees the name, the description and the record (NULL is ignored); the record must no longer
// be registered or used by an object.
void vlgFreeObjClass(VlgObjClass cls);

// The class's kind and name (not a copy); 0 and NULL for NULL.
int vlgObjClassKind(VlgObjClass cls);
const char *vlgObjClassName(VlgObjClass cls);

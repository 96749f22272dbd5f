// The class record behind VlgObjClass, for the toolkit's own modules: one set of operation
// slots per kind, of which only the class's kind is filled.
#pragma once
#include "vlg_class.h"

struct VlgObjClassRec {
  int kind;                // VLG_KIND_LOGGER .. VLG_KIND_FORMATTER
  char *name;              // owned; the registry key
  VlgI18Msg description;   // owned or NULL
  struct {
    VlgFLogOp fLog;
  } logger;
  struct {
    VlgFProcessOp fProcess;
    VlgFIsLoggableOp fIsLoggable;
    VlgFLogOp fLog;
  } filter;
  struct {
    VlgFProcessOp fProcess;
    VlgFHandlerOp fOpen;
    VlgFHandlerOp fClose;
  } handler;
  struct {
    VlgFFormatOp fFormat;
    VlgFGetTextOp fGetHeader;
    VlgFGetTextOp fGetTrailer;
    VlgFBindMsgOp fBindMsg;
  } formatter;
  VlgFAllocVarsOp fAllocVars;
  VlgFFreeVarsOp fFreeVars;
  VlgFCfgChangeOp fCfgChange;
};

// The FProcess through which a listener takes an event: a filter's or a handler's first kind
// operation; NULL for other kinds or an empty slot.
VlgFProcessOp vlgIntlClassFProcess(VlgObjClass cls);

// What every handler shares: its formatter (one counted reference, the formatter object itself
// shared), asking that formatter for a header, a trailer or one record, and the default handler
// class operations with the handler part of the property-change notification.
//
// Public (Vlg) calls take the API lock and give NULL (or do nothing) when it cannot be taken;
// vlgIntl forms expect it held. Texts returned are UTF-8; the caller frees them.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// The handler's formatter, acquired (release it); NULL for a missing object, one that is no
// handler, or a handler without formatter.
VlgObject vlgIntlHandlerGetFormatter(VlgObject handler);
VlgObject VlgHandlerGetFormatter(VlgObject handler);
// For a handler only: drops its formatter, then holds one reference to formatter (NULL leaves
// it without). The new object's kind is not examined.
void vlgIntlHandlerSetFormatter(VlgObject handler, VlgObject formatter);
void VlgHandlerSetFormatter(VlgObject handler, VlgObject formatter);
// The formatter's FGetHeader, FGetTrailer or FFormat(formatter, event) result; NULL when the
// object is no handler, has no formatter, the formatter is no formatter or the slot is empty.
char *vlgIntlHandlerGetFmtHeader(VlgObject handler);
char *VlgHandlerGetFmtHeader(VlgObject handler);
char *vlgIntlHandlerGetFmtTrailer(VlgObject handler);
char *VlgHandlerGetFmtTrailer(VlgObject handler);
char *vlgIntlHandlerDoFmt(VlgObject handler, VlgEvent event);
char *VlgHandlerDoFmt(VlgObject handler, VlgEvent event);

// Default slots of a handler class registered without its own: they do nothing.
void VlgBasicHandlerFProcess(VlgObject handler, VlgEvent event);
void VlgBasicHandlerFOpen(VlgObject handler);
void VlgBasicHandlerFClose(VlgObject handler);
// The property-change notification of every handler class: "formatterName" makes the object of
// that name (got or created) the formatter, or leaves none when it cannot be had; every other
// name goes to VlgBasicObjectFCfgChange.
void VlgBasicHandlerFCfgChange(VlgObject handler, const char *name);

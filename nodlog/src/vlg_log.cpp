// Logging entry points. The object model (classes, objects, events) is not part of the toolkit
// yet, so no logger object can exist and every call ends at the loggability test; the bodies that
// build and deliver events replace these when the object model lands.
#include "vlg_log.h"

int VlgIsLoggable(VlgObject logger, int) { (void)logger; return 0; }

#define VLG_MSG_ENTRY(name)                                                                    \
  void name##VA(VlgObject , const char *, int, int, const char *, va_list) {}                \
  void name(VlgObject , const char *, int, int, const char *, ...) {}
VLG_MSG_ENTRY(VlgLogMsg)
VLG_MSG_ENTRY(VlgLogInfo)
VLG_MSG_ENTRY(VlgLogWarn)
VLG_MSG_ENTRY(VlgLogError)
VLG_MSG_ENTRY(VlgLogFatal)
#undef VLG_MSG_ENTRY

#define VLG_TRACE_ENTRY(name)                                                                  \
  void name##VA(VlgObject , const char *, const char *, int, const char *, va_list) {}       \
  void name(VlgObject , const char *, const char *, int, const char *, ...) {}
VLG_TRACE_ENTRY(VlgLogDebugMin)
VLG_TRACE_ENTRY(VlgLogDebugMid)
VLG_TRACE_ENTRY(VlgLogDebugMax)
#undef VLG_TRACE_ENTRY

void VlgLogTextVA(VlgObject , const char *, va_list) {}
void VlgLogText(VlgObject , const char *, ...) {}

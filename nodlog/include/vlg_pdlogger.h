// The problem-determination logger class vlg_pdlogger: stamps product, host, process and
// thread data on every event, derives its message id, and passes it to its listeners.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// Class variables: the seven stamped strings (server the fully qualified host name, serverFormat
// "IP", the others none) and the formatter object nodlog.pdMsgIdFormatter (class
// vlg_xmlformatter, created when missing). A host name that cannot be read is self-logged
// (key 35) and leaves server none. NULL without memory. Lock held.
void *VlgPDLoggerFAllocVars(void);
void VlgPDLoggerFFreeVars(void *vars);
// The strings that are set become event properties of the same name, then processId and
// threadId; the message id is cached; then VlgBasicObjectFLog.
void VlgPDLoggerFLog(VlgObject logger, VlgEvent event);
// organization, product, component, client, server, serverFormat, productInstance replace the
// stored string (none when missing); other properties: VlgBasicLoggerFCfgChange.
void VlgPDLoggerFCfgChange(VlgObject logger, const char *name);

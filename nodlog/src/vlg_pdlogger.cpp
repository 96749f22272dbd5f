// The problem-determination logger class.
#include "vlg_pdlogger.h"

#include <cstdint>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_process.h"
#include "cx_system.h"
#include "cx_thread.h"
#include "vlg_basiclogger.h"
#include "vlg_xmlformatter.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_selflog.h"

namespace {

// The stamped properties, in stamping order; each is also the name of the object property
// that sets it.
constexpr const char *kStampNames[] = {"organization", "product", "component", "client",
                                       "server", "serverFormat", "productInstance"};
constexpr int kStampCount = sizeof kStampNames / sizeof kStampNames[0];
// This and kServerFormat are positions in kStampNames and must move with it when a name is
// inserted or reordered.
constexpr int kServer = 4;
constexpr int kServerFormat = 5;
constexpr size_t kHostNameMax = 256;

struct PDLoggerVars {
  // Parallel to kStampNames; each entry is an owned string, or NULL when that property is not
  // stamped.
  char *stamps[kStampCount];
  VlgObject formatter;
};

int stampIndex(const char *name) {
  for (int i = 0; i < kStampCount; ++i)
    if (BryStringCmp(name, kStampNames[i]) == 0) return i;
  return -1;
}

}  // namespace

// Zeroed memory leaves the stamps without a default NULL. "server" starts as the host name and
// "serverFormat" as "IP".
void *VlgPDLoggerFAllocVars(void) {
  auto *vars = static_cast<PDLoggerVars *>(BryMemoryCalloc(1, sizeof(PDLoggerVars)));
  if (vars == nullptr) return nullptr;
  vars->stamps[kServerFormat] = BryStringDup("IP");
  char host[kHostNameMax + 1] = "";
  if (cxStatusIsOk(CxSystemGetFQHostname(host, kHostNameMax)) && host[0] != '\0') {
    vars->stamps[kServer] = BryStringDup(host);
  } else {
    // Not fatal: the logger works on without a server stamp until the property is set.
    vlgIntlLogVA(VLG_LEVEL_WARN, 35, kVlgMessages[35], VLG_PARM_STRING, "vlg_pdlogger",
                 VLG_PARM_END);
  }
  vars->formatter = vlgIntlGetObject("nodlog.pdMsgIdFormatter", "vlg_xmlformatter");
  return vars;
}

void VlgPDLoggerFFreeVars(void *data) {
  auto *vars = static_cast<PDLoggerVars *>(data);
  if (vars == nullptr) return;
  vlgIntlReleaseObject(vars->formatter);
  for (char *s : vars->stamps) BryMemoryFree(s);
  BryMemoryFree(vars);
}

// Stamps first and forwards last, so that the listeners see the completed event. A stamp replaces
// a property of the same name already on the event. Without class variables the event is passed on
// unstamped.
void VlgPDLoggerFLog(VlgObject logger, VlgEvent event) {
  if (logger == nullptr || event == nullptr) return;
  auto *vars = static_cast<PDLoggerVars *>(logger->classVars);
  if (vars != nullptr) {
    for (int i = 0; i < kStampCount; ++i)
      if (vars->stamps[i] != nullptr) VlgSetEventProp(event, kStampNames[i], vars->stamps[i]);
    VlgSetEventPropLong(event, "processId", static_cast<int32_t>(CxProcessGetCurrentID()));
    VlgSetEventPropLong(event, "threadId", static_cast<int32_t>(CxThreadGetCurrentID()));
    vlgPDXMLFormatterCacheMessageID(vars->formatter, event);
  }
  VlgBasicObjectFLog(logger, event);
}

// Stamp names are handled here and not passed on; other names go to the basic logger.
void VlgPDLoggerFCfgChange(VlgObject logger, const char *name) {
  if (logger == nullptr || name == nullptr) return;
  const int index = stampIndex(name);
  if (index < 0) {
    VlgBasicLoggerFCfgChange(logger, name);
    return;
  }
  auto *vars = static_cast<PDLoggerVars *>(logger->classVars);
  if (vars == nullptr) return;
  BryMemoryFree(vars->stamps[index]);
  // Takes ownership of the returned string. When the property has no value this is NULL, and FLog
  // then leaves that stamp out.
  vars->stamps[index] = vlgIntlGetObjProp(logger, name, nullptr);
}

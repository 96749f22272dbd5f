// The agent's formatter classes' format operations. They run under the toolkit's API lock, as
// every class operation does, and bind the message with the formatter class's own operation.
#include "qel_logsetup_format.h"

#include <cinttypes>
#include <cstdio>

#include "bry_memory.h"
#include "cx_strbuff.h"
#include "vlg_date.h"
#include "vlg_formatter.h"
#include "vlg_registry.h"

namespace {

// The formatter class's binding operation, or NULL unless both arguments are given and the
// object's class is a formatter class.
VlgFBindMsgOp binderOf(VlgObject formatter, VlgEvent event) {
  return event != nullptr ? VlgGetFormatterBindMsgOp(formatter) : nullptr;
}

bool appendOwned(CxStringBuff *buffer, char *text) {
  const bool ok = text == nullptr || CxStringBuffAppendStr(buffer, text) != 0;
  BryMemoryFree(text);
  return ok;
}

}  // namespace

char *ZelFormat(VlgObject formatter, VlgEvent event) {
  VlgFBindMsgOp binder = binderOf(formatter, event);
  if (binder == nullptr) return nullptr;
  CxStringBuff out{};
  if (!appendOwned(&out, VlgBindEventMsg(event, binder)) || CxStringBuffAppendStr(&out, "\n") == 0) {
    CxStringBuffDiscard(&out);
    return nullptr;
  }
  return CxStringBuffTakeStr(&out);
}

char *ZelMinimalisticFormat(VlgObject formatter, VlgEvent event) {
  VlgFBindMsgOp binder = binderOf(formatter, event);
  if (binder == nullptr) return nullptr;
  const uint64_t millis = VlgGetEventTime(event);
  char head[64];
  std::snprintf(head, sizeof head, "Millis=%" PRId64 " (", static_cast<int64_t>(millis));
  CxStringBuff out{};
  const bool ok = CxStringBuffAppendStr(&out, head) != 0 &&
                  appendOwned(&out, VlgBasicFormatterFormatDate(nullptr, millis)) &&
                  CxStringBuffAppendStr(&out, ")\n") != 0 && appendOwned(&out, VlgBindEventMsg(event, binder)) &&
                  CxStringBuffAppendStr(&out, "\n\n") != 0;
  if (!ok) {
    CxStringBuffDiscard(&out);
    return nullptr;
  }
  return CxStringBuffTakeStr(&out);
}

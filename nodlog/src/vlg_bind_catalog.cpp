// The catalog step of message binding. The i18n library's catalog lookup is not joined yet:
// every message stands for its default text.
#include "bry_string.h"
#include "vlg_bind_intl.h"

char *vlgIntlCatalogText(VlgI18Msg msg) {
  if (msg == nullptr || msg->defaultText == nullptr) return nullptr;
  return BryStringDup(msg->defaultText);
}

// The catalog step of message binding: the text of (set, key) in UTF-8 from the message's
// catalog for its locale, or its default text when the catalog or the message is missing.
#include "bry_string.h"
#include "ruv_cat.h"
#include "ruv_cs.h"
#include "ruv_locale.h"
#include "vlg_bind.h"
#include "vlg_bind_intl.h"

// The catalog text is copied before the catalog is closed: a closed catalog may be evicted
// by the next open of another one.
char *vlgIntlCatalogText(VlgI18Msg msg) {
  if (msg == nullptr) return nullptr;
  if (msg->catalog == nullptr)
    return msg->defaultText != nullptr ? BryStringDup(msg->defaultText) : nullptr;
  MCCatT *cat = ruv_catopen(msg->catalog, 0, msg->locale != nullptr ? msg->locale->name : nullptr);
  ruv_cs_t *utf8 = VLG_CS_UTF8 != nullptr ? VLG_CS_UTF8 : utf8_cs;
  const char *text = ruv_catgets(cat, msg->set, msg->key, msg->defaultText, utf8);
  char *copy = text != nullptr ? BryStringDup(text) : nullptr;
  if (cat != nullptr) ruv_catclose(cat);
  return copy;
}

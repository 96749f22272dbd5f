// The basic formatter's record and the property handling every formatter with a separator,
// a date pattern and a locale shares.
#include "vlg_formatter.h"

#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_kmvid.h"
#include "cx_strbuff.h"
#include "ruv_locale.h"
#include "vlg_bind.h"
#include "vlg_class_intl.h"
#include "vlg_date.h"
#include "vlg_formatter_intl.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

namespace {

// The event properties of a basic record, in record order.
const char *const kBasicFields[] = {kVlgPropSrcFile, kVlgPropSrcFunction, kVlgPropSrcLine,
                                    "organization", "product", "component", "client", "server"};

// Takes over value and frees what the field held, so value must be a separate allocation and not
// the field's current text. A NULL value clears the field.
void setString(char **field, char *value) {
  BryMemoryFree(*field);
  *field = value;
}

}  // namespace

// An id held by the event wins and text is then not parsed at all. The fetched id is an owned
// copy, so it is freed once it has been moved into the string.
std::string vlgFormatterMessageId(VlgEvent event, const char *text) {
  char *id = VlgGetEventMessageId(event);
  if (id != nullptr) {
    std::string out = id;
    BryMemoryFree(id);
    return out;
  }
  CxKMVID found = CxParseKMVID(text);
  return found.length > 0 ? std::string(found.identifier) : std::string();
}

// Binds with vlgIntlBindI18Msg whatever the formatter's class says, unlike
// VlgBasicFormatterFFormat, which uses the binder of the class.
char *vlgFormatterBind(VlgObject formatter, VlgEvent event) {
  if (formatter != nullptr && formatter->locale != nullptr) vlgSetEventLocale(event, formatter->locale);
  return VlgBindEventMsg(event, vlgIntlBindI18Msg);
}

VlgFBindMsgOp VlgGetFormatterBindMsgOp(VlgObject formatter) {
  if (formatter == nullptr || formatter->cls == nullptr || formatter->cls->kind != VLG_KIND_FORMATTER) return nullptr;
  return formatter->cls->formatter.fBindMsg;
}

char *VlgBasicFormatterFFormat(VlgObject formatter, VlgEvent event) {
  const VlgFBindMsgOp binder = VlgGetFormatterBindMsgOp(formatter);
  // A binder is returned only for a real formatter object, so this test also covers a NULL
  // formatter for the lines below.
  if (event == nullptr || binder == nullptr) return nullptr;
  const char *separator = formatter->separator != nullptr ? formatter->separator : " ";
  CxStringBuff out{};
  char *date = VlgBasicFormatterFormatDate(formatter, VlgGetEventTime(event));
  CxStringBuffAppendStr(&out, date);
  BryMemoryFree(date);
  CxStringBuffAppendStr(&out, separator);
  for (const char *name : kBasicFields) {
    uint8_t found = 0;
    char *value = VlgGetEventProp(event, name, &found);
    if (found != 0) {
      CxStringBuffAppendStr(&out, value);
      CxStringBuffAppendStr(&out, separator);
    }
    BryMemoryFree(value);
  }
  if (formatter->locale != nullptr) vlgSetEventLocale(event, formatter->locale);
  char *text = VlgBindEventMsg(event, binder);
  CxStringBuffAppendStr(&out, text);
  BryMemoryFree(text);
  // No record leaves here without its newline: if that cannot be added, the partial buffer is
  // dropped.
  if (CxStringBuffAppendChar(&out, '\n') == 0) {
    CxStringBuffDiscard(&out);
    return nullptr;
  }
  return CxStringBuffTakeStr(&out);
}

char *VlgBasicFormatterFGetHeader(VlgObject) { return nullptr; }
char *VlgBasicFormatterFGetTrailer(VlgObject) { return nullptr; }

// A NULL value clears the property's field; for the separator, formatting then falls back to one
// blank.
void VlgBasicFormatterFCfgChange(VlgObject formatter, const char *name) {
  if (formatter == nullptr || name == nullptr) return;
  if (std::strcmp(name, "separator") == 0) {
    setString(&formatter->separator, vlgIntlGetObjProp(formatter, name, nullptr));
  } else if (std::strcmp(name, "dateTimeFormat") == 0) {
    setString(&formatter->dateTimeFormat, vlgIntlGetObjProp(formatter, name, nullptr));
  } else if (std::strcmp(name, "locale") == 0) {
    // The old locale is freed and the field cleared first, so a NULL value leaves the formatter
    // with no locale instead of a freed one.
    ruv_loc_free(formatter->locale);
    formatter->locale = nullptr;
    char *value = vlgIntlGetObjProp(formatter, name, nullptr);
    if (value != nullptr) formatter->locale = ruv_loc_new(value);
    BryMemoryFree(value);
  } else {
    VlgBasicObjectFCfgChange(formatter, name);
  }
}

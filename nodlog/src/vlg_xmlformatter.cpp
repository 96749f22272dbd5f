// The problem-determination XML record: one start tag, one child element per line, each child
// indented by one blank, every inserted value escaped.
#include "vlg_xmlformatter.h"

#include <cstring>
#include <string>

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_bind.h"
#include "vlg_date.h"
#include "vlg_formatter.h"
#include "vlg_formatter_intl.h"
#include "vlg_i18msg.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_propmap.h"
#include "vlg_selflog.h"
#include "vlg_xmlformatter_escape.h"

// The event's property map, walked for LogAttribs; given by the event module when it offers it.
VlgStringToStringMapIter vlgIntlEventProperties(VlgEvent event) __attribute__((weak));

namespace {

// Turns one log event into an XML record, steered by flags kept per formatter object. Formatting
// builds the record in one string, running from the start tag through time, product data, log
// text, properties and source to the end tag, and hands back a heap copy. Property, message and
// date text passes through the escape or CDATA helpers on its way in. The shared state sits in the
// object's classVars: allocation and the header call set docInfoPending, the next formatted event
// clears it, and configuration changes rewrite the single and force flags.
struct LevelText {
  int level;
  const char *text;
};
const LevelText kLevelTexts[] = {
    {VLG_LEVEL_FATAL, "ERROR"}, {VLG_LEVEL_ERROR, "ERROR"},   {VLG_LEVEL_WARN, "WARN"},
    {VLG_LEVEL_INFO, "INFO"},   {VLG_LEVEL_DEBUG_MIN, "MIN"}, {VLG_LEVEL_DEBUG_MID, "MID"},
    {VLG_LEVEL_DEBUG_MAX, "MAX"},
};

// Matches exact level values, not ranges, so a level lying between two rows gives "OTHER".
const char *levelText(int level) {
  for (const auto &row : kLevelTexts)
    if (row.level == level) return row.text;
  return "OTHER";
}

// Properties that have elements of their own and stay out of LogAttribs.
const char *const kOwnElements[] = {"threadId", "correlationId", "client", kVlgPropSrcFile,
                                    kVlgPropSrcLine, kVlgPropSrcFunction, "server", "serverFormat",
                                    "product", "component", "productInstance", "processId"};

// The comparison is case-sensitive: "threadId" is held back, while "ThreadId" would be written to
// LogAttribs.
bool hasOwnElement(const char *name) {
  for (const char *own : kOwnElements)
    if (std::strcmp(own, name) == 0) return true;
  return false;
}

// The property as text; found tells whether the event has it.
struct Prop {
  std::string value;
  bool found = false;
};
// A property that exists with a null value comes back as found with an empty string, so callers
// can still write an empty element for it. The heap text is copied into the Prop, which is why it
// can be released here.
Prop prop(VlgEvent event, const char *name) {
  Prop p;
  uint8_t found = 0;
  char *v = VlgGetEventProp(event, name, &found);
  if (found != 0) {
    p.found = true;
    p.value = v != nullptr ? v : "";
  }
  BryMemoryFree(v);
  return p;
}

// Starts with a blank, so calls can be chained straight after a tag name: "Level" and "WARN"
// append Level="WARN" behind one blank. Only the value is escaped; the name must already be valid
// XML.
void attribute(std::string &out, const char *name, const std::string &value) {
  out += ' ';
  out += name;
  out += "=\"";
  vlgXmlAppendEscaped(out, value.c_str());
  out += '"';
}

void element(std::string &out, const char *name, const std::string &value) {
  out += " <";
  out += name;
  out += '>';
  vlgXmlAppendEscaped(out, value.c_str());
  out += "</";
  out += name;
  out += ">\n";
}

// The product elements whose single flag equals single.
void productElements(std::string &out, VlgEvent event, const VlgPDXMLFormatterVars *vars,
                     uint8_t single) {
  // A record runs this with single 1 before its start tag while docInfoPending is set, and with
  // single 0 inside the record. The test is for equality, so a flag has to be exactly 0 or 1 to
  // match one of the two passes.
  if (vars->singleServer == single) {
    Prop server = prop(event, "server");
    if (server.found) {
      out += " <Server";
      // Without a serverFormat property the attribute is still written, with an empty value.
      attribute(out, "Format", prop(event, "serverFormat").value);
      out += '>';
      vlgXmlAppendEscaped(out, server.value.c_str());
      out += "</Server>\n";
    }
  }
  struct Row {
    uint8_t flag;
    const char *property;
    const char *element;
  };
  // Built on each call because the rows copy the current flags. Mind the pairing: singleProduct
  // governs ProductId, while singleProductId governs ProductInstance.
  const Row rows[] = {{vars->singleProduct, "product", "ProductId"},
                      {vars->singleComponent, "component", "Component"},
                      {vars->singleProductId, "productInstance", "ProductInstance"}};
  for (const auto &row : rows) {
    if (row.flag != single) continue;
    Prop p = prop(event, row.property);
    if (p.found) element(out, row.element, p.value);
  }
}

void sourceElement(std::string &out, VlgEvent event) {
  Prop file = prop(event, kVlgPropSrcFile);
  // Without a file name the method and line are not looked up, so an event that has only a
  // function name still shows Method as "None".
  if (!file.found) {
    out += " <Source FileName=\"None\" Method=\"None\"/>\n";
    return;
  }
  out += " <Source";
  attribute(out, "FileName", file.value);
  Prop method = prop(event, kVlgPropSrcFunction);
  if (method.found) attribute(out, "Method", method.value);
  Prop line = prop(event, kVlgPropSrcLine);
  if (line.found) attribute(out, "Line", line.value);
  out += "/>\n";
}

void logAttribs(std::string &out, VlgEvent event) {
  // A weak function that nobody defines has a null address; calling it without this test would
  // crash.
  if (vlgIntlEventProperties == nullptr) return;
  // The pairs are collected apart from the record, so that no empty LogAttribs element appears
  // when each property has an element of its own.
  std::string line;
  for (VlgStringToStringMapIter it = vlgIntlEventProperties(event); it != nullptr;
       it = vlgIntlStringToStringMapIterNext(it)) {
    char *key = vlgIntlStringToStringMapIterGetKey(it);
    char *value = vlgIntlStringToStringMapIterGetVal(it);
    if (key != nullptr && !hasOwnElement(key)) {
      line += "<Key>";
      vlgXmlAppendEscaped(line, key);
      line += "</Key><Value>";
      vlgXmlAppendEscaped(line, value);
      line += "</Value>";
    }
    // Key and value are released on each turn, also for the pairs that were skipped.
    BryMemoryFree(key);
    BryMemoryFree(value);
  }
  if (!line.empty()) out += " <LogAttribs>" + line + "</LogAttribs>\n";
}

void translationElement(std::string &out, VlgI18Msg msg) {
  out += " <TranslationInfo";
  attribute(out, "Type", "XPG4");
  attribute(out, "Catalog", msg->catalog != nullptr ? msg->catalog : "");
  attribute(out, "MsgKey", std::to_string(msg->key));
  attribute(out, "SetId", std::to_string(msg->set));
  out += '>';
  // A message without a parameter list gets no Param children; otherwise they follow list order,
  // which keeps them matched to their positions in the message.
  for (auto *link = msg->parms != nullptr ? msg->parms->first : nullptr; link != nullptr;
       link = link->next) {
    char *text = vlgParmToUTF8Str(nullptr, link->element);
    out += "<Param><![CDATA[";
    vlgXmlAppendCData(out, text);
    out += "]]></Param>";
    BryMemoryFree(text);
  }
  out += "</TranslationInfo>\n";
}

// The result is null for a null formatter and for one without class variables, so callers test it
// before use.
VlgPDXMLFormatterVars *varsOf(VlgObject formatter) {
  return formatter != nullptr ? static_cast<VlgPDXMLFormatterVars *>(formatter->classVars)
                              : nullptr;
}

}  // namespace

void *VlgPDXMLFormatterFAllocVars(void) {
  // The zero fill leaves the single and force flags off: product elements go inside each record,
  // and the event itself decides between message and trace.
  auto *vars = static_cast<VlgPDXMLFormatterVars *>(BryMemoryCalloc(1, sizeof(VlgPDXMLFormatterVars)));
  if (vars != nullptr) vars->docInfoPending = 1;
  return vars;
}

void VlgPDXMLFormatterFFreeVars(void *vars) { BryMemoryFree(vars); }

char *VlgPDXMLFormatterFGetHeader(VlgObject formatter) {
  VlgPDXMLFormatterVars *vars = varsOf(formatter);
  // Produces no header text, but makes the next formatted record carry the single product elements
  // again.
  if (vars != nullptr) vars->docInfoPending = 1;
  return nullptr;
}

char *VlgPDXMLFormatterFGetTrailer(VlgObject) { return nullptr; }

char *VlgPDXMLFormatterFFormat(VlgObject formatter, VlgEvent event) {
  VlgPDXMLFormatterVars *vars = varsOf(formatter);
  if (vars == nullptr || event == nullptr) return nullptr;
  std::string out;
  if (vars->docInfoPending != 0) {
    productElements(out, event, vars, 1);
    // Cleared even if this event had none of the properties; later events do not make up for them
    // until the header is requested again.
    vars->docInfoPending = 0;
  }
  // Equal flags cancel out and the event decides; otherwise forceAsMessage wins or loses alone.
  // Flags 1 and 0 give a message, 0 and 1 a trace, 1 and 1 whatever the event says.
  bool isMessage = vars->forceAsMessage == vars->forceAsTrace ? VlgGetEventIsMessage(event) != 0
                                                               : vars->forceAsMessage != 0;
  int level = VlgGetEventLevel(event);
  VlgI18Msg msg = vlgGetEventMsg(event);
  // Bound once and used twice, for the message id and for LogText, so it is released only after
  // the second use.
  char *text = vlgFormatterBind(formatter, event);

  if (isMessage) {
    std::string id = vlgFormatterMessageId(event, text);
    out += "<Message";
    attribute(out, "Id", id.empty() ? "None" : id);
    if (level != VLG_LEVEL_NONE) attribute(out, "Severity", levelText(level));
    out += ">\n";
  } else if (level == VLG_LEVEL_NONE) {
    out += "<Trace>\n";
  } else {
    out += "<Trace";
    attribute(out, "Level", levelText(level));
    out += ">\n";
  }

  uint64_t millis = VlgGetEventTime(event);
  out += " <Time";
  // Printed as signed: a time with all 64 bits set would appear as -1.
  attribute(out, "Millis", std::to_string(static_cast<int64_t>(millis)));
  out += '>';
  char *date = VlgBasicFormatterFormatDate(formatter, millis);
  // A failed date is reported to the self log and the record goes on; the escape helper ignores
  // null, leaving a Time element with only Millis.
  if (date == nullptr)
    vlgIntlLogVA(VLG_LEVEL_ERROR, 20, kVlgMessages[20], VLG_PARM_END);
  vlgXmlAppendEscaped(out, date);
  BryMemoryFree(date);
  out += "</Time>\n";

  productElements(out, event, vars, 0);
  out += " <LogText><![CDATA[";
  vlgXmlAppendCData(out, text);
  out += "]]></LogText>\n";
  BryMemoryFree(text);
  logAttribs(out, event);

  if (isMessage) {
    // A message drops Source when the file is unknown, whereas a trace writes it regardless,
    // filled with "None".
    if (prop(event, kVlgPropSrcFile).found) sourceElement(out, event);
    if (msg != nullptr) translationElement(out, msg);
  } else {
    sourceElement(out, event);
    uint8_t valid = 0;
    int64_t thread = VlgGetEventPropLong(event, "threadId", &valid);
    // The thread id is printed unsigned and the process id signed, so a thread value of -1 becomes
    // 18446744073709551615.
    if (valid != 0) element(out, "Thread", std::to_string(static_cast<uint64_t>(thread)));
    int64_t process = VlgGetEventPropLong(event, "processId", &valid);
    if (valid != 0) element(out, "Process", std::to_string(process));
  }
  Prop correlation = prop(event, "correlationId");
  if (correlation.found) element(out, "CorrelationId", correlation.value);
  Prop client = prop(event, "client");
  if (client.found) element(out, "Principal", client.value);
  out += isMessage ? "</Message>\n" : "</Trace>\n";
  // The caller receives its own heap block, to be released with BryMemoryFree.
  return BryStringDup(out.c_str());
}

void VlgPDXMLFormatterFCfgChange(VlgObject formatter, const char *name) {
  if (formatter == nullptr || name == nullptr) return;
  VlgPDXMLFormatterVars *vars = varsOf(formatter);
  if (vars != nullptr) {
    struct Flag {
      const char *name;
      uint8_t *field;
    };
    // Ties each property name to the field it controls. A name found here is consumed and the
    // basic formatter is not told; other names, or a formatter without variables, go on to the
    // basic handler.
    const Flag flags[] = {{"singleComponent", &vars->singleComponent},
                          {"singleProduct", &vars->singleProduct},
                          {"singleProductId", &vars->singleProductId},
                          {"singleServer", &vars->singleServer},
                          {"forceAsMessage", &vars->forceAsMessage},
                          {"forceAsTrace", &vars->forceAsTrace}};
    for (const auto &flag : flags) {
      if (std::strcmp(flag.name, name) != 0) continue;
      char *value = vlgIntlGetObjProp(formatter, name, nullptr);
      uint8_t valid = 0;
      // Text that is no valid boolean switches the flag off instead of keeping its earlier
      // setting.
      uint8_t on = vlgPropStrToBool(value, &valid);
      *flag.field = valid != 0 ? on : 0;
      BryMemoryFree(value);
      return;
    }
  }
  VlgBasicFormatterFCfgChange(formatter, name);
}

void vlgPDXMLFormatterCacheMessageID(VlgObject, VlgEvent event) {
  if (event == nullptr) return;
  // An id already on the event is kept, so repeated calls do not bind the text again. Otherwise
  // the text is bound only to derive the id and then dropped.
  char *existing = VlgGetEventMessageId(event);
  if (existing != nullptr) {
    BryMemoryFree(existing);
    return;
  }
  char *text = VlgBindEventMsg(event, vlgIntlBindI18Msg);
  VlgSetEventMessageId(event, vlgFormatterMessageId(event, text).c_str());
  BryMemoryFree(text);
}

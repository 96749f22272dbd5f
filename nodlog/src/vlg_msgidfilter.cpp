// The message-id filter class.
#include "vlg_msgidfilter.h"

#include <cinttypes>
#include <cstdio>

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_filter.h"
#include "vlg_xmlformatter.h"
#include "vlg_level.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"
#include "vlg_parm.h"
#include "vlg_propmap.h"
#include "vlg_selflog.h"

namespace {

// Decides whether an event may be logged by matching its message id against a list of patterns.
// The mode says whether a match blocks the event or is required for it to pass, and an optional
// repeat time then holds back an id that passed recently. Configuration changes replace single
// settings in the filter's variables. The check reads these settings and also updates the table of
// last times, so it is not a pure query.
constexpr const char *kDefaultPatterns = "*W *I";
constexpr const char *kWordSeparators = " \t\n\r";

struct MsgIdFilterVars {
  int32_t mode;
  VlgStringList patterns;
  VlgObject formatter;  // kept for the id derivation, whose result does not depend on it
  // In milliseconds; the zero left by the allocation, or a negative value, turns the repeat check
  // off.
  int64_t repeatTime;
  VlgStringToStringMap lastTimes;  // id -> "%lld" milliseconds of the last event that passed
};

MsgIdFilterVars *varsOf(VlgObject filter) {
  return filter != nullptr ? static_cast<MsgIdFilterVars *>(filter->classVars) : nullptr;
}

}  // namespace

// Null text gives an empty list, while a null result means that memory ran out. The callers depend
// on this difference.
VlgStringList VlgMsgIdFilterGetStringList(const char *text) {
  VlgStringList list = vlgIntlAllocStringList();
  if (list == nullptr || text == nullptr) return list;
  for (VlgStrTok it = VlgStrTokIterator(text, kWordSeparators); VlgStrTokIterHasNext(it) != 0;
       it = VlgStrTokIterNext(it)) {
    char *word = VlgStrTokIterGet(it);
    if (word != nullptr && word[0] != '\0') vlgIntlStringListAppend(list, word);
    BryMemoryFree(word);
  }
  return list;
}

int VlgMsgIdFilterMatchMsgId(VlgStringList patterns, const char *id) {
  // A missing list or id counts as no match, which lets the event through in BLOCK mode and stops
  // it in PASSTHRU mode.
  if (patterns == nullptr || id == nullptr) return 0;
  for (VlgStringListIter l = patterns->first; l != nullptr; l = l->next)
    if (VlgPatternMatch(l->element, id) == 1) return 1;
  return 0;
}

void *VlgMsgIdFilterFAllocVars(void) {
  auto *vars = static_cast<MsgIdFilterVars *>(BryMemoryCalloc(1, sizeof(MsgIdFilterVars)));
  if (vars == nullptr) return nullptr;
  vars->mode = VLG_MSGIDFILTER_BLOCK;
  // The default text splits into the two patterns "*W" and "*I"; together with BLOCK, an id
  // matching either is refused.
  vars->patterns = VlgMsgIdFilterGetStringList(kDefaultPatterns);
  vars->lastTimes = vlgIntlAllocStringToStringMap();
  // The zeroed allocation leaves whatever was not created as null, so the normal free function can
  // clean up a half-built record.
  if (vars->patterns == nullptr || vars->lastTimes == nullptr) {
    VlgMsgIdFilterFFreeVars(vars);
    return nullptr;
  }
  // Not checked: a missing formatter does not make the filter fail.
  vars->formatter = vlgIntlGetObject("msgFormatter", "vlg_xmlformatter");
  return vars;
}

void VlgMsgIdFilterFFreeVars(void *data) {
  auto *vars = static_cast<MsgIdFilterVars *>(data);
  if (vars == nullptr) return;
  vlgIntlFreeStringList(vars->patterns);
  vlgIntlFreeStringToStringMap(vars->lastTimes);
  vlgIntlReleaseObject(vars->formatter);
  BryMemoryFree(vars);
}

int VlgMsgIdFilterFIsLoggable(VlgObject filter, VlgEvent event) {
  if (filter == nullptr || event == nullptr) return 0;
  MsgIdFilterVars *vars = varsOf(filter);
  // Must precede the reading of the id, which it stores with the event.
  vlgPDXMLFormatterCacheMessageID(vars != nullptr ? vars->formatter : nullptr, event);
  char *id = VlgGetEventMessageId(event);
  const char *idText = id != nullptr ? id : "";
  const int32_t mode = vars != nullptr ? vars->mode : VLG_MSGIDFILTER_BLOCK;
  const int matched = vars != nullptr ? VlgMsgIdFilterMatchMsgId(vars->patterns, idText) : 0;
  // PASSTHRU returns the match itself and BLOCK its opposite.
  int result = mode == VLG_MSGIDFILTER_PASSTHRU ? matched : (matched == 1 ? 0 : 1);

  // Events without an id are exempt, since they would all share one entry in the table.
  if (result == 1 && idText[0] != '\0' && vars != nullptr && vars->repeatTime > 0) {
    const long long now = static_cast<long long>(VlgGetEventTime(event));
    char *stored = vlgIntlStringToStringMapGet(vars->lastTimes, idText);
    if (stored != nullptr) {
      uint8_t valid = 0;
      long long last = vlgPropStrToInt64(stored, &valid);
      if (valid == 0) last = 0;
      // With a repeat time of 5000 and a last pass at 10000, an event at 14999 is refused and one
      // at 15000 passes.
      if (last + vars->repeatTime > now) result = 0;
      BryMemoryFree(stored);
    }
    // A refused event leaves the stored time alone, so the window runs from the last event that
    // passed and a steady stream still gets through once per window.
    if (result == 1) {
      char text[32];
      BryStringSprintf(text, sizeof text, "%lld", now);
      vlgIntlStringToStringMapPut(vars->lastTimes, idText, text);
    }
  }
  BryMemoryFree(id);
  return result;
}

void VlgMsgIdFilterFCfgChange(VlgObject filter, const char *name) {
  if (filter == nullptr || name == nullptr) return;
  const bool ours = BryStringCmp(name, "mode") == 0 || BryStringCmp(name, "msgIds") == 0 ||
                    BryStringCmp(name, "msgIdRepeatTime") == 0;
  // Properties this class doesn't know are left to the basic object.
  if (!ours) {
    VlgBasicObjectFCfgChange(filter, name);
    return;
  }
  MsgIdFilterVars *vars = varsOf(filter);
  char *value = vlgIntlGetObjProp(filter, name, nullptr);
  // Without a value the current setting is kept.
  if (vars != nullptr && value != nullptr) {
    if (BryStringCmp(name, "mode") == 0) {
      if (BryStringICmp(value, "BLOCK") == 0) {
        vars->mode = VLG_MSGIDFILTER_BLOCK;
      } else if (BryStringICmp(value, "PASSTHRU") == 0) {
        vars->mode = VLG_MSGIDFILTER_PASSTHRU;
      } else {
        // An unknown mode is not ignored: it is warned about and resets the filter to BLOCK, even
        // if PASSTHRU was set before.
        vlgIntlLogVA(VLG_LEVEL_WARN, 76, kVlgMessages[76], VLG_PARM_STRING, filter->name,
                     VLG_PARM_STRING, value, VLG_PARM_END);
        vars->mode = VLG_MSGIDFILTER_BLOCK;
      }
    } else if (BryStringCmp(name, "msgIds") == 0) {
      // Built before the old list is freed, so the old patterns stay in force when memory runs
      // out. An empty value gives an empty list, which matches nothing.
      VlgStringList words = VlgMsgIdFilterGetStringList(value);
      if (words != nullptr) {
        vlgIntlFreeStringList(vars->patterns);
        vars->patterns = words;
      }
    } else {
      uint8_t valid = 0;
      int64_t ms = vlgPropStrToInt64(value, &valid);
      // Text that isn't a valid number leaves the previous repeat time in place.
      if (valid != 0) vars->repeatTime = ms;
    }
  }
  BryMemoryFree(value);
}

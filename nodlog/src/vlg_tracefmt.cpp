// The trace-line record.
#include "vlg_tracefmt.h"

#include <cstring>

#include "bry_memory.h"
#include "cx_strbuff.h"
#include "vlg_date.h"
#include "vlg_formatter_intl.h"
#include "vlg_level.h"
#include "vlg_propmap.h"

namespace {

constexpr char kRecordSeparator = '\x1e';

struct LevelField {
  int level;
  const char *text;
};
const LevelField kLevelFields[] = {
    {VLG_LEVEL_DEBUG_MAX, " MAX "}, {VLG_LEVEL_DEBUG_MID, " MID "}, {VLG_LEVEL_DEBUG_MIN, " MIN "},
    {VLG_LEVEL_INFO, "INFO "},      {VLG_LEVEL_WARN, "WARN "},      {VLG_LEVEL_ERROR, "ERROR"},
    {VLG_LEVEL_FATAL, "ERROR"},
};

const char *levelField(int level) {
  for (const auto &row : kLevelFields)
    if (row.level == level) return row.text;
  return "OTHER";
}

// Appends at most n bytes of s (n < 0: all), the record separator replaced by '?'.
void appendSafe(CxStringBuff *out, const char *s, long n = -1) {
  if (s == nullptr) return;
  const char *end = n < 0 ? s + std::strlen(s) : s + n;
  const char *run = s;
  for (const char *p = s; p != end; ++p) {
    if (*p != kRecordSeparator) continue;
    CxStringBuffAppendStrN(out, run, static_cast<int32_t>(p - run));
    CxStringBuffAppendChar(out, '?');
    run = p + 1;
  }
  CxStringBuffAppendStrN(out, run, static_cast<int32_t>(end - run));
}

// The property as the event holds it, or NULL when absent; formatters run under the API lock.
const char *propOf(VlgEvent event, const char *name) { return vlgIntlPeekEventProp(event, name); }

int64_t longPropOf(VlgEvent event, const char *name, uint8_t *valid) {
  return vlgPropStrToInt64(propOf(event, name), valid);
}

}  // namespace

char *VlgOrvTraceFormatterFFormat(VlgObject formatter, VlgEvent event) {
  if (formatter == nullptr || event == nullptr) return nullptr;
  CxStringBuff out{};
  CxStringBuffAppendChar(&out, kRecordSeparator);
  CxStringBuffAppendChar(&out, '[');
  // No property reaches this class: the default date form always.
  char date[kVlgDateRoom];
  if (vlgDateText(nullptr, VlgGetEventTime(event), date)) CxStringBuffAppendStr(&out, date);
  CxStringBuffAppendStr(&out, "] - ");
  CxStringBuffAppendStr(&out, levelField(VlgGetEventLevel(event)));

  CxStringBuffAppendStr(&out, " - ");
  const char *server = propOf(event, "server");
  if (server != nullptr) {
    const char *dot = std::strchr(server, '.');
    appendSafe(&out, server, dot != nullptr ? dot - server : -1);
  }

  CxStringBuffAppendStr(&out, " - ");
  uint8_t hasProcess = 0, hasThread = 0;
  int64_t process = longPropOf(event, "processId", &hasProcess);
  int64_t thread = longPropOf(event, "threadId", &hasThread);
  if (hasProcess != 0) {
    CxStringBuffAppendChar(&out, 'p');
    CxStringBuffAppendUInt64(&out, static_cast<uint64_t>(process));
  }
  if (hasProcess != 0 && hasThread != 0) CxStringBuffAppendChar(&out, ':');
  if (hasThread != 0) {
    CxStringBuffAppendChar(&out, 't');
    CxStringBuffAppendUInt64(&out, static_cast<uint64_t>(thread));
  }

  CxStringBuffAppendStr(&out, " - ");
  const char *file = propOf(event, kVlgPropSrcFile);
  const char *function = propOf(event, kVlgPropSrcFunction);
  const char *line = propOf(event, kVlgPropSrcLine);
  appendSafe(&out, file);
  if (file != nullptr && function != nullptr) CxStringBuffAppendChar(&out, ':');
  appendSafe(&out, function);
  if (line != nullptr) {
    CxStringBuffAppendChar(&out, '(');
    appendSafe(&out, line);
    CxStringBuffAppendChar(&out, ')');
  }

  char *text = vlgFormatterBind(formatter, event);
  CxStringBuffAppendStr(&out, " - ");
  appendSafe(&out, vlgFormatterMessageId(event, text).c_str());
  CxStringBuffAppendStr(&out, " - ");
  appendSafe(&out, text);
  BryMemoryFree(text);
  if (CxStringBuffAppendChar(&out, '\n') == 0) {
    CxStringBuffDiscard(&out);
    return nullptr;
  }
  return CxStringBuffTakeStr(&out);
}

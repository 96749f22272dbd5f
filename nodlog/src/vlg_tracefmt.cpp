// The trace-line record.
#include "vlg_tracefmt.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bry_memory.h"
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

// The record is put together in a per-thread text that keeps its room from one record to the
// next, then copied out once at its exact size. A text grown by a very long record gives its
// room back afterwards.
constexpr size_t kKeptRoom = 64 * 1024;

// Appends at most n bytes of s (n < 0: all), the record separator replaced by '?'.
void appendSafe(std::string &out, const char *s, long n = -1) {
  if (s == nullptr) return;
  const size_t length = n < 0 ? std::strlen(s) : static_cast<size_t>(n);
  const char *end = s + length;
  const char *run = s;
  while (const void *hit = std::memchr(run, kRecordSeparator, static_cast<size_t>(end - run))) {
    const char *p = static_cast<const char *>(hit);
    out.append(run, static_cast<size_t>(p - run));
    out.push_back('?');
    run = p + 1;
  }
  out.append(run, static_cast<size_t>(end - run));
}

// The property as the event holds it, or NULL when absent; formatters run under the API lock.
const char *propOf(VlgEvent event, const char *name) { return vlgIntlPeekEventProp(event, name); }

int64_t longPropOf(VlgEvent event, const char *name, uint8_t *valid) {
  return vlgPropStrToInt64(propOf(event, name), valid);
}

void appendNumber(std::string &out, uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

namespace {

struct FreeText {
  void operator()(char *text) const { BryMemoryFree(text); }
};

void buildRecord(std::string &out, VlgObject formatter, VlgEvent event) {
  out.clear();
  out.push_back(kRecordSeparator);
  out.push_back('[');
  // No property reaches this class: the default date form always.
  char date[kVlgDateRoom];
  if (vlgDateText(nullptr, VlgGetEventTime(event), date)) out.append(date);
  out.append("] - ");
  out.append(levelField(VlgGetEventLevel(event)));

  out.append(" - ");
  const char *server = propOf(event, "server");
  if (server != nullptr) {
    const char *dot = std::strchr(server, '.');
    appendSafe(out, server, dot != nullptr ? dot - server : -1);
  }

  out.append(" - ");
  uint8_t hasProcess = 0, hasThread = 0;
  int64_t process = longPropOf(event, "processId", &hasProcess);
  int64_t thread = longPropOf(event, "threadId", &hasThread);
  if (hasProcess != 0) {
    out.push_back('p');
    appendNumber(out, static_cast<uint64_t>(process));
  }
  if (hasProcess != 0 && hasThread != 0) out.push_back(':');
  if (hasThread != 0) {
    out.push_back('t');
    appendNumber(out, static_cast<uint64_t>(thread));
  }

  out.append(" - ");
  const char *file = propOf(event, kVlgPropSrcFile);
  const char *function = propOf(event, kVlgPropSrcFunction);
  const char *line = propOf(event, kVlgPropSrcLine);
  appendSafe(out, file);
  if (file != nullptr && function != nullptr) out.push_back(':');
  appendSafe(out, function);
  if (line != nullptr) {
    out.push_back('(');
    appendSafe(out, line);
    out.push_back(')');
  }

  std::unique_ptr<char, FreeText> text(vlgFormatterBind(formatter, event));
  out.append(" - ");
  appendSafe(out, vlgFormatterMessageId(event, text.get()).c_str());
  out.append(" - ");
  appendSafe(out, text.get());
  out.push_back('\n');
}

}  // namespace

char *VlgOrvTraceFormatterFFormat(VlgObject formatter, VlgEvent event) {
  if (formatter == nullptr || event == nullptr) return nullptr;
  thread_local std::string out;
  char *record = nullptr;
  try {
    buildRecord(out, formatter, event);
    record = static_cast<char *>(BryMemoryMalloc(out.size() + 1));
    if (record != nullptr) std::memcpy(record, out.c_str(), out.size() + 1);
  } catch (const std::bad_alloc &) {
    record = nullptr;  // no memory: no record, as with any other failed allocation
  }
  if (out.capacity() > kKeptRoom) std::string().swap(out);
  return record;
}

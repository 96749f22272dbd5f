// Validated reads of server parameters.
#include "qel_params.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "agent_trace.h"
#include "qel_agentcache.h"

// Turns text from the server's property lists into checked numbers and flags, and reads cached
// numbers with a trace on failure. The property readers share one path: check the arguments, fetch
// the value, validate it, and store it only when it is valid, returning 1 for success and 0 for
// failure. A caller's default therefore survives a failed read. Blanks and tabs around a number
// are dropped, so " +42 " gives 42, while blank text gives 0 as the return code.
int parseStrictQelInt64(const char *text, qel_int64 *out) {
  if (text == nullptr) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char *end = p + std::strlen(p);
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) end--;
  // from_chars takes no "+"; a leading "+" is accepted as the landed parser accepts it.
  if (p < end && *p == '+') p++;
  if (p == end) return 0;
  qel_int64 value = 0;
  const auto r = std::from_chars(p, end, value);
  // Both tests are needed: "12x" converts to 12 but stops before the end, and a number too large
  // for qel_int64 sets ec.
  if (r.ec != std::errc() || r.ptr != end) return 0;
  if (*p == '-' && (p + 1 == end || !std::isdigit(static_cast<unsigned char>(p[1])))) return 0;
  *out = value;
  return 1;
}

// Turns the cache's 0 for success into 1, so callers can test it like the other readers here;
// function is the caller's name, used only in the trace.
int readCacheTraced(const char *function, int id, qel_int64 *out, int component) {
  if (getAgentCacheIntValue(id, out) == 0) return 1;
  char key[kAgentCacheKeySize] = "";
  getAgentPropertiesKeyName(id, key);
  CORE_ERR(component, "%s: Could not read %s from cache.", VLG_PARM_STRING, function, VLG_PARM_STRING, key,
           VLG_PARM_END);
  return 0;
}

namespace {
// The name is checked first because the second message prints it.
int checkArgs(const char *name, const void *out) {
  if (name == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null passed as property name.", VLG_PARM_END);
    return 0;
  }
  if (out == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null passed as destination for value of property %s.", VLG_PARM_STRING, name,
             VLG_PARM_END);
    return 0;
  }
  return 1;
}
}  // namespace

int getAndValidateBooleanProperty(PropList *list, const char *name, int *out) {
  if (!checkArgs(name, out)) return 0;
  const char *value = list != nullptr ? getPropValueNoTrace(list, name) : nullptr;
  if (value == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null value for %s property, probably server didn't sent it!", VLG_PARM_STRING,
             name, VLG_PARM_END);
    return 0;
  }
  // Only the start of the value is compared, and case matters: "none" reads as 0, "yes1" as 1, and
  // "YES" is rejected.
  if (std::strncmp(value, "no", 2) == 0) {
    *out = 0;
    return 1;
  }
  if (std::strncmp(value, "yes", 3) == 0) {
    *out = 1;
    return 1;
  }
  CORE_ERR(TRACE_SERVICES, "ERROR - wrong value of %s property: %s", VLG_PARM_STRING, name, VLG_PARM_STRING, value,
           VLG_PARM_END);
  return 0;
}

int getAndValidateIntProperty(PropList *list, const char *name, qel_int64 *out) {
  if (!checkArgs(name, out)) return 0;
  const char *value = list != nullptr ? getPropValueNoTrace(list, name) : nullptr;
  if (value == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null property %s value. Probably property doesn't exist.", VLG_PARM_STRING, name,
             VLG_PARM_END);
    return 0;
  }
  if (!parseStrictQelInt64(value, out)) {
    CORE_ERR(TRACE_SERVICES, "ERROR - bad property %s value, not parsable as int: %s", VLG_PARM_STRING, name,
             VLG_PARM_STRING, value, VLG_PARM_END);
    return 0;
  }
  return 1;
}

int getAndValidatePositiveIntProperty(PropList *list, const char *name, qel_int64 *out) {
  qel_int64 value = 0;
  // Tested here because the call below passes the address of a local, which would hide a null
  // destination.
  if (out == nullptr) return checkArgs(name, out);
  if (!getAndValidateIntProperty(list, name, &value)) return 0;
  // Zero is accepted: 0 is stored, while -1 is refused and leaves the destination as it was.
  if (value < 0) {
    CORE_ERR(TRACE_SERVICES, "%s(%lu) < 0", VLG_PARM_STRING, name, VLG_PARM_LONG, static_cast<long>(value), VLG_PARM_END);
    return 0;
  }
  *out = value;
  return 1;
}

// Stand-in validators until their module is on this branch; the file goes when it arrives.
#include "qel_validators_pending.h"

#include <cstring>

#include "agent_trace.h"

// Reads a named property, checks its form and hands the value out through a pointer, returning 1
// on success and 0 otherwise. A null name or out pointer is refused without a trace, while a
// missing or malformed value is traced with the property name. The positive variant builds on the
// integer one and adds a range check.
int getAndValidateBooleanProperty(PropList *list, const char *name, int *out) {
  if (name == nullptr || out == nullptr) return 0;
  const char *v = getPropValueNoTrace(list, name);
  if (v == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null value for %s property, probably server didn't sent it!", VLG_PARM_STRING,
             name, VLG_PARM_END);
    return 0;
  }
  // The comparison is case-sensitive and looks only at the leading characters, so "Yes" is
  // refused.
  if (std::strncmp(v, "no", 2) == 0) return *out = 0, 1;
  if (std::strncmp(v, "yes", 3) == 0) return *out = 1, 1;
  CORE_ERR(TRACE_SERVICES, "ERROR - wrong value of %s property: %s", VLG_PARM_STRING, name, VLG_PARM_STRING, v,
           VLG_PARM_END);
  return 0;
}

int getAndValidateIntProperty(PropList *list, const char *name, qel_int64 *out) {
  if (name == nullptr || out == nullptr) return 0;
  const char *v = getPropValueNoTrace(list, name);
  if (v == nullptr) {
    CORE_ERR(TRACE_SERVICES, "ERROR - null property %s value. Probably property doesn't exist.", VLG_PARM_STRING,
             name, VLG_PARM_END);
    return 0;
  }
  if (stringToQelInt64(v, out) != 1) {
    CORE_ERR(TRACE_SERVICES, "ERROR - bad property %s value, not parsable as int: %s", VLG_PARM_STRING, name,
             VLG_PARM_STRING, v, VLG_PARM_END);
    return 0;
  }
  return 1;
}

int getAndValidatePositiveIntProperty(PropList *list, const char *name, qel_int64 *out) {
  if (getAndValidateIntProperty(list, name, out) != 1) return 0;
  // Zero passes; only values below it are refused. By then *out already holds the negative number,
  // so callers must look at the return value first.
  if (*out < 0) {
    CORE_ERR(TRACE_SERVICES, "%s(%lu) < 0", VLG_PARM_STRING, name, VLG_PARM_LONG, *out, VLG_PARM_END);
    return 0;
  }
  return 1;
}

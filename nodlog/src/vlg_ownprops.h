// The own properties of objects and configurations, each kept in the record's string map: their
// property calls are the map calls of vlg_propmap.h on it, so that every conversion and text
// form is written once, in the map module, and a typed set stores one copy made on the stack.
#pragma once
#include <cstdint>

#include "vlg_apilock_call.h"
#include "vlg_instances.h"

// The map a set on rec goes to, made on the first set; NULL without rec, name or memory.
template <class Rec>
VlgStringToStringMap vlgIntlPropsToSet(Rec *rec, const char *name) {
  if (rec == nullptr || name == nullptr) return nullptr;
  if (rec->props == nullptr) rec->props = vlgIntlAllocStringToStringMap();
  return rec->props;
}

// get() under the lock, get being a map getter's call: *flag (found or valid, when given) is
// 0 also when the lock cannot be taken, and the result then 0 or NULL.
template <class Get>
auto vlgIntlLockedGet(uint8_t *flag, Get &&get) {
  using T = decltype(get());
  if (flag != nullptr) *flag = 0;
  return vlgIntlLocked<T>(T{}, get);
}

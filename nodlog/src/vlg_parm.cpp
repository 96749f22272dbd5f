// Typed parameter records: copy, free and compare, with the string value owned by the record.
#include "vlg_parm.h"

#include <cstring>

#include "bry_memory.h"
#include "bry_string.h"

namespace {

// True for the markers 501 to 507, which carry a value.
bool carriesValue(int marker) { return marker >= VLG_PARM_BOOL && marker <= VLG_PARM_STRING; }

}  // namespace

// On failure the copy has the string marker with a NULL pointer and owns nothing, so the caller
// has no contents to free. A marker without a value leaves the value zeroed.
bool vlgCopyParmInto(const VlgParm *parm, VlgParm *copy) {
  // All bytes: braces would zero only the union's first member, leaving a NULL string's
  // pointer undefined.
  std::memset(static_cast<void *>(copy), 0, sizeof *copy);
  copy->marker = parm->marker;
  if (parm->marker == VLG_PARM_STRING) {
    if (parm->value.stringValue != nullptr) {
      copy->value.stringValue = BryStringDup(parm->value.stringValue);
      if (copy->value.stringValue == nullptr) return false;
    }
  } else if (carriesValue(parm->marker)) {
    copy->value = parm->value;
  }
  return true;
}

// The marker stays, so a freed string record reads as one holding NULL. The record itself is not
// freed, which suits records embedded in something larger.
void vlgFreeParmContents(VlgParm *parm) {
  if (parm->marker == VLG_PARM_STRING) BryMemoryFree(parm->value.stringValue);
  parm->value.stringValue = nullptr;
}

VlgParm *VlgCopyParm(const VlgParm *parm) {
  if (parm == nullptr) return nullptr;
  auto *copy = static_cast<VlgParm *>(BryMemoryMalloc(sizeof(VlgParm)));
  if (copy == nullptr) return nullptr;
  if (!vlgCopyParmInto(parm, copy)) {
    BryMemoryFree(copy);
    return nullptr;
  }
  return copy;
}

void VlgFreeParm(VlgParm *parm) {
  if (parm == nullptr) return;
  vlgFreeParmContents(parm);
  BryMemoryFree(parm);
}

// Returns 1 for equal, unlike strcmp. Records whose marker carries no value are never equal, even
// one compared with itself, whereas two NULL pointers are.
int VlgCmpParms(const VlgParm *a, const VlgParm *b) {
  if (a == nullptr && b == nullptr) return 1;
  if (a == nullptr || b == nullptr) return 0;
  if (a->marker != b->marker || !carriesValue(a->marker)) return 0;
  switch (a->marker) {
    case VLG_PARM_BOOL:
    case VLG_PARM_CHAR:
      return a->value.byteValue == b->value.byteValue ? 1 : 0;
    case VLG_PARM_INT:
      return a->value.intValue == b->value.intValue ? 1 : 0;
    case VLG_PARM_LONG:
      return a->value.longValue == b->value.longValue ? 1 : 0;
    // Plain numeric comparison: 0.0 equals -0.0, and a NaN differs even from itself.
    case VLG_PARM_FLOAT:
      return a->value.floatValue == b->value.floatValue ? 1 : 0;
    case VLG_PARM_DOUBLE:
      return a->value.doubleValue == b->value.doubleValue ? 1 : 0;
    default: {
      const char *x = a->value.stringValue;
      const char *y = b->value.stringValue;
      // Two NULL strings are equal; NULL and "" are not.
      if (x == nullptr || y == nullptr) return x == y ? 1 : 0;
      return std::strcmp(x, y) == 0 ? 1 : 0;
    }
  }
}

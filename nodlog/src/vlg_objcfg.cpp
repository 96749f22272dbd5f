// Object configurations: reference counting, the parent and children names and the inherited
// property lookup.
#include "vlg_objcfg.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg_intl.h"
#include "vlg_propmap.h"

namespace {

template <class T, class Convert>
T getTyped(VlgObjCfg cfg, const char *name, uint8_t *valid, Convert convert) {
  if (valid != nullptr) *valid = 0;
  return vlgIntlLocked<T>(0, [&] {
    char *text = vlgIntlGetInheritedObjCfgProp(cfg, name, nullptr);
    T value = convert(text, valid);
    BryMemoryFree(text);
    return value;
  });
}

void setText(VlgObjCfg cfg, const char *name, char *text) {
  if (text == nullptr) return;
  vlgIntlSetObjCfgProp(cfg, name, text);
  BryMemoryFree(text);
}

}  // namespace

VlgObjCfg vlgIntlAllocObjCfg(const char *name) {
  if (name == nullptr) return nullptr;
  auto *cfg = static_cast<VlgObjCfg>(BryMemoryCalloc(1, sizeof(VlgObjCfgRec)));
  if (cfg == nullptr) return nullptr;
  cfg->name = BryStringDup(name);
  if (cfg->name == nullptr) {
    BryMemoryFree(cfg);
    return nullptr;
  }
  cfg->refCount = 1;
  return cfg;
}

VlgObjCfg vlgIntlAcquireObjCfg(VlgObjCfg cfg) {
  if (cfg != nullptr) ++cfg->refCount;
  return cfg;
}

void vlgIntlReleaseObjCfg(VlgObjCfg cfg) {
  if (cfg == nullptr || cfg->refCount == 0) return;
  if (--cfg->refCount != 0) return;
  BryMemoryFree(cfg->name);
  BryMemoryFree(cfg->parentName);
  vlgIntlFreeStringGroup(cfg->children);
  vlgIntlFreeStringToStringMap(cfg->props);
  BryMemoryFree(cfg);
}

VlgObjCfg VlgAllocObjCfg(const char *name) {
  return vlgIntlLocked<VlgObjCfg>(nullptr, [&] { return vlgIntlAllocObjCfg(name); });
}
VlgObjCfg VlgAcquireObjCfg(VlgObjCfg cfg) {
  return vlgIntlLocked<VlgObjCfg>(nullptr, [&] { return vlgIntlAcquireObjCfg(cfg); });
}
void VlgReleaseObjCfg(VlgObjCfg cfg) {
  vlgIntlLockedVoid([&] { vlgIntlReleaseObjCfg(cfg); });
}

char *VlgObjCfgGetName(VlgObjCfg cfg) {
  if (cfg == nullptr) return nullptr;
  return vlgIntlLocked<char *>(nullptr, [&] { return BryStringDup(cfg->name); });
}

const char *vlgObjCfgName(VlgObjCfg cfg) { return cfg != nullptr ? cfg->name : nullptr; }
const char *vlgObjCfgParentName(VlgObjCfg cfg) {
  return cfg != nullptr ? cfg->parentName : nullptr;
}

uint8_t VlgObjCfgIsFromFile(VlgObjCfg cfg) {
  if (cfg == nullptr) return 0;
  return vlgIntlLocked<uint8_t>(0, [&] { return cfg->fromFile; });
}

void VlgObjCfgSetFromFile(VlgObjCfg cfg, uint8_t fromFile) {
  if (cfg == nullptr) return;
  vlgIntlLockedVoid([&] { cfg->fromFile = fromFile; });
}

VlgObjCfg vlgIntlObjCfgGetParent(VlgObjCfg cfg) {
  if (cfg == nullptr || cfg->parentName == nullptr) return nullptr;
  return vlgIntlLogMgrGetCfg(cfg->parentName);
}

VlgObjCfg VlgObjCfgGetParent(VlgObjCfg cfg) {
  return vlgIntlLocked<VlgObjCfg>(nullptr, [&] { return vlgIntlObjCfgGetParent(cfg); });
}

void vlgIntlObjCfgSetParent(VlgObjCfg cfg, VlgObjCfg parent) {
  if (cfg == nullptr || parent == nullptr) return;
  if (cfg->parentName != nullptr && BryStringCmp(cfg->parentName, parent->name) == 0) return;
  char *copy = BryStringDup(parent->name);
  if (copy == nullptr) return;
  BryMemoryFree(cfg->parentName);
  cfg->parentName = copy;
}

void VlgObjCfgSetParent(VlgObjCfg c, VlgObjCfg p) {
  vlgIntlLockedVoid([&] { vlgIntlObjCfgSetParent(c, p); });
}

void vlgIntlObjCfgAddChild(VlgObjCfg parent, VlgObjCfg child) {
  if (parent == nullptr || child == nullptr) return;
  if (parent->children == nullptr) parent->children = vlgIntlAllocStringGroup();
  vlgIntlStringGroupAdd(parent->children, child->name);
  vlgIntlObjCfgSetParent(child, parent);
}

void VlgObjCfgAddChild(VlgObjCfg p, VlgObjCfg c) {
  vlgIntlLockedVoid([&] { vlgIntlObjCfgAddChild(p, c); });
}

void vlgIntlObjCfgRemChild(VlgObjCfg parent, VlgObjCfg child) {
  if (parent == nullptr || child == nullptr || parent->children == nullptr) return;
  BryMemoryFree(child->parentName);
  child->parentName = nullptr;
  vlgIntlStringGroupRem(parent->children, child->name);
}

void VlgObjCfgRemChild(VlgObjCfg p, VlgObjCfg c) {
  vlgIntlLockedVoid([&] { vlgIntlObjCfgRemChild(p, c); });
}

VlgStringGroupIter VlgObjCfgChildrenNames(VlgObjCfg cfg) {
  if (cfg == nullptr) return nullptr;
  return vlgIntlLocked<VlgStringGroupIter>(nullptr,
                                    [&] { return vlgIntlStringGroupIterator(cfg->children); });
}

char *vlgIntlGetInheritedObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found) {
  if (found != nullptr) *found = 0;
  if (cfg == nullptr || name == nullptr) return nullptr;
  uint8_t own = 0;
  char *value = VlgGetMapProp(cfg->props, name, &own);
  if (own != 0) {
    if (found != nullptr) *found = 1;
    return value;
  }
  VlgObjCfg parent = vlgIntlObjCfgGetParent(cfg);
  if (parent == nullptr) return nullptr;
  value = vlgIntlGetInheritedObjCfgProp(parent, name, found);
  vlgIntlReleaseObjCfg(parent);
  return value;
}

char *VlgGetInheritedObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found) {
  if (found != nullptr) *found = 0;
  return vlgIntlLocked<char *>(nullptr,
                               [&] { return vlgIntlGetInheritedObjCfgProp(cfg, name, found); });
}

char *VlgGetObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found) {
  return VlgGetInheritedObjCfgProp(cfg, name, found);
}

uint8_t VlgGetObjCfgPropBool(VlgObjCfg c, const char *n, uint8_t *v) {
  return getTyped<uint8_t>(c, n, v, vlgPropStrToBool);
}
int32_t VlgGetObjCfgPropInt(VlgObjCfg c, const char *n, uint8_t *v) {
  return getTyped<int32_t>(c, n, v, vlgPropStrToInt32);
}
int64_t VlgGetObjCfgPropLong(VlgObjCfg c, const char *n, uint8_t *v) {
  return getTyped<int64_t>(c, n, v, vlgPropStrToInt64);
}
float VlgGetObjCfgPropFloat(VlgObjCfg c, const char *n, uint8_t *v) {
  return getTyped<float>(c, n, v, vlgPropStrToFloat32);
}
double VlgGetObjCfgPropDouble(VlgObjCfg c, const char *n, uint8_t *v) {
  return getTyped<double>(c, n, v, vlgPropStrToFloat64);
}

void vlgIntlSetObjCfgProp(VlgObjCfg cfg, const char *name, const char *value) {
  if (cfg == nullptr || name == nullptr) return;
  if (cfg->props == nullptr) cfg->props = vlgIntlAllocStringToStringMap();
  VlgSetMapProp(cfg->props, name, value);
}

void VlgSetObjCfgProp(VlgObjCfg c, const char *n, const char *v) {
  vlgIntlLockedVoid([&] { vlgIntlSetObjCfgProp(c, n, v); });
}
void VlgSetObjCfgPropBool(VlgObjCfg c, const char *n, int v) {
  vlgIntlLockedVoid([&] { setText(c, n, vlgPropBoolToStr(v)); });
}
void VlgSetObjCfgPropInt(VlgObjCfg c, const char *n, int32_t v) {
  vlgIntlLockedVoid([&] { setText(c, n, vlgPropInt32ToStr(v)); });
}
void VlgSetObjCfgPropLong(VlgObjCfg c, const char *n, int64_t v) {
  vlgIntlLockedVoid([&] { setText(c, n, vlgPropInt64ToStr(v)); });
}
void VlgSetObjCfgPropFloat(VlgObjCfg c, const char *n, float v) {
  vlgIntlLockedVoid([&] { setText(c, n, vlgPropFloat32ToStr(v)); });
}
void VlgSetObjCfgPropDouble(VlgObjCfg c, const char *n, double v) {
  vlgIntlLockedVoid([&] { setText(c, n, vlgPropFloat64ToStr(v)); });
}

VlgStringToStringMapIter vlgIntlObjCfgProperties(VlgObjCfg cfg) {
  return cfg != nullptr ? vlgIntlStringToStringMapIterator(cfg->props) : nullptr;
}

VlgStringToStringMapIter VlgObjCfgProperties(VlgObjCfg cfg) {
  return vlgIntlLocked<VlgStringToStringMapIter>(nullptr,
                                                 [&] { return vlgIntlObjCfgProperties(cfg); });
}

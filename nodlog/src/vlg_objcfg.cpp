// Object configurations: reference counting, the parent and children names and the inherited
// property lookup.
#include "vlg_objcfg.h"

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"
#include "vlg_logmgr.h"
#include "vlg_objcfg_intl.h"
#include "vlg_ownprops.h"
#include "vlg_propmap.h"

namespace {

// True when the configuration's own properties give a value for name.
bool holdsOwn(VlgObjCfg cfg, const char *name) {
  // An entry whose value is null counts as not held, so the search moves on to the parent.
  VlgStringToStringMapIter node = vlgIntlStringToStringMapGetNode(cfg->props, name);
  return node != nullptr && node->value != nullptr;
}

// get(props, name, flag) on the first configuration of the chain that holds the property;
// the empty result and *flag 0 when none does.
template <class Get>
auto getInherited(VlgObjCfg cfg, const char *name, uint8_t *flag, Get get) {
  using T = decltype(get(nullptr, name, flag));
  // Cleared up front so that the early returns below report "not found". The caller may pass a
  // null flag.
  if (flag != nullptr) *flag = 0;
  if (cfg == nullptr || name == nullptr) return T{};
  if (holdsOwn(cfg, name)) return get(cfg->props, name, flag);
  // Follows the stored parent name, not the dotted name, so a null parentName ends the search. As
  // the parent is fetched through the registry, a named but unregistered parent gets created as an
  // empty configuration.
  VlgObjCfg parent = vlgIntlObjCfgGetParent(cfg);
  if (parent == nullptr) return T{};
  // The nearest holder wins: if "a.b" lacks the property and its parent "a" has it, the value of
  // "a" is returned. The parent's reference is held until the recursion is done.
  T value = getInherited(parent, name, flag, get);
  vlgIntlReleaseObjCfg(parent);
  return value;
}

template <class Get>
auto getLocked(VlgObjCfg cfg, const char *name, uint8_t *flag, Get get) {
  // The whole walk happens in one locked call, as it may add to the registry and changes reference
  // counts along the way.
  return vlgIntlLockedGet(flag, [&] { return getInherited(cfg, name, flag, get); });
}

template <class V, class Set>
void setLocked(VlgObjCfg cfg, const char *name, V value, Set set) {
  // The target map is chosen inside the lambda, so choosing it and writing to it belong to the
  // same locked call.
  vlgIntlLockedVoid([&] { set(vlgIntlPropsToSet(cfg, name), name, value); });
}

}  // namespace

// The caller owns the first reference. Apart from the name and the count, the record starts
// zeroed: no parent, no children group, and not marked as coming from a file.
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
  // A count that is already 0 is left alone instead of being decremented below zero.
  if (cfg == nullptr || cfg->refCount == 0) return;
  if (--cfg->refCount != 0) return;
  BryMemoryFree(cfg->name);
  BryMemoryFree(cfg->parentName);
  // The group holds just the children's names, so releasing a parent does not release their
  // records.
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

// Returns a copy, which stays valid after cfg is released and which the caller must free.
char *VlgObjCfgGetName(VlgObjCfg cfg) {
  if (cfg == nullptr) return nullptr;
  return vlgIntlLocked<char *>(nullptr, [&] { return BryStringDup(cfg->name); });
}

// Unlike VlgObjCfgGetName, this and the next function hand out the stored pointer without locking.
// It must not be freed and ends with the record; a parent name can also be replaced or cleared
// earlier, by relinking.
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
  // Parents are kept by name, so parent and child hold no references to each other. The result is
  // a new reference that the caller must release.
  if (cfg == nullptr || cfg->parentName == nullptr) return nullptr;
  return vlgIntlLogMgrGetCfg(cfg->parentName);
}

VlgObjCfg VlgObjCfgGetParent(VlgObjCfg cfg) {
  return vlgIntlLocked<VlgObjCfg>(nullptr, [&] { return vlgIntlObjCfgGetParent(cfg); });
}

// Changes the child's side only; vlgIntlObjCfgAddChild is what links both sides.
void vlgIntlObjCfgSetParent(VlgObjCfg cfg, VlgObjCfg parent) {
  if (cfg == nullptr || parent == nullptr) return;
  if (cfg->parentName != nullptr && BryStringCmp(cfg->parentName, parent->name) == 0) return;
  // Copied before the old name is freed, so the old parent stays in place when memory runs out.
  char *copy = BryStringDup(parent->name);
  if (copy == nullptr) return;
  BryMemoryFree(cfg->parentName);
  cfg->parentName = copy;
}

void VlgObjCfgSetParent(VlgObjCfg c, VlgObjCfg p) {
  vlgIntlLockedVoid([&] { vlgIntlObjCfgSetParent(c, p); });
}

// Does nothing for a null parent. The removal of a configuration without a parent relies on this:
// its children keep the cleared parent name.
void vlgIntlObjCfgAddChild(VlgObjCfg parent, VlgObjCfg child) {
  if (parent == nullptr || child == nullptr) return;
  // The group is created with the first child, so until then children is null.
  if (parent->children == nullptr) parent->children = vlgIntlAllocStringGroup();
  vlgIntlStringGroupAdd(parent->children, child->name);
  vlgIntlObjCfgSetParent(child, parent);
}

void VlgObjCfgAddChild(VlgObjCfg p, VlgObjCfg c) {
  vlgIntlLockedVoid([&] { vlgIntlObjCfgAddChild(p, c); });
}

void vlgIntlObjCfgRemChild(VlgObjCfg parent, VlgObjCfg child) {
  // A parent without a children group returns here, before the child's parent name is touched.
  if (parent == nullptr || child == nullptr || parent->children == nullptr) return;
  // Cleared without checking that child really is in the parent's group. With no stored name,
  // vlgLogMgrGetParentConfigName derives the parent from the dotted name again.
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

// The same inherited lookup as the public form, but without entering the locking helper.
char *vlgIntlGetInheritedObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found) {
  return getInherited(cfg, name, found, VlgGetMapProp);
}

char *VlgGetInheritedObjCfgProp(VlgObjCfg c, const char *n, uint8_t *f) {
  return getLocked(c, n, f, VlgGetMapProp);
}
// Despite the shorter name, this includes inherited values too.
char *VlgGetObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found) {
  return VlgGetInheritedObjCfgProp(cfg, name, found);
}
// When no configuration in the chain holds the property, the typed getters return 0 and set *v to
// 0. The returned 0 alone can't be told from a stored 0, so callers that care must pass v.
uint8_t VlgGetObjCfgPropBool(VlgObjCfg c, const char *n, uint8_t *v) {
  return getLocked(c, n, v, VlgGetMapPropBool);
}
int32_t VlgGetObjCfgPropInt(VlgObjCfg c, const char *n, uint8_t *v) {
  return getLocked(c, n, v, VlgGetMapPropInt);
}
int64_t VlgGetObjCfgPropLong(VlgObjCfg c, const char *n, uint8_t *v) {
  return getLocked(c, n, v, VlgGetMapPropLong);
}
float VlgGetObjCfgPropFloat(VlgObjCfg c, const char *n, uint8_t *v) {
  return getLocked(c, n, v, VlgGetMapPropFloat);
}
double VlgGetObjCfgPropDouble(VlgObjCfg c, const char *n, uint8_t *v) {
  return getLocked(c, n, v, VlgGetMapPropDouble);
}

// Takes no lock itself; the loading of configurations from a file uses this form.
void vlgIntlSetObjCfgProp(VlgObjCfg cfg, const char *name, const char *value) {
  VlgSetMapProp(vlgIntlPropsToSet(cfg, name), name, value);
}

void VlgSetObjCfgProp(VlgObjCfg c, const char *n, const char *v) {
  setLocked(c, n, v, VlgSetMapProp);
}
void VlgSetObjCfgPropBool(VlgObjCfg c, const char *n, int v) {
  setLocked(c, n, v, VlgSetMapPropBool);
}
void VlgSetObjCfgPropInt(VlgObjCfg c, const char *n, int32_t v) {
  setLocked(c, n, v, VlgSetMapPropInt);
}
void VlgSetObjCfgPropLong(VlgObjCfg c, const char *n, int64_t v) {
  setLocked(c, n, v, VlgSetMapPropLong);
}
void VlgSetObjCfgPropFloat(VlgObjCfg c, const char *n, float v) {
  setLocked(c, n, v, VlgSetMapPropFloat);
}
void VlgSetObjCfgPropDouble(VlgObjCfg c, const char *n, double v) {
  setLocked(c, n, v, VlgSetMapPropDouble);
}

// Lists the configuration's own properties without inherited ones. vlgIntlLogMgrApplyCfg depends
// on this, because it visits the ancestors itself and sets their values first.
VlgStringToStringMapIter vlgIntlObjCfgProperties(VlgObjCfg cfg) {
  return cfg != nullptr ? vlgIntlStringToStringMapIterator(cfg->props) : nullptr;
}

VlgStringToStringMapIter VlgObjCfgProperties(VlgObjCfg cfg) {
  return vlgIntlLocked<VlgStringToStringMapIter>(nullptr,
                                                 [&] { return vlgIntlObjCfgProperties(cfg); });
}

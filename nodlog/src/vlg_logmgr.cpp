// The log manager: the configuration registry, the tree of dotted names and the application of
// configuration chains to objects.
#include "vlg_logmgr.h"

#include <string>

#include "bry_memory.h"
#include "bry_string.h"
#include "vlg_apilock_call.h"
#include "vlg_objcfg.h"
#include "vlg_objcfg_intl.h"
#include "vlg_object.h"

// Keeps a registry of configurations that form a tree through their dotted names, and copies the
// properties of a chain of them onto an object, ancestors first. The map from name to
// configuration and the group of names are shared state, created together when a configuration is
// first added and dropped together on close. Adding or removing a configuration also rewires the
// parent names and children groups of its neighbours, which relies on the map being changed first.
// The public entries at the end run the internal functions through the locking helpers, while the
// internal functions call each other directly.
VlgStringToObjCfgMap VLG_TK_CFG_DATA = nullptr;
VlgStringGroup VLG_TK_CFG_NAMES = nullptr;

namespace {

constexpr const char *kRoot = "/";

bool isRoot(const char *name) { return BryStringCmp(name, kRoot) == 0; }

// The nearest registered ancestor of a dotted name, from the name alone; "" for none.
std::string nearestAncestor(const char *name) {
  std::string cut = name;
  // Cuts one part at a time: for "a.b.c" it tries "a.b", then "a". The full name itself is not
  // tried, so a configuration already in the map is not found as its own ancestor.
  for (size_t dot = cut.rfind('.'); dot != std::string::npos; dot = cut.rfind('.')) {
    cut.resize(dot);
    if (vlgIntlStringToObjCfgMapHasKey(VLG_TK_CFG_DATA, cut.c_str()) != 0) return cut;
  }
  return std::string();
}

// Moves to cfg those children of parent whose nearest registered ancestor is now cfg.
void takeOverChildren(VlgObjCfg parent, VlgObjCfg cfg) {
  for (VlgStringGroupIter it = vlgIntlStringGroupIterator(parent->children); it != nullptr;) {
    // Copied because the name is still needed for the map lookup once the entry has been removed
    // from the group.
    std::string childName = it->element;
    // Relies on cfg already being in the map. If "a.b" is added while "a" has the children "a.b.c"
    // and "a.x", the first now resolves to "a.b" and moves, while the second still resolves to "a"
    // and stays.
    if (nearestAncestor(childName.c_str()) == parent->name) {
      it = vlgIntlStringGroupIterNext(it);
      continue;
    }
    it = vlgIntlStringGroupIterRem(it);
    VlgObjCfg child = vlgIntlStringToObjCfgMapGet(VLG_TK_CFG_DATA, childName.c_str());
    if (child != nullptr) {
      // Cleared before relinking: if copying the new parent's name fails, the name stays null and
      // is derived again later, instead of still naming the old parent.
      BryMemoryFree(child->parentName);
      child->parentName = nullptr;
      vlgIntlObjCfgAddChild(cfg, child);
    }
    vlgIntlReleaseObjCfg(child);
  }
}

}  // namespace

// Can be called repeatedly: it creates just what is absent. If either allocation fails, both
// containers are dropped, so callers find a complete registry or none.
int vlgInitLogMgr(void) {
  if (VLG_TK_CFG_DATA != nullptr && VLG_TK_CFG_NAMES != nullptr) return 1;
  if (VLG_TK_CFG_NAMES == nullptr) VLG_TK_CFG_NAMES = vlgIntlAllocStringGroup();
  if (VLG_TK_CFG_DATA == nullptr) VLG_TK_CFG_DATA = vlgIntlAllocStringToObjCfgMap();
  if (VLG_TK_CFG_DATA != nullptr && VLG_TK_CFG_NAMES != nullptr) return 1;
  vlgCloseLogMgr();
  return 0;
}

void vlgCloseLogMgr(void) {
  vlgIntlFreeStringToObjCfgMap(VLG_TK_CFG_DATA);
  VLG_TK_CFG_DATA = nullptr;
  vlgIntlFreeStringGroup(VLG_TK_CFG_NAMES);
  VLG_TK_CFG_NAMES = nullptr;
}

// Returns a copy that the caller frees. A stored parent name wins over the dotted name. The "/"
// result is not stored, so an ancestor registered later can still be found, whereas a real
// ancestor is cached in cfg.
char *vlgLogMgrGetParentConfigName(VlgObjCfg cfg) {
  if (cfg == nullptr) return nullptr;
  if (cfg->parentName != nullptr) return BryStringDup(cfg->parentName);
  std::string ancestor = nearestAncestor(cfg->name);
  if (ancestor.empty()) return BryStringDup(kRoot);
  char *copy = BryStringDup(ancestor.c_str());
  if (copy != nullptr) {
    BryMemoryFree(cfg->parentName);
    cfg->parentName = BryStringDup(copy);
  }
  return copy;
}

int vlgIntlLogMgrHasCfg(const char *name) {
  return vlgIntlStringToObjCfgMapHasKey(VLG_TK_CFG_DATA, name);
}

// Looks up or creates: an unknown name is registered as an empty configuration. The caller must
// release the result, which is null for a null name, for "/" and when memory runs out.
VlgObjCfg vlgIntlLogMgrGetCfg(const char *name) {
  if (name == nullptr || isRoot(name)) return nullptr;
  if (VlgObjCfg cfg = vlgIntlStringToObjCfgMapGet(VLG_TK_CFG_DATA, name); cfg != nullptr)
    return cfg;
  VlgObjCfg cfg = vlgIntlAllocObjCfg(name);
  if (cfg == nullptr) return nullptr;
  vlgIntlLogMgrAddCfg(cfg);
  // vlgIntlLogMgrAddCfg returns nothing, so success is read from the registry.
  if (vlgIntlLogMgrHasCfg(name) == 0) {  // not registered: no memory
    vlgIntlReleaseObjCfg(cfg);
    return nullptr;
  }
  return cfg;  // the allocation's reference goes to the caller
}

void vlgIntlLogMgrAddCfg(VlgObjCfg cfg) {
  // The first registration of a name wins; a second configuration with that name is ignored.
  if (cfg == nullptr || vlgInitLogMgr() == 0 || vlgIntlLogMgrHasCfg(cfg->name) != 0) return;
  // Must come before the parent is linked, because takeOverChildren resolves names against the
  // map.
  if (vlgIntlStringToObjCfgMapPut(VLG_TK_CFG_DATA, cfg->name, cfg) == 0) return;
  char *parentName = vlgLogMgrGetParentConfigName(cfg);
  if (parentName != nullptr && !isRoot(parentName)) {
    // A plain map lookup, so a parent that is named but not registered is not created here; cfg
    // then keeps the name without being linked.
    VlgObjCfg parent = vlgIntlStringToObjCfgMapGet(VLG_TK_CFG_DATA, parentName);
    if (parent != nullptr) {
      vlgIntlObjCfgSetParent(cfg, parent);
      // Runs before cfg joins the parent's children. If "x.y" was explicitly given the parent "a",
      // its dotted name does not resolve to "a", and the walk would make it a child of itself.
      takeOverChildren(parent, cfg);
      vlgIntlObjCfgAddChild(parent, cfg);
    }
    vlgIntlReleaseObjCfg(parent);
  }
  BryMemoryFree(parentName);
  vlgIntlStringGroupAdd(VLG_TK_CFG_NAMES, cfg->name);
}

// The children of a removed configuration without a parent configuration have their parent
// name cleared, so that their next resolution finds the nearest ancestor still registered
// instead of bringing the removed one back as an empty configuration.
void vlgIntlLogMgrRemCfg(VlgObjCfg cfg) {
  if (cfg == nullptr || vlgIntlLogMgrHasCfg(cfg->name) == 0) return;
  // Keeps cfg alive after the map gives up its reference, since its name and children are still
  // read below.
  VlgObjCfg held = vlgIntlAcquireObjCfg(cfg);
  vlgIntlStringToObjCfgMapRem(VLG_TK_CFG_DATA, cfg->name);
  // Has to be fetched before vlgIntlObjCfgRemChild clears cfg->parentName.
  VlgObjCfg parent = cfg->parentName != nullptr
                         ? vlgIntlStringToObjCfgMapGet(VLG_TK_CFG_DATA, cfg->parentName)
                         : nullptr;
  vlgIntlObjCfgRemChild(parent, cfg);
  // Hands the children to the grandparent: removing "a.b" between "a" and "a.b.c" makes "a.b.c" a
  // child of "a".
  for (VlgStringGroupIter it = vlgIntlStringGroupIterator(cfg->children); it != nullptr;) {
    std::string childName = it->element;
    it = vlgIntlStringGroupIterRem(it);
    VlgObjCfg child = vlgIntlStringToObjCfgMapGet(VLG_TK_CFG_DATA, childName.c_str());
    if (child != nullptr) {
      BryMemoryFree(child->parentName);
      child->parentName = nullptr;
      vlgIntlObjCfgAddChild(parent, child);
    }
    vlgIntlReleaseObjCfg(child);
  }
  vlgIntlReleaseObjCfg(parent);
  vlgIntlStringGroupRem(VLG_TK_CFG_NAMES, cfg->name);
  vlgIntlReleaseObjCfg(held);
}

// Files cfg anew by removing and adding it. With "a.b" under "a", the removal passes "a.b.c" up to
// "a" and the addition takes it back. The extra reference bridges the moment when the map holds
// none.
void vlgIntlLogMgrUpdateCfg(VlgObjCfg cfg) {
  if (cfg == nullptr || vlgIntlLogMgrHasCfg(cfg->name) == 0) return;
  VlgObjCfg held = vlgIntlAcquireObjCfg(cfg);
  vlgIntlLogMgrRemCfg(cfg);
  vlgIntlLogMgrAddCfg(cfg);
  vlgIntlReleaseObjCfg(held);
}

int vlgIntlLogMgrApplyCfg(VlgObject object, const char *name) {
  if (object == nullptr) return 0;
  VlgObjCfg cfg = vlgIntlLogMgrGetCfg(name);
  if (cfg == nullptr) return 0;
  char *parentName = vlgLogMgrGetParentConfigName(cfg);
  // The parent goes first so that nearer values overwrite inherited ones: if "a" and "a.b" both
  // set a property, applying "a.b" sets the value of "a" and then its own. The recursion ends when
  // the parent name is "/".
  if (parentName != nullptr && !isRoot(parentName)) vlgIntlLogMgrApplyCfg(object, parentName);
  BryMemoryFree(parentName);
  for (VlgStringToStringMapIter it = vlgIntlObjCfgProperties(cfg); it != nullptr;
       it = vlgIntlStringToStringMapIterNext(it))
    vlgIntlSetObjProp(object, it->key, it->value);
  vlgIntlReleaseObjCfg(cfg);
  return 1;
}

int vlgLogMgrAddCfgFromFile(const char *objectName, const char *propName, const char *value) {
  if (objectName == nullptr || propName == nullptr || value == nullptr) return 0;
  if (objectName[0] == '\0' || propName[0] == '\0') return 0;
  // Read before vlgIntlLogMgrGetCfg, which would create the entry. Thus fromFile marks just the
  // configurations that this call brought into being, not those it adds a property to.
  int existed = vlgIntlLogMgrHasCfg(objectName);
  VlgObjCfg cfg = vlgIntlLogMgrGetCfg(objectName);
  if (cfg == nullptr) return 0;
  vlgIntlSetObjCfgProp(cfg, propName, value);
  if (existed == 0) cfg->fromFile = 1;
  vlgIntlReleaseObjCfg(cfg);
  return 1;
}

// As in the internal form, an unknown name gets registered, and the caller gives the reference
// back with VlgReleaseObjCfg.
VlgObjCfg VlgLogMgrGetCfg(const char *name) {
  return vlgIntlLocked<VlgObjCfg>(nullptr, [&] { return vlgIntlLogMgrGetCfg(name); });
}
int VlgLogMgrHasCfg(const char *name) {
  return vlgIntlLocked(0, [&] { return vlgIntlLogMgrHasCfg(name); });
}
void VlgLogMgrAddCfg(VlgObjCfg cfg) { vlgIntlLockedVoid([&] { vlgIntlLogMgrAddCfg(cfg); }); }
void VlgLogMgrRemCfg(VlgObjCfg cfg) { vlgIntlLockedVoid([&] { vlgIntlLogMgrRemCfg(cfg); }); }
void VlgLogMgrUpdateCfg(VlgObjCfg cfg) { vlgIntlLockedVoid([&] { vlgIntlLogMgrUpdateCfg(cfg); }); }
VlgStringGroupIter VlgLogMgrConfigNames(void) {
  return vlgIntlLocked<VlgStringGroupIter>(
      nullptr, [] { return vlgIntlStringGroupIterator(VLG_TK_CFG_NAMES); });
}
int VlgLogMgrApplyCfg(VlgObject object, const char *name) {
  return vlgIntlLocked(0, [&] { return vlgIntlLogMgrApplyCfg(object, name); });
}

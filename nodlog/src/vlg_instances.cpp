// Element operations of the toolkit's container instances and their generated operations.
#include "vlg_instances.h"

#include <cstring>

#include "vlg_container_impl.h"
#include "vlg_objcfg.h"
#include "vlg_object.h"

// Supplies the element policies from which the macros at the end build the toolkit's groups, lists
// and maps. Each policy says how an element enters a container, how it is handed out and how it is
// let go: strings and parameters are duplicated, objects and configurations are acquired, and
// classes pass through these two functions as plain pointers. A release has to undo what the
// matching copy did. Strings and parameters can also be written into room supplied from outside.
VlgObjClass vlgReturnObjClass(VlgObjClass cls) { return cls; }
void vlgIgnoreObjClass(VlgObjClass) {}

namespace {

struct StringOps {
  using Elem = char *;
  using In = const char *;
  static char *copyIn(const char *s) { return BryStringDup(s); }
  static char *copyOut(char *s) { return BryStringDup(s); }
  static void release(char *s) { BryMemoryFree(s); }
  static bool equal(const char *stored, const char *probe) {
    return BryStringCmp(stored, probe) == 0;
  }
  // NULL needs no room and must not reach placeIn, which measures the text with strlen.
  static size_t inlineBytes(const char *s) { return s != nullptr ? std::strlen(s) + 1 : 0; }
  static char *placeIn(const char *s, char *room) {
    return static_cast<char *>(std::memcpy(room, s, std::strlen(s) + 1));
  }
};

struct ParmOps {
  using Elem = VlgParm *;
  using In = const VlgParm *;
  static VlgParm *copyIn(const VlgParm *p) { return VlgCopyParm(p); }
  static VlgParm *copyOut(VlgParm *p) { return VlgCopyParm(p); }
  static void release(VlgParm *p) { VlgFreeParm(p); }
  static bool equal(const VlgParm *stored, const VlgParm *probe) {
    // VlgCmpParms is nonzero for equal parameters, the opposite sense of BryStringCmp above.
    return VlgCmpParms(stored, probe) != 0;
  }
  // Message parameters live in their list links: one block per parameter.
  static size_t elementBytes() { return sizeof(VlgParm); }
  // NULL reports a failed copy; the room stays with whoever supplied it.
  static VlgParm *placeElement(const VlgParm *p, void *room) {
    auto *copy = static_cast<VlgParm *>(room);
    return vlgCopyParmInto(p, copy) ? copy : nullptr;
  }
  // Frees only what the parameter holds, since its own memory is part of the link; release above
  // is for parameters with their own allocation.
  static void releasePlaced(VlgParm *p) { vlgFreeParmContents(p); }
};

// Has no equal, as does ObjCfgOps; both serve only as map values below.
struct ObjClassOps {
  using Elem = VlgObjClass;
  using In = VlgObjClass;
  static VlgObjClass copyIn(VlgObjClass c) { return vlgReturnObjClass(c); }
  static VlgObjClass copyOut(VlgObjClass c) { return vlgReturnObjClass(c); }
  static void release(VlgObjClass c) { vlgIgnoreObjClass(c); }
};

// Handing an object out acquires it too, so whoever receives it owes a release.
struct ObjectOps {
  using Elem = VlgObject;
  using In = VlgObject;
  static VlgObject copyIn(VlgObject o) { return vlgIntlAcquireObject(o); }
  static VlgObject copyOut(VlgObject o) { return vlgIntlAcquireObject(o); }
  static void release(VlgObject o) { vlgIntlReleaseObject(o); }
  static bool equal(VlgObject stored, VlgObject probe) {
    return VlgAreObjectsEqual(stored, probe) != 0;
  }
};

struct ObjCfgOps {
  using Elem = VlgObjCfg;
  using In = VlgObjCfg;
  static VlgObjCfg copyIn(VlgObjCfg c) { return vlgIntlAcquireObjCfg(c); }
  static VlgObjCfg copyOut(VlgObjCfg c) { return vlgIntlAcquireObjCfg(c); }
  static void release(VlgObjCfg c) { vlgIntlReleaseObjCfg(c); }
};

}  // namespace

VLG_DEFINE_GROUP(ListenerGroup, ObjectOps)
VLG_DEFINE_GROUP(StringGroup, StringOps)
VLG_DEFINE_LIST(ParmList, ParmOps)
VLG_DEFINE_LIST(StringList, StringOps)
VLG_DEFINE_MAP(StringToObjCfgMap, ObjCfgOps)
VLG_DEFINE_MAP(StringToObjClassMap, ObjClassOps)
VLG_DEFINE_MAP(StringToObjMap, ObjectOps)
VLG_DEFINE_MAP(StringToStringMap, StringOps)

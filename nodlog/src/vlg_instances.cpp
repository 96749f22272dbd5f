// Element operations of the string, parameter and class-record instances, and their
// generated container operations.
#include "vlg_instances.h"

#include "vlg_container_impl.h"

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
};

struct ParmOps {
  using Elem = VlgParm *;
  using In = const VlgParm *;
  static VlgParm *copyIn(const VlgParm *p) { return VlgCopyParm(p); }
  static VlgParm *copyOut(VlgParm *p) { return VlgCopyParm(p); }
  static void release(VlgParm *p) { VlgFreeParm(p); }
  static bool equal(const VlgParm *stored, const VlgParm *probe) {
    return VlgCmpParms(stored, probe) != 0;
  }
};

struct ObjClassOps {
  using Elem = VlgObjClass;
  using In = VlgObjClass;
  static VlgObjClass copyIn(VlgObjClass c) { return vlgReturnObjClass(c); }
  static VlgObjClass copyOut(VlgObjClass c) { return vlgReturnObjClass(c); }
  static void release(VlgObjClass c) { vlgIgnoreObjClass(c); }
};

}  // namespace

VLG_DEFINE_GROUP(StringGroup, StringOps)
VLG_DEFINE_LIST(ParmList, ParmOps)
VLG_DEFINE_LIST(StringList, StringOps)
VLG_DEFINE_MAP(StringToObjClassMap, ObjClassOps)
VLG_DEFINE_MAP(StringToStringMap, StringOps)

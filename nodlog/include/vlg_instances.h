// The toolkit's named container instances and their element operations.
//
//   VlgListenerGroup        group of objects: acquired in and out (the caller releases), released
//                           on removal, equal when the same object
//   VlgStringGroup          group of strings: copied in and out (the caller frees), exact equality
//   VlgParmList             list of VlgParm: VlgCopyParm in and out, VlgFreeParm, VlgCmpParms
//   VlgStringList           list of strings, as VlgStringGroup
//   VlgStringToObjCfgMap    map to configurations: acquired in and out, released on removal
//   VlgStringToObjClassMap  map to class records, stored and handed out unchanged, never released
//   VlgStringToObjMap       map to objects: acquired in and out, released on removal
//   VlgStringToStringMap    map to strings, copied in and out (the caller frees)
#pragma once
#include "vlg_container.h"
#include "vlg_handles.h"
#include "vlg_parm.h"

VLG_DECLARE_GROUP(ListenerGroup, VlgObject, VlgObject);
VLG_DECLARE_GROUP(StringGroup, char *, const char *);
VLG_DECLARE_LIST(ParmList, VlgParm *, const VlgParm *);
VLG_DECLARE_LIST(StringList, char *, const char *);
VLG_DECLARE_MAP(StringToObjCfgMap, VlgObjCfg, VlgObjCfg);
VLG_DECLARE_MAP(StringToObjClassMap, VlgObjClass, VlgObjClass);
VLG_DECLARE_MAP(StringToObjMap, VlgObject, VlgObject);
VLG_DECLARE_MAP(StringToStringMap, char *, const char *);

// The class map's element operations: the registry neither copies nor releases class records.
VlgObjClass vlgReturnObjClass(VlgObjClass cls);
void vlgIgnoreObjClass(VlgObjClass cls);

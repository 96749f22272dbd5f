// The named container instances whose element operations are the toolkit's strings, typed
// parameters and class records. VlgListenerGroup, VlgStringToObjMap and VlgStringToObjCfgMap
// are declared with the object and configuration modules, which own their element operations.
//
//   VlgStringGroup          group of strings: copied in and out (the caller frees), exact equality
//   VlgParmList             list of VlgParm: VlgCopyParm in and out, VlgFreeParm, VlgCmpParms
//   VlgStringList           list of strings, as VlgStringGroup
//   VlgStringToObjClassMap  map to class records, stored and handed out unchanged, never released
//   VlgStringToStringMap    map to strings, copied in and out (the caller frees)
#pragma once
#include "vlg_container.h"
#include "vlg_handles.h"
#include "vlg_parm.h"

VLG_DECLARE_GROUP(StringGroup, char *, const char *);
VLG_DECLARE_LIST(ParmList, VlgParm *, const VlgParm *);
VLG_DECLARE_LIST(StringList, char *, const char *);
VLG_DECLARE_MAP(StringToObjClassMap, VlgObjClass, VlgObjClass);
VLG_DECLARE_MAP(StringToStringMap, char *, const char *);

// The class map's element operations: the registry neither copies nor releases class records.
VlgObjClass vlgReturnObjClass(VlgObjClass cls);
void vlgIgnoreObjClass(VlgObjClass cls);

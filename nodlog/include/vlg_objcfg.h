// Object configurations: one per dotted object name, holding string properties and inheriting
// those of the nearest configured ancestor through the recorded parent name. Configurations
// act on objects only when these are created (see vlg_logmgr.h).
//
// Reference counted (created with a count of 1, freed at 0). Public (Vlg) calls take the API
// lock and give 0 or NULL when it cannot be taken; vlgIntl forms expect it held.
#pragma once
#include <cstdint>

#include "vlg_handles.h"
#include "vlg_instances.h"

// A new, unregistered configuration; NULL for a NULL name or no memory.
VlgObjCfg VlgAllocObjCfg(const char *name);
VlgObjCfg vlgIntlAllocObjCfg(const char *name);
VlgObjCfg VlgAcquireObjCfg(VlgObjCfg cfg);
VlgObjCfg vlgIntlAcquireObjCfg(VlgObjCfg cfg);
void VlgReleaseObjCfg(VlgObjCfg cfg);
void vlgIntlReleaseObjCfg(VlgObjCfg cfg);

// A copy of the name (NULL for NULL).
char *VlgObjCfgGetName(VlgObjCfg cfg);
uint8_t VlgObjCfgIsFromFile(VlgObjCfg cfg);
void VlgObjCfgSetFromFile(VlgObjCfg cfg, uint8_t fromFile);
// The configuration named by the recorded parent name (acquired; created when it is no longer
// registered), NULL when none is recorded.
VlgObjCfg VlgObjCfgGetParent(VlgObjCfg cfg);
VlgObjCfg vlgIntlObjCfgGetParent(VlgObjCfg cfg);
// Records a copy of the parent's name (nothing for NULL arguments).
void VlgObjCfgSetParent(VlgObjCfg cfg, VlgObjCfg parent);
void vlgIntlObjCfgSetParent(VlgObjCfg cfg, VlgObjCfg parent);
// Adds the child's name to the parent's children and records the parent in the child.
void VlgObjCfgAddChild(VlgObjCfg parent, VlgObjCfg child);
void vlgIntlObjCfgAddChild(VlgObjCfg parent, VlgObjCfg child);
// When the parent has children: clears the child's recorded parent and removes its name.
void VlgObjCfgRemChild(VlgObjCfg parent, VlgObjCfg child);
void vlgIntlObjCfgRemChild(VlgObjCfg parent, VlgObjCfg child);
// An iterator over the children names (copies handed out), NULL without children.
VlgStringGroupIter VlgObjCfgChildrenNames(VlgObjCfg cfg);
// The recorded parent name (not a copy) or NULL; no lock.
const char *vlgObjCfgParentName(VlgObjCfg cfg);
// The name (not a copy) or NULL; no lock.
const char *vlgObjCfgName(VlgObjCfg cfg);

// A copy of the value found first in the configuration's own properties, then along the
// recorded parent names; NULL and *found 0 when no configuration of the chain has it.
char *VlgGetInheritedObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found);
char *VlgGetObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found);
char *vlgIntlGetInheritedObjCfgProp(VlgObjCfg cfg, const char *name, uint8_t *found);
// The inherited lookup, converted as vlg_propmap.h says.
uint8_t VlgGetObjCfgPropBool(VlgObjCfg cfg, const char *name, uint8_t *valid);
int32_t VlgGetObjCfgPropInt(VlgObjCfg cfg, const char *name, uint8_t *valid);
int64_t VlgGetObjCfgPropLong(VlgObjCfg cfg, const char *name, uint8_t *valid);
float VlgGetObjCfgPropFloat(VlgObjCfg cfg, const char *name, uint8_t *valid);
double VlgGetObjCfgPropDouble(VlgObjCfg cfg, const char *name, uint8_t *valid);
// Store in the configuration's own properties (created on the first set).
void VlgSetObjCfgProp(VlgObjCfg cfg, const char *name, const char *value);
void VlgSetObjCfgPropBool(VlgObjCfg cfg, const char *name, int value);
void VlgSetObjCfgPropInt(VlgObjCfg cfg, const char *name, int32_t value);
void VlgSetObjCfgPropLong(VlgObjCfg cfg, const char *name, int64_t value);
void VlgSetObjCfgPropFloat(VlgObjCfg cfg, const char *name, float value);
void VlgSetObjCfgPropDouble(VlgObjCfg cfg, const char *name, double value);
void vlgIntlSetObjCfgProp(VlgObjCfg cfg, const char *name, const char *value);
// An iterator over the own properties in the order they were first stored (keys and values
// handed out as copies); NULL without properties.
VlgStringToStringMapIter VlgObjCfgProperties(VlgObjCfg cfg);
VlgStringToStringMapIter vlgIntlObjCfgProperties(VlgObjCfg cfg);

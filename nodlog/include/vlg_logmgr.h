// The log manager: the registry of object configurations by name, kept as a tree through the
// dotted names (each configuration's parent is its nearest registered ancestor; "/" is the root
// and no configuration), and the application of a configuration chain to a new object.
//
// Public (Vlg) calls take the API lock and give 0 or NULL when it cannot be taken; vlgIntl forms
// expect it held.
#pragma once
#include <cstdint>

#include "vlg_handles.h"
#include "vlg_instances.h"

extern VlgStringToObjCfgMap VLG_TK_CFG_DATA;  // name to configuration
extern VlgStringGroup VLG_TK_CFG_NAMES;       // registered names in registration order

// The registered configuration of that name (acquired), created and registered when absent;
// NULL for NULL, "/" or no memory.
VlgObjCfg VlgLogMgrGetCfg(const char *name);
VlgObjCfg vlgIntlLogMgrGetCfg(const char *name);
// 1 when a configuration of that name is registered.
int VlgLogMgrHasCfg(const char *name);
int vlgIntlLogMgrHasCfg(const char *name);
// Registers cfg (nothing when its name is registered): it becomes a child of its nearest
// registered ancestor and takes over that ancestor's children that now lie below it.
void VlgLogMgrAddCfg(VlgObjCfg cfg);
void vlgIntlLogMgrAddCfg(VlgObjCfg cfg);
// Unregisters cfg (only when registered): its children move to its parent.
void VlgLogMgrRemCfg(VlgObjCfg cfg);
void vlgIntlLogMgrRemCfg(VlgObjCfg cfg);
// Removes and adds again, only when registered.
void VlgLogMgrUpdateCfg(VlgObjCfg cfg);
void vlgIntlLogMgrUpdateCfg(VlgObjCfg cfg);
// An iterator over the registered names (copies handed out).
VlgStringGroupIter VlgLogMgrConfigNames(void);
// Sets on object every property of the configuration chain of name, from the farthest
// ancestor down to name's own, each with the class's FCfgChange. 1 when a configuration
// exists or could be created for the name, else 0.
int VlgLogMgrApplyCfg(VlgObject object, const char *name);
int vlgIntlLogMgrApplyCfg(VlgObject object, const char *name);
// The parent name of cfg, newly allocated: the recorded one, else the nearest registered
// ancestor (then recorded), else "/" (nothing recorded). NULL without memory.
char *vlgLogMgrGetParentConfigName(VlgObjCfg cfg);

// The properties reader's entry, under a held lock: stores the property in the configuration
// of objectName (created and marked from-file when it did not exist). 0 when an argument is
// missing or a name is empty, else 1.
int vlgLogMgrAddCfgFromFile(const char *objectName, const char *propName, const char *value);

// Start (once; 1 when running afterwards) and stop (releases every configuration).
int vlgInitLogMgr(void);
void vlgCloseLogMgr(void);

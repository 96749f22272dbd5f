// Opaque handles of the toolkit's object model, so that containers and registries can name
// classes, objects and configurations before their records are known. The records themselves
// are defined by the class, object and configuration modules.
#pragma once

struct VlgObjClassRec;
struct VlgObjectRec;
struct VlgObjCfgRec;

typedef VlgObjClassRec *VlgObjClass;  // a registered class: kind, name and operation slots
typedef VlgObjectRec *VlgObject;      // a logger, filter, handler or formatter (reference counted)
typedef VlgObjCfgRec *VlgObjCfg;      // an object configuration (reference counted)

// Calls of the daemon core into modules that are not in this tree yet: the inventory thread of
// the inventory scan commands and the catalog processing of the scanner-file download. Each
// declaration moves to its module's header when that module is built. The communication
// manager's service entry is in agent_comm.h, the service layer's name tables in ktp_service.h.
#pragma once
#include <cstdint>

#include "agent_comm.h"
#include "qel_int64.h"
#include "qel_thread.h"

// The inventory thread, created on the first asynchronous software scan; null until then.
extern QelThread *inv_thread;

// Schedules the cache reset a catalog problem asks for. Here it only records the reason
// (lastInvalidCatalogReason, -1 before any call).
void executeInvalidCatalogProcessing(qel_int64 reason);
extern qel_int64 lastInvalidCatalogReason;

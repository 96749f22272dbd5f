// Calls of the daemon core into modules that are not in this tree yet: the handlers of
// qel_command_handlers.h still answered by stand-ins (qel_core_placeholders.cpp). The
// communication manager's service entry is in agent_comm.h, the service layer's name tables in
// ktp_service.h.
#pragma once
#include <cstdint>

#include "agent_comm.h"
#include "qel_int64.h"

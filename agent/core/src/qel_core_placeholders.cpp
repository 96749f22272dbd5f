// Stand-ins until their modules exist: every scheduled command without its module fails with
// CommandResult 10 (retried at its period).
#include "qel_core_placeholders.h"

#include "qel_command_handlers.h"

namespace {
constexpr int kNotBuilt = 10;
}  // namespace


// The encoders the public printf functions use for %C and %S arguments.
#pragma once
#include "ruv_printf_engine.h"

// Operations that encode UCS-2 into a handle's code set for the public printf functions.
const ruv_printf_wide *ruv_printf_wide_ops();

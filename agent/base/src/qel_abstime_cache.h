// The absolute time's one contact with the agent cache: parameter 146, agentServerTimeOffset.
#pragma once
#include "qel_int64.h"

enum { kAgentServerTimeOffsetParam = 146 };

// Reads (store false) or writes (store true) the offset; 0, or non-zero on failure.
int absTimeOffsetCache(bool store, qel_int64 *value);

// For tests: replaces the cache access; null restores it.
typedef int (*AbsTimeOffsetCacheFn)(bool store, qel_int64 *value);
void setAbsTimeOffsetCache(AbsTimeOffsetCacheFn fn);

// Server-aligned absolute time: once the server has given its time, the agent's absolute time
// advances with the monotonic seconds counter, so wall-clock changes do not disturb it. The
// offset to the wall clock (absolute minus wall time) is kept in agent cache parameter 146.
// Readers never lock; updates come from one thread at a time.
#pragma once
#include "qel_int64.h"
#include "qel_time.h"

// Clears the state, loads the offset from the cache (1 when it cannot), marks the time not
// valid and starts it at now plus the offset (at now when the counter cannot be read); 0.
int initQelAbsTime(void);
// The absolute time plus offset; *valid (may be null) receives whether it is aligned with the
// server (0 when the counter cannot be read now).
AgentTime getQelAbsTimeWithOffset(AgentTime offset, int *valid);
// Realigns to the server time in seconds: valid, and the offset becomes serverTime - now (in
// memory until saveTimeOffset or disposeAbsoluteTime). 0, or 1 when the counter cannot be read.
int adjustQelAbsTime(AgentTime serverTime);
// The valid flag, read consistently.
int isValidTime(void);
// Stores the flag; 0.
int setValidTimeStatus(int flag);
// Stores the current offset in the cache; 0, or 1.
int saveTimeOffset(void);
// At shutdown: the offset becomes absolute time minus now and is stored; 0, or 1.
int disposeAbsoluteTime(void);
// Milliseconds between the server's and the agent's clock: the agent time is the server time
// plus (zone delta - offset) * 1000, the zone delta being the local offset east of UTC now.
qel_int64 agentTimeFromServerTime(qel_int64 serverMilliseconds);
qel_int64 serverTimeFromAgentTime(qel_int64 agentMilliseconds);

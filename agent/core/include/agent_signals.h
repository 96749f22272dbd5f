// The daemon's threads besides the main one: the commands thread and the signal listener, the
// only thread that takes signals. The listener keeps SIGHUP, SIGTERM and SIGCHLD blocked and
// takes them with sigtimedwait in 10-second slices, so that the reload, the stop request and
// the child reaping run in thread context; SIGPIPE is ignored by the whole process.
#pragma once
#include "qel_thread.h"

extern QelThread *cmd_thread;
extern QelThread *listener_thread;

int qelAgentInitThreads(void);
int qelAgentStartThreads(void);
int qelAgentStopThreads(void);
// Body of the listener: 0 after a stop request, -1 on a wait error.
int qelAgentSignalsListenerFunction(void);
void block_signals(void);
void block_SIGPIPE(void);
// In the listener: SIGPIPE ignored, every signal unblocked except the three it waits for.
void enable_signals(void);
int stopAgent(void);

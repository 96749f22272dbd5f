// The commands thread and the signal listener, and the daemon's signal dispositions.
#include "agent_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <time.h>

#include "agent_channel.h"
#include "agent_handlers.h"
#include "agent_trace.h"
#include "qel_child.h"
#include "qel_inventory.h"
#include "qel_scheduler.h"

// Runs the agent's commands thread and a listener thread that turns signals into ordinary calls.
// The daemon blocks signals before these threads exist, and the listener collects three of them
// with sigtimedwait: SIGHUP reloads the configuration, SIGTERM stops the server and SIGCHLD
// reports ended children. qelAgentInitThreads must come first, then qelAgentStartThreads, then
// qelAgentStopThreads. They share the two thread pointers, which are null after a failed creation
// or a stop.
QelThread *cmd_thread = nullptr;
QelThread *listener_thread = nullptr;

namespace {

// The OS thread of the listener once it runs, so that its stop callback can end the wait.
std::atomic<bool> listenerRunning{false};
pthread_t listenerThreadId;

// The one set serves both the listener's mask and its wait. They must agree, because sigtimedwait
// reliably gets only signals that are blocked.
void listenerSignals(sigset_t *set) {
  sigemptyset(set);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGCHLD);
}

int listenerInit() { return 0; }
int listenerClose() { return 0; }
void *listenerRun(void *) {
  qelAgentSignalsListenerFunction();
  return nullptr;
}
// stopQelThread has set the status; a signal to the thread ends its current wait.
void listenerStop() {
  // The thread id may be used only while the listener runs, hence the flag. SIGCHLD is in the
  // waited set, so the wait ends at once instead of after up to 10 seconds; the loop then reads
  // the new status.
  if (listenerRunning.load()) pthread_kill(listenerThreadId, SIGCHLD);
}
void *commandsRun(void *) {
  qelAgentCommandsFunction();
  return nullptr;
}

}  // namespace

void block_signals(void) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// Ignores the signal for the whole process, so writing to a closed pipe or socket fails with EPIPE
// instead of ending the agent.
void block_SIGPIPE(void) {
  struct sigaction act{};
  act.sa_handler = SIG_IGN;
  act.sa_flags = SA_RESTART;
  sigfillset(&act.sa_mask);
  sigaction(SIGPIPE, &act, nullptr);
}

void enable_signals(void) {
  block_SIGPIPE();
  sigset_t waited;
  listenerSignals(&waited);
  // Replaces the inherited mask: in the calling thread the three waited signals remain blocked,
  // and the others are let through again.
  pthread_sigmask(SIG_SETMASK, &waited, nullptr);
}

int stopAgent(void) { return stopServer(); }

// Body of the listener thread. Gives 0 when its status asked it to stop and -1 when the wait
// itself failed.
int qelAgentSignalsListenerFunction(void) {
  enable_signals();
  listenerThreadId = pthread_self();
  listenerRunning.store(true);
  sigset_t waited;
  listenerSignals(&waited);
  int result = 0;
  for (;;) {
    int status = QEL_THREAD_RUNNING;
    getQelThreadStatus(listener_thread, &status);
    if (status == QEL_THREAD_STOP) break;
    if (status == QEL_THREAD_UPDATE) setQelThreadStatus(listener_thread, QEL_THREAD_RUNNING);
    // Limits how long a status change goes unnoticed when no signal arrives.
    const timespec slice{10, 0};
    const int sig = sigtimedwait(&waited, nullptr, &slice);
    CORE_MAX(TRACE_START_STOP, "Signals listener thread woken up", VLG_PARM_END);
    if (sig < 0) {
      // EAGAIN means that the slice ran out and EINTR that another signal's handler ran; both just
      // lead back to the status check.
      if (errno == EAGAIN || errno == EINTR) continue;
      CORE_ERR(TRACE_START_STOP, "ERROR - signals listener thread after sleeping", VLG_PARM_END);
      result = -1;
      break;
    }
    if (sig == SIGHUP) {
      CORE_MIN(TRACE_START_STOP, "Signals listener: reloading the configuration", VLG_PARM_END);
      reload_configuration_file(nullptr, 0);
    } else if (sig == SIGTERM) {
      CORE_MIN(TRACE_START_STOP, "Signals listener: stop requested", VLG_PARM_END);
      // Only the server is stopped from here. The full stop sequence ends in qelAgentStopThreads,
      // which stops and cleans this very thread, so it has to run on another one.
      stopAgent();
    } else {
      // Pending signals of the same number merge, so one SIGCHLD can stand for several ended
      // children.
      qel_child_exited();
    }
  }
  listenerRunning.store(false);
  return result;
}

// Gives 0 even when a thread could not be created. The failure is traced and leaves a null
// pointer, which the start and stop functions test.
int qelAgentInitThreads(void) {
  if (setQelThreadStackSize() != 0) CORE_ERR(TRACE_START_STOP, "Error setting up thread stack", VLG_PARM_END);
  block_SIGPIPE();
  cmd_thread = createQelThread(qelAgentInitCommands, commandsRun, nullptr, qelAgentCleanCommands);
  if (cmd_thread == nullptr) CORE_ERR(TRACE_START_STOP, "Error creating commands thread", VLG_PARM_END);
  listener_thread = createQelThread(listenerInit, listenerRun, listenerStop, listenerClose);
  if (listener_thread == nullptr) CORE_ERR(TRACE_START_STOP, "Error init signals listener thread", VLG_PARM_END);
  return 0;
}

int qelAgentStartThreads(void) {
  if (cmd_thread != nullptr && startQelThread(cmd_thread) != 0)
    CORE_ERR(TRACE_START_STOP, "Error starting the commands thread", VLG_PARM_END);
  if (listener_thread != nullptr && startQelThread(listener_thread) != 0)
    CORE_ERR(TRACE_START_STOP, "Error starting signals listener thread", VLG_PARM_END);
  return 0;
}

int qelAgentStopThreads(void) {
  // The listener goes first, so no reload or child handling starts while the commands thread is
  // being taken down. The pointers are cleared so that a second call does not touch a cleaned
  // thread.
  if (listener_thread != nullptr) {
    stopQelThread(listener_thread);
    cleanQelThread(listener_thread);
    listener_thread = nullptr;
  }
  qelScanInventoryCommandStop();
  if (cmd_thread != nullptr) {
    stopQelThread(cmd_thread);
    cleanQelThread(cmd_thread);
    cmd_thread = nullptr;
  } else {
    CORE_ERR(TRACE_START_STOP, "qelAgentStopThreads: no commands thread to stop", VLG_PARM_END);
  }
  return 0;
}

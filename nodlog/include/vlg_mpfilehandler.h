// The multi-process file handler class vlg_multiproc_filehandler: several processes, each with
// its own handler object and descriptor, append to one log file. A System V semaphore (key
// MPFileSemKey) serialises every size test, rollover and write between them; rollover copies
// the active file into generation 1 and empties it in place, so that the active file keeps its
// identity and every process's descriptor stays valid. The class variables and the property
// handling are the file handler's.
#pragma once
#include "vlg_event.h"
#include "vlg_filehandler.h"
#include "vlg_handles.h"

// Opens the active file for appending (attaching the semaphore first, creating missing
// directories); no header is written and no rollover done. Lock held.
void VlgMultiProcFileHandlerFOpen(VlgObject handler);
// Closes the active file; the semaphore stays attached. No trailer.
void VlgMultiProcFileHandlerFClose(VlgObject handler);
// Opens, then under the semaphore: reads the file's size, rolls over when it is at the limit,
// writes the record; then passes the event on. Nothing is written or passed on while the
// handler cannot open.
void VlgMultiProcFileHandlerFProcess(VlgObject handler, VlgEvent event);

// The internal steps: attach (1, or 0 with the platform error reported), take and give back
// the semaphore, and the rollover run while holding it.
int vlgMultiProcFileHandlerInitSem(VlgFileHandlerVars *vars);
int vlgMultiProcFileHandlerLockSem(VlgFileHandlerVars *vars);
void vlgMultiProcFileHandlerUnlockSem(VlgFileHandlerVars *vars);
void vlgMultiProcFileHandlerDoRollover(VlgFileHandlerVars *vars);
void vlgMultiProcFileHandlerRollActiveLog(VlgFileHandlerVars *vars);

// The handler classes vlg_consolehandler and vlg_stderrhandler: each record, and the formatter's
// header and trailer around an open period, printed on standard output or standard error in
// the local code set.
#pragma once
#include <cstdio>

#include "vlg_event.h"
#include "vlg_handles.h"

// Class variables: the isOpen byte (0), or NULL when memory is short; freed by FFreeVars.
void *VlgConsoleHandlerFAllocVars(void);
void VlgConsoleHandlerFFreeVars(void *vars);
// Header printed once per open period, trailer at close, on the handler's own stream.
void VlgConsoleHandlerFOpen(VlgObject handler);
void VlgConsoleHandlerFClose(VlgObject handler);
// Print the record on standard output / standard error, then pass the event on to the
// handler's listeners; a disabled handler or one without variables does neither.
void VlgConsoleHandlerFProcess(VlgObject handler, VlgEvent event);
void VlgStderrHandlerFProcess(VlgObject handler, VlgEvent event);
void vlgConsoleHandlerIntlProcess(VlgObject handler, VlgEvent event, FILE *stream);

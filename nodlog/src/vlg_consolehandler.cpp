// Console-type handlers: an isOpen byte per object, the header printed at the first event.
#include "vlg_consolehandler.h"

#include <cstdint>

#include "bry_memory.h"
#include "vlg_bind.h"
#include "vlg_class_intl.h"
#include "vlg_handler.h"
#include "vlg_object.h"
#include "vlg_object_intl.h"

namespace {

// Prints formatted events to standard output or standard error, framed by the formatter's header
// and trailer. The state is one byte in classVars: the first event finds it 0 and opens the
// handler, which prints the header, and closing prints the trailer and sets it back. Events for a
// handler without that byte are dropped.
uint8_t *isOpenOf(VlgObject handler) {
  return handler != nullptr ? static_cast<uint8_t *>(handler->classVars) : nullptr;
}

// The stream of the handler's class: standard error for vlg_stderrhandler's FProcess.
FILE *streamOf(VlgObject handler) {
  // The stream is told from the class's fProcess slot, so a class with any other operation there
  // gets its header and trailer on standard output.
  return handler->cls != nullptr && handler->cls->handler.fProcess == VlgStderrHandlerFProcess
             ? stderr
             : stdout;
}

void printAndFree(FILE *stream, char *text) {
  if (text == nullptr) return;
  vlgI18PrintUTF8AsLocal(stream, text);
  BryMemoryFree(text);
}

}  // namespace

void *VlgConsoleHandlerFAllocVars(void) {
  auto *vars = static_cast<uint8_t *>(BryMemoryMalloc(1));
  if (vars != nullptr) *vars = 0;
  return vars;
}

void VlgConsoleHandlerFFreeVars(void *vars) { BryMemoryFree(vars); }

void VlgConsoleHandlerFOpen(VlgObject handler) {
  uint8_t *isOpen = isOpenOf(handler);
  if (isOpen == nullptr || *isOpen == 1) return;
  printAndFree(streamOf(handler), vlgIntlHandlerGetFmtHeader(handler));
  *isOpen = 1;
}

void VlgConsoleHandlerFClose(VlgObject handler) {
  uint8_t *isOpen = isOpenOf(handler);
  // A handler that never opened prints no trailer. After a close, the next event opens it again
  // and prints a new header.
  if (isOpen == nullptr || *isOpen == 0) return;
  printAndFree(streamOf(handler), vlgIntlHandlerGetFmtTrailer(handler));
  *isOpen = 0;
}

void vlgConsoleHandlerIntlProcess(VlgObject handler, VlgEvent event, FILE *stream) {
  if (handler == nullptr || event == nullptr || handler->enabled == 0) return;
  uint8_t *isOpen = isOpenOf(handler);
  if (isOpen == nullptr) return;
  if (*isOpen == 0) VlgConsoleHandlerFOpen(handler);
  // Event text goes to the stream passed in, whereas header and trailer use streamOf, so an
  // FProcess calling this should pass the stream that streamOf picks for its class.
  printAndFree(stream, vlgIntlHandlerDoFmt(handler, event));
  // Runs even when formatting gave no text to print.
  VlgBasicObjectFLog(handler, event);
}

void VlgConsoleHandlerFProcess(VlgObject handler, VlgEvent event) {
  vlgConsoleHandlerIntlProcess(handler, event, stdout);
}

void VlgStderrHandlerFProcess(VlgObject handler, VlgEvent event) {
  vlgConsoleHandlerIntlProcess(handler, event, stderr);
}

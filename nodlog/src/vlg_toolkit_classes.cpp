// The thirteen built-in classes of the toolkit, registered in this order.
#include "vlg_basiclogger.h"
#include "vlg_bind.h"
#include "vlg_class.h"
#include "vlg_consolehandler.h"
#include "vlg_ffdc.h"
#include "vlg_filecopy.h"
#include "vlg_filehandler.h"
#include "vlg_filter.h"
#include "vlg_formatter.h"
#include "vlg_handler.h"
#include "vlg_i18msg.h"
#include "vlg_levelfilter.h"
#include "vlg_mpfilehandler.h"
#include "vlg_msgidfilter.h"
#include "vlg_msgtable.h"
#include "vlg_object.h"
#include "vlg_pdlogger.h"
#include "vlg_registry.h"
#include "vlg_toolkit.h"
#include "vlg_toolkit_intl.h"
#include "vlg_tracefmt.h"
#include "vlg_xmlformatter.h"

namespace {

// Negative, so it cannot be mistaken for an index into kVlgMessages.
constexpr int kNoDescription = -1;

// One row per class; the slots that a kind does not use stay empty.
struct BuiltIn {
  const char *name;
  int kind;
  // Serves both as the message key and as the index of the default text in kVlgMessages, unless it
  // is kNoDescription.
  int descriptionKey;
  // Rows fill these slots by position, so their order must match kBuiltIns, and a skipped slot in
  // the middle of a row needs an explicit nullptr. Slots left off the end of a row become null
  // through these initialisers.
  VlgFAllocVarsOp fAllocVars = nullptr;
  VlgFFreeVarsOp fFreeVars = nullptr;
  VlgFCfgChangeOp fCfgChange = nullptr;
  VlgFLogOp fLog = nullptr;                         // loggers; filters: third operation
  VlgFProcessOp fProcess = nullptr;                 // filters and handlers
  VlgFIsLoggableOp fIsLoggable = nullptr;           // filters
  VlgFHandlerOp fOpen = nullptr, fClose = nullptr;  // handlers
  VlgFFormatOp fFormat = nullptr;                   // formatters
  VlgFGetTextOp fGetHeader = nullptr, fGetTrailer = nullptr;
  // Formatters only.
  VlgFBindMsgOp fBindMsg = nullptr;
};

// Related classes share operations: vlg_stderrhandler differs from vlg_consolehandler only in its
// name, its missing description and fProcess, while vlg_multiproc_filehandler keeps the variables
// and configuration of vlg_filehandler but has its own process, open and close. A change to a
// shared operation therefore reaches several rows.
const BuiltIn kBuiltIns[] = {
    {"vlg_basiclogger", VLG_KIND_LOGGER, 100, nullptr, nullptr, VlgBasicLoggerFCfgChange,
     VlgBasicObjectFLog},
    {"vlg_pdlogger", VLG_KIND_LOGGER, 101, VlgPDLoggerFAllocVars, VlgPDLoggerFFreeVars,
     VlgPDLoggerFCfgChange, VlgPDLoggerFLog},
    {"vlg_levelfilter", VLG_KIND_FILTER, 110, nullptr, nullptr, VlgLevelFilterFCfgChange,
     VlgBasicObjectFLog, VlgBasicFilterFProcess, VlgLevelFilterFIsLoggable},
    {"vlg_msgidfilter", VLG_KIND_FILTER, kNoDescription, VlgMsgIdFilterFAllocVars,
     VlgMsgIdFilterFFreeVars, VlgMsgIdFilterFCfgChange, VlgBasicObjectFLog,
     VlgBasicFilterFProcess, VlgMsgIdFilterFIsLoggable},
    {"vlg_consolehandler", VLG_KIND_HANDLER, 120, VlgConsoleHandlerFAllocVars,
     VlgConsoleHandlerFFreeVars, VlgBasicHandlerFCfgChange, nullptr, VlgConsoleHandlerFProcess,
     nullptr, VlgConsoleHandlerFOpen, VlgConsoleHandlerFClose},
    {"vlg_stderrhandler", VLG_KIND_HANDLER, kNoDescription, VlgConsoleHandlerFAllocVars,
     VlgConsoleHandlerFFreeVars, VlgBasicHandlerFCfgChange, nullptr, VlgStderrHandlerFProcess,
     nullptr, VlgConsoleHandlerFOpen, VlgConsoleHandlerFClose},
    {"vlg_filehandler", VLG_KIND_HANDLER, 121, VlgFileHandlerFAllocVars, VlgFileHandlerFFreeVars,
     VlgFileHandlerFCfgChange, nullptr, VlgFileHandlerFProcess, nullptr, VlgFileHandlerFOpen,
     VlgFileHandlerFClose},
    {"vlg_multiproc_filehandler", VLG_KIND_HANDLER, kNoDescription, VlgFileHandlerFAllocVars,
     VlgFileHandlerFFreeVars, VlgFileHandlerFCfgChange, nullptr,
     VlgMultiProcFileHandlerFProcess, nullptr, VlgMultiProcFileHandlerFOpen,
     VlgMultiProcFileHandlerFClose},
    {"vlg_basicformatter", VLG_KIND_FORMATTER, 130, nullptr, nullptr, VlgBasicFormatterFCfgChange,
     nullptr, nullptr, nullptr, nullptr, nullptr, VlgBasicFormatterFFormat,
     VlgBasicFormatterFGetHeader, VlgBasicFormatterFGetTrailer, vlgIntlBindI18Msg},
    {"vlg_xmlformatter", VLG_KIND_FORMATTER, 131, VlgPDXMLFormatterFAllocVars,
     VlgPDXMLFormatterFFreeVars, VlgPDXMLFormatterFCfgChange, nullptr, nullptr, nullptr, nullptr,
     nullptr, VlgPDXMLFormatterFFormat, VlgPDXMLFormatterFGetHeader, VlgPDXMLFormatterFGetTrailer,
     vlgIntlBindI18Msg},
    {"vlg_orvtraceformatter", VLG_KIND_FORMATTER, kNoDescription, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, VlgOrvTraceFormatterFFormat,
     VlgBasicFormatterFGetHeader, VlgBasicFormatterFGetTrailer, vlgIntlBindI18Msg},
    {"vlg_ffdc_trigger_handler", VLG_KIND_HANDLER, 141, VlgFFDCTriggerHandlerFAllocVars,
     VlgFFDCTriggerHandlerFFreeVars, VlgFFDCTriggerHandlerFCfgChange, nullptr,
     VlgBasicHandlerFProcess, nullptr, VlgFFDCTriggerHandlerFOpen, VlgFFDCTriggerHandlerFClose},
    {"vlg_ffdc_filecopy_handler", VLG_KIND_HANDLER, 142, VlgFileCopyHandlerFAllocVars,
     VlgFileCopyHandlerFFreeVars, VlgFileCopyHandlerFCfgChange, nullptr,
     VlgFileCopyHandlerFProcess, nullptr, VlgFFDCTriggerHandlerFOpen,
     VlgFFDCTriggerHandlerFClose},
};

// Passes the slots that matter for the row's kind to the matching registration call; slots filled
// for another kind would be ignored without notice.
void registerOne(const BuiltIn &c) {
  VlgI18Msg description = nullptr;
  // For vlg_basiclogger the key 100 selects message 100, with kVlgMessages[100] as its default
  // text. The test also keeps -1 from being used as an index.
  if (c.descriptionKey != kNoDescription)
    description = vlgIntlAllocI18Msg(kVlgMessages[0], kVlgMessageSet, c.descriptionKey,
                                     kVlgMessages[c.descriptionKey]);
  switch (c.kind) {
    case VLG_KIND_LOGGER:
      vlgIntlAddLoggerClass(c.name, description, c.fAllocVars, c.fFreeVars, c.fCfgChange, c.fLog);
      break;
    case VLG_KIND_FILTER:
      // The argument order differs from the field order: fLog goes last here, although it precedes
      // fProcess in the row.
      vlgIntlAddFilterClass(c.name, description, c.fAllocVars, c.fFreeVars, c.fCfgChange,
                            c.fProcess, c.fIsLoggable, c.fLog);
      break;
    case VLG_KIND_HANDLER:
      vlgIntlAddHandlerClass(c.name, description, c.fAllocVars, c.fFreeVars, c.fCfgChange,
                             c.fProcess, c.fOpen, c.fClose);
      break;
    // Takes every kind not named above as a formatter, so a row of a new kind needs its own case.
    default:
      vlgIntlAddFormatterClass(c.name, description, c.fAllocVars, c.fFreeVars, c.fCfgChange,
                               c.fFormat, c.fGetHeader, c.fGetTrailer, c.fBindMsg);
  }
  // The description stays owned by this function, and is still null here for a row without one.
  vlgIntlFreeI18Msg(description);
}

}  // namespace

// Follows the table's size, so a new row is counted without a change here.
int vlgToolkitBuiltInClassCount(void) { return sizeof kBuiltIns / sizeof kBuiltIns[0]; }

// Can be called repeatedly: rows whose name already has a class are skipped, so a later call adds
// only what is missing. The guard flag is an ordinary static shared by all threads, so callers
// have to be serialised, as VlgOpenToolkit does by holding the API lock.
void vlgToolkitInitObjClasses(void) {
  // Every registration, the built-in ones included, comes back here through
  // vlgToolkitAddClassDef; the pass already running does the work.
  static bool registering = false;
  // Without this return, registering the first row would re-enter the loop before its class is in
  // the registry, and recurse without end.
  if (registering) return;
  // Succeeds at once when the registry exists. On failure the flag is still false, so a later call
  // tries again.
  if (vlgToolkitCreateClassRegistry() == 0) {
    vlgToolkitPrintMessage(50, nullptr);
    return;
  }
  registering = true;
  for (const auto &c : kBuiltIns)
    if (vlgToolkitGetClassDef(c.name) == nullptr) registerOne(c);
  // Cleared so that opening the toolkit again, after VlgCloseToolkit has freed the registry,
  // registers the classes anew.
  registering = false;
}

// The first-failure data capture file-copy handler class vlg_ffdc_filecopy_handler: when its
// trigger filter lets an event through and the quota allows it, it copies a list of files into
// the event's dated capture directory, or packs them into one archive there with an external
// zip program (started without a shell). Its settings extend the trigger handler's.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// Class slots (FOpen and FClose are the trigger handler's).
void *VlgFileCopyHandlerFAllocVars(void);
void VlgFileCopyHandlerFFreeVars(void *vars);
// filesToCopy, zipFileName (".zip" added when missing, empty clears it), zipCmdPath (refused
// with self-log key 165 when unsafe, relative or not an existing file); others go to
// VlgFFDCTriggerHandlerFCfgChange.
void VlgFileCopyHandlerFCfgChange(VlgObject handler, const char *name);
// Opens the handler when needed, captures when the event triggers an action, then passes the
// event on. Nothing for a disabled handler.
void VlgFileCopyHandlerFProcess(VlgObject handler, VlgEvent event);

// Settings (take the API lock; getters return copies, NULL without handler, record or lock).
char *VlgFileCopyHandlerGetFiles(VlgObject handler);
void VlgFileCopyHandlerSetFiles(VlgObject handler, const char *files);
char *VlgFileCopyHandlerGetZipFile(VlgObject handler);
void VlgFileCopyHandlerSetZipFile(VlgObject handler, const char *name);
char *VlgFileCopyHandlerGetZipCmdPath(VlgObject handler);
void VlgFileCopyHandlerSetZipCmdPath(VlgObject handler, const char *path);
void vlgIntlFileCopyHandlerSetFiles(VlgObject handler, const char *files);
void vlgIntlFileCopyHandlerSetZipFile(VlgObject handler, const char *name);
void vlgIntlFileCopyHandlerSetZipCmdPath(VlgObject handler, const char *path);

// 1 when text holds a character other than an ASCII letter, a digit or one of
// _ blank " ' % + , - . / : = @ \ ~; empty and NULL text are safe (0).
int vlgIsFilenameUnsafe(const char *text);

// The capture steps (lock held). files is the filesToCopy text; dir ends with '/'.
void vlgFileCopyHandlerCopyToDir(const char *files, const char *dir, const char *handlerName);
void vlgFileCopyHandlerCopyToZip(const char *zipCmd, const char *files, const char *dir,
                                 const char *zipFileName, const char *handlerName);

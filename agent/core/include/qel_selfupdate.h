// Self-update: asks the server whether a newer agent exists, removes what an earlier offer left
// in the temporary directory, writes the small file of the answer and downloads the signed
// install files there, then starts the installer "installagent" that this offer listed and
// downloaded, detached; and the self-update group of the parameter pass, which turns the
// server's parameters into the schedule of the check (command 11).
#pragma once
#include "qel_command_handlers.h"
#include "qel_props.h"

// Command 11: 1 installer started, 4 no new agent, 3 server unreachable, 0 any other failure
// (an offer that lists no installer among its downloads included).
// Only the exact argument "force" asks the server for an update regardless of version.
// (Declared with the other handlers in qel_command_handlers.h.)

// 1 applied (also when a queue operation failed, which is only traced), 0 a value missing or
// invalid.
int processSelfUpdateParameters(PropList *parameters);

// The checks of the server's answer, before anything is written: the reply's file must be a
// plain name (not empty, no "/", not "." or "..", not "installagent", not the offer record
// ".selfupdate_files"); an install file marked "S" (fetched without a signature) must not be
// the installer, and no install file may land on the offer record; the installer line must fit
// 511 characters. Each 1 when acceptable, else 0.
int selfUpdateReplyFileNameValid(const char *name);
int selfUpdateInstallFileValid(const char *name);
// The quoted installer path, one blank, then the arguments; 1, or 0 when it would not fit in
// size - 1 characters (size at most 512 is the line's limit).
int buildSelfUpdateInstallerLine(const char *dir, const char *arguments, char *out, int size);

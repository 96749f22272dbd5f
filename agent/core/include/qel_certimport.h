// Import of a renewed client certificate. "-impcert <file> <password>" re-executes the agent as
// "-innerimpcert" with the toolkit's library directory on the library search path; that process
// checks the offered key database (password, chain, validity, organization, agent id, newer
// than the current one), puts its certificate into key.kdb behind a backup that comes back when
// the import fails, and deletes the offered file. The front end then asks the daemon for
// "-sslreload", which raises the security level to 2, fills in a missing agent id from the
// certificate and rebuilds the SSL handles. The certificate polling command runs the same check,
// import and reload on key databases delivered into keydb/private/.
//
// A password never travels on a command line that other users can read: the re-execution gets
// "-" in its place and the password as one line on its standard input, and a password argument
// of "-" (for either option) is read that way. Password buffers are cleared after use and no
// trace shows them. Traces: importCertificate on AGENT_CLI, the rest on CORE.
#pragma once
#include "agent_channel.h"

// Longest password read from standard input, without its line feed.
enum { kCertPasswordMax = 511 };

// "-impcert" (front end): args[0] the key database, args[1] its password or "-". Does not
// return when the re-execution succeeds; 1 when the library path cannot be set or the password
// cannot be read, -1 when the re-execution fails.
int importCertificate(char args[][kCliParmSize], int count);
// "-innerimpcert" (front end): the same arguments. A CliResult: 0, 1, 29 to 37 or 55.
int innerImportCertificate(char args[][kCliParmSize], int count);
// "-sslreload" (daemon): 0; 35 no readable client certificate; 59 plain HTTP; 1 otherwise.
int SSLReload(char args[][kCliParmSize], int count);

// Checks and imports the key database at file. Needs the toolkit loaded and the keystore
// manager initialised. 0 imported; 1 unreadable; 2 another organization; 3 another agent id;
// 4 import failed (key.kdb restored from its backup); 6 no client certificate; 7 wrong
// password; 8 now outside its validity; 9 imported but the file not deleted; 10 not newer than
// the current one; 12 a certificate of its chain expired; -1 internal failure.
int impCert(const char *file, const char *password);
// Daemon side of "-sslreload": 0 done; 1 key.kdb unreadable; 5 SSL handles not rebuilt; 6 no
// client certificate in key.kdb; 21 plain HTTP configured; -1 configuration or settings update
// failed.
int reloadConfiguration(void);

// The argument vector of the re-execution into argv (room for 5 pointers): {program,
// "-innerimpcert", file, "-", null}; the password goes on standard input.
void innerImportArgv(const char *program, const char *file, const char *argv[5]);
// One line of at most kCertPasswordMax bytes from fd into buffer (kCertPasswordMax + 1 bytes),
// without its line feed: 0, or -1 when nothing could be read or the line is longer.
int readPasswordLine(int fd, char *buffer);

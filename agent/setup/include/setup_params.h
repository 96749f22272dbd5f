// The configuration tool's installation parameters: the record inst_params filled from built-in
// defaults and then from a response file of key=value lines (older key names renamed first),
// the tables of source and destination file paths, the directory globals derived from the
// command line, and the small platform hooks of the tool.
#pragma once
#include <cstdint>

#include "qel_props.h"

enum {
  kInstFieldSize = 512,   // every text field and path slot; a longer value is refused
  kInstFileSlots = 11,
  kOldPropNames = 21,
};

// The source slots the tool's flow uses (the others belong to uncalled library operations).
enum InstFileSlot {
  kSlotServerCert = 2,    // server CA certificate to install
  kSlotLogProps = 3,      // logging properties file the link in /etc points at
  kSlotAgentIni = 7,      // staging directory + "zelagent.ini"
  kSlotPrivateCert = 9,   // private client certificate database to install
};

struct InstParams {
  char stagingDir[kInstFieldSize];        // "temp_dir"; always ends with "/" once set
  char scanGroup[kInstFieldSize];         // "scanGroup"
  char server[kInstFieldSize];            // "server", percent-decoded
  int32_t port;                           // "port"
  int32_t securePort;                     // "secure_port"
  char servletPath[kInstFieldSize];       // "uri"
  char organization[kInstFieldSize];      // "organization", percent-decoded
  char useProxy[kInstFieldSize];          // "useProxy": "y" or "n"
  char proxyName[kInstFieldSize];         // "proxyName"
  int32_t proxyPort;                      // "proxyPort"
  int32_t securityLevel;                  // "security_level"
  char fipsEnabled[kInstFieldSize];       // "fips_enabled": "y" or "n"
  char installPath[kInstFieldSize];       // command line, ends with "/"
  char dataPath[kInstFieldSize];          // command line, ends with "/"
  char agentTempDir[kInstFieldSize];      // "agt_tmp_path"
  int32_t clientAuthSecurePort;           // "client_auth_secure_port"
  char dsd[kInstFieldSize];               // "dsd": "y" or "n"
  char bexDestinationDir[kInstFieldSize]; // "BEX_DestinationDirectory"
  int32_t bexSingleUserMode;              // "BEXSingleUserMode": 1 or 0
  char bexPrivateInstance[4];             // "BEX_PrivateInstance": "y", "n" or empty
};

extern InstParams inst_params;
extern char inst_srcfiles[kInstFileSlots][kInstFieldSize];
extern char inst_destfiles[kInstFileSlots][kInstFieldSize];
// The install path with "/", the data path argument + "keydb/", and certdir + "private/".
extern char destdir[kInstFieldSize];
extern char certdir[kInstFieldSize];
extern char privatedir[kInstFieldSize];
// Key names of older releases and their current names, index for index.
extern const char *const oldPropNames[kOldPropNames];
extern const char *const newPropNames[kOldPropNames];

// How readAndValidResponseParam stores a value.
enum ResponseKind {
  kRespText = 0,     // into a kInstFieldSize text field
  kRespEncoded = 1,  // the same, then percent-decoded
  kRespInteger = 2,  // into an int32_t
  kRespYesNo = 3,    // "y" or "n" into a text field
  kRespSwitch = 4,   // 1 or 0 into an int32_t
};

// Fills inst_params, destdir, certdir, privatedir and source slots 2, 3, 7 and 9 with the
// defaults for the two paths (each may lack its final "/").
void setDefaultInstParams(const char *installPath, const char *dataPath);
// The defaults, then the response file: the argument when non-empty, else the file named by
// QPF_RESPONSE_FILE_PATH, else /etc/response_file.txt. 0 read; 1 no response file (defaults
// stand); -1 the file named by the variable is missing, the file is unreadable or empty, or the
// key renaming failed.
int setParametersNew(const char *installPath, const char *dataPath, const char *responseFile);
// Renames every key of an older release to its current name (case-insensitive match in the
// default code set). 0, or -1 for an empty list or no memory.
int mapPropNames(PropList *list);
// Reads the key's value into field as kind says when it is present and passes the key's check;
// otherwise (also for a text that does not fit its field) the field keeps its value.
void readAndValidResponseParam(PropList *list, void *field, const char *key, int kind);

const char *getBEXInstallPath(void);
int getBEXSingleUserMode(void);
const char *getAgentFilesPath(void);

// Platform hooks. initParameters runs at start-up (empties the staging directory field);
// setMoreParameters reads no extra key (0); writeAdditionalConfFiles writes nothing (1);
// setMoreAgentFilesTargets does nothing.
void initParameters(void);
int setMoreParameters(void);
int writeAdditionalConfFiles(void);
void setMoreAgentFilesTargets(void);

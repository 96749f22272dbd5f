// What the TLS environment calls of the agent keystore, through a table that tests replace.
#pragma once
#include "qel_int64.h"

#if __has_include("qel_keystore.h")
#include "qel_keystore.h"
#else
// Declared as the keystore declares them, until its header is in the tree.
int setupKeystore(const char *dataDir);
int extractServerCertificateInfo(int *found, qel_int64 *start, qel_int64 *end);
int extractClientCertificateInfo(int *found, qel_int64 *agentId, char *org, int orgLength, qel_int64 *start, qel_int64 *end);
const char *getKeyRingFileName(void);
const char *getStashFileName(void);
#endif

struct ValloxKeystoreCalls {
  decltype(&setupKeystore) setup;
  decltype(&extractServerCertificateInfo) serverInfo;
  decltype(&extractClientCertificateInfo) clientInfo;
  decltype(&getKeyRingFileName) keyRingFile;
  decltype(&getStashFileName) stashFile;
};
// The keystore's own operations unless a test put others in.
extern ValloxKeystoreCalls valloxKeystoreCalls;

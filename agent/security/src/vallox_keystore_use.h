// What the TLS environment calls of the agent keystore, through a table that tests replace.
#pragma once
#include "qel_keystore.h"

struct ValloxKeystoreCalls {
  decltype(&setupKeystore) setup;
  decltype(&extractServerCertificateInfo) serverInfo;
  decltype(&extractClientCertificateInfo) clientInfo;
  decltype(&getKeyRingFileName) keyRingFile;
  decltype(&getStashFileName) stashFile;
};
// The keystore's own operations unless a test put others in.
extern ValloxKeystoreCalls valloxKeystoreCalls;

// Until the agent keystore is in the tree, its operations for the test program's link: every
// one fails. The TLS environment's tests put their own in through valloxKeystoreCalls.
#if !__has_include("qel_keystore.h")
#include "vallox_keystore_use.h"

int setupKeystore(const char *) { return -2; }
int extractServerCertificateInfo(int *, qel_int64 *, qel_int64 *) { return -2; }
int extractClientCertificateInfo(int *, qel_int64 *, char *, int, qel_int64 *, qel_int64 *) { return -2; }
const char *getKeyRingFileName(void) { return ""; }
const char *getStashFileName(void) { return ""; }
#endif

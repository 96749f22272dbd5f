// The kjni library: its version text, read by the loader after the marker.
#pragma GCC visibility push(default)
#include "vallox_kjni.h"
#pragma GCC visibility pop

#ifdef VLX_TEST_KJNI_NO_MARKER
// Test build only: a version text without the marker.
extern "C" const char vlxkjni_SCCSInfo[] = "@(#)Version 7.0.0.1\n";
#else
extern "C" const char vlxkjni_SCCSInfo[] = VLX_SCCS_VERSION_MARKER " 7.0.0.1\n@(#)Build: zelagent stand-in\n";
#endif

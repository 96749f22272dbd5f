// The security toolkit's kjni library (libvlx7kjni.so) exports one symbol: its version text.
// The symbol is the text itself (an array), so the address a loader finds is the text's; the
// version follows the marker VLX_SCCS_VERSION_MARKER up to the end of that line.
#pragma once

#define VLX_SCCS_VERSION_MARKER "@(#)ProductVersion:"

#ifdef __cplusplus
extern "C" {
#endif

extern const char vlxkjni_SCCSInfo[];

#ifdef __cplusplus
}
#endif

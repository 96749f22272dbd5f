// The toolkit's own message tables for its catalogs "vlgmsg" and "vffdcmsg": word 0 is the
// catalog name, word n the built-in default text of key n in catalog set 1. Self-reports use
// key n with word n as the default text.
#pragma once

inline constexpr int kVlgMessageCount = 166;    // keys 0 to 165
inline constexpr int kVffdcMessageCount = 131;  // keys 0 to 130
inline constexpr int kVlgMessageSet = 1;        // the catalog set of every toolkit message

extern const char *const kVlgMessages[kVlgMessageCount];
extern const char *const kVffdcMessages[kVffdcMessageCount];

// Word key of the table, or NULL outside it.
const char *vlgMsgText(int key);
const char *vffdcMsgText(int key);

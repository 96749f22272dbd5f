// The agent's message table: the built-in default texts of catalog "zelagt", set 2, indexed by
// message number. Entry 0 is the catalog name. The installed catalog nls/C/zelagt.cat is built
// from the same data, so both always hold the same texts.
#pragma once

enum {
  kZelagtSet = 2,     // catalog set of every agent message
  kZelagtRows = 140,  // entry 0 and messages 1 to 139
};

extern const char *const zelagt[kZelagtRows];

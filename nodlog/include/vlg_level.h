// The level scale of every logging call and its text form in the logging properties file.
// Larger is more severe; an event passes a threshold when its level is at least the threshold,
// and VLG_LEVEL_NONE on either side passes.
#pragma once

enum {
  VLG_LEVEL_NONE = -9999,
  VLG_LEVEL_ALL = 0,
  VLG_LEVEL_DEBUG_MAX = 1000,
  VLG_LEVEL_DEBUG_MID = 2000,
  VLG_LEVEL_DEBUG_MIN = 3000,
  VLG_LEVEL_INFO = 4000,
  VLG_LEVEL_WARN = 5000,
  VLG_LEVEL_ERROR = 6000,
  VLG_LEVEL_FATAL = 7000,
  VLG_LEVEL_OFF = 9999,
};

// The level a text names: a leading decimal integer (after blanks, optionally signed) as it
// stands, else the first level keyword the text begins with, ignoring case ("WARNING" is
// VLG_LEVEL_WARN, "Minimal" VLG_LEVEL_DEBUG_MIN); VLG_LEVEL_NONE for NULL, blank text or no match.
// Takes no lock.
int VlgGetLevelFromString(const char *text);

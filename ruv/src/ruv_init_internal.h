// Library start-up state and the code-set name rule, shared inside the i18n library.
#pragma once
#include <cstddef>

// Longest code-set name, in characters, that normalisation accepts (it works in 128 bytes).
constexpr size_t kRuvMaxCsName = 127;

// 1 once ruv_init has begun, 0 at load and after ruv_uninit.
extern unsigned char ruv_initialized;

// Writes the operating system's code-set name as reported (not normalised), cut to size-1
// characters. Sets the process locale from the environment first. Returns 1 for size 0, else 0.
int get_cs_name(void *reserved, char *out, size_t size);

// Normalises a code-set name into out: upper case, "DOS"/"WIN"/"OS" replaced by the system's
// code set, a leading "KDN" dropped, only A-Z and 0-9 kept; cut to size-1 characters.
// Returns 1 (out empty when size > 0) for size 0 or a name longer than kRuvMaxCsName, else 0.
int get_table_name(const char *name, char *out, size_t size);

// Hook called after every normalisation; changes nothing and returns 1.
int get_alias(char *out, size_t size);

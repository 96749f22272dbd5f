// Reading, setting and extending environment variables of the agent's own process, which its
// children inherit.
#pragma once

// putenv of a new heap block "name=value", which stays in use by the environment; 0, or 1 (bad
// arguments, no memory, putenv failure).
int set_env_var(const char *name, const char *value);
// 0 and the buffer untouched when the variable is not set; else copies at most size - 1
// characters (a shorter value padded with terminators, a longer one cut and NOT terminated:
// clear the buffer first); 0. 1 when name or buffer is null.
int get_env_var(const char *name, char *buffer, int size);
// The value's length (0 when not set) in *length; 0, or 1 when an argument is null.
int get_env_var_len(const char *name, int *length);
// Puts value in front of the colon-separated list variable unless it already is one of its
// members (compared whole); 0 done or already there, 1 on failure.
int env_var_prepend(const char *name, const char *value);
// 1 when one of the tokens of text (cut up in place) between delimiter characters equals word.
int s1_contains_s2(char *text, const char *word, const char *delimiters);

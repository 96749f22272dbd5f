// Search for code-set table files: the directory order, the reading of one candidate and the
// following of alias files. A table that fails validation counts as absent.
#pragma once

// Longest path of one candidate, in characters.
constexpr unsigned kRuvMaxTablePath = 254;

// Searches RUVDIR/codeset/, RUVDIR/, BINDIR/../generic/codeset/ and finally the name alone.
// Returns the malloc'ed image of the first valid table (size through *size), or NULL.
unsigned char *get_table(const char *name, unsigned *size);

// Reads dir+name, following up to four alias files in the same directory. Returns the
// malloc'ed image of a valid table (size through *size), or NULL with *size 0.
unsigned char *load_table(const char *dir, const char *name, unsigned *size);

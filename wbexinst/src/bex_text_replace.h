// Token replacement shared by the text files and the installer's variables.
#pragma once
#include <string>

// Replaces the first occurrence of token in text, again and again, counting each replacement.
// The next search starts where a new occurrence could first begin, which finds the same first
// occurrence as a search from the start of the text; when replacement holds the token itself
// the search goes on after the inserted text, so that each occurrence present before is
// replaced once instead of forever.
int bexReplaceAll(std::string &text, const std::string &token, const std::string &replacement);

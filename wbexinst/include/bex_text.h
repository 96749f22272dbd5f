// Text and property files held as a vector of lines (no line ends), loaded, changed in memory and
// saved back whole; plus the installer's small text helpers. Keys are the trimmed text before the
// first "=" (the whole trimmed line when there is none); matching is exact and case-sensitive.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Space, tab, newline and carriage return.
extern const char *const Blanks;

// Removes trailing, then leading blanks; a text of blanks only is left unchanged.
void trim(std::string &text);
// Replace every `from` by `to` (the two are the same operation).
void replace(std::string &text, char from, char to);
void replaceChar(std::string &text, char from, char to);

// Empties lines and reads the file into it, split at newlines (a carriage return stays in its
// line; a final newline adds no empty line). 0, or 1 when the file cannot be opened or read: a
// partly read file is never handed back.
int loadTextFile(std::vector<std::string> &lines, const std::string path);
// As loadTextFile, but nothing is read through a link (1 for a link, below its root or last).
int loadTextFileNoFollow(std::vector<std::string> &lines, const std::string &path);
// Writes every line and a newline to a temporary file in the same directory, flushes it, gives
// it the old file's mode and renames it over path; a path that is a link is rewritten at the
// file it names (temporary file in that file's directory). 0, or 1 on any failure (the old file
// stays).
int saveTextFile(const std::vector<std::string> &lines, const std::string path);
// The file saveTextFile(path) writes: path, or the file a link there names ("" for a dangling one).
std::string textFileWritten(const std::string &path);
// Every line and a newline to standard output.
void dumpTextFile(const std::vector<std::string> &lines);

// Position of the first "=", or std::string::npos.
size_t findKeyValSeparator(const std::string &line);
// The last line whose key equals key, or null.
std::string *findKeyInText(std::vector<std::string> &lines, const std::string &key);
// Replaces every occurrence of token in every line; the number of replacements. When the
// replacement itself holds the token, the search goes on after the inserted text.
int searchAndReplaceString(std::vector<std::string> &lines, const std::string &token, const std::string &replacement);
// Every line whose key contains keyPart becomes key "=" value; the number of lines rewritten.
int searchStringInKeyAndReplaceValue(std::vector<std::string> &lines, const std::string &keyPart, const std::string &value);
// The trimmed value of the first line with a "=" whose key equals key; empty when none.
std::string getValueForKey(std::vector<std::string> &lines, const std::string &key);
// Every line whose key equals key becomes key "=" value; the number rewritten (nothing added).
int setValueForKey(std::vector<std::string> &lines, const std::string &key, const std::string &value);

// Whole-file rewrite: a file the installer rewrites is never left half written.
#pragma once
#include <string>

// Writes data to a temporary file in path's directory (reached below its root, no link followed),
// flushes it to disk, gives it the mode and owner of the file it replaces (a new file, or one
// replacing a link, gets 0666 less the umask) and renames it over path.
// 0, or the errno of the failing step; the temporary file is then removed and path is untouched.
int bexReplaceFile(const std::string &path, const std::string &data);

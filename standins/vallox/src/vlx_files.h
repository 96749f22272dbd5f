// Whole-file reads and the atomic rewrite every file of the toolkit goes through.
#pragma once
#include <string>
#include <vector>

namespace vlx {

// False when the file cannot be opened or read.
bool readWholeFile(const std::string &path, std::vector<unsigned char> &out);
// Writes a temporary file in the target's directory, flushes it and renames it into place; on
// any failure the temporary file is removed, the target untouched and the result false.
bool writeFileAtomic(const std::string &path, const unsigned char *data, size_t length, unsigned mode);

}  // namespace vlx

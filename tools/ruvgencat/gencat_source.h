// Parser of message source files in the POSIX gencat language: $set, $delset, $quote and
// comment lines, numbered messages with escapes, quoting and continuation lines.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Messages by set id, then message id; texts are the bytes as they go into the catalog.
using CatalogMessages = std::map<int32_t, std::map<int32_t, std::string>>;

// Parses `text` (the whole content of `fileName`) into `out`, merging with what `out` holds.
// Problems are appended to `errors` as "file:line: message"; returns false when there was any.
bool parseGencatSource(const std::string &fileName, const std::string &text, CatalogMessages &out,
                       std::vector<std::string> &errors);

// Writer of catalog files: lays parsed messages out as header, set records, message records
// and text data, and replaces the output file atomically.
#pragma once
#include <string>

#include "gencat_source.h"

// The complete file image for `msgs`; empty when there is nothing to write (no sets) or a set
// would not fit the 32-bit offsets.
std::string buildCatalogImage(const CatalogMessages &msgs);

// Writes `image` to a temporary file beside `path`, flushes it and renames it into place.
// On failure leaves `path` untouched, sets `error` and returns false.
bool writeFileAtomically(const std::string &path, const std::string &image, std::string &error);

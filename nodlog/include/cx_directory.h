// Directory listing through the portability layer.
#pragma once
#include <cstddef>
#include <dirent.h>

#include "cx_status.h"

// The system's open directory stream; NULL when closed.
typedef DIR *CxDirectory;

// Opens an existing directory; a NULL argument, a name of 255 characters or more, or a name
// that is not an existing directory give EINVAL. A failed open stores NULL and gives errno.
CxStatus CxDirectoryOpen(CxDirectory *dir, const char *name);
// Puts the next entry's name (at most size characters and a NUL: the buffer holds size + 1
// bytes) into name; "." and ".." come like any other entry. At the end the buffer is empty and
// the status a success.
CxStatus CxDirectoryGetNext(CxDirectory *dir, char *name, size_t size);
// Closes the stream and sets *dir to NULL.
CxStatus CxDirectoryClose(CxDirectory *dir);

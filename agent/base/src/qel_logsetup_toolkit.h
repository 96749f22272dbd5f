// The toolkit calls the logging set-up needs beyond the object model: open and close, the FFDC
// class registration, and the open and close operations of the two file handler classes, which
// the set-up runs itself (under the API lock) around a change of a handler's file name.
#pragma once
#include "vlg_filehandler.h"
#include "vlg_handles.h"
#include "vlg_mpfilehandler.h"
#include "vlg_toolkit.h"

// The address loop of qel_sopen, open to tests that hand it a list of their own.
#pragma once
#include <netdb.h>

#include "qel_socket.h"

// Tries the addresses in order and keeps the first connected socket in the handle; 0, or -3
// when none connects or an address cannot be turned back into text. The list stays the caller's.
int connectFirstAddress(SocketStream *handle, const addrinfo *list);

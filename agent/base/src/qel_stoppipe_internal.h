// The stop pipe's read end for the socket waits of this layer.
#pragma once

// The read end, or -1 when no stop pipe exists (the waits then watch the socket alone).
int socketStopPipeReadEnd(void);

// The client layer's stop pipe: nothing is ever written into it; closing its write end puts the
// read end at end of file, so every socket wait, pending or later, returns at once.
#pragma once

// Creates the pipe; 0, or 1 after the error trace "error creating pipe (%d)".
int initSocketIF(void);
// Closes the write end (any thread, while others wait); 0, or 1 after "error closing write end (%d)".
int stopSocketIF(void);
// Closes the write end if still open, then the read end; 0.
int closeSocketIF(void);

// The pause between copyFile's removal attempts, replaceable so that tests of the retry loop
// need not wait forty seconds.
#pragma once

// oneSecondWait unless a test has put its own function here.
extern void (*qelInstallWait)(void);

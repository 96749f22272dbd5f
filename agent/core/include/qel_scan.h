// Scan orchestration: one run of a scanner program per ScanType, its exit status mapped to the
// agent status bits, and its compressed result placed in uploadDir as <prefix><T>-.gz (with the
// capacity file zel_subcapacity_<T>-.cfg for a hardware scan) for the upload to send.
#pragma once

// 1 done; 4 skipped (mobility change, no configuration file yet, hardware result unchanged);
// 13 a prerequisite of the scanner is missing (retry later); 0 failed. force 1 copies an
// unchanged hardware result. Results are copied under a temporary name and renamed into place,
// so that an upload running meanwhile never sees a partial file.
int runBEXtask(int scanType, int force);
// 0 success; 1 skipped (no configuration file for a software scan); 2 prerequisite missing;
// -1 failure.
int invokeBEXscanner(int scanType);
// Runs "bxscanfs -reset", which clears the scanner's own cache; 0, or -1.
int resetBEXcache(void);
// The 2 x count upper-case hexadecimal digits of the bytes and a terminator into text.
void hexdump(const unsigned char *bytes, char *text, int count);

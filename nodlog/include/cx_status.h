// The outcome of every operating-system call of the portability layer, returned by value:
// kind '-' for success or 'p' for a platform error carrying the system's error number.
#pragma once
#include <cstdint>

struct CxStatus {
  char kind;     // '-' success, 'p' platform error
  int32_t code;  // 0 on success; errno of the failing call (EINVAL for a bad argument)
};

inline constexpr char CX_STATUS_OK = '-';
inline constexpr char CX_STATUS_PLATFORM = 'p';

// The success value every operation starts from.
inline constexpr CxStatus cxStatusOk() { return CxStatus{CX_STATUS_OK, 0}; }

// A platform error with the given error number.
inline constexpr CxStatus cxStatusErr(int32_t code) { return CxStatus{CX_STATUS_PLATFORM, code}; }

// True when the status is a success; callers test only the kind.
inline constexpr bool cxStatusIsOk(CxStatus s) { return s.kind == CX_STATUS_OK; }

// The reason of the last failed system call, as an errno value, for the kernel's and the
// reference host's messages. The Windows C runtime does not always turn the system's own code
// into errno (a full disk may come as EINVAL, a broken pipe as EINVAL too), so on Windows that
// code is asked first. 0 when nothing says why.
#pragma once

#include <cerrno>

#if defined(_WIN32)
// From the system's own headers, which the kernel cannot include: they declare a function
// OpenFile.
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);
#endif

inline int systemErrorNumber()
{
    const int error = errno;
#if defined(_WIN32)
    constexpr unsigned long kAccessDenied = 5, kHandleDiskFull = 39, kBrokenPipe = 109,
                            kDiskFull = 112, kNoData = 232, kPipeNotConnected = 233;
    switch (GetLastError()) {
    case kDiskFull:
    case kHandleDiskFull: return ENOSPC;
    case kAccessDenied: return EACCES;
    case kBrokenPipe:
    case kNoData:
    case kPipeNotConnected: return EPIPE;
    default: break;
    }
#endif
    return error;
}

// The operating system's check that a memory range is writable, as the codec makes it before it
// fills a caller's buffer or record: Windows' IsBadWritePtr in the DLL, the host kernel's
// hostPlatformIsBadWritePtr (host/host_kernel.h) in the native module, where the system has none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_kernel.h"

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __stdcall IsBadWritePtr(void* address, uintptr_t size);
inline bool isBadWritePtr(void* address, size_t size)
{
    return IsBadWritePtr(address, static_cast<uintptr_t>(size)) != 0;
}
#else
inline bool isBadWritePtr(void* address, size_t size)
{
    return hostPlatformIsBadWritePtr(address, size) != 0;
}
#endif

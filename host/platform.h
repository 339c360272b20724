// The calling convention shared by the host and the module, and the operating system's check that
// a memory range is writable.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FLT_CALL __stdcall
#else
#define FLT_CALL
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_HOST_ABI_32 1
#else
#define FLT_HOST_ABI_32 0
#endif

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __stdcall IsBadWritePtr(void* address, uintptr_t size);
inline bool isBadWritePtr(void* address, size_t size)
{
    return IsBadWritePtr(address, static_cast<uintptr_t>(size)) != 0;
}
#else
// Linux has no such call; the stand-in kernel library provides one with the same meaning: true
// when any byte of [address, address + size) cannot be written. A size of 0 is never bad.
extern "C" int hostPlatformIsBadWritePtr(void* address, size_t size);
inline bool isBadWritePtr(void* address, size_t size)
{
    return hostPlatformIsBadWritePtr(address, size) != 0;
}
#endif

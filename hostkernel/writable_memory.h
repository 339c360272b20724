// The operating system's check that a memory range is writable, as the module calls it before it
// fills a caller's buffer or record. Windows has the check (IsBadWritePtr); Linux has none, and
// the stand-in kernel library provides one with the same meaning (writable_memory_linux.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __stdcall IsBadWritePtr(void* address, uintptr_t size);
inline bool isBadWritePtr(void* address, size_t size)
{
    return IsBadWritePtr(address, static_cast<uintptr_t>(size)) != 0;
}
#else
// True when any byte of [address, address + size) cannot be written. A size of 0 is never bad.
extern "C" int hostPlatformIsBadWritePtr(void* address, size_t size);
inline bool isBadWritePtr(void* address, size_t size)
{
    return hostPlatformIsBadWritePtr(address, size) != 0;
}
#endif

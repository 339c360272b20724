// The stand-in host kernel's test controls, for tests, benchmarks and fuzzers; neither the filter
// nor the reference host calls them, and the kernel built into the reference host has none
// (HOSTKERNEL_NO_TEST_CONTROLS, CMakeLists.txt). They count every operation, inject failures,
// list what is still allocated or open, and keep files in memory. What a host uses (the last
// error, the output binding, the palette) is in hostkernel_services.h, included here.
//
// Threads: the counters count every thread's calls, an armed fault strikes exactly one call of
// whichever thread reaches it first, and the lists show every thread's allocations and files.
// hkReset, hkArmFault and the memory-file controls are for a single thread (a test's set-up),
// while no other thread calls the kernel. A memory file is, like a real one, not written through
// one handle while another reads or writes it.
#pragma once

#include <cstdint>

#include "hostkernel/hostkernel_services.h"

enum HkOperation : int32_t {
    HK_OPEN = 0,
    HK_CLOSE,
    HK_SEEK,
    HK_READ,
    HK_WRITE,
    HK_ALLOC,
    HK_FREE,
    HK_FILL,
    HK_COPY,
    HK_SET_COLORS,
    HK_OPERATION_COUNT,
};

enum HkFault : int32_t {
    HK_FAULT_FAIL = 0,     // the call fails: null, -1, or (for a write) nothing stored; a close
                           // closes the file but loses what it had gathered and returns -1
    HK_FAULT_SHORT_WRITE,  // a write stores and reports one byte fewer than asked
};

// Clears every counter and the calling thread's last error, and disarms every fault. Allocations
// and files stay as they are. The kernel counts calls and looks for armed faults from the first
// hkReset or hkArmFault on: until then a host that never uses these controls (a benchmark, a
// host of the shipped library) pays one test per call and nothing is counted.
HK_API void hkReset(void);

// Calls of one operation since the last hkReset.
HK_API uint32_t hkCallCount(int32_t operation);

// Arms a fault on the nth call (1-based, counted from now) of an operation; 0 disarms. Returns 1
// when armed (or disarmed), 0 when the operation cannot fail that way, and then changes nothing:
// HK_FREE, HK_FILL and HK_COPY return nothing and HK_SET_COLORS fails only on a bad argument, so
// they take no fault; HK_FAULT_SHORT_WRITE applies to HK_WRITE only; an unknown operation or
// fault is refused. A fault on HK_CLOSE of a file opened for reading strikes, but such a close
// has nothing to lose and succeeds.
HK_API int32_t hkArmFault(int32_t operation, int32_t fault, uint32_t nth);

// Allocations that are still alive, and one of them by index (its byte count, source line and
// tag, the tag copied as 16-bit text into tag[0, tagCapacity)). Returns 0 past the end.
HK_API uint32_t hkLiveAllocationCount(void);
HK_API int32_t hkLiveAllocation(uint32_t index, uint32_t* bytes, int32_t* line, char16_t* tag,
                                uint32_t tagCapacity);

// Files opened with hostOpen and not yet closed.
HK_API uint32_t hkOpenFileCount(void);
// 1 while the handle is open.
HK_API int32_t hkIsOpen(int32_t file);
// Writes that were gathered but could not be stored when their file was closed (since start).
HK_API uint32_t hkLostWriteCount(void);

// Memory files: a path that begins with "mem:" names a file held in memory while memory files
// are enabled; opening one for writing creates it. Disabled by default, so that real paths with
// that prefix keep their meaning for any other host of the library.
HK_API void hkEnableMemoryFiles(int32_t enabled);
HK_API void hkSetMemoryFile(const char16_t* path, const void* data, uint32_t size);
// The size of a memory file, or -1 when there is none.
HK_API int32_t hkMemoryFileSize(const char16_t* path);
// Copies up to capacity bytes of a memory file; returns the count copied, or -1.
HK_API int32_t hkGetMemoryFile(const char16_t* path, void* data, uint32_t capacity);
HK_API void hkRemoveMemoryFile(const char16_t* path);

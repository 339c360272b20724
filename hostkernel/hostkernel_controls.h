// The stand-in host kernel's public controls, for tests, benchmarks, fuzzers and the reference
// host; the filter never calls them. They count every operation, inject failures, list what is
// still allocated or open, keep files in memory for tests and fuzzers, serve a file that the host
// made to the filter's open of a path (the output binding), and read back the palette that
// hostSetColors stored in a bitmap.
//
// Threads: the host may run several loads and saves at once, each on handles of its own; one
// handle is used by one thread at a time. The kernel's operations may then be called from any
// number of threads. Of the controls, the counters count every thread's calls, an armed fault
// strikes exactly one call of whichever thread reaches it first, and the lists show every
// thread's allocations and files; the last error and the bound output are the calling thread's
// own. hkReset, hkArmFault and the memory-file controls are for a single thread (a test's
// set-up), while no other thread calls the kernel; hkClearLastError and the output binding may
// be used at any time. A memory file is, like a real one, not written through one handle while
// another reads or writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_records.h"

// The library's own build defines HOSTKERNEL_BUILDING (CMakeLists.txt): its controls are its
// exports there and imports everywhere else.
#if defined(_WIN32)
#if defined(HOSTKERNEL_BUILDING)
#define HK_API extern "C" __declspec(dllexport)
#else
#define HK_API extern "C" __declspec(dllimport)
#endif
#else
#define HK_API extern "C" __attribute__((visibility("default")))
#endif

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
// and files stay as they are.
HK_API void hkReset(void);

// Clears the calling thread's last error only, so that hkLastError tells about what follows; the
// way for a host that runs several loads and saves at once.
HK_API void hkClearLastError(void);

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
// The errno of the last system call of the kernel that failed on the calling thread (an open,
// read, write or close of a real file), 0 when none did; for the reference host's messages.
// Cleared by hkClearLastError and hkReset.
HK_API int32_t hkLastError(void);

// An output that the host has made itself: while bound, the calling thread's hostOpen of exactly
// path (the same 16-bit text, compared as such) for writing is served from a descriptor of the
// kernel's own of the open regular file descriptor (a dup, which shares its offset and writes
// into the same file), emptied when the open asks to truncate, and never by opening anything by
// name; the file stands for one just made, so HOST_OPEN_CREATE and HOST_OPEN_EXCLUSIVE find
// nothing to refuse. Other paths, an open of path for reading and other threads' opens behave as
// before. This is how the reference host hands the filter a file without a name (an unnamed
// file that it links in once the save succeeded) while the filter still names the picture after
// the path. The binding is the calling thread's alone, at most one at a time (a second replaces
// the first), and holds path itself, not a copy: path and descriptor stay valid until
// hkUnbindOutput, which the host calls after the save whatever happened. Returns 1 when bound,
// 0 for a null path or a negative descriptor, and then changes nothing.
HK_API int32_t hkBindOutput(const char16_t* path, int32_t descriptor);
// Removes the calling thread's binding, if any.
HK_API void hkUnbindOutput(void);

// Memory files: a path that begins with "mem:" names a file held in memory while memory files
// are enabled; opening one for writing creates it. Disabled by default, so that real paths with
// that prefix keep their meaning in the reference host.
HK_API void hkEnableMemoryFiles(int32_t enabled);
HK_API void hkSetMemoryFile(const char16_t* path, const void* data, uint32_t size);
// The size of a memory file, or -1 when there is none.
HK_API int32_t hkMemoryFileSize(const char16_t* path);
// Copies up to capacity bytes of a memory file; returns the count copied, or -1.
HK_API int32_t hkGetMemoryFile(const char16_t* path, void* data, uint32_t capacity);
HK_API void hkRemoveMemoryFile(const char16_t* path);

// The palette of a bitmap as this kernel keeps it in the host's own part of the record
// (BitmapRecord::hostOwned): the count of entries stored by the last hostSetColors, then the
// entries, 4 bytes each. The count is 0 until a palette is set on a zeroed record.
constexpr uint32_t kHkPaletteEntryBytes = 4;
constexpr uint32_t kHkPaletteEntries = 256;
constexpr size_t kHkPaletteCountAt = 0;
constexpr size_t kHkPaletteEntriesAt = sizeof(uint32_t);
static_assert(kHkPaletteEntriesAt + kHkPaletteEntries * kHkPaletteEntryBytes <=
                  sizeof(BitmapRecord::hostOwned),
              "the palette fits the host's part of the bitmap record");

inline uint32_t hkPaletteCount(const BitmapRecord& bitmap)
{
    uint32_t count;
    std::memcpy(&count, bitmap.hostOwned + kHkPaletteCountAt, sizeof count);
    return count;
}

inline const uint8_t* hkPaletteEntries(const BitmapRecord& bitmap)
{
    return bitmap.hostOwned + kHkPaletteEntriesAt;
}

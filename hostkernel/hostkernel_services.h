// What the stand-in host kernel offers a host beyond the operations that the filter binds: the
// reason of the last failed system call, the output binding (the filter's open of one path
// served from a file that the host made), and the palette that hostSetColors stored in a bitmap.
// The filter never calls them. The reference host includes this header alone; the controls for
// tests, benchmarks and fuzzers are in hostkernel_controls.h.
//
// Threads: the host may run several loads and saves at once, each on handles of its own; one
// handle is used by one thread at a time. The kernel's operations may then be called from any
// number of threads. The last error and the bound output are the calling thread's own, and may
// be used at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_records.h"

// The library's own build defines HOSTKERNEL_BUILDING (CMakeLists.txt): its functions are its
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

// Clears the calling thread's last error only, so that hkLastError tells about what follows; the
// way for a host that runs several loads and saves at once.
HK_API void hkClearLastError(void);

// The errno of the last system call of the kernel that failed on the calling thread (an open,
// read, write or close of a real file), 0 when none did; for the reference host's messages.
// Cleared by hkClearLastError (and by the tests' hkReset).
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

// The stand-in kernel's state, shared by its parts and by nothing outside the library: the
// handle table and its files (stand_in_files.cpp, stand_in_memory_files.cpp), the allocation
// registry (stand_in_memory.cpp), and the counters, armed faults and last error
// (stand_in_controls.cpp).
//
// Several host threads may call at once, each on handles of its own (hostkernel_services.h): the
// handle table's slots are read without a lock, open and close change them under one; the
// allocation registry and the memory files have locks of their own; the counters and armed
// faults are atomic or per thread, and the last error is the calling thread's.
//
// The kernel is built twice: with its test controls (hostkernel_controls.h) for the library that
// tests, benchmarks, fuzzers and other hosts link, and without them (HOSTKERNEL_NO_TEST_CONTROLS)
// for the reference host, whose calls then count nothing and meet no fault (CMakeLists.txt).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host_kernel.h"
#include "hostkernel/hostkernel_controls.h"

#if defined(HOSTKERNEL_NO_TEST_CONTROLS)
#define STAND_IN_TEST_CONTROLS 0
#else
#define STAND_IN_TEST_CONTROLS 1
#endif

// The parts call one another by name; on Linux these names stay inside the library, as they
// do on Windows, where only the .def file's and the controls' names are exported.
#if defined(_WIN32)
#define STAND_IN_INTERNAL
#else
#define STAND_IN_INTERNAL __attribute__((visibility("hidden")))
#endif

namespace standin STAND_IN_INTERNAL {

// The window of a real file, which serves its reads and gathers its writes
// (stand_in_file_window.cpp): of a file opened for writing, and at most of one opened for reading.
constexpr size_t kWindowSize = 1024 * 1024;
constexpr size_t kReadWindowSize = 256 * 1024;
// The least window of a file opened for reading only: room for the longest read of a line.
constexpr size_t kMinimumReadWindow = 4096;
// The most that the first fill of a window for reading reads (stand_in_file_window.cpp).
constexpr size_t kFirstReadFill = 16 * 1024;
constexpr HostFile kFirstHandle = 3;

struct MemoryFile {
    std::vector<uint8_t> bytes;
};

struct OpenFile {
    int fd = -1;                              // a real file, or
    std::shared_ptr<MemoryFile> memory;       // a memory file
    bool writable = false;
    int64_t size = 0;                         // logical size, gathered writes included
    int64_t position = 0;
    std::unique_ptr<uint8_t[]> window;        // a copy of [windowStart, windowStart + windowLength)
    size_t windowCapacity = kWindowSize;      // the bytes allocated for it
    int64_t windowStart = 0;
    size_t windowLength = 0;
    size_t dirtyBegin = 0, dirtyEnd = 0;      // gathered writes within the window
    bool windowFilled = false;                // read into at least once
    bool storeFailed = false;                 // a write was lost: the file is not what was written
};

struct Allocation {
    uint32_t bytes;
    int32_t line;
    std::u16string tag;
    // Whose writable-memory check remembers this block (hostKernelOwnsRange): no thread, one
    // (its memory's address), or kRememberedByMany. Under its shard's lock.
    const void* rememberedBy = nullptr;
};

// The live allocations, in shards by the address's 64 MiB region (stand_in_memory.cpp). The C
// library gives each thread a heap of its own in such regions, so threads that allocate and free
// at once take locks of their own instead of one for the whole process.
struct alignas(64) AllocationShard {
    std::mutex lock;
    std::map<const void*, Allocation> allocations;
};
constexpr unsigned kAllocationShardBits = 5;
constexpr size_t kAllocationShards = size_t{1} << kAllocationShardBits;

// Open files by handle (stand_in_files.cpp): a fixed array of slots, more than the reference
// host's conversions in flight (at most 64, a few handles each) can ever hold open; past it an
// open fails as the system's does when a process has too many files open. A read finds its file
// with one load and no lock, however many threads open and close other handles meanwhile; the
// caller's promise that a handle is used by one thread at a time covers the file itself. Opening
// and closing take the lock.
struct HandleTable {
    static constexpr size_t kSlots = 1024;

    std::array<std::atomic<OpenFile*>, kSlots> slots{};
    std::mutex lock;
    size_t slotsUsed = 0;    // slots [0, slotsUsed) have held a file, under lock
    uint32_t openCount = 0;  // under lock

    ~HandleTable();
};

// The handle table is looked at by every read and seek: a constant-initialised object of its
// own, reached without the guard of kernel()'s instance (stand_in_files.cpp).
extern HandleTable gHandles;

struct Kernel {
    std::array<AllocationShard, kAllocationShards> allocationShards;
#if STAND_IN_TEST_CONTROLS
    // While a fault is armed on an operation its calls are numbered here, in one order for all
    // threads.
    std::array<std::atomic<uint32_t>, HK_OPERATION_COUNT> callsSinceArmed{};
    std::array<std::atomic<uint32_t>, HK_OPERATION_COUNT> faultAt{};
    std::array<std::atomic<int32_t>, HK_OPERATION_COUNT> faultKind{};
    std::atomic<uint32_t> lostWrites{0};
    std::atomic<bool> memoryFilesEnabled{false};
    std::mutex memoryFileLock;
    std::unordered_map<std::u16string, std::shared_ptr<MemoryFile>> memoryFiles;
#endif
};

// The one instance (stand_in_controls.cpp).
Kernel& kernel();

// Counts a close that lost what it had gathered, for hkLostWriteCount.
inline void countLostWrite()
{
#if STAND_IN_TEST_CONTROLS
    ++kernel().lostWrites;
#endif
}

#if STAND_IN_TEST_CONTROLS
// Whether the test controls are in use: set by the first hkReset or hkArmFault, never cleared.
// Until then no call is counted or checked for a fault, so that a host or benchmark that never
// uses the controls pays one test of this flag per call (bench/README.md).
extern std::atomic<bool> gControlsInUse;
// Counts a call of an operation, while the controls are in use, and tells whether an armed fault
// strikes it, and which (stand_in_controls.cpp).
bool countCallAndStrike(int32_t operation, int32_t* kind);
#endif

// Counts a call of an operation and tells whether an armed fault strikes it, and which. Inline:
// every read and seek passes here; in the library it is a test until the controls are in use,
// and in the reference host's kernel nothing at all.
inline bool faultStrikes(int32_t operation, int32_t* kind = nullptr)
{
#if STAND_IN_TEST_CONTROLS
    // Rare outside the tests: told so, the compiler keeps the call out of the way of the reads
    // and seeks that make up nearly all calls.
    if (__builtin_expect(!gControlsInUse.load(std::memory_order_relaxed), 1)) return false;
    return countCallAndStrike(operation, kind);
#else
    (void)operation;
    (void)kind;
    return false;
#endif
}

// Remembers, for the calling thread, why the last system call failed (noteError) or what
// refused the file (setLastError), for hkLastError (stand_in_controls.cpp).
void noteError();
void setLastError(int error);

// The open file of a handle, or null. Inline, as faultStrikes.
inline OpenFile* lookup(HostFile file)
{
    const int64_t index = static_cast<int64_t>(file) - kFirstHandle;
    if (index < 0 || index >= static_cast<int64_t>(HandleTable::kSlots)) return nullptr;
    // Acquire: the file behind the slot was made before the open that published it.
    return gHandles.slots[static_cast<size_t>(index)].load(std::memory_order_acquire);
}
// Gives an open file the lowest free handle, or HOST_FILE_INVALID when none is left
// (stand_in_files.cpp).
HostFile addFile(std::unique_ptr<OpenFile> file);
// Releases the handle and its file (stand_in_files.cpp).
void removeFile(HostFile file);

#if STAND_IN_TEST_CONTROLS
// Memory files (stand_in_memory_files.cpp), a test control. A path names one while they are
// enabled and the path carries their prefix.
bool namesMemoryFile(const char16_t* path);
// Opens the memory file of path for file, creating or emptying it as access asks; false when
// it does not exist and access does not create it.
bool openMemoryFile(const char16_t* path, int32_t access, OpenFile* file);
int32_t memoryRead(OpenFile* f, uint8_t* out, int32_t count);
int32_t memoryWrite(OpenFile* f, const uint8_t* in, int32_t count);
#endif

// A real file's reads and writes through its window, and the storing of what the window gathered
// (false when anything written to the file could not be stored) (stand_in_file_window.cpp).
// A real file's window, as large as its use wants (stand_in_file_window.cpp).
void allocateWindow(OpenFile* f);
int32_t fileRead(OpenFile* f, uint8_t* out, int32_t count);
// Serves a read that lies inside the window and tells whether it did. A negative count lies
// outside every window, and a memory file has none (its windowLength stays 0).
inline bool readInWindow(OpenFile* f, uint8_t* out, int32_t count)
{
    const int64_t at = f->position - f->windowStart;
    if (at < 0 || static_cast<uint64_t>(at) + static_cast<uint32_t>(count) > f->windowLength) {
        return false;
    }
    std::memcpy(out, f->window.get() + at, static_cast<size_t>(count));
    f->position += count;
    return true;
}
// The filter's read of a line: TEXT_LINE_MAX bytes (Common/Tools/xbm_codec.h).
constexpr int32_t kLineRead = 255;
// readInWindow for a line's read, as nearly every read is; inline, so that hostRead serves it
// without a further call. The bytes go by the moves of their known size, made in place rather
// than by the C library's copy of any size, whose call and choice of way cost as much again and
// whose wide moves wait longer for the window's bytes (bench/README.md).
inline bool readLineInWindow(OpenFile* f, uint8_t* out)
{
    const int64_t at = f->position - f->windowStart;
    if (at < 0 || static_cast<uint64_t>(at) + kLineRead > f->windowLength) return false;
    __builtin_memcpy(out, f->window.get() + at, kLineRead);
    f->position += kLineRead;
    return true;
}
int32_t fileWrite(OpenFile* f, const uint8_t* in, int32_t count);
bool flush(OpenFile* f);

// A tag or memory-file name as a string; null gives the empty one.
inline std::u16string toU16(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

}  // namespace standin

// For the Linux writable-memory check: true when the range lies inside one live allocation
// (stand_in_memory.cpp).
bool hostKernelOwnsRange(const void* address, size_t size);

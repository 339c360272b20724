// Shared by the fuzz targets: memory files in the stand-in kernel, and checks that abort, so that
// the fuzzer (or the replay) reports the input, when a call leaves memory or files behind or
// returns a code that no failure of its kind may give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../Common/xbm/xbm_entry.h"
#include "../hostkernel/kernel_control.h"

namespace xbmfuzz {

inline void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void requireOneOf(ResultCode result, std::initializer_list<ResultCode> allowed,
                         const char* what)
{
    for (ResultCode r : allowed) {
        if (r == result) return;
    }
    std::fprintf(stderr, "fuzz check failed: %s returned %d\n", what, static_cast<int>(result));
    std::abort();
}

// What the kernel holds before a call, to compare with afterwards.
struct KernelState {
    uint32_t allocations;
    uint32_t files;
};

inline KernelState kernelState()
{
    return KernelState{hkLiveAllocationCount(), hkOpenFileCount()};
}

inline void requireSameState(const KernelState& before, const char* what)
{
    const KernelState after = kernelState();
    if (after.allocations != before.allocations) {
        std::fprintf(stderr, "fuzz check failed: %s left %u allocations alive\n", what,
                     after.allocations - before.allocations);
        std::abort();
    }
    if (after.files != before.files) {
        std::fprintf(stderr, "fuzz check failed: %s left a file open\n", what);
        std::abort();
    }
}

inline void putMemoryFile(const char16_t* path, const uint8_t* data, size_t size)
{
    hkEnableMemoryFiles(1);
    hkSetMemoryFile(path, data, static_cast<uint32_t>(size));
}

}  // namespace xbmfuzz

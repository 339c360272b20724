// Shared by the fuzz targets: checks that abort, so that the fuzzer (or the replay) reports the
// input, when a call leaves memory or files behind or returns a code that no failure of its kind
// may give. The memory files, the kernel's state and the hosts are the tests' own
// (tests/support/).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "Common/xbm/xbm_entry.h"
#include "tests/support/kernel_state.h"
#include "tests/support/memory_files.h"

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

inline void requireSameState(const xbmtest::KernelState& before, const char* what)
{
    const xbmtest::KernelState after = xbmtest::kernelState();
    if (after.allocations != before.allocations) {
        std::fprintf(stderr, "fuzz check failed: %s left %u allocations alive: %s\n", what,
                     after.allocations - before.allocations, xbmtest::liveAllocations().c_str());
        std::abort();
    }
    if (after.files != before.files) {
        std::fprintf(stderr, "fuzz check failed: %s left a file open\n", what);
        std::abort();
    }
}

}  // namespace xbmfuzz

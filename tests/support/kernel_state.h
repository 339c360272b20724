// What the stand-in kernel holds (live allocations, open files), taken before a call to compare
// with afterwards: every entry point must give back what it took, on every path.
#pragma once

#include <cstdint>
#include <string>

#include "hostkernel/hostkernel_controls.h"

namespace xbmtest {

struct KernelState {
    uint32_t allocations;
    uint32_t files;
};

inline KernelState kernelState()
{
    return KernelState{hkLiveAllocationCount(), hkOpenFileCount()};
}

// Describes what is still allocated, for failure messages.
inline std::string liveAllocations()
{
    std::string text;
    for (uint32_t i = 0; i < hkLiveAllocationCount(); ++i) {
        uint32_t bytes = 0;
        int32_t line = 0;
        char16_t tag[64] = {};
        hkLiveAllocation(i, &bytes, &line, tag, 64);
        std::u16string t(tag);
        text += std::to_string(bytes) + " bytes from " + std::string(t.begin(), t.end()) + ":" +
                std::to_string(line) + "; ";
    }
    return text;
}

}  // namespace xbmtest

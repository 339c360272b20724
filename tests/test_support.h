// Shared by the tests: memory files in the stand-in kernel, and a check that a test left no
// allocation alive and no file open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Tools/xbm_codec.h"
#include "host/host_kernel.h"
#include "hostkernel/kernel_control.h"

namespace xbmtest {

inline std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The name of a memory file.
inline std::u16string memPath(const std::string& name)
{
    return u"mem:" + u16(name);
}

inline void putFile(const std::string& name, const std::string& bytes)
{
    hkEnableMemoryFiles(1);
    hkSetMemoryFile(memPath(name).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline std::string getFile(const std::string& name)
{
    const int32_t size = hkMemoryFileSize(memPath(name).c_str());
    if (size < 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0) hkGetMemoryFile(memPath(name).c_str(), &bytes[0], static_cast<uint32_t>(size));
    return bytes;
}

inline bool fileExists(const std::string& name)
{
    return hkMemoryFileSize(memPath(name).c_str()) >= 0;
}

// Puts bytes into a memory file and opens it for reading, as the host opens a file for fltInfo.
inline HostFile openText(const std::string& bytes, const std::string& name = "text")
{
    putFile(name, bytes);
    return hostOpen(memPath(name).c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
}

inline int32_t positionOf(HostFile file)
{
    return hostSeek(file, 0, HOST_SEEK_CURRENT);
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

// Every test that touches the kernel derives from this: counters and faults are reset before,
// and afterwards nothing may be left allocated or open that was not before.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hkEnableMemoryFiles(1);
        hkReset();
        allocationsBefore_ = hkLiveAllocationCount();
        filesBefore_ = hkOpenFileCount();
    }
    void TearDown() override
    {
        hkReset();
        for (HostFile f : opened_) hostClose(f);
        EXPECT_EQ(hkLiveAllocationCount(), allocationsBefore_) << "have live: " << liveAllocations();
        EXPECT_EQ(hkOpenFileCount(), filesBefore_) << "files left open";
    }
    // Opens a memory file that the test closes at tear-down.
    HostFile open(const std::string& bytes, const std::string& name = "text")
    {
        const HostFile f = openText(bytes, name);
        if (f != HOST_FILE_INVALID) opened_.push_back(f);
        return f;
    }

private:
    uint32_t allocationsBefore_ = 0;
    uint32_t filesBefore_ = 0;
    std::vector<HostFile> opened_;
};

}  // namespace xbmtest

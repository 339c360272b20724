// The GoogleTest side of the shared test support: a fixture that resets the stand-in kernel's
// counters and faults, and checks that a test left no allocation alive and no file open (and one
// with a scratch directory besides). The
// memory files and the kernel's state come from tests/support/, which the fuzz targets and the
// benchmarks share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Common/Tools/xbm_codec.h"
#include "host/host_kernel.h"
#include "hostkernel/hostkernel_controls.h"
#include "tests/support/kernel_state.h"
#include "tests/support/memory_files.h"

namespace xbmtest {

// The bytes of the file at path, whole; empty where it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test that touches the kernel derives from this: counters and faults are reset before,
// and afterwards nothing may be left allocated or open that was not before.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hkEnableMemoryFiles(1);
        hkReset();
        before_ = kernelState();
    }
    void TearDown() override
    {
        hkReset();
        for (HostFile f : opened_) hostClose(f);
        const KernelState after = kernelState();
        EXPECT_EQ(after.allocations, before_.allocations) << "have live: " << liveAllocations();
        EXPECT_EQ(after.files, before_.files) << "files left open";
    }
    // Opens a memory file that the test closes at tear-down.
    HostFile open(const std::string& bytes, const std::string& name = "text")
    {
        const HostFile f = openText(bytes, name);
        if (f != HOST_FILE_INVALID) opened_.push_back(f);
        return f;
    }

private:
    KernelState before_{};
    std::vector<HostFile> opened_;
};

// A kernel test that works on real files: dir_ is a directory of its own, removed afterwards.
class ScratchDirectoryTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() /
               ("xbm-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        KernelTest::TearDown();
    }
    std::filesystem::path dir_;
};

}  // namespace xbmtest

// Loads and saves run at once on many threads through the module and the stand-in kernel give what
// they give one at a time: the same bytes saved, the same rows loaded, every allocation and file
// given back, and each thread's last error its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::LoadHost;
using xbmtest::SaveHost;

constexpr int kThreads = 8;
constexpr int kRounds = 6;
constexpr int kPictures = 12;

struct Picture {
    int32_t width, height;
    std::vector<uint8_t> pixels;  // rows of (width + 7) / 8 bytes
};

// What one picture gives when saved and loaded back: the XBM text, fltInfo's size and the rows.
struct Outcome {
    ResultCode saved = 0, info = 0, loaded = 0;
    std::string text;
    int32_t infoWidth = 0, infoHeight = 0;
    std::vector<std::vector<uint8_t>> rows;
};

std::vector<Picture> pictures()
{
    // Sizes around the codec's edges: one pixel, a byte's and a 16-bit value's width, a long row.
    const int32_t sizes[kPictures][2] = {{1, 1},  {7, 3},  {8, 8},   {9, 2},   {15, 16}, {16, 1},
                                         {17, 9}, {31, 5}, {64, 64}, {100, 3}, {333, 40}, {1000, 7}};
    std::mt19937 random(77);
    std::vector<Picture> out;
    for (const auto& size : sizes) {
        Picture p{size[0], size[1], {}};
        p.pixels.resize(static_cast<size_t>((size[0] + 7) / 8 * size[1]));
        for (uint8_t& b : p.pixels) b = static_cast<uint8_t>(random());
        out.push_back(std::move(p));
    }
    return out;
}

// Saves the picture to path (a memory file or a real one, its name giving the identifier), reads
// the text back, and loads it as the imaging host does: fltInfo on an open handle, then fltLoad.
Outcome saveAndLoad(const Picture& picture, const std::u16string& path,
                    const std::filesystem::path& realPath)
{
    Outcome out;
    SaveHost saver;
    saver.setPixels(picture.width, picture.height, picture.pixels);
    SaveRequest save = saver.request(path);
    out.saved = fltSave(&save);
    out.text = realPath.empty() ? xbmtest::memoryFile(path.c_str()) : xbmtest::fileBytes(realPath);

    const HostFile file = xbmtest::openForReading(path.c_str());
    if (file == HOST_FILE_INVALID) return out;
    FileInfo info{};
    out.info = xbmtest::infoOf(file, &info);
    hostClose(file);
    out.infoWidth = info.width;
    out.infoHeight = info.height;

    LoadHost loader;
    out.loaded = loader.load(path, info.width, info.height);
    for (const LoadHost::Delivery& d : loader.deliveries) out.rows.push_back(d.row);
    return out;
}

class ConcurrentCalls : public xbmtest::ScratchDirectoryTest {
protected:
    // Where thread t saves picture i: every thread under the same file name, so that the
    // identifier and so the bytes are the same, in a folder of its own; even pictures in memory,
    // odd ones on the disk.
    std::filesystem::path realPath(int t, int i) const
    {
        return i % 2 == 0 ? std::filesystem::path()
                          : dir_ / ("t" + std::to_string(t)) / ("picture" + std::to_string(i) + ".xbm");
    }
    std::u16string hostPathOf(int t, int i) const
    {
        const std::filesystem::path real = realPath(t, i);
        if (!real.empty()) return xbmtest::u16(real.string());
        // The identifier is the text behind the platform's separator (as in savePath).
#if defined(_WIN32)
        const std::string folder = "C:\\t" + std::to_string(t) + "\\";
#else
        const std::string folder = "/t" + std::to_string(t) + "/";
#endif
        return xbmtest::memPath(folder + "picture" + std::to_string(i) + ".xbm");
    }
};

TEST_F(ConcurrentCalls, GiveWhatTheyGiveOneAtATime)
{
    const std::vector<Picture> all = pictures();
    for (int t = -1; t < kThreads; ++t) {
        std::filesystem::create_directories(dir_ / ("t" + std::to_string(t)));
    }
    // The reference: each picture on its own, on this thread alone.
    std::vector<Outcome> expected;
    for (int i = 0; i < kPictures; ++i) {
        expected.push_back(saveAndLoad(all[i], hostPathOf(-1, i), realPath(-1, i)));
        ASSERT_EQ(expected.back().saved, FLT_SUCCESS) << "picture " << i;
        ASSERT_EQ(expected.back().loaded, FLT_SUCCESS) << "picture " << i;
        ASSERT_EQ(expected.back().rows.size(), static_cast<size_t>(all[i].height));
    }

    std::vector<std::vector<Outcome>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, so that the calls overlap from the first.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < kPictures; ++k) {
                    const int i = (k + t + round) % kPictures;  // threads meet on other pictures
                    seen[t].push_back(saveAndLoad(all[i], hostPathOf(t, i), realPath(t, i)));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kRounds * kPictures; ++n) {
            const int round = n / kPictures;
            const int i = (n % kPictures + t + round) % kPictures;
            const Outcome& have = seen[t][n];
            const Outcome& want = expected[i];
            SCOPED_TRACE("thread " + std::to_string(t) + ", round " + std::to_string(round) +
                         ", picture " + std::to_string(i));
            EXPECT_EQ(have.saved, want.saved);
            EXPECT_EQ(have.info, want.info);
            EXPECT_EQ(have.loaded, want.loaded);
            EXPECT_EQ(have.infoWidth, want.infoWidth);
            EXPECT_EQ(have.infoHeight, want.infoHeight);
            EXPECT_TRUE(have.text == want.text) << "saved text differs: have " << have.text.size()
                                                << " bytes, want " << want.text.size();
            EXPECT_TRUE(have.rows == want.rows) << "loaded rows differ";
        }
    }
    // KernelTest's tear-down checks that every allocation and file was given back.
    for (int t = -1; t < kThreads; ++t) {
        for (int i = 0; i < kPictures; i += 2) hkRemoveMemoryFile(hostPathOf(t, i).c_str());
    }
}

// Every thread's calls are counted, each exactly once, and an armed fault strikes one call only,
// whichever thread makes it.
TEST_F(ConcurrentCalls, CountEveryCallAndStrikeOnce)
{
    constexpr int kCalls = 2000;
    ASSERT_EQ(hkArmFault(HK_ALLOC, HK_FAULT_FAIL, kThreads * kCalls / 2), 1);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&refused] {
            for (int n = 0; n < kCalls; ++n) {
                void* memory = hostAlloc(1, 16, __LINE__, u"concurrent");
                if (memory == nullptr) {
                    refused.fetch_add(1);
                    continue;
                }
                hostFill(memory, 0, 16);
                hostFree(memory, __LINE__, u"concurrent");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(hkCallCount(HK_ALLOC), static_cast<uint32_t>(kThreads * kCalls));
    EXPECT_EQ(hkCallCount(HK_FREE), static_cast<uint32_t>(kThreads * kCalls - 1));
    EXPECT_EQ(hkCallCount(HK_FILL), static_cast<uint32_t>(kThreads * kCalls - 1));
}

// Blocks that many threads hold at once are each counted and listed once, whichever thread
// made them, and one thread can free another's; a large block, which the C library maps apart,
// too.
TEST_F(ConcurrentCalls, ListEveryThreadsAllocationsOnce)
{
    constexpr int kBlocks = 40;
    // Thread t's k-th block: a size of its own, so that each is told apart in the listing.
    const auto bytesOf = [](int t, int k) { return static_cast<uint32_t>(16 + k * 24 + t); };
    const uint32_t before = hkLiveAllocationCount();
    std::vector<std::vector<void*>> held(kThreads);
    std::map<std::pair<uint32_t, int32_t>, int> want;  // (bytes, line) -> how many
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kBlocks; ++k) want[{bytesOf(t, k), t}] += 1;
    }
    want[{4u << 20, -1}] = 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&held, &bytesOf, t] {
            for (int k = 0; k < kBlocks; ++k) {
                held[t].push_back(hostAlloc(1, bytesOf(t, k), t, u"many"));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    void* large = hostAlloc(4, 1 << 20, -1, u"large");
    ASSERT_NE(large, nullptr);

    ASSERT_EQ(hkLiveAllocationCount(), before + kThreads * kBlocks + 1);
    std::map<std::pair<uint32_t, int32_t>, int> have;
    for (uint32_t i = 0; i < hkLiveAllocationCount(); ++i) {
        uint32_t bytes = 0;
        int32_t line = 0;
        char16_t tag[8] = {};
        ASSERT_EQ(hkLiveAllocation(i, &bytes, &line, tag, 8), 1) << "index " << i;
        const std::u16string t(tag);
        if (t == u"many" || t == u"large") have[{bytes, line}] += 1;
    }
    EXPECT_EQ(hkLiveAllocation(hkLiveAllocationCount(), nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(have, want);

    // Each thread frees the blocks of the next.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&held, t] {
            for (void* memory : held[(t + 1) % kThreads]) hostFree(memory, __LINE__, u"many");
        });
    }
    for (std::thread& thread : threads) thread.join();
    hostFree(large, __LINE__, u"large");
    EXPECT_EQ(hkLiveAllocationCount(), before);
}

// The last error is the calling thread's: an open that fails on one thread leaves another
// thread's reason alone, and hkClearLastError clears only its own.
TEST_F(ConcurrentCalls, KeepTheLastErrorPerThread)
{
    const std::u16string missing = xbmtest::u16((dir_ / "missing.xbm").string());
    ASSERT_EQ(xbmtest::openForReading(missing.c_str()), HOST_FILE_INVALID);
    ASSERT_EQ(hkLastError(), ENOENT);
    int otherBefore = -1, otherAfterFailure = -1, otherAfterClear = -1;
    std::thread other([&] {
        otherBefore = hkLastError();
        xbmtest::openForReading(missing.c_str());
        otherAfterFailure = hkLastError();
        hkClearLastError();
        otherAfterClear = hkLastError();
    });
    other.join();
    EXPECT_EQ(otherBefore, 0) << "a new thread starts with no error";
    EXPECT_EQ(otherAfterFailure, ENOENT);
    EXPECT_EQ(otherAfterClear, 0);
    EXPECT_EQ(hkLastError(), ENOENT) << "the other thread's clear reached this one";
    hkClearLastError();
    EXPECT_EQ(hkLastError(), 0);
}

}  // namespace

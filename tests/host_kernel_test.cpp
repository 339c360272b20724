#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostside/utf16_text.h"
#include "test_support.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using xbmtest::KernelTest;

std::u16string toHost(const std::filesystem::path& path)
{
    return xbmtest::u16(path.string());
}

class HostKernel : public xbmtest::ScratchDirectoryTest {};

// Random seeks, reads and writes on a real file, against a string that models it; the window
// that buffers reads and gathers writes must never show or store a stale byte.
TEST_F(HostKernel, BufferedFileBehavesLikeTheUnbufferedModel)
{
    const auto path = dir_ / "model.bin";
    const HostFile file = hostOpen(toHost(path).c_str(), HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE,
                                   HOST_PERMISSION_READ | HOST_PERMISSION_WRITE);
    ASSERT_NE(file, HOST_FILE_INVALID);
    std::string model;
    int64_t position = 0;
    std::mt19937 random(1234);
    std::vector<char> buffer(200000);
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 3);
        if (op == 0) {
            const int32_t target = static_cast<int32_t>(random() % (model.size() + 300000 / 4 + 1));
            ASSERT_EQ(hostSeek(file, target, HOST_SEEK_START), target);
            position = target;
        } else if (op == 1) {
            const int32_t count = static_cast<int32_t>(random() % (random() % 8 == 0 ? 150000 : 300));
            const int32_t got = hostRead(file, buffer.data(), count);
            const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - position);
            ASSERT_EQ(got, std::min<int64_t>(count, available)) << "step " << step;
            ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(got)),
                      model.substr(static_cast<size_t>(std::min<int64_t>(position, model.size())),
                                   static_cast<size_t>(got)))
                << "step " << step;
            position += got;
        } else {
            const int32_t count = static_cast<int32_t>(random() % (random() % 8 == 0 ? 100000 : 500));
            for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<char>(random());
            ASSERT_EQ(hostWrite(file, buffer.data(), count), count);
            if (model.size() < static_cast<size_t>(position + count)) model.resize(static_cast<size_t>(position + count), '\0');
            model.replace(static_cast<size_t>(position), static_cast<size_t>(count), buffer.data(), static_cast<size_t>(count));
            position += count;
        }
        ASSERT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), position);
    }
    hostClose(file);
    EXPECT_EQ(xbmtest::fileBytes(path), model);
}

// The filter's own pattern over a file of several windows: a position query, a read of up to 255
// bytes, a seek back into what was read. Reads that run over a window's end are served from a
// window moved onto their first byte; every byte must still be the file's, also when the seek
// lands in front of the moved window, and at the file's end. A file opened for reading gets a
// window no larger than itself (but room for a line), so the sizes take in files smaller than
// that room, files between it and a full window, and files of several windows; reads larger
// than the window are served whole as well. The window's first fill reads only what a header
// takes (16 KiB), so a file a little larger than that is read across its end too.
TEST_F(HostKernel, LineReadsWithSeeksBackReadEveryByte)
{
    for (const size_t size : {size_t{100}, size_t{5000}, size_t{20000}, size_t{300000},
                              size_t{3 * 1024 * 1024 + 777}}) {
        SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
        const auto path = dir_ / "lines.bin";
        std::string content(size, '\0');
        std::mt19937 random(99);
        for (char& c : content) c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        const HostFile file =
            hostOpen(toHost(path).c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
        ASSERT_NE(file, HOST_FILE_INVALID);
        const struct {
            const char* what;
            std::vector<int32_t> moves;  // from one read's first byte to the next's, in turn
        } cases[] = {
            {"seeks into the bytes read", {75}},
            {"seeks also in front of them", {200, -100, 254, -254, 1}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(hostSeek(file, 0, HOST_SEEK_START), 0);
            char line[255];
            for (size_t step = 0;; ++step) {
                const int32_t start = hostSeek(file, 0, HOST_SEEK_CURRENT);
                const int32_t got = hostRead(file, line, sizeof line);
                const int32_t want = static_cast<int32_t>(
                    std::min<size_t>(sizeof line, content.size() - static_cast<size_t>(start)));
                ASSERT_EQ(got, want) << "have " << got << " bytes at " << start << ", want " << want;
                ASSERT_EQ(std::string(line, static_cast<size_t>(got)),
                          content.substr(static_cast<size_t>(start), static_cast<size_t>(got)))
                    << "at " << start;
                if (got < static_cast<int32_t>(sizeof line)) break;
                const int32_t next = std::max(0, start + c.moves[step % c.moves.size()]);
                ASSERT_EQ(hostSeek(file, next, HOST_SEEK_START), next);
            }
        }
        // Reads of 10,000 bytes from an odd start: larger than a small file's window.
        ASSERT_EQ(hostSeek(file, 3, HOST_SEEK_START), 3);
        std::string whole;
        std::vector<char> chunk(10000);
        for (int32_t got; (got = hostRead(file, chunk.data(), 10000)) > 0;) {
            whole.append(chunk.data(), static_cast<size_t>(got));
        }
        EXPECT_EQ(whole, content.substr(3)) << "read in chunks of 10,000 bytes";
        EXPECT_EQ(hostClose(file), 0);
    }
}

TEST_F(HostKernel, OpensWithTheRuntimeCodes)
{
    const auto path = dir_ / "codes.txt";
    const std::u16string host = toHost(path);
    EXPECT_EQ(hostOpen(host.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ), HOST_FILE_INVALID)
        << "read-only open must not create";
    HostFile file = hostOpen(host.c_str(), 0x102, 0x80);
    ASSERT_NE(file, HOST_FILE_INVALID);
    ASSERT_EQ(hostWrite(file, "0123456789\r\n", 12), 12);
    hostClose(file);
    EXPECT_EQ(xbmtest::fileBytes(path), "0123456789\r\n") << "bytes must pass without line-end translation";

    file = hostOpen(host.c_str(), 0x102, 0x80);  // create, but no truncation
    ASSERT_EQ(hostWrite(file, "ab", 2), 2);
    hostClose(file);
    EXPECT_EQ(xbmtest::fileBytes(path), "ab23456789\r\n");

    file = hostOpen(host.c_str(), 0x302, 0x80);  // with the truncate flag
    ASSERT_EQ(hostWrite(file, "xy", 2), 2);
    hostClose(file);
    EXPECT_EQ(xbmtest::fileBytes(path), "xy");

    file = hostOpen(host.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    char bytes[8];
    EXPECT_EQ(hostWrite(file, "zz", 2), -1) << "a read-only file takes no write";
    EXPECT_EQ(hostRead(file, bytes, 8), 2);
    EXPECT_EQ(hostRead(file, bytes, 8), 0);
    EXPECT_EQ(hostSeek(file, -1, HOST_SEEK_START), -1);
    EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), 2);
    // Each origin, with the filter's two seeks of a line among them; a refused seek leaves the
    // position where it was.
    const struct {
        int32_t offset, origin, want, position;
    } seeks[] = {
        {5, HOST_SEEK_START, 5, 5},
        {0, HOST_SEEK_CURRENT, 5, 5},
        {INT32_MAX, HOST_SEEK_START, INT32_MAX, INT32_MAX},
        {1, HOST_SEEK_CURRENT, -1, INT32_MAX},
        {INT32_MIN, HOST_SEEK_START, -1, INT32_MAX},
        {-7, HOST_SEEK_CURRENT, INT32_MAX - 7, INT32_MAX - 7},
        {-1, HOST_SEEK_END, 1, 1},
        {-3, HOST_SEEK_END, -1, 1},
        {0, 3, -1, 1},
        {0, HOST_SEEK_START, 0, 0},
    };
    for (const auto& seek : seeks) {
        EXPECT_EQ(hostSeek(file, seek.offset, seek.origin), seek.want)
            << "have that, want " << seek.want << " for " << seek.offset << " from " << seek.origin;
        EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), seek.position);
    }
    EXPECT_EQ(hostRead(file, bytes, 8), 2) << "the bytes from the start again";
    // Bad arguments, also with the count of a line's read, which takes a path of its own.
    char line[255];
    for (const int32_t count : {1, 255}) {
        ASSERT_EQ(hostSeek(file, 0, HOST_SEEK_START), 0);
        EXPECT_EQ(hostRead(file, nullptr, count), -1) << "no buffer for " << count << " bytes";
        EXPECT_EQ(hostRead(HOST_FILE_INVALID, line, count), -1) << "no file";
        EXPECT_EQ(hostRead(file, line, count), std::min(count, 2)) << "the position kept";
    }
    EXPECT_EQ(hostRead(file, line, -255), -1) << "a negative count";
    EXPECT_EQ(hostRead(file, nullptr, 0), 0) << "nothing into no buffer";
    EXPECT_EQ(hostSeek(HOST_FILE_INVALID, 0, HOST_SEEK_CURRENT), -1) << "no file";
    EXPECT_EQ(hostSeek(HOST_FILE_INVALID, 0, HOST_SEEK_START), -1) << "no file";
    hostClose(file);

#if !defined(_WIN32)
    // A file larger than 2 GiB (sparse): a read may take the position past the most that a seek
    // can answer, and the question for it is then refused rather than answered wrong.
    const auto large = dir_ / "large.bin";
    std::ofstream(large, std::ios::binary).put('x');
    std::filesystem::resize_file(large, uint64_t{INT32_MAX} + 1000);
    file = hostOpen(toHost(large).c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    ASSERT_NE(file, HOST_FILE_INVALID);
    EXPECT_EQ(hostSeek(file, INT32_MAX - 10, HOST_SEEK_START), INT32_MAX - 10);
    EXPECT_EQ(hostRead(file, line, 10), 10);
    EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), INT32_MAX) << "the last position it can tell";
    EXPECT_EQ(hostRead(file, line, 255), 255);
    EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), -1) << "a position past 2 GiB";
    EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_END), -1) << "the end past 2 GiB";
    EXPECT_EQ(hostSeek(file, 7, HOST_SEEK_START), 7) << "back within reach";
    hostClose(file);
    std::filesystem::remove(large);
#endif

    EXPECT_EQ(hostOpen(toHost(dir_).c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ), HOST_FILE_INVALID)
        << "a directory is no file";
}

// A path bound to a descriptor of the host's is served from that file to the calling thread's
// opens of exactly that path for writing, never by name: the bound path leads nowhere, so an
// open that reached the file system would fail. Any other path, an open for reading, another
// thread's open and an open after the binding is removed go by name, as without a binding.
TEST_F(HostKernel, BoundOutputServesOnlyItsPathForWritingOnItsOwnThread)
{
    const auto file = dir_ / "bound.bin";
    { std::ofstream(file, std::ios::binary) << "old bytes"; }
#if defined(_WIN32)
    const int fd = _wopen(file.wstring().c_str(), _O_RDWR | _O_BINARY);
#else
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
#endif
    ASSERT_GE(fd, 0);
    const std::u16string bound = toHost(dir_ / "no-such-directory" / "out.xbm");
    const std::u16string longer = bound + u"x";
    const std::u16string shorter = bound.substr(0, bound.size() - 1);
    EXPECT_EQ(hkBindOutput(nullptr, fd), 0);
    EXPECT_EQ(hkBindOutput(bound.c_str(), -1), 0);
    // The kernel holds the path itself: a copy of its text, not its address, is what it compares.
    const std::u16string boundCopy = bound;
    ASSERT_EQ(hkBindOutput(bound.c_str(), fd), 1);

    struct Case {
        const char* what;
        const std::u16string* path;
        int32_t access;
        bool served;
        const char* after;  // the file's bytes after writing "new" through the open
    };
    const Case cases[] = {
        {"the save's open", &boundCopy, HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE | HOST_OPEN_TRUNCATE,
         true, "new"},
        {"write only, no truncation", &boundCopy, HOST_OPEN_WRITE_ONLY, true, "new bytes"},
        {"created exclusively", &boundCopy,
         HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE | HOST_OPEN_EXCLUSIVE, true, "new bytes"},
        {"for reading", &boundCopy, HOST_OPEN_READ_ONLY, false, "old bytes"},
        {"a longer path", &longer, HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE, false, "old bytes"},
        {"a shorter path", &shorter, HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE, false, "old bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(file, std::ios::binary) << "old bytes"; }
        hkClearLastError();
        const HostFile opened = hostOpen(c.path->c_str(), c.access, HOST_PERMISSION_WRITE);
        EXPECT_EQ(opened != HOST_FILE_INVALID, c.served) << "have handle " << opened;
        if (opened != HOST_FILE_INVALID) {
            EXPECT_EQ(hostWrite(opened, "new", 3), 3);
            EXPECT_EQ(hostClose(opened), 0);
        } else {
            EXPECT_NE(hkLastError(), 0) << "want the system's reason for the refused open";
        }
        EXPECT_EQ(xbmtest::fileBytes(file), c.after);
    }

    // Another thread's open of the same path is its own, by name.
    HostFile other = 0;
    std::thread([&] {
        other = hostOpen(bound.c_str(), HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE | HOST_OPEN_TRUNCATE,
                         HOST_PERMISSION_WRITE);
    }).join();
    EXPECT_EQ(other, HOST_FILE_INVALID) << "another thread's open was served from the binding";

    hkUnbindOutput();
    EXPECT_EQ(hostOpen(bound.c_str(), HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE | HOST_OPEN_TRUNCATE,
                       HOST_PERMISSION_WRITE),
              HOST_FILE_INVALID)
        << "an open after the binding was removed was served from it";
    EXPECT_EQ(xbmtest::fileBytes(file), "old bytes");
#if defined(_WIN32)
    _close(fd);
#else
    ::close(fd);
#endif
}

TEST_F(HostKernel, InjectsFaultsOnTheNthCallAndCountsCalls)
{
    const HostFile file = xbmtest::openText("abcdef", "faults");
    char bytes[4];
    hkReset();
    hkArmFault(HK_READ, HK_FAULT_FAIL, 2);
    EXPECT_EQ(hostRead(file, bytes, 1), 1);
    EXPECT_EQ(hostRead(file, bytes, 1), -1);
    EXPECT_EQ(hostRead(file, bytes, 1), 1);
    EXPECT_EQ(hkCallCount(HK_READ), 3u);

    hkArmFault(HK_ALLOC, HK_FAULT_FAIL, 1);
    EXPECT_EQ(hostAlloc(1, 1, __LINE__, u"test"), nullptr);
    void* memory = hostAlloc(4, 3, __LINE__, u"test");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(hkLiveAllocationCount(), 1u);
    uint32_t size = 0;
    int32_t line = 0;
    char16_t tag[16];
    ASSERT_EQ(hkLiveAllocation(0, &size, &line, tag, 16), 1);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::u16string(tag), u"test");
    hostFree(memory, __LINE__, u"test");
    EXPECT_EQ(hostAlloc(0x10000, 0x10001, __LINE__, u"test"), nullptr) << "a product beyond 32 bits";

    xbmtest::putFile("out", "");
    const HostFile out = hostOpen(xbmtest::memPath("out").c_str(), 0x302, 0x80);
    hkArmFault(HK_WRITE, HK_FAULT_SHORT_WRITE, 1);
    EXPECT_EQ(hostWrite(out, "abc", 3), 2);
    hkArmFault(HK_WRITE, HK_FAULT_FAIL, 1);
    EXPECT_EQ(hostWrite(out, "abc", 3), -1);
    EXPECT_EQ(hostWrite(out, "d", 1), 1);
    hostClose(out);
    EXPECT_EQ(xbmtest::getFile("out"), "abd");
    hostClose(file);
}

// A fault is armed only where it can strike: on an operation with a failure path, of a kind that
// operation has. A refused arm changes nothing, so a fault armed before stays armed.
TEST_F(HostKernel, ArmsOnlyFaultsThatCanStrike)
{
    struct Case {
        int32_t operation;
        int32_t fault;
        int32_t accepted;
    };
    const Case cases[] = {
        {HK_OPEN, HK_FAULT_FAIL, 1},        {HK_OPEN, HK_FAULT_SHORT_WRITE, 0},
        {HK_CLOSE, HK_FAULT_FAIL, 1},       {HK_CLOSE, HK_FAULT_SHORT_WRITE, 0},
        {HK_SEEK, HK_FAULT_FAIL, 1},        {HK_SEEK, HK_FAULT_SHORT_WRITE, 0},
        {HK_READ, HK_FAULT_FAIL, 1},        {HK_READ, HK_FAULT_SHORT_WRITE, 0},
        {HK_WRITE, HK_FAULT_FAIL, 1},       {HK_WRITE, HK_FAULT_SHORT_WRITE, 1},
        {HK_ALLOC, HK_FAULT_FAIL, 1},       {HK_ALLOC, HK_FAULT_SHORT_WRITE, 0},
        {HK_FREE, HK_FAULT_FAIL, 0},        {HK_FREE, HK_FAULT_SHORT_WRITE, 0},
        {HK_FILL, HK_FAULT_FAIL, 0},        {HK_FILL, HK_FAULT_SHORT_WRITE, 0},
        {HK_COPY, HK_FAULT_FAIL, 0},        {HK_COPY, HK_FAULT_SHORT_WRITE, 0},
        {HK_SET_COLORS, HK_FAULT_FAIL, 0},  {HK_SET_COLORS, HK_FAULT_SHORT_WRITE, 0},
        {-1, HK_FAULT_FAIL, 0},             {HK_OPERATION_COUNT, HK_FAULT_FAIL, 0},
        {HK_WRITE, -1, 0},                  {HK_WRITE, HK_FAULT_SHORT_WRITE + 1, 0},
    };
    for (const Case& c : cases) {
        for (const uint32_t nth : {1u, 0u}) {
            const int32_t have = hkArmFault(c.operation, c.fault, nth);
            EXPECT_EQ(have, c.accepted) << "operation " << c.operation << ", fault " << c.fault
                                        << ", nth " << nth << ": have " << have << ", want "
                                        << c.accepted;
        }
    }

    const HostFile file = open("abc");
    char byte = 0;
    ASSERT_EQ(hkArmFault(HK_READ, HK_FAULT_FAIL, 1), 1);
    EXPECT_EQ(hkArmFault(HK_READ, HK_FAULT_SHORT_WRITE, 0), 0);
    EXPECT_EQ(hostRead(file, &byte, 1), -1) << "a refused disarm must leave the fault armed";
    EXPECT_EQ(hostRead(file, &byte, 1), 1);
}

// A byte written just past either end of an allocation is found when it is freed, in every
// build: the kernel stops the process and names the allocation's source.
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(HostKernelDeathTest, AnOverrunIsStoppedAtTheFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int32_t offset : {-1, 5}) {
        EXPECT_DEATH(
            {
                char* memory = static_cast<char*>(hostAlloc(5, 1, 42, u"guard"));
                memory[offset] = 1;
                hostFree(memory, 43, u"guard");
            },
            "hostFree: bytes written .* the 5 bytes allocated at guard line 42")
            << "offset " << offset;
    }
    // Writing up to the last byte is fine.
    char* memory = static_cast<char*>(hostAlloc(5, 1, 42, u"guard"));
    std::memset(memory, 0xFD ^ 0xFF, 5);
    hostFree(memory, 43, u"guard");
}
#endif

#if !defined(_WIN32)
// A file-size limit stores the first bytes of a file and refuses the rest, as a full disk does.
// Whether the refusal comes while writing (the window had to move) or at the close (the last
// window), the kernel must report it, and keep reporting it: a close after a failed write must
// not look like success.
TEST_F(HostKernel, WritesBeyondAFileSizeLimitAreReported)
{
    struct Case {
        const char* what;
        size_t limit;   // bytes the system stores
        size_t total;   // bytes written, in writes of 1000
        bool writeFails;  // some hostWrite reports the failure before the close
    };
    const Case cases[] = {
        {"last window lost at the close", 4096, 30000, false},
        // The window is 1 MiB.
        {"window edge: one byte over", 1048576, 1048577, false},
        {"window full, then the next write", 8192, 1100000, true},
        {"all stored", 200000, 140000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir_ / "limited.bin";
        std::filesystem::remove(path);
        const HostFile file = hostOpen(toHost(path).c_str(),
                                       HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE, HOST_PERMISSION_WRITE);
        ASSERT_NE(file, HOST_FILE_INVALID);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = c.limit;
        setrlimit(RLIMIT_FSIZE, &limited);
        const std::string chunk(1000, 'x');
        bool failedWrite = false;
        for (size_t written = 0; written < c.total; written += chunk.size()) {
            const int32_t n = static_cast<int32_t>(std::min(chunk.size(), c.total - written));
            if (hostWrite(file, chunk.data(), n) != n) {
                failedWrite = true;
                break;
            }
        }
        const uint32_t lostBefore = hkLostWriteCount();
        const int32_t closed = hostClose(file);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        const bool stored = c.total <= c.limit;
        EXPECT_EQ(failedWrite, c.writeFails) << "have a failed write " << failedWrite;
        EXPECT_EQ(closed < 0, !stored) << "have close " << closed << ", want "
                                       << (stored ? "0" : "negative");
        if (!stored) {
            EXPECT_EQ(hkLastError(), EFBIG) << "have errno " << hkLastError();
        }
        if (!stored && !failedWrite) {
            EXPECT_EQ(hkLostWriteCount(), lostBefore + 1);
        }
        if (stored) {
            EXPECT_EQ(std::filesystem::file_size(path), c.total);
        }
    }
}
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XBM_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define XBM_TEST_UNDER_ASAN 1
#endif

#if defined(__linux__) && !defined(XBM_TEST_UNDER_ASAN)
// The address space that this process has mapped, in bytes; 0 where it cannot be told.
unsigned long long mappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// An open whose window cannot be had (an address-space limit, as ulimit -v sets) fails with
// ENOMEM, and the descriptor that it had opened goes with it: the next descriptor made is the one
// that was free before. Caused for real in a child process, whose address space is then cut to a
// little beyond what it has mapped, and filled up to less than the 1 MiB window. (Not under
// memcheck or AddressSanitizer, whose address spaces are their own.)
TEST_F(HostKernel, AnOpenWithoutMemoryForItsWindowKeepsNoDescriptor)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos) {
        GTEST_SKIP() << "under memcheck the address space is memcheck's";
    }
    const auto path = dir_ / "window.bin";
    const std::u16string name = toHost(path);
    const unsigned long long mapped = mappedBytes();
    ASSERT_GT(mapped, 0u) << "have no VmSize in /proc/self/status";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int before = dup(0);
        close(before);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(mapped + 8 * 1024 * 1024);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        // Every block of a window's size that the heap still has or can map is taken (and kept):
        // small allocations still succeed, the window's cannot.
        void* volatile taken = nullptr;  // volatile: kept, not left out by the compiler
        do {
            taken = std::malloc(1 << 20);
        } while (taken != nullptr);
        const HostFile file = hostOpen(name.c_str(), HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE,
                                       HOST_PERMISSION_WRITE);
        if (file != HOST_FILE_INVALID) _exit(11);
        if (hkLastError() != ENOMEM) _exit(12);
        if (access(path.c_str(), F_OK) != 0) _exit(13);  // failed before its open
        const int after = dup(0);
        _exit(after == before ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "have the child ended by signal " << WTERMSIG(status);
    const char* const outcomes[] = {"no limit set", "the open succeeded", "another error than ENOMEM",
                                    "no file opened: the memory failed before the open",
                                    "the open's descriptor left open"};
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << "have " << (code >= 10 && code <= 14 ? outcomes[code - 10] : "exit status")
                       << " (" << code << "), want ENOMEM and no descriptor kept";
}
#endif

// The host's 16-bit names and the bytes of the tool's and Linux's file names: every code point
// survives the trip both ways, and so does every string of bytes, UTF-8 or not (an undecodable
// byte travels as a lone surrogate U+DC80 to U+DCFF); other lone surrogates stand for no byte and
// are refused. Windows names keep any lone surrogate through WTF-8.
TEST(Utf16Text, ConvertsBothWaysAndKeepsEveryByte)
{
    struct ToUtf8 {
        const char* what;
        std::u16string text;
        bool ok;
        std::string utf8;
    };
    const ToUtf8 toUtf8[] = {
        {"ASCII", u"a/b.xbm", true, "a/b.xbm"},
        {"two bytes", u"\u00e9", true, "\xc3\xa9"},
        {"three bytes", u"\u20ac", true, "\xe2\x82\xac"},
        {"a surrogate pair", u"\U0001F600", true, "\xf0\x9f\x98\x80"},
        {"an escaped byte", std::u16string{u'l', char16_t(0xDCE9), u'.'}, true, "l\xe9."},
        {"the highest escaped byte", std::u16string{char16_t(0xDCFF)}, true, "\xff"},
        {"a high surrogate at the end", std::u16string{u'a', char16_t(0xD800)}, false, ""},
        {"a high surrogate before a letter", std::u16string{char16_t(0xDBFF), u'a'}, false, ""},
        {"a low surrogate that escapes no byte", std::u16string{char16_t(0xDC7F), u'a'}, false, ""},
    };
    for (const ToUtf8& c : toUtf8) {
        std::string have;
        const bool ok = utf16text::appendUtf8(c.text.c_str(), &have);
        EXPECT_EQ(ok, c.ok) << c.what << ": have " << ok << ", want " << c.ok;
        if (c.ok) {
            EXPECT_EQ(have, c.utf8) << c.what;
        }
    }

    struct FromUtf8 {
        const char* what;
        std::string utf8;
        std::u16string text;
    };
    const FromUtf8 fromUtf8[] = {
        {"ASCII", "a/b.xbm", u"a/b.xbm"},
        {"four bytes", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"Latin-1", "l\xe9.xbm", std::u16string{u'l', char16_t(0xDCE9), u'.', u'x', u'b', u'm'}},
        {"a stray continuation byte", "a\x80" "b", std::u16string{u'a', char16_t(0xDC80), u'b'}},
        {"a sequence cut short", "\xe2\x82" "b", std::u16string{char16_t(0xDCE2), char16_t(0xDC82), u'b'}},
        {"a sequence cut by the end", "a\xe2", std::u16string{u'a', char16_t(0xDCE2)}},
        {"up to the first null byte", std::string("a\0b", 3), u"a"},
        {"an encoded surrogate, byte by byte", "\xed\xa0\x80",
         std::u16string{char16_t(0xDCED), char16_t(0xDCA0), char16_t(0xDC80)}},
        {"an overlong form, byte by byte", "\xc0\xaf", std::u16string{char16_t(0xDCC0), char16_t(0xDCAF)}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80",
         std::u16string{char16_t(0xDCF4), char16_t(0xDC90), char16_t(0xDC80), char16_t(0xDC80)}},
    };
    for (const FromUtf8& c : fromUtf8) {
        EXPECT_EQ(utf16text::fromUtf8(c.utf8), c.text) << c.what;
    }

    for (uint32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        std::u16string text;
        if (code < 0x10000) {
            text.push_back(static_cast<char16_t>(code));
        } else {
            text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        std::string utf8;
        ASSERT_TRUE(utf16text::appendUtf8(text.c_str(), &utf8)) << "code point " << code;
        ASSERT_EQ(utf16text::fromUtf8(utf8), text) << "code point " << code;
        ASSERT_EQ(utf16text::fromWtf8(utf16text::toWtf8(text.c_str())), text) << "code point " << code;
    }

    // Every byte after every byte, and random strings of bytes: bytes -> UTF-16 -> bytes.
    std::vector<std::string> names;
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) names.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        for (int n = 0; n < 8; ++n) {
            seed = seed * 1103515245u + 12345u;
            const int byte = static_cast<int>((seed >> 16) % 255) + 1;
            name.push_back(static_cast<char>(n % 3 == 0 ? 0x80 + byte % 0x80 : byte));
        }
        names.push_back(name);
    }
    for (const std::string& name : names) {
        std::string back;
        ASSERT_TRUE(utf16text::appendUtf8(utf16text::fromUtf8(name).c_str(), &back));
        ASSERT_EQ(back, name);
    }

    // Any Windows name, lone surrogates and all.
    const std::u16string lone{u'a', char16_t(0xD800), u'x', char16_t(0xDC05), char16_t(0xDFFF), u'b'};
    EXPECT_EQ(utf16text::fromWtf8(utf16text::toWtf8(lone.c_str())), lone);
}

TEST(WritableMemory, TellsWritableFromUnwritable)
{
    char local[64];
    std::vector<char> heap(100000);
    EXPECT_FALSE(isBadWritePtr(local, sizeof local));
    EXPECT_FALSE(isBadWritePtr(heap.data(), heap.size()));
    EXPECT_FALSE(isBadWritePtr(nullptr, 0));
    EXPECT_TRUE(isBadWritePtr(nullptr, 1));
    static const char kReadOnly[8192] = {1};
    EXPECT_TRUE(isBadWritePtr(const_cast<char*>(kReadOnly), sizeof kReadOnly));
    EXPECT_TRUE(isBadWritePtr(reinterpret_cast<void*>(~static_cast<uintptr_t>(0) - 4), 16));
}

// A buffer in a caller's frame is taken without a probe; a range that starts there but runs past
// the stack's end is not, on the main thread (whose end the C library knows from start-up) as on
// any other.
TEST(WritableMemory, TakesStackBuffersUpToTheStacksEndOnEveryThread)
{
    const auto check = [](const char* thread) {
        char local[256];
        EXPECT_FALSE(isBadWritePtr(local, sizeof local)) << thread;
        EXPECT_FALSE(isBadWritePtr(local, 0)) << thread << ": nothing from a local";
        EXPECT_TRUE(isBadWritePtr(local, 64u << 20)) << thread << ": 64 MiB from a local";
        EXPECT_TRUE(isBadWritePtr(local, ~static_cast<size_t>(0)))
            << thread << ": a range from a local that wraps";
    };
    check("main thread");
    std::thread worker(check, "another thread");
    worker.join();
}

}  // namespace

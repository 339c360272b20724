// The tool's checked copy (copyAll), beneath staged input and the copy of a staged result into a
// device or descriptor: a regular file, which Linux copies by sendfile, and a pipe, which the
// read and write loop copies, each whole from where its reading stands, up to a limit and one
// byte beyond it; a failure blamed on the side that failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "test_support.h"
#include "xbmtool/os/file_io.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

enum class Source { File, Pipe, WriteOnly };
enum class Target { File, ReadOnly };

struct Case {
    const char* name;
    Source source;
    size_t size;            // the bytes that the source holds
    size_t skip;            // how many of them were read before the copy
    unsigned long long limit;
    Target target;
    bool ok;
    bool readFailed;        // on failure: whether the reading side failed
    int error;              // on failure: errno, or 0 for any reason the system gives
};

constexpr unsigned long long kNoLimit = ~0ull;
// More than the loop's buffer of 64 KiB and a pipe's buffer.
constexpr size_t kLarge = 200000;

const Case kCases[] = {
    {"file", Source::File, kLarge, 0, kNoLimit, Target::File, true, false, 0},
    {"empty file", Source::File, 0, 0, kNoLimit, Target::File, true, false, 0},
    {"file from where its reading stands", Source::File, 150, 50, kNoLimit, Target::File, true,
     false, 0},
    {"file at the limit", Source::File, 100, 0, 100, Target::File, true, false, 0},
    {"file a byte beyond the limit", Source::File, 101, 0, 100, Target::File, false, true, EFBIG},
    {"file beyond the limit from where it stands", Source::File, 150, 40, 100, Target::File,
     false, true, EFBIG},
    {"pipe", Source::Pipe, kLarge, 0, kNoLimit, Target::File, true, false, 0},
    {"empty pipe", Source::Pipe, 0, 0, kNoLimit, Target::File, true, false, 0},
    {"pipe at the limit", Source::Pipe, kLarge, 0, kLarge, Target::File, true, false, 0},
    {"pipe a byte beyond the limit", Source::Pipe, kLarge + 1, 0, kLarge, Target::File, false,
     true, EFBIG},
    {"target open for reading only", Source::File, 100, 0, kNoLimit, Target::ReadOnly, false,
     false, 0},
    {"source open for writing only", Source::WriteOnly, 0, 0, kNoLimit, Target::File, false, true,
     0},
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

bool makePipe(int fds[2])
{
#if defined(_WIN32)
    return _pipe(fds, 65536, _O_BINARY) == 0;
#else
    return pipe(fds) == 0;
#endif
}

class FileIoTest : public xbmtest::ScratchDirectoryTest {};

TEST_F(FileIoTest, CopyAllCopiesWholeOrBlamesTheSideThatFailed)
{
#if !defined(_WIN32)
    // As in the tool: a pipe's writer left behind by a copy that stopped early fails, not dies.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = pattern(c.size);
        const std::string sourcePath = (dir_ / (std::string("in-") + c.name)).string();
        const std::string targetPath = (dir_ / (std::string("out-") + c.name)).string();
        {
            std::ofstream(sourcePath, std::ios::binary) << bytes;
            std::ofstream(targetPath, std::ios::binary) << "old";
        }
        int from = -1;
        std::thread writer;
        if (c.source == Source::Pipe) {
            int fds[2];
            ASSERT_TRUE(makePipe(fds)) << std::strerror(errno);
            from = fds[0];
            writer = std::thread([&bytes, fd = fds[1]] {
                writeFully(fd, bytes.data(), bytes.size());
                closeFile(fd);
            });
        } else {
            from = c.source == Source::File ? openForReading(sourcePath)
                                            : openForWriting(sourcePath);
            ASSERT_GE(from, 0) << std::strerror(errno);
            char skipped[256];
            if (c.skip > 0) {
                ASSERT_EQ(readSome(from, skipped, c.skip), static_cast<ptrdiff_t>(c.skip));
            }
        }
        const int to = c.target == Target::File ? openForWriting(targetPath)
                                                : openForReading(targetPath);
        ASSERT_GE(to, 0) << std::strerror(errno);

        bool readFailed = !c.readFailed;
        errno = 0;
        const bool ok = copyAll(from, to, &readFailed, c.limit);
        const int error = errno;
        closeFile(from);
        if (writer.joinable()) writer.join();
        EXPECT_TRUE(closeWritten(to)) << std::strerror(errno);

        EXPECT_EQ(ok, c.ok) << "have " << ok << " (" << std::strerror(error) << "), want " << c.ok;
        if (c.ok) {
            const std::string have = xbmtest::fileBytes(targetPath);
            EXPECT_TRUE(have == bytes.substr(c.skip))
                << "have " << have.size() << " bytes, want the source's " << c.size - c.skip
                << " from byte " << c.skip;
            continue;
        }
        EXPECT_EQ(readFailed, c.readFailed)
            << "have the " << (readFailed ? "reading" : "writing") << " side blamed, want the "
            << (c.readFailed ? "reading" : "writing") << " side";
        if (c.error != 0) {
            EXPECT_EQ(error, c.error) << "have \"" << std::strerror(error) << "\", want \""
                                      << std::strerror(c.error) << "\"";
        } else {
            EXPECT_NE(error, 0) << "have no reason, want the system's";
        }
    }
}

}  // namespace

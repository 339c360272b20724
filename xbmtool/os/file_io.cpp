// What both systems' checked file access shares (file_io.h); each system's own calls are in
// file_io_posix.cpp and file_io_win32.cpp.
#include "os/file_io.h"

#include <cerrno>

#include "base/user_locale.h"
#include "hostside/system_error.h"

namespace {

constexpr size_t kCopyBuffer = 1 << 16;

}  // namespace

std::string withReason(const std::string& words, int error)
{
    return error != 0 ? words + ": " + systemErrorText(error) : words;
}

int lastSystemError()
{
    const int error = systemErrorNumber();
    // A failure without a reason is still a failure; it is not reported as "Success".
    return error != 0 ? error : EIO;
}

bool writeFully(int fd, const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ptrdiff_t put = writeSome(fd, bytes, count);
        if (put < 0) {
            errno = lastSystemError();
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool closeWritten(int fd)
{
    const bool closed = closeFile(fd);
    if (!closed) errno = lastSystemError();
    return closed;
}

bool copyAll(int from, int to, bool* readFailed, unsigned long long limit)
{
    unsigned long long copied = 0;
    // More than limit bytes: the reading side's failure.
    const auto tooLong = [readFailed] {
        *readFailed = true;
        errno = EFBIG;
        return false;
    };
    if (copyBySystem(from, to, limit, &copied)) return true;
    if (copied > limit) return tooLong();
    char buffer[kCopyBuffer];
    for (;;) {
        const ptrdiff_t got = readSome(from, buffer, sizeof buffer);
        if (got < 0) {
            *readFailed = true;
            return false;
        }
        if (got == 0) return true;
        copied += static_cast<unsigned long long>(got);
        if (copied > limit) return tooLong();
        if (!writeFully(to, buffer, static_cast<size_t>(got))) {
            *readFailed = false;
            return false;
        }
    }
}

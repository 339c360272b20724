// The POSIX side of the tool's checked file access (file_io.h).
#include "os/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace {

#if defined(__linux__)
// The most that one sendfile call is asked for: the system copies no more than about 2 GiB at
// once anyway.
constexpr size_t kSendPiece = size_t{1} << 30;
#endif

}  // namespace

int openForWriting(const std::string& path, int staged)
{
    const int fd = staged >= 0
                       ? fcntl(staged, F_DUPFD_CLOEXEC, 0)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) errno = lastSystemError();
    return fd;
}

int openForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool closeFile(int fd)
{
    return ::close(fd) == 0;
}

ptrdiff_t readSome(int fd, void* out, size_t count)
{
    for (;;) {
        const ssize_t got = ::read(fd, out, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

ptrdiff_t writeSome(int fd, const void* bytes, size_t count)
{
    for (;;) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put >= 0 || errno != EINTR) return put;
    }
}

// One call where the read and write loop needs hundreds (a 32 MiB picture in 64 KiB pieces). A
// pipe or terminal to read from cannot be sent from: sendfile refuses it before it copies
// anything, and the loop reads it instead; a failure on either side is met again there, on the
// side that has it, which it reports.
bool copyBySystem(int from, int to, unsigned long long limit, unsigned long long* copied)
{
#if defined(__linux__)
    for (;;) {
        // One byte beyond the limit is asked for, so that a longer input is told.
        const unsigned long long room = limit - *copied;
        const size_t want = room < kSendPiece ? static_cast<size_t>(room) + 1 : kSendPiece;
        const ssize_t sent = sendfile(to, from, nullptr, want);
        if (sent == 0) return true;
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        *copied += static_cast<unsigned long long>(sent);
        if (*copied > limit) return false;
    }
#else
    (void)from;
    (void)to;
    (void)limit;
    (void)copied;
    return false;
#endif
}

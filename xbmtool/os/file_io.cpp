#include "os/file_io.h"

#include <cerrno>

#include "hostside/system_error.h"
#include "hostside/utf16_text.h"
#include "base/paths.h"
#include "base/user_locale.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace {

constexpr size_t kCopyBuffer = 1 << 16;

#if defined(__linux__)
// The most that one sendfile call is asked for: the system copies no more than about 2 GiB at
// once anyway.
constexpr size_t kSendPiece = size_t{1} << 30;

// Copies from a file by the system's own copy, which takes no trip through this process's memory
// and one call for what the read and write loop needs hundreds of (a 32 MiB picture in 64 KiB
// pieces). Returns true when from has ended. False when the system cannot copy these two (a pipe
// or terminal to read from: nothing has been copied then) or a copy failed: the loop of copyAll
// goes on from where this stopped, and meets the same failure on the side that has it, which
// it reports. *copied counts what went over.
bool sendAll(int from, int to, unsigned long long limit, unsigned long long* copied)
{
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
}
#endif

}  // namespace

#if defined(_WIN32)
std::wstring nativePath(const std::string& utf8)
{
    const std::u16string path = hostPath(utf8);
    return std::wstring(path.begin(), path.end());
}

std::string utf8FromNative(const wchar_t* text)
{
    // WTF-8, not the system's UTF-8: a name with a lone surrogate, which Windows allows, must
    // come back the same from nativePath.
    return utf16text::toWtf8(reinterpret_cast<const char16_t*>(text));
}
#endif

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

int openForWriting(const std::string& path, int staged)
{
    int fd;
#if defined(_WIN32)
    fd = staged >= 0 ? _dup(staged)
                     : _wopen(nativePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
#else
    fd = staged >= 0 ? fcntl(staged, F_DUPFD_CLOEXEC, 0)
                     : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (fd < 0) errno = lastSystemError();
    return fd;
}

int openForReading(const std::string& path)
{
#if defined(_WIN32)
    return _wopen(nativePath(path).c_str(), _O_RDONLY | _O_BINARY);
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

bool writeFully(int fd, const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
#if defined(_WIN32)
        // The system's own write: the C runtime's takes a short write on a full disk for an
        // invalid argument, where the system stores what fits and then reports the full disk.
        DWORD written = 0;
        SetLastError(0);
        const int put = WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), bytes,
                                  static_cast<DWORD>(count), &written, nullptr)
                            ? static_cast<int>(written)
                            : -1;
#else
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
#endif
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

bool closeFile(int fd)
{
#if defined(_WIN32)
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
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
#if defined(__linux__)
    if (sendAll(from, to, limit, &copied)) return true;
    if (copied > limit) return tooLong();
#endif
    char buffer[kCopyBuffer];
    for (;;) {
#if defined(_WIN32)
        const int got = _read(from, buffer, sizeof buffer);
#else
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
#endif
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

#include "pictures/input_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "output/file_io.h"

namespace {

// Large enough that a raw row of most pictures is one copy and the file a few hundred reads;
// small against the rest of the save's memory.
constexpr size_t kBufferBytes = size_t{1} << 18;

}  // namespace

InputStream::~InputStream()
{
    if (file_ != nullptr && !standardInput_) std::fclose(file_);
}

bool InputStream::open(const std::string& path, std::string* error)
{
    // "-" is standard input, read as it comes: it needs no named copy.
    standardInput_ = path == "-";
#if defined(_WIN32)
    if (standardInput_) _setmode(_fileno(stdin), _O_BINARY);
    // The path is UTF-8; the narrow open would read it in the ANSI code page.
    file_ = standardInput_ ? stdin : _wfopen(nativePath(path).c_str(), L"rb");
#else
    if (standardInput_) {
        file_ = stdin;
    } else {
        // Opened without waiting, so that what the name is can be looked at first (a device
        // that waits for a line cannot hold the open). A FIFO is then opened again as a reader
        // that waits for its writer, as any reader of a FIFO does, through the descriptor that
        // was looked at; anything else reads on with blocking reads.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat found {};
        if (fd >= 0 && fstat(fd, &found) == 0 && S_ISFIFO(found.st_mode)) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            if (reader < 0) reader = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
            struct stat now;
            if (reader >= 0 && (fstat(reader, &now) != 0 || now.st_dev != found.st_dev ||
                                now.st_ino != found.st_ino)) {
                ::close(reader);
                reader = -1;
                errno = ENOENT;
            }
            const int openError = errno;
            ::close(fd);
            fd = reader;
            errno = openError;
        } else if (fd >= 0 && !S_ISREG(found.st_mode)) {
            // (For a regular file the flag changes nothing.)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        if (fd >= 0) {
            file_ = fdopen(fd, "rb");
            if (file_ == nullptr) ::close(fd);
        }
    }
#endif
    if (file_ == nullptr) {
        *error = withReason("cannot open", errno);
        return false;
    }
    // The stream's own buffer takes the bytes in large pieces; a second one in stdio would only
    // copy them once more.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.reset(new unsigned char[kBufferBytes]);
#if defined(_WIN32)
    struct _stat64 status;
    regular_ = _fstat64(_fileno(file_), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    regular_ = fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
    if (regular_) {
        // Standard input may be a file that a caller has read into already.
        const off_t offset = standardInput_ ? lseek(fileno(file_), 0, SEEK_CUR) : 0;
        start_ = offset < 0 ? 0 : offset;
    }
#endif
    if (regular_) {
        const int64_t total = static_cast<int64_t>(status.st_size);
        size_ = total > start_ ? static_cast<uint64_t>(total - start_) : 0;
    }
    return true;
}

bool InputStream::refill()
{
    if (ended_) return false;
    if (at_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
    }
    const size_t got = std::fread(buffer_.get() + end_, 1, kBufferBytes - end_, file_);
    end_ += got;
    if (got == 0) {
        ended_ = true;
        if (std::ferror(file_) != 0) readError_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

size_t InputStream::peek(const unsigned char** bytes, size_t count)
{
    if (count > kPeekLimit) count = kPeekLimit;
    while (end_ - at_ < count && refill()) {
    }
    *bytes = buffer_.get() + at_;
    return end_ - at_ < count ? end_ - at_ : count;
}

size_t InputStream::read(void* out, size_t count)
{
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count) {
        if (at_ == end_) {
            // A large request goes straight into the caller's memory, past the buffer.
            if (count - done >= kBufferBytes && !ended_) {
                const size_t got = std::fread(to + done, 1, count - done, file_);
                done += got;
                if (done < count) {
                    ended_ = true;
                    if (std::ferror(file_) != 0) readError_ = errno != 0 ? errno : EIO;
                    break;
                }
                continue;
            }
            if (!refill()) break;
        }
        const size_t take = end_ - at_ < count - done ? end_ - at_ : count - done;
        std::memcpy(to + done, buffer_.get() + at_, take);
        at_ += take;
        done += take;
    }
    return done;
}

#if !defined(_WIN32)
bool InputStream::readAt(uint64_t offset, void* out, size_t count) const
{
    if (!regular_ || offset > size_ || count > size_ - offset) return false;
    auto* to = static_cast<unsigned char*>(out);
    while (count > 0) {
        const off_t where = static_cast<off_t>(start_ + static_cast<int64_t>(offset));
        const ssize_t got = pread(fileno(file_), to, count, where);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        to += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}
#endif

bool InputStream::readRest(std::string* bytes)
{
    do {
        bytes->append(reinterpret_cast<const char*>(buffer_.get() + at_), end_ - at_);
        at_ = end_;
    } while (refill());
    return readError_ == 0;
}

#include "pictures/input_stream.h"

#include <cerrno>
#include <cstring>

#include "os/file_io.h"
#include "os/os_files.h"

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
    file_ = openPictureInput(path);
    if (file_ == nullptr) {
        const std::string reason = openFailureReason(path, errno);
        *error = "cannot open the file" + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    // The stream's own buffer takes the bytes in large pieces; a second one in stdio would only
    // copy them once more.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.reset(new unsigned char[kBufferBytes]);
    int64_t total = 0;
    regular_ = regularFileSpan(file_, standardInput_, &total, &start_);
    if (regular_) {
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

bool InputStream::readAt(uint64_t offset, void* out, size_t count) const
{
    if (!regular_ || offset > size_ || count > size_ - offset) return false;
    return readFileAt(file_, start_ + static_cast<int64_t>(offset), out, count);
}

bool InputStream::readRest(std::string* bytes)
{
    do {
        bytes->append(reinterpret_cast<const char*>(buffer_.get() + at_), end_ - at_);
        at_ = end_;
    } while (refill());
    return readError_ == 0;
}

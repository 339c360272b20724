/*
 * Writes a picture as raw PBM: begin opens the output and queues the header, row queues one packed
 * row at a time, and finish writes what is left and closes. Header and rows alike pass through
 * put, which gathers them in buffer_ and has flush empty it before it would outgrow kBufferSize.
 */
#include "pictures/pbm_writer.h"

#include <memory>

#include <cerrno>
#include <cstdio>
#include <cstdint>

#include "os/file_io.h"
#include "pictures/picture.h"

namespace {

// The picture goes out in pieces of 1 MiB (a 16384 x 16384 load writes 33 of them, where 64 KiB
// pieces took 513 system calls); a smaller picture gets a buffer of its own size.
constexpr size_t kBufferSize = 1 << 20;

// The writer's failures name the system's reason.
std::string cannotWrite()
{
    return withReason("cannot write", errno);
}

}  // namespace

PbmWriter::~PbmWriter()
{
    // The descriptor is still open here when finish was not reached or its flush failed; rows left
    // in buffer_ are dropped.
    if (fd_ >= 0) closeWritten(fd_);
}

bool PbmWriter::begin(int32_t width, int32_t height, std::string* error)
{
    fd_ = openForWriting(path_, staged_);
    if (fd_ < 0) {
        *error = cannotWrite();
        return false;
    }
    rowBytes_ = packedRowBytes(static_cast<uint64_t>(width));
    char head[64];
    const int n = std::snprintf(head, sizeof head, "P4\n%d %d\n", static_cast<int>(width),
                                static_cast<int>(height));
    // The exact size of the file: 12 x 3 pixels make 3 rows of 2 bytes behind the 8 bytes of
    // "P4\n12 3\n", so 14 bytes are reserved.
    const uint64_t whole = static_cast<uint64_t>(rowBytes_) * static_cast<uint64_t>(height) +
                           static_cast<size_t>(n);
    buffer_.reserve(whole < kBufferSize ? static_cast<size_t>(whole) : kBufferSize);
    return put(head, static_cast<size_t>(n), error);
}

bool PbmWriter::row(const uint8_t* bits, int32_t /*index*/, std::string* error)
{
    return put(bits, rowBytes_, error);
}

bool PbmWriter::put(const void* bytes, size_t count, std::string* error)
{
    if (buffer_.size() + count > kBufferSize && !flush(error)) return false;
    // Nothing is waiting in buffer_ here, since any byte in it would have forced the flush above,
    // so writing directly keeps the bytes in order.
    if (count >= kBufferSize) {
        if (writeFully(fd_, bytes, count)) return true;
        *error = cannotWrite();
        return false;
    }
    const char* in = static_cast<const char*>(bytes);
    buffer_.insert(buffer_.end(), in, in + count);
    return true;
}

bool PbmWriter::flush(std::string* error)
{
    const bool ok = buffer_.empty() || writeFully(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok) *error = cannotWrite();
    return ok;
}

bool PbmWriter::finish(std::string* error)
{
    if (!flush(error)) return false;
    const int fd = fd_;
    // Given up before the close, so that the destructor does not close the descriptor again even
    // when closeWritten fails.
    fd_ = -1;
    if (closeWritten(fd)) return true;
    *error = cannotWrite();
    return false;
}

std::unique_ptr<RowSink> makePbmWriter(const std::string& path, int staged)
{
    return std::make_unique<PbmWriter>(path, staged);
}

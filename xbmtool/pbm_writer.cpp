/*
 * Writes a picture as raw PBM in the order begin, row, finish: begin opens the file and sends the
 * header, and finish reports write errors that show only at the close.
 */
#include "pbm_writer.h"

#include <cerrno>
#include <cstring>

namespace {

// The writer's failures name the system's reason.
std::string cannotWrite()
{
    return std::string("cannot write: ") + std::strerror(errno);
}

}  // namespace

PbmWriter::~PbmWriter()
{
    if (file_ != nullptr) std::fclose(file_);
}

bool PbmWriter::begin(int32_t width, int32_t height, std::string* error)
{
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        *error = cannotWrite();
        return false;
    }
    // Rounded up to whole bytes: a width of 8 gives 1, a width of 9 gives 2.
    rowBytes_ = (static_cast<size_t>(width) + 7) / 8;
    // Rows are small; a larger buffer spares a system call per few rows.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    if (std::fprintf(file_, "P4\n%d %d\n", static_cast<int>(width), static_cast<int>(height)) < 0) {
        *error = cannotWrite();
        return false;
    }
    return true;
}

bool PbmWriter::row(const uint8_t* bits, int32_t /*index*/, std::string* error)
{
    if (std::fwrite(bits, 1, rowBytes_, file_) != rowBytes_) {
        *error = cannotWrite();
        return false;
    }
    return true;
}

bool PbmWriter::finish(std::string* error)
{
    const bool ok = std::fclose(file_) == 0;
    // fclose ends the stream even when it fails, so the destructor must not close it again.
    file_ = nullptr;
    if (!ok) *error = cannotWrite();
    return ok;
}

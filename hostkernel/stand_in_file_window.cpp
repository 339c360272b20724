// The window of a real file: reads are served from it and writes gathered in it, and a system
// call is made only when the window must move. The filter asks for its position, reads at most
// 255 bytes and seeks once per line, so nearly every call is a copy in memory. A file opened for
// writing gets a 1 MiB window, for the system writes of a large save; one opened for reading only
// gets no more than it holds, and at most 256 KiB: past that a larger window saves nothing but
// the page faults of its first use, which in a batch wait for the other threads' changes to the
// memory map (bench/README.md). Bytes pass unchanged, with no line-end translation.
//
// A gathered write is stored later than hostWrite reports it, so a failure to store it (a full
// disk, a file-size limit) is remembered on the file: every later write fails, and hostClose
// returns -1 whenever anything written to the file was not stored.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "stand_in_state.h"

#if defined(_WIN32)
#include <io.h>
// From the system's own headers, which cannot be included here: they declare a function OpenFile.
extern "C" __declspec(dllimport) int __stdcall WriteFile(void* file, const void* buffer,
                                                         unsigned long count,
                                                         unsigned long* written, void* overlapped);
#else
#include <unistd.h>
#endif

namespace standin {

namespace {

int64_t systemReadAt(int fd, uint8_t* buffer, size_t count, int64_t offset)
{
#if defined(_WIN32)
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const int got = _read(fd, buffer, static_cast<unsigned>(count));
    return got;
#else
    ssize_t got;
    do {
        got = pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
#endif
}

bool systemWriteAt(int fd, const uint8_t* buffer, size_t count, int64_t offset)
{
#if defined(_WIN32)
    // The system's own write: the C runtime's takes a short write on a full disk for an invalid
    // argument, where the system stores what fits and then reports the full disk.
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return false;
    void* handle = reinterpret_cast<void*>(_get_osfhandle(fd));
    while (count > 0) {
        unsigned long written = 0;
        const int put = WriteFile(handle, buffer, static_cast<unsigned long>(count), &written,
                                  nullptr)
                            ? static_cast<int>(written)
                            : -1;
        if (put <= 0) {
            // A write that stores nothing without an error (a full disk on some systems) is
            // still a failure, with the reason the system gives for it elsewhere.
            if (put == 0) errno = ENOSPC;
            return false;
        }
        buffer += put;
        count -= static_cast<size_t>(put);
    }
    return true;
#else
    while (count > 0) {
        const ssize_t put = pwrite(fd, buffer, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        buffer += put;
        count -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
#endif
}

}  // namespace

bool flush(OpenFile* f)
{
    if (f->dirtyEnd <= f->dirtyBegin) return !f->storeFailed;
    const bool ok = systemWriteAt(f->fd, f->window.get() + f->dirtyBegin, f->dirtyEnd - f->dirtyBegin,
                                  f->windowStart + static_cast<int64_t>(f->dirtyBegin));
    f->dirtyBegin = f->dirtyEnd = 0;
    if (!ok) {
        noteError();
        f->storeFailed = true;
    }
    return ok;
}

namespace {

// Fills the window from the file at position, storing what it gathered first. The first fill
// of a file opened for reading only reads no more than a header takes, which is all that
// fltInfo reads: the rest of a large window would be copied and its pages faulted in for
// nothing (a third of a millisecond for 256 KiB). A load goes on with whole windows.
bool refill(OpenFile* f, int64_t position)
{
    if (!flush(f)) return false;
    const size_t count = f->writable || f->windowFilled
                             ? f->windowCapacity
                             : std::min(f->windowCapacity, kFirstReadFill);
    f->windowFilled = true;
    const int64_t got = systemReadAt(f->fd, f->window.get(), count, position);
    if (got < 0) {
        noteError();
        return false;
    }
    f->windowStart = position;
    f->windowLength = static_cast<size_t>(got);
    return true;
}

}  // namespace

void allocateWindow(OpenFile* f)
{
    // Left unset: only the bytes read or written into it are ever looked at, and a small file
    // touches no more of it than it holds. A file opened for reading only gets no more window
    // than it holds (reads end at the size it had when it was opened), so that an icon's window
    // is a small allocation, not a mapping made and removed for it.
    f->windowCapacity = f->writable ? kWindowSize
                                    : static_cast<size_t>(std::clamp<int64_t>(
                                          f->size, static_cast<int64_t>(kMinimumReadWindow),
                                          static_cast<int64_t>(kReadWindowSize)));
    f->window = std::unique_ptr<uint8_t[]>(new uint8_t[f->windowCapacity]);
}

int32_t fileRead(OpenFile* f, uint8_t* out, int32_t count)
{
    // A read inside the window was served by hostRead (readInWindow) already.
    const size_t wanted = static_cast<size_t>(count);
    size_t done = 0;
    while (done < wanted) {
        const int64_t windowEnd = f->windowStart + static_cast<int64_t>(f->windowLength);
        if (f->position >= f->windowStart && f->position < windowEnd) {
            const size_t offset = static_cast<size_t>(f->position - f->windowStart);
            const size_t available = f->windowLength - offset;
            // A read that runs over the window's end while the file goes on is served whole from
            // a window that starts at its first byte: the filter seeks back into the bytes it has
            // just read, after every line, and they must not have left the window (else every
            // window would be read twice).
            if (available < wanted && done == 0 && wanted <= f->windowCapacity && windowEnd < f->size &&
                offset != 0) {
                if (!refill(f, f->position)) return -1;
                continue;
            }
            const size_t n = std::min(wanted - done, available);
            std::memcpy(out + done, f->window.get() + offset, n);
            done += n;
            f->position += static_cast<int64_t>(n);
            continue;
        }
        if (f->position >= f->size) break;
        if (!refill(f, f->position)) return -1;
        if (f->windowLength == 0) break;
    }
    return static_cast<int32_t>(done);
}

int32_t fileWrite(OpenFile* f, const uint8_t* in, int32_t count)
{
    if (f->storeFailed) return -1;
    const size_t n = static_cast<size_t>(count);
    const int64_t windowEnd = f->windowStart + static_cast<int64_t>(f->windowLength);
    const bool inWindow = f->position >= f->windowStart && f->position <= windowEnd &&
                          static_cast<size_t>(f->position - f->windowStart) + n <= f->windowCapacity;
    if (!inWindow) {
        if (!flush(f)) return -1;
        if (n >= f->windowCapacity) {
            if (!systemWriteAt(f->fd, in, n, f->position)) {
                noteError();
                f->storeFailed = true;
                return -1;
            }
            f->windowLength = 0;
            f->position += count;
            f->size = std::max(f->size, f->position);
            return count;
        }
        f->windowStart = f->position;
        f->windowLength = 0;
    }
    const size_t offset = static_cast<size_t>(f->position - f->windowStart);
    std::memcpy(f->window.get() + offset, in, n);
    if (f->dirtyEnd <= f->dirtyBegin) {
        f->dirtyBegin = offset;
        f->dirtyEnd = offset + n;
    } else {
        f->dirtyBegin = std::min(f->dirtyBegin, offset);
        f->dirtyEnd = std::max(f->dirtyEnd, offset + n);
    }
    // A gap between the old window's end and this write would hold stale bytes; the window is
    // contiguous because writes only continue it or start it anew.
    f->windowLength = std::max(f->windowLength, offset + n);
    f->position += count;
    f->size = std::max(f->size, f->position);
    return count;
}

}  // namespace standin

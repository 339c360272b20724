// The stand-in kernel's files by integer handle: open, close, seek, read and write, on real files
// through a buffered window (stand_in_file_window.cpp) and on memory files
// (stand_in_memory_files.cpp). The errno of the last failed system call is kept, for the calling
// thread, for the reference host's messages (hkLastError).
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "stand_in_state.h"
#include "hostside/utf16_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#define close _close
#else
#include <unistd.h>
#endif

namespace standin {

HandleTable gHandles;

HandleTable::~HandleTable()
{
    for (size_t index = 0; index < slotsUsed; ++index) {
        delete slots[index].load(std::memory_order_relaxed);
    }
}

HostFile addFile(std::unique_ptr<OpenFile> file)
{
    HandleTable& table = gHandles;
    std::lock_guard<std::mutex> held(table.lock);
    size_t index = 0;
    while (index < table.slotsUsed &&
           table.slots[index].load(std::memory_order_relaxed) != nullptr) {
        ++index;
    }
    if (index == HandleTable::kSlots) {
        if (file->fd >= 0) close(file->fd);
        setLastError(EMFILE);
        return HOST_FILE_INVALID;
    }
    if (index == table.slotsUsed) ++table.slotsUsed;
    table.slots[index].store(file.release(), std::memory_order_release);
    ++table.openCount;
    return static_cast<HostFile>(index) + kFirstHandle;
}

void removeFile(HostFile file)
{
    HandleTable& table = gHandles;
    const size_t index = static_cast<size_t>(file - kFirstHandle);
    OpenFile* f = nullptr;
    {
        std::lock_guard<std::mutex> held(table.lock);
        f = table.slots[index].exchange(nullptr, std::memory_order_acq_rel);
        --table.openCount;
    }
    delete f;
}

}  // namespace standin

using namespace standin;

namespace {

#if !defined(_WIN32)
// "/proc/self/fd/N/NAME" names NAME in the directory open as descriptor N of this process, which
// is how /proc resolves it whatever that directory is called meanwhile. Such a name is opened
// relative to N here, so that it means the same where /proc is not mounted (a chroot, a
// container). *directoryFd is -1 for any other path.
const char* underOwnDescriptor(const char* path, int* directoryFd)
{
    static const char kPrefix[] = "/proc/self/fd/";
    *directoryFd = -1;
    if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return path;
    const char* p = path + sizeof kPrefix - 1;
    int fd = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 9; ++p, ++digits) fd = fd * 10 + (*p - '0');
    if (digits == 0 || *p != '/' || p[1] == '\0') return path;
    *directoryFd = fd;
    return p + 1;
}
#endif

// The file at path, opened by name as access and permission ask; -1 with the last error set.
int openByName(const char16_t* path, int32_t access, int32_t permission)
{
    const int32_t mode = access & HOST_OPEN_ACCESS_MASK;
    int flags = mode == HOST_OPEN_READ_ONLY    ? O_RDONLY
                : mode == HOST_OPEN_WRITE_ONLY ? O_WRONLY
                                               : O_RDWR;
    if (access & HOST_OPEN_CREATE) flags |= O_CREAT;
    if (access & HOST_OPEN_TRUNCATE) flags |= O_TRUNC;
    if (access & HOST_OPEN_EXCLUSIVE) flags |= O_EXCL;
#if defined(_WIN32)
    flags |= O_BINARY;
    const int pmode = ((permission & HOST_PERMISSION_READ) ? _S_IREAD : 0) |
                      ((permission & HOST_PERMISSION_WRITE) ? _S_IWRITE : 0);
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(path), flags, pmode);
#else
    flags |= O_CLOEXEC;
    std::string utf8;
    if (!utf16text::appendUtf8(path, &utf8)) {
        setLastError(EINVAL);
        return -1;
    }
    // As on Windows, a file can always be read; the write permission adds writing. The umask
    // applies as usual.
    const mode_t pmode = 0444 | ((permission & HOST_PERMISSION_WRITE) ? 0222 : 0);
    // Non-blocking, so that a FIFO that no one writes, or a device that waits for a line, cannot
    // hold the open: it is looked at first and refused below. (The flag changes nothing for the
    // regular files that are kept.)
    int directoryFd = -1;
    const char* name = underOwnDescriptor(utf8.c_str(), &directoryFd);
    const int fd = directoryFd >= 0 ? openat(directoryFd, name, flags | O_NONBLOCK, pmode)
                                    : open(name, flags | O_NONBLOCK, pmode);
#endif
    if (fd < 0) noteError();
    return fd;
}

// The calling thread's bound output (hkBindOutput).
thread_local const char16_t* tBoundPath = nullptr;
thread_local int tBoundDescriptor = -1;

bool isBoundPath(const char16_t* path)
{
    const char16_t* bound = tBoundPath;
    if (bound == nullptr) return false;
    for (; *path == *bound; ++path, ++bound) {
        if (*path == u'\0') return true;
    }
    return false;
}

// A descriptor of the kernel's own of the bound file; -1 with the last error set.
int openBoundFile()
{
#if defined(_WIN32)
    const int fd = _dup(tBoundDescriptor);
#else
    const int fd = fcntl(tBoundDescriptor, F_DUPFD_CLOEXEC, 0);
#endif
    if (fd < 0) noteError();
    return fd;
}

// Empties the bound file open as fd; false with the last error set.
bool emptyBoundFile(int fd)
{
#if defined(_WIN32)
    const bool emptied = _chsize_s(fd, 0) == 0;
#else
    int result;
    do {
        result = ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    const bool emptied = result == 0;
#endif
    if (!emptied) noteError();
    return emptied;
}

// A descriptor closed when its scope ends, unless it was released.
class DescriptorHeld {
public:
    explicit DescriptorHeld(int fd) : fd_(fd) {}
    ~DescriptorHeld()
    {
        if (fd_ >= 0) close(fd_);
    }
    DescriptorHeld(const DescriptorHeld&) = delete;
    DescriptorHeld& operator=(const DescriptorHeld&) = delete;
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

HostFile openHostFile(const char16_t* path, int32_t access, int32_t permission)
{
    const int32_t mode = access & HOST_OPEN_ACCESS_MASK;
    const bool writable = mode == HOST_OPEN_READ_WRITE || mode == HOST_OPEN_WRITE_ONLY;
    auto file = std::make_unique<OpenFile>();
    file->writable = writable;

    int fd = -1;
    bool bound = false;
    if (writable && isBoundPath(path)) {
        // Served from the host's file, never opened by name (hkBindOutput).
        fd = openBoundFile();
        if (fd < 0) return HOST_FILE_INVALID;
        bound = true;
#if STAND_IN_TEST_CONTROLS
    } else if (namesMemoryFile(path)) {
        if (!openMemoryFile(path, access, file.get())) return HOST_FILE_INVALID;
        return addFile(std::move(file));
#endif
    } else {
        fd = openByName(path, access, permission);
        if (fd < 0) return HOST_FILE_INVALID;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Directories and devices are no image files; a FIFO or terminal cannot be positioned.
        setLastError(S_ISDIR(info.st_mode) ? EISDIR : ESPIPE);
        close(fd);
        return HOST_FILE_INVALID;
    }
    // Emptied only when it holds anything: the file that the host made for the save is empty,
    // and truncating an unnamed file on ext4 costs about 250 us even then (bench/README.md).
    if (bound && (access & HOST_OPEN_TRUNCATE) && info.st_size > 0) {
        if (!emptyBoundFile(fd)) {
            close(fd);
            return HOST_FILE_INVALID;
        }
        info.st_size = 0;
    }

    file->size = static_cast<int64_t>(info.st_size);
    {
        // The window's memory may not be had: the descriptor goes with the exception.
        DescriptorHeld held(fd);
        allocateWindow(file.get());
        file->fd = held.release();
    }
    return addFile(std::move(file));
}

// A seek on an open file, once counted and let through by any armed fault.
int32_t seekFile(OpenFile* f, int32_t offset, int32_t origin)
{
    int64_t base;
    switch (origin) {
    case HOST_SEEK_START: base = 0; break;
    case HOST_SEEK_CURRENT: base = f->position; break;
    case HOST_SEEK_END: base = f->size; break;
    default: return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    f->position = target;
    return static_cast<int32_t>(target);
}

// A read once counted and let through by any armed fault, also of a bad handle or argument.
// Out of line: hostRead serves a line's read inside the window itself, without a call.
[[gnu::noinline]] int32_t readFile(OpenFile* f, void* buffer, int32_t count)
{
    if (f == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return -1;
    if (count == 0) return 0;  // also into no buffer, which no copy may be handed
    uint8_t* out = static_cast<uint8_t*>(buffer);
#if STAND_IN_TEST_CONTROLS
    if (f->memory) return memoryRead(f, out, count);
#endif
    return readInWindow(f, out, count) ? count : fileRead(f, out, count);
}

}  // namespace

extern "C" {

HostFile FLT_CALL hostOpen(const char16_t* path, int32_t access, int32_t permission)
{
    if (faultStrikes(HK_OPEN) || path == nullptr) return HOST_FILE_INVALID;
    // Nothing may be thrown through the filter: memory that cannot be had fails the open.
    try {
        return openHostFile(path, access, permission);
    } catch (const std::bad_alloc&) {
        setLastError(ENOMEM);
        return HOST_FILE_INVALID;
    }
}

int32_t FLT_CALL hostClose(HostFile file)
{
    // An armed fault stands for a last window that cannot be stored: the file is closed all the
    // same, its gathered bytes are lost, and the close says so.
    const bool struck = faultStrikes(HK_CLOSE);
    OpenFile* f = lookup(file);
    if (f == nullptr) return -1;
    int32_t result = 0;
    if (struck && f->writable) {
        f->dirtyBegin = f->dirtyEnd = 0;
        f->storeFailed = true;
        setLastError(EIO);
    }
    if (f->fd >= 0) {
        if (!flush(f)) {
            countLostWrite();
            result = -1;
        }
        if (close(f->fd) != 0) {
            noteError();
            result = -1;
        }
    } else if (f->storeFailed) {
        countLostWrite();
        result = -1;
    }
    removeFile(file);
    return result;
}

int32_t FLT_CALL hostSeek(HostFile file, int32_t offset, int32_t origin)
{
    if (faultStrikes(HK_SEEK)) return -1;
    OpenFile* f = lookup(file);
    if (f == nullptr) return -1;
    // The filter's two seeks of every line, taken first: to a position from the start (any
    // offset of 0 or more is one), and the position asked for (which reads of a file larger
    // than 2 GiB may have taken past what the answer can hold: seekFile refuses that).
    if (origin == HOST_SEEK_START && offset >= 0) {
        f->position = offset;
        return offset;
    }
    if (origin == HOST_SEEK_CURRENT && offset == 0 && f->position <= INT32_MAX) {
        return static_cast<int32_t>(f->position);
    }
    return seekFile(f, offset, origin);
}

int32_t FLT_CALL hostRead(HostFile file, void* buffer, int32_t count)
{
    if (faultStrikes(HK_READ)) return -1;
    OpenFile* f = lookup(file);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // A line's read inside the window; readFile takes the rest: other counts, memory files, a
    // bad handle or buffer, and reads that move the window.
    if (count == kLineRead && f != nullptr && out != nullptr && readLineInWindow(f, out)) {
        return count;
    }
    return readFile(f, buffer, count);
}

int32_t FLT_CALL hostWrite(HostFile file, const void* buffer, int32_t count)
{
    int32_t fault = HK_FAULT_FAIL;
    const bool struck = faultStrikes(HK_WRITE, &fault);
    OpenFile* f = lookup(file);
    if (f == nullptr || !f->writable || count < 0 || (count > 0 && buffer == nullptr)) return -1;
    if (struck && fault == HK_FAULT_FAIL) return -1;
    if (struck && fault == HK_FAULT_SHORT_WRITE && count > 0) --count;
    if (count == 0) return 0;
    if (f->position + static_cast<int64_t>(count) > INT32_MAX) return -1;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
#if STAND_IN_TEST_CONTROLS
    if (f->memory) return memoryWrite(f, in, count);
#endif
    return fileWrite(f, in, count);
}

}  // extern "C"

#if STAND_IN_TEST_CONTROLS
HK_API uint32_t hkOpenFileCount(void)
{
    HandleTable& table = gHandles;
    std::lock_guard<std::mutex> held(table.lock);
    return table.openCount;
}

HK_API int32_t hkIsOpen(int32_t file)
{
    return lookup(file) != nullptr ? 1 : 0;
}

HK_API uint32_t hkLostWriteCount(void)
{
    return kernel().lostWrites;
}
#endif

HK_API int32_t hkBindOutput(const char16_t* path, int32_t descriptor)
{
    if (path == nullptr || descriptor < 0) return 0;
    tBoundPath = path;
    tBoundDescriptor = descriptor;
    return 1;
}

HK_API void hkUnbindOutput(void)
{
    tBoundPath = nullptr;
    tBoundDescriptor = -1;
}

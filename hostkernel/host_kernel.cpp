// The stand-in host kernel: files by integer handle, tagged allocations, fill, copy and the
// palette service, with the counters and fault injection of kernel_control.h.
//
// Files are buffered: the filter asks for its position, reads at most 255 bytes and seeks once per
// line, so reads are served from a 64 KiB window and writes are gathered in it; a system call is
// made only when the window must move. Bytes pass unchanged, with no line-end translation.
//
// A gathered write is stored later than hostWrite reports it, so a failure to store it (a full
// disk, a file-size limit) is remembered on the file: every later write fails, and hostClose
// returns -1 whenever anything written to the file was not stored. The errno of the last failed
// system call is kept for the reference host's messages (hkLastError).
#define HOSTKERNEL_BUILDING 1

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#define close _close
// From the system's own headers, which cannot be included here: they declare a function OpenFile.
extern "C" __declspec(dllimport) int __stdcall WriteFile(void* file, const void* buffer,
                                                         unsigned long count,
                                                         unsigned long* written, void* overlapped);
#else
#include <unistd.h>
#endif

#include "../host/host_kernel.h"
#include "system_error.h"
#include "kernel_control.h"

namespace {

constexpr size_t kWindowSize = 64 * 1024;
constexpr HostFile kFirstHandle = 3;
constexpr char16_t kMemoryPrefix[] = u"mem:";

struct MemoryFile {
    std::vector<uint8_t> bytes;
};

struct OpenFile {
    int fd = -1;                              // a real file, or
    std::shared_ptr<MemoryFile> memory;       // a memory file
    bool writable = false;
    int64_t size = 0;                         // logical size, gathered writes included
    int64_t position = 0;
    std::unique_ptr<uint8_t[]> window;        // a copy of [windowStart, windowStart + windowLength)
    int64_t windowStart = 0;
    size_t windowLength = 0;
    size_t dirtyBegin = 0, dirtyEnd = 0;      // gathered writes within the window
    bool storeFailed = false;                 // a write was lost: the file is not what was written
};

struct Allocation {
    uint32_t bytes;
    int32_t line;
    std::u16string tag;
};

struct Kernel {
    std::vector<std::unique_ptr<OpenFile>> files;  // index = handle - kFirstHandle
    uint32_t openCount = 0;
    std::map<const void*, Allocation> allocations;
    std::array<uint32_t, HK_OPERATION_COUNT> calls{};
    std::array<uint32_t, HK_OPERATION_COUNT> faultAt{};
    std::array<int32_t, HK_OPERATION_COUNT> faultKind{};
    uint32_t lostWrites = 0;
    int lastError = 0;
    bool memoryFilesEnabled = false;
    std::unordered_map<std::u16string, std::shared_ptr<MemoryFile>> memoryFiles;
};

Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

// Counts a call and tells whether an armed fault strikes it, and which.
bool faultStrikes(int32_t operation, int32_t* kind = nullptr)
{
    Kernel& k = kernel();
    const uint32_t n = ++k.calls[operation];
    if (k.faultAt[operation] == 0 || n != k.faultAt[operation]) return false;
    if (kind) *kind = k.faultKind[operation];
    return true;
}

OpenFile* lookup(HostFile file)
{
    Kernel& k = kernel();
    const int64_t index = static_cast<int64_t>(file) - kFirstHandle;
    if (index < 0 || index >= static_cast<int64_t>(k.files.size())) return nullptr;
    return k.files[static_cast<size_t>(index)].get();
}

std::u16string toU16(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

#if !defined(_WIN32)
// UTF-16 to UTF-8 for the Linux file system; false on a lone surrogate.
bool toUtf8(const char16_t* text, std::string* out)
{
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}
#endif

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

// Remembers why a system call failed, for hkLastError.
void noteError()
{
    kernel().lastError = systemErrorNumber();
}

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

int32_t memoryRead(OpenFile* f, uint8_t* out, int32_t count)
{
    const std::vector<uint8_t>& bytes = f->memory->bytes;
    if (f->position >= static_cast<int64_t>(bytes.size())) return 0;
    const size_t available = bytes.size() - static_cast<size_t>(f->position);
    const size_t n = std::min(available, static_cast<size_t>(count));
    std::memcpy(out, bytes.data() + f->position, n);
    f->position += static_cast<int64_t>(n);
    return static_cast<int32_t>(n);
}

int32_t fileRead(OpenFile* f, uint8_t* out, int32_t count)
{
    size_t done = 0;
    const size_t wanted = static_cast<size_t>(count);
    while (done < wanted) {
        const int64_t windowEnd = f->windowStart + static_cast<int64_t>(f->windowLength);
        if (f->position >= f->windowStart && f->position < windowEnd) {
            const size_t offset = static_cast<size_t>(f->position - f->windowStart);
            const size_t n = std::min(wanted - done, f->windowLength - offset);
            std::memcpy(out + done, f->window.get() + offset, n);
            done += n;
            f->position += static_cast<int64_t>(n);
            continue;
        }
        if (f->position >= f->size) break;
        if (!flush(f)) return -1;
        const int64_t got = systemReadAt(f->fd, f->window.get(), kWindowSize, f->position);
        if (got < 0) {
            noteError();
            return -1;
        }
        f->windowStart = f->position;
        f->windowLength = static_cast<size_t>(got);
        if (got == 0) break;
    }
    return static_cast<int32_t>(done);
}

int32_t memoryWrite(OpenFile* f, const uint8_t* in, int32_t count)
{
    std::vector<uint8_t>& bytes = f->memory->bytes;
    const size_t end = static_cast<size_t>(f->position) + static_cast<size_t>(count);
    if (end > bytes.size()) bytes.resize(end, 0);
    std::memcpy(bytes.data() + f->position, in, static_cast<size_t>(count));
    f->position = static_cast<int64_t>(end);
    f->size = static_cast<int64_t>(bytes.size());
    return count;
}

int32_t fileWrite(OpenFile* f, const uint8_t* in, int32_t count)
{
    if (f->storeFailed) return -1;
    const size_t n = static_cast<size_t>(count);
    const int64_t windowEnd = f->windowStart + static_cast<int64_t>(f->windowLength);
    const bool inWindow = f->position >= f->windowStart && f->position <= windowEnd &&
                          static_cast<size_t>(f->position - f->windowStart) + n <= kWindowSize;
    if (!inWindow) {
        if (!flush(f)) return -1;
        if (n >= kWindowSize) {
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

bool hasMemoryPrefix(const char16_t* path)
{
    for (size_t i = 0; kMemoryPrefix[i]; ++i) {
        if (path[i] != kMemoryPrefix[i]) return false;
    }
    return true;
}

HostFile addFile(std::unique_ptr<OpenFile> file)
{
    Kernel& k = kernel();
    size_t index = 0;
    while (index < k.files.size() && k.files[index]) ++index;
    if (index == k.files.size()) k.files.emplace_back();
    k.files[index] = std::move(file);
    ++k.openCount;
    return static_cast<HostFile>(index) + kFirstHandle;
}

}  // namespace

extern "C" {

HostFile FLT_CALL hostOpen(const char16_t* path, int32_t access, int32_t permission)
{
    if (faultStrikes(HK_OPEN) || path == nullptr) return HOST_FILE_INVALID;
    Kernel& k = kernel();
    const int32_t mode = access & 3;
    const bool writable = mode == HOST_OPEN_READ_WRITE || mode == 1;
    auto file = std::make_unique<OpenFile>();
    file->writable = writable;

    if (k.memoryFilesEnabled && hasMemoryPrefix(path)) {
        const std::u16string name(path);
        auto found = k.memoryFiles.find(name);
        if (found == k.memoryFiles.end()) {
            if (!(access & HOST_OPEN_CREATE)) return HOST_FILE_INVALID;
            found = k.memoryFiles.emplace(name, std::make_shared<MemoryFile>()).first;
        }
        if (access & HOST_OPEN_TRUNCATE) found->second->bytes.clear();
        file->memory = found->second;
        file->size = static_cast<int64_t>(file->memory->bytes.size());
        return addFile(std::move(file));
    }

    int flags = mode == HOST_OPEN_READ_ONLY ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
    if (access & HOST_OPEN_CREATE) flags |= O_CREAT;
    if (access & HOST_OPEN_TRUNCATE) flags |= O_TRUNC;
    if (access & 0x0400) flags |= O_EXCL;
#if defined(_WIN32)
    flags |= O_BINARY;
    const int pmode = ((permission & HOST_PERMISSION_READ) ? _S_IREAD : 0) |
                      ((permission & HOST_PERMISSION_WRITE) ? _S_IWRITE : 0);
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(path), flags, pmode);
#else
    flags |= O_CLOEXEC;
    std::string utf8;
    if (!toUtf8(path, &utf8)) {
        k.lastError = EINVAL;
        return HOST_FILE_INVALID;
    }
    // As on Windows, a file can always be read; the write permission adds writing. The umask
    // applies as usual.
    const mode_t pmode = 0444 | ((permission & HOST_PERMISSION_WRITE) ? 0222 : 0);
    const int fd = open(utf8.c_str(), flags, pmode);
#endif
    if (fd < 0) {
        noteError();
        return HOST_FILE_INVALID;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Directories and devices are no image files; a FIFO or terminal cannot be positioned.
        k.lastError = S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
        close(fd);
        return HOST_FILE_INVALID;
    }
    file->fd = fd;
    file->size = static_cast<int64_t>(info.st_size);
    file->window = std::make_unique<uint8_t[]>(kWindowSize);
    return addFile(std::move(file));
}

int32_t FLT_CALL hostClose(HostFile file)
{
    // An armed fault stands for a last window that cannot be stored: the file is closed all the
    // same, its gathered bytes are lost, and the close says so.
    const bool struck = faultStrikes(HK_CLOSE);
    Kernel& k = kernel();
    OpenFile* f = lookup(file);
    if (f == nullptr) return -1;
    int32_t result = 0;
    if (struck && f->writable) {
        f->dirtyBegin = f->dirtyEnd = 0;
        f->storeFailed = true;
        k.lastError = EIO;
    }
    if (f->fd >= 0) {
        if (!flush(f)) {
            ++k.lostWrites;
            result = -1;
        }
        if (close(f->fd) != 0) {
            noteError();
            result = -1;
        }
    } else if (f->storeFailed) {
        ++k.lostWrites;
        result = -1;
    }
    k.files[static_cast<size_t>(file - kFirstHandle)].reset();
    --k.openCount;
    return result;
}

int32_t FLT_CALL hostSeek(HostFile file, int32_t offset, int32_t origin)
{
    OpenFile* f = lookup(file);
    if (faultStrikes(HK_SEEK) || f == nullptr) return -1;
    int64_t base;
    switch (origin) {
    case HOST_SEEK_START: base = 0; break;
    case HOST_SEEK_CURRENT: base = f->position; break;
    case 2: base = f->size; break;
    default: return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    f->position = target;
    return static_cast<int32_t>(target);
}

int32_t FLT_CALL hostRead(HostFile file, void* buffer, int32_t count)
{
    OpenFile* f = lookup(file);
    if (faultStrikes(HK_READ) || f == nullptr || count < 0 || (count > 0 && buffer == nullptr)) {
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    return f->memory ? memoryRead(f, out, count) : fileRead(f, out, count);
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
    return f->memory ? memoryWrite(f, in, count) : fileWrite(f, in, count);
}

void* FLT_CALL hostAlloc(uint32_t count, uint32_t size, int32_t line, const char16_t* tag)
{
    if (faultStrikes(HK_ALLOC)) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    // The host's allocations are 32-bit sized; a product beyond that is refused, not wrapped.
    if (bytes > UINT32_MAX) return nullptr;
    void* memory = std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
    if (memory == nullptr) return nullptr;
    kernel().allocations[memory] = Allocation{static_cast<uint32_t>(bytes), line, toU16(tag)};
    return memory;
}

}  // extern "C"

// For the Linux writable-memory check: a range inside one live allocation is writable, since
// malloc gave it, and needs no probe.
bool hostKernelOwnsRange(const void* address, size_t size)
{
    const std::map<const void*, Allocation>& allocations = kernel().allocations;
    auto above = allocations.upper_bound(address);
    if (above == allocations.begin()) return false;
    --above;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(above->first);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    return at - begin <= above->second.bytes && size <= above->second.bytes - (at - begin);
}

extern "C" {

void FLT_CALL hostFree(void* memory, int32_t line, const char16_t* tag)
{
    (void)line;
    (void)tag;
    faultStrikes(HK_FREE);
    Kernel& k = kernel();
    auto found = k.allocations.find(memory);
    if (found == k.allocations.end()) {
        // A pointer that hostAlloc never gave, or gave and took back: a fault of the caller that
        // must not pass unnoticed.
        std::abort();
    }
    k.allocations.erase(found);
    std::free(memory);
}

void FLT_CALL hostFill(void* destination, int32_t value, uint32_t count)
{
    faultStrikes(HK_FILL);
    std::memset(destination, value, count);
}

void FLT_CALL hostCopy(void* destination, const void* source, uint32_t count)
{
    faultStrikes(HK_COPY);
    std::memcpy(destination, source, count);
}

int32_t FLT_CALL hostSetColors(BitmapRecord* bitmap, const uint8_t* entries, int32_t count)
{
    faultStrikes(HK_SET_COLORS);
    if (bitmap == nullptr || entries == nullptr || count < 0) return -1;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), 256);
    std::memcpy(bitmap->palette, entries, n * 4u);
    bitmap->paletteCount = n;
    return 1;
}

}  // extern "C"

HK_API void hkReset(void)
{
    Kernel& k = kernel();
    k.calls.fill(0);
    k.faultAt.fill(0);
    k.faultKind.fill(0);
    k.lastError = 0;
}

HK_API uint32_t hkCallCount(int32_t operation)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return 0;
    return kernel().calls[operation];
}

HK_API void hkArmFault(int32_t operation, int32_t fault, uint32_t nth)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return;
    Kernel& k = kernel();
    k.faultAt[operation] = nth == 0 ? 0 : k.calls[operation] + nth;
    k.faultKind[operation] = fault;
}

HK_API uint32_t hkLiveAllocationCount(void)
{
    return static_cast<uint32_t>(kernel().allocations.size());
}

HK_API int32_t hkLiveAllocation(uint32_t index, uint32_t* bytes, int32_t* line, char16_t* tag,
                                uint32_t tagCapacity)
{
    Kernel& k = kernel();
    if (index >= k.allocations.size()) return 0;
    auto it = k.allocations.begin();
    std::advance(it, index);
    if (bytes) *bytes = it->second.bytes;
    if (line) *line = it->second.line;
    if (tag && tagCapacity > 0) {
        const size_t n = std::min<size_t>(it->second.tag.size(), tagCapacity - 1);
        std::copy_n(it->second.tag.data(), n, tag);
        tag[n] = 0;
    }
    return 1;
}

HK_API uint32_t hkOpenFileCount(void)
{
    return kernel().openCount;
}

HK_API int32_t hkIsOpen(int32_t file)
{
    return lookup(file) != nullptr ? 1 : 0;
}

HK_API uint32_t hkLostWriteCount(void)
{
    return kernel().lostWrites;
}

HK_API int32_t hkLastError(void)
{
    return kernel().lastError;
}

HK_API void hkEnableMemoryFiles(int32_t enabled)
{
    kernel().memoryFilesEnabled = enabled != 0;
}

HK_API void hkSetMemoryFile(const char16_t* path, const void* data, uint32_t size)
{
    auto file = std::make_shared<MemoryFile>();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size > 0) file->bytes.assign(bytes, bytes + size);
    kernel().memoryFiles[toU16(path)] = std::move(file);
}

HK_API int32_t hkMemoryFileSize(const char16_t* path)
{
    Kernel& k = kernel();
    auto found = k.memoryFiles.find(toU16(path));
    if (found == k.memoryFiles.end()) return -1;
    return static_cast<int32_t>(found->second->bytes.size());
}

HK_API int32_t hkGetMemoryFile(const char16_t* path, void* data, uint32_t capacity)
{
    Kernel& k = kernel();
    auto found = k.memoryFiles.find(toU16(path));
    if (found == k.memoryFiles.end()) return -1;
    const size_t n = std::min<size_t>(found->second->bytes.size(), capacity);
    if (n > 0) std::memcpy(data, found->second->bytes.data(), n);
    return static_cast<int32_t>(n);
}

HK_API void hkRemoveMemoryFile(const char16_t* path)
{
    kernel().memoryFiles.erase(toU16(path));
}

// Files held in memory, for tests and fuzzers: while they are enabled, a path that begins with
// "mem:" names one. They are opened through the same handles as real files, unbuffered, since
// their bytes are at hand.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stand_in_state.h"

namespace standin {

namespace {

// Keeps named byte buffers in one map and serves opens, reads and writes from them, while the
// exported functions let a test fill, inspect and drop them by name. An open copies the map's
// shared pointer into the handle, so reads and writes go straight to the buffer without a lookup.
// The lock guards the map, whose keys are whole paths, prefix included.
constexpr char16_t kMemoryPrefix[] = u"mem:";

bool hasMemoryPrefix(const char16_t* path)
{
    for (size_t i = 0; kMemoryPrefix[i]; ++i) {
        // A path shorter than the prefix stops here at its terminator, so nothing past its end is
        // read.
        if (path[i] != kMemoryPrefix[i]) return false;
    }
    return true;
}

}  // namespace

bool namesMemoryFile(const char16_t* path)
{
    // The flag comes first, so the path is not looked at while memory files are off.
    return kernel().memoryFilesEnabled.load(std::memory_order_relaxed) && hasMemoryPrefix(path);
}

bool openMemoryFile(const char16_t* path, int32_t access, OpenFile* file)
{
    Kernel& k = kernel();
    const std::u16string name(path);
    std::lock_guard<std::mutex> held(k.memoryFileLock);
    auto found = k.memoryFiles.find(name);
    if (found == k.memoryFiles.end()) {
        if (!(access & HOST_OPEN_CREATE)) return false;
        found = k.memoryFiles.emplace(name, std::make_shared<MemoryFile>()).first;
    }
    // Clears the shared buffer in place, so handles already open on it see it emptied too.
    if (access & HOST_OPEN_TRUNCATE) found->second->bytes.clear();
    file->memory = found->second;
    file->size = static_cast<int64_t>(file->memory->bytes.size());
    return true;
}

int32_t memoryRead(OpenFile* f, uint8_t* out, int32_t count)
{
    const std::vector<uint8_t>& bytes = f->memory->bytes;
    // Tested against the buffer, not the handle's size, since another handle may have changed its
    // length. It also keeps the subtraction below from wrapping.
    if (f->position >= static_cast<int64_t>(bytes.size())) return 0;
    const size_t available = bytes.size() - static_cast<size_t>(f->position);
    const size_t n = std::min(available, static_cast<size_t>(count));
    std::memcpy(out, bytes.data() + f->position, n);
    f->position += static_cast<int64_t>(n);
    return static_cast<int32_t>(n);
}

int32_t memoryWrite(OpenFile* f, const uint8_t* in, int32_t count)
{
    std::vector<uint8_t>& bytes = f->memory->bytes;
    const size_t end = static_cast<size_t>(f->position) + static_cast<size_t>(count);
    // A write past the end fills the gap with zeros: 4 bytes, position 6 and count 3 give 9 bytes,
    // with 4 and 5 zero.
    if (end > bytes.size()) bytes.resize(end, 0);
    std::memcpy(bytes.data() + f->position, in, static_cast<size_t>(count));
    f->position = static_cast<int64_t>(end);
    f->size = static_cast<int64_t>(bytes.size());
    return count;
}

}  // namespace standin

using namespace standin;

HK_API void hkEnableMemoryFiles(int32_t enabled)
{
    kernel().memoryFilesEnabled.store(enabled != 0, std::memory_order_relaxed);
}

HK_API void hkSetMemoryFile(const char16_t* path, const void* data, uint32_t size)
{
    auto file = std::make_shared<MemoryFile>();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size > 0) file->bytes.assign(bytes, bytes + size);
    Kernel& k = kernel();
    std::u16string name = toU16(path);
    std::lock_guard<std::mutex> held(k.memoryFileLock);
    // Replaces the pointer, not the bytes: handles opened earlier keep the old buffer.
    k.memoryFiles[std::move(name)] = std::move(file);
}

HK_API int32_t hkMemoryFileSize(const char16_t* path)
{
    Kernel& k = kernel();
    const std::u16string name = toU16(path);
    std::lock_guard<std::mutex> held(k.memoryFileLock);
    auto found = k.memoryFiles.find(name);
    // Tells a missing file from an empty one, which gives 0.
    if (found == k.memoryFiles.end()) return -1;
    return static_cast<int32_t>(found->second->bytes.size());
}

HK_API int32_t hkGetMemoryFile(const char16_t* path, void* data, uint32_t capacity)
{
    Kernel& k = kernel();
    const std::u16string name = toU16(path);
    std::lock_guard<std::mutex> held(k.memoryFileLock);
    auto found = k.memoryFiles.find(name);
    if (found == k.memoryFiles.end()) return -1;
    // A short buffer gets only the beginning: 10 bytes with capacity 4 copy and return 4.
    const size_t n = std::min<size_t>(found->second->bytes.size(), capacity);
    if (n > 0) std::memcpy(data, found->second->bytes.data(), n);
    return static_cast<int32_t>(n);
}

HK_API void hkRemoveMemoryFile(const char16_t* path)
{
    Kernel& k = kernel();
    const std::u16string name = toU16(path);
    std::lock_guard<std::mutex> held(k.memoryFileLock);
    // An unknown name changes nothing; open handles keep the removed buffer alive.
    k.memoryFiles.erase(name);
}

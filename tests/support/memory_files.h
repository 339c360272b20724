// Files held in memory by the stand-in kernel, for the tests, the fuzz targets and the
// benchmarks: the module opens them by name through the kernel as it would open a real file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_kernel.h"
#include "hostkernel/hostkernel_controls.h"

namespace xbmtest {

inline std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The name of a memory file.
inline std::u16string memPath(const std::string& name)
{
    return u"mem:" + u16(name);
}

inline void putMemoryFile(const char16_t* path, const void* data, size_t size)
{
    hkEnableMemoryFiles(1);
    hkSetMemoryFile(path, data, static_cast<uint32_t>(size));
}

// The bytes of a memory file; empty when there is none.
inline std::string memoryFile(const char16_t* path)
{
    const int32_t size = hkMemoryFileSize(path);
    if (size <= 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    hkGetMemoryFile(path, &bytes[0], static_cast<uint32_t>(size));
    return bytes;
}

inline void putFile(const std::string& name, const std::string& bytes)
{
    putMemoryFile(memPath(name).c_str(), bytes.data(), bytes.size());
}

inline std::string getFile(const std::string& name)
{
    return memoryFile(memPath(name).c_str());
}

inline bool fileExists(const std::string& name)
{
    return hkMemoryFileSize(memPath(name).c_str()) >= 0;
}

// Opens a file for reading, as the host opens the file it hands to fltInfo.
inline HostFile openForReading(const char16_t* path)
{
    return hostOpen(path, HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
}

// Puts bytes into a memory file and opens it for reading.
inline HostFile openText(const std::string& bytes, const std::string& name = "text")
{
    putFile(name, bytes);
    return openForReading(memPath(name).c_str());
}

inline int32_t positionOf(HostFile file)
{
    return hostSeek(file, 0, HOST_SEEK_CURRENT);
}

}  // namespace xbmtest

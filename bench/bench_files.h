// Files on disk for the benchmarks that read through the kernel's buffered reader rather than a
// memory file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace xbmbench {

// Writes text to NAME in the temporary directory (TMPDIR, else /tmp) and returns the file's path
// in the kernel's 16-bit form, or an empty string when it cannot be written.
inline std::u16string writeTemporaryFile(const char* name, const std::string& text)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = f != nullptr && std::fclose(f) == 0;
    if (!written || !closed) return std::u16string();
    return std::u16string(path.begin(), path.end());
}

}  // namespace xbmbench

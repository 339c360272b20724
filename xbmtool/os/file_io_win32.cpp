// The Windows side of the tool's checked file access (file_io.h): paths in the system's 16-bit
// form, the C runtime's descriptors, the system's own write beneath them.
#include "os/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "base/paths.h"
#include "hostside/utf16_text.h"

std::wstring nativePath(const std::string& utf8)
{
    const std::u16string path = hostPath(utf8);
    return std::wstring(path.begin(), path.end());
}

std::string utf8FromNative(const wchar_t* text)
{
    // WTF-8, not the system's UTF-8: a name with a lone surrogate, which Windows allows, must
    // come back the same from nativePath.
    return utf16text::toWtf8(reinterpret_cast<const char16_t*>(text));
}

int openForWriting(const std::string& path, int staged)
{
    const int fd = staged >= 0 ? _dup(staged)
                               : _wopen(nativePath(path).c_str(),
                                        _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                        _S_IREAD | _S_IWRITE);
    if (fd < 0) errno = lastSystemError();
    return fd;
}

int openForReading(const std::string& path)
{
    return _wopen(nativePath(path).c_str(), _O_RDONLY | _O_BINARY);
}

bool closeFile(int fd)
{
    return _close(fd) == 0;
}

ptrdiff_t readSome(int fd, void* out, size_t count)
{
    return _read(fd, out, static_cast<unsigned>(count));
}

ptrdiff_t writeSome(int fd, const void* bytes, size_t count)
{
    DWORD written = 0;
    SetLastError(0);
    return WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), bytes,
                     static_cast<DWORD>(count), &written, nullptr)
               ? static_cast<ptrdiff_t>(written)
               : -1;
}

bool copyBySystem(int, int, unsigned long long, unsigned long long*)
{
    return false;  // the read and write loop of copyAll copies
}

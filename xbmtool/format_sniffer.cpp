#include "format_sniffer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "tool.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Enough for the PNG signature and for a comment or two in front of an XBM's first #define.
constexpr size_t kSniffBytes = 512;

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

bool hasPngSignature(const unsigned char* bytes, size_t count)
{
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return count >= sizeof kPngSignature &&
           std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

std::string sniffFormat(const unsigned char* bytes, size_t count)
{
    if (hasPngSignature(bytes, count)) return "png";
    // netpbm's magic number is followed by white space (or a comment) before the width.
    if (count >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' &&
        (isBlank(bytes[2]) || bytes[2] == '#')) {
        static const char* const kNetpbm[3] = {"pbm", "pgm", "ppm"};
        return kNetpbm[(bytes[1] - '1') % 3];
    }
    size_t i = 0;
    while (i < count) {
        if (isBlank(bytes[i])) {
            ++i;
        } else if (i + 1 < count && bytes[i] == '/' && bytes[i + 1] == '*') {
            const void* end = nullptr;
            for (size_t j = i + 2; j + 1 < count && end == nullptr; ++j) {
                if (bytes[j] == '*' && bytes[j + 1] == '/') {
                    end = bytes + j;
                    i = j + 2;
                }
            }
            if (end == nullptr) return {};
        } else {
            break;
        }
    }
    static const char kDefine[] = "#define";
    if (count - i >= sizeof kDefine - 1 && std::memcmp(bytes + i, kDefine, sizeof kDefine - 1) == 0) {
        return "xbm";
    }
    return {};
}

std::string sniffFileFormat(const std::string& path)
{
    // Only a regular file can be read twice: the first bytes of a pipe or a device would be lost
    // to the reader that comes after.
#if defined(_WIN32)
    const std::u16string hostName = hostPath(path);
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(hostName.c_str());
    struct _stat64 status;
    if (_wstat64(wide, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return {};
    std::FILE* file = _wfopen(wide, L"rb");
#else
    // Looked at by name first: opening a FIFO, even for a moment, would let its writer start and
    // then lose what it wrote. What is opened is looked at again through its descriptor, opened
    // without waiting, in case the name was changed in between.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {};
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
#endif
    if (file == nullptr) return {};
    unsigned char bytes[kSniffBytes];
    const size_t count = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return sniffFormat(bytes, count);
}

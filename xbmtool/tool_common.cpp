/*
 * Prints the tool's failures and usage errors to standard error, finds the reason a path could not
 * be opened, and takes path strings apart or converts them. The reporting functions only print and
 * leave stopping to the caller; usageError also hands back an exit status. On Windows,
 * openFailureReason sends its path through hostPath before querying the file's type.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "result_text.h"
#include "tool.h"

void reportFailure(const std::string& file, int32_t code, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", kToolName, file.c_str(), failureText(code, reason).c_str());
}

int usageError(const std::string& message, const std::string& verb)
{
    std::fprintf(stderr, "%s: %s\nTry 'xbmtool%s%s --help'.\n", kToolName, message.c_str(),
                 verb.empty() ? "" : " ", verb.c_str());
    return 2;
}

std::string openFailureReason(const std::string& path, int osError)
{
    // The kernel takes regular files only: a directory, device or FIFO is refused, on Linux after
    // a successful open (no errno), on Windows with "permission denied".
#if defined(_WIN32)
    const std::u16string wide = hostPath(path);
    struct _stat64 status;
    const bool found = _wstat64(reinterpret_cast<const wchar_t*>(wide.c_str()), &status) == 0;
    const bool directory = found && (status.st_mode & _S_IFMT) == _S_IFDIR;
    const bool regular = found && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    const bool found = stat(path.c_str(), &status) == 0;
    const bool directory = found && S_ISDIR(status.st_mode);
    const bool regular = found && S_ISREG(status.st_mode);
#endif
    // Tested before the next line, since a directory is not a regular file either and would get
    // the vaguer text.
    if (directory) return std::strerror(EISDIR);
    if (found && !regular) return "not a regular file";
    // Empty when there is no error number, so the caller has no system reason to show.
    return osError != 0 ? std::strerror(osError) : std::string();
}

void reportError(const std::string& file, const std::string& words)
{
    std::fprintf(stderr, "%s: %s: %s\n", kToolName, file.c_str(), words.c_str());
}

// Decodes up to the first NUL; a broken sequence becomes U+FFFD instead of failing the call.
std::u16string hostPath(const std::string& utf8)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
    while (*p) {
        uint32_t c = *p++;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        // The closing NUL is no continuation byte, so a truncated sequence stops there. E2 82 AC
        // gives 0x2, 0x82, then 0x20AC.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
        if (extra > 0) c = 0xFFFD;
        // UTF-16 needs a surrogate pair here: U+1F600 leaves 0xF600, giving D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string extensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// What the tool says on standard error: failures with the module's code, usage errors, and why
// a file could not be opened.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "result_text.h"
#include "tool.h"
#include "user_locale.h"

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
    if (directory) return systemErrorText(EISDIR);
    if (found && !regular) return "not a regular file";
    return osError != 0 ? systemErrorText(osError) : std::string();
}

void reportError(const std::string& file, const std::string& words)
{
    std::fprintf(stderr, "%s: %s: %s\n", kToolName, file.c_str(), words.c_str());
}

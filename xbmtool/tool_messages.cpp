// What the tool says on standard error: failures with the module's code, usage errors, and why
// a file could not be opened.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "result_text.h"
#include "tool.h"
#include "user_locale.h"

namespace {

// Where this thread's messages go instead of standard error (captureMessages), or null.
thread_local std::string* tCaptured = nullptr;

void say(const std::string& text)
{
    if (tCaptured != nullptr) {
        *tCaptured += text;
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

}  // namespace

void captureMessages(std::string* into)
{
    tCaptured = into;
}

void reportFailure(const std::string& file, int32_t code, const std::string& reason)
{
    say(std::string(kToolName) + ": " + file + ": " + failureText(code, reason) + "\n");
}

int usageError(const std::string& message, const std::string& verb)
{
    say(std::string(kToolName) + ": " + message + "\nTry 'xbmtool" + (verb.empty() ? "" : " ") +
        verb + " --help'.\n");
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
    say(std::string(kToolName) + ": " + file + ": " + words + "\n");
}

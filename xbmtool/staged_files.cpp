#include "staged_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::string temporaryDirectory()
{
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n > 0 ? std::string(buffer, n) : std::string(".\\");
#else
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/";
#endif
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates a new, empty file with a unique name starting with prefix; its path, or empty.
std::string createUniqueFile(const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        static unsigned counter = 0;
        char suffix[64];
#if defined(_WIN32)
        std::snprintf(suffix, sizeof suffix, ".%lu-%u-%d.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), ++counter, attempt);
        const std::string path = prefix + suffix;
        const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
        if (fd >= 0) {
            _close(fd);
            return path;
        }
#else
        std::snprintf(suffix, sizeof suffix, ".%ld-%u-%d.tmp", static_cast<long>(getpid()),
                      ++counter, attempt);
        const std::string path = prefix + suffix;
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
#endif
        if (errno != EEXIST) break;
    }
    return std::string();
}

bool copyStream(std::FILE* from, std::FILE* to)
{
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    }
    return !std::ferror(from);
}

}  // namespace

StagedInput::~StagedInput()
{
    if (temporary_) std::remove(path_.c_str());
}

bool StagedInput::open(const std::string& name, std::string* error)
{
    if (name != "-") {
        path_ = name;
        return true;
    }
    path_ = createUniqueFile(temporaryDirectory() + "xbmtool-stdin");
    if (path_.empty()) {
        *error = "cannot create a temporary file for standard input";
        return false;
    }
    temporary_ = true;
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    const bool ok = out != nullptr && copyStream(stdin, out);
    if (out != nullptr && std::fclose(out) != 0) {
        *error = "cannot stage standard input";
        return false;
    }
    if (!ok) *error = "cannot read standard input";
    return ok;
}

StagedOutput::~StagedOutput()
{
    if (!committed_ && !path_.empty()) std::remove(path_.c_str());
}

bool StagedOutput::open(const std::string& target, std::string* error)
{
    target_ = target;
    const std::string prefix =
        target == "-" ? temporaryDirectory() + "xbmtool-stdout" : directoryOf(target) + ".xbmtool";
    path_ = createUniqueFile(prefix);
    if (path_.empty()) {
        *error = "cannot create a file beside the output";
        return false;
    }
    return true;
}

bool StagedOutput::commit(std::string* error)
{
    if (target_ == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::FILE* in = std::fopen(path_.c_str(), "rb");
        const bool ok = in != nullptr && copyStream(in, stdout) && std::fflush(stdout) == 0;
        if (in != nullptr) std::fclose(in);
        if (!ok) *error = "cannot write standard output";
        return ok;  // the destructor removes the temporary file either way
    }
#if defined(_WIN32)
    const bool moved = MoveFileExA(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(path_.c_str(), target_.c_str()) == 0;
#endif
    if (!moved) {
        *error = std::string("cannot move the result into place: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

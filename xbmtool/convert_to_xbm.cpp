// xbmtool convert IN OUT.xbm: a PBM, PGM, PPM or PNG picture saved through fltSave.
//
// The filter names the picture after the file that it writes, so the file is written under the
// target's own name, inside a private directory beside the target, and moved into place only
// when the save succeeded: a failed save leaves nothing behind and never touches the target.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture_reader.h"
#include "staged_files.h"
#include "tool.h"
#include "xbm_saver.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string temporaryDirectory()
{
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return ".\\";
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), &out[0], size, nullptr, nullptr);
    return out;
#else
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/";
#endif
}

#if defined(_WIN32)
std::wstring wide(const std::string& utf8)
{
    const std::u16string path = hostPath(utf8);
    return std::wstring(path.begin(), path.end());
}
#endif

bool makeDirectory(const std::string& path)
{
#if defined(_WIN32)
    return _wmkdir(wide(path).c_str()) == 0;
#else
    return mkdir(path.c_str(), 0700) == 0;
#endif
}

// An empty file with the ordinary permissions of a new document.
bool createEmptyFile(const std::string& path)
{
#if defined(_WIN32)
    const int fd = _wopen(wide(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
#else
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
#endif
    return true;
}

void removeFile(const std::string& path)
{
#if defined(_WIN32)
    _wremove(wide(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

void removeDirectory(const std::string& path)
{
#if defined(_WIN32)
    _wrmdir(wide(path).c_str());
#else
    rmdir(path.c_str());
#endif
}

bool moveInto(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool copyToStandardOutput(const std::string& path)
{
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    std::FILE* in = _wfopen(wide(path).c_str(), L"rb");
#else
    std::FILE* in = std::fopen(path.c_str(), "rb");
#endif
    if (in == nullptr) return false;
    char buffer[1 << 16];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    }
    ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
    std::fclose(in);
    return ok;
}

// A file named like the target in a directory of its own, removed again unless committed.
class NamedOutput {
public:
    NamedOutput(const NamedOutput&) = delete;
    NamedOutput& operator=(const NamedOutput&) = delete;
    NamedOutput() = default;
    ~NamedOutput()
    {
        if (!path_.empty()) removeFile(path_);
        if (!directory_.empty()) removeDirectory(directory_);
    }

    bool open(const std::string& target, const std::string& name, std::string* error)
    {
        target_ = target;
        const std::string prefix =
            (target == "-" ? temporaryDirectory() : directoryOf(target)) + ".xbmtool-";
        for (int attempt = 0; attempt < 100 && directory_.empty(); ++attempt) {
            char suffix[64];
#if defined(_WIN32)
            std::snprintf(suffix, sizeof suffix, "%lu-%d", static_cast<unsigned long>(GetCurrentProcessId()), attempt);
#else
            std::snprintf(suffix, sizeof suffix, "%ld-%d", static_cast<long>(getpid()), attempt);
#endif
            if (makeDirectory(prefix + suffix)) {
                directory_ = prefix + suffix;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (directory_.empty()) {
            *error = std::string("cannot create a directory beside the output: ") + std::strerror(errno);
            return false;
        }
        const std::string path = directory_ + kSeparator + name;
        if (!createEmptyFile(path)) {
            *error = std::string("cannot create the output: ") + std::strerror(errno);
            return false;
        }
        path_ = path;
        return true;
    }
    const std::string& path() const { return path_; }

    bool commit(std::string* error)
    {
        if (target_ == "-") {
            if (copyToStandardOutput(path_)) return true;
            *error = "cannot write standard output";
            return false;
        }
        if (!moveInto(path_, target_)) {
            *error = std::string("cannot move the result into place: ") + std::strerror(errno);
            return false;
        }
        path_.clear();
        return true;
    }

private:
    std::string target_;
    std::string directory_;
    std::string path_;
};

// The name that the picture is saved under: the target's, or for standard output the input's
// with the extension .xbm.
std::string outputName(const ConvertOptions& options)
{
    if (options.output != "-") return baseNameOf(options.output);
    if (options.input == "-") return "noname.xbm";
    std::string name = baseNameOf(options.input);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + ".xbm";
}

}  // namespace

int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    std::string error;
    StagedInput input;
    if (!input.open(options.input, &error)) {
        reportError(options.input, error);
        return 1;
    }
    Picture picture;
    if (!readPicture(input.path(), options.fromFormat == "xbm" ? "" : options.fromFormat, &picture,
                     &error)) {
        reportError(options.input, error);
        return 1;
    }
    const std::string name = options.name.empty() ? outputName(options) : options.name;
    if (name.empty()) {
        reportError(options.output, "names a directory, not a file");
        return 1;
    }
    NamedOutput output;
    if (!output.open(options.output, name, &error)) {
        reportError(options.output, error);
        return 1;
    }
    const ResultCode result = saveThroughFilter(filter, picture, hostPath(output.path()), options.invert);
    if (result != FLT_SUCCESS) {
        reportFailure(options.output, result);
        return 1;
    }
    if (!output.commit(&error)) {
        reportError(options.output, error);
        return 1;
    }
    return 0;
}

// The Windows side of the tool's files (os_files.h, os_files_win32.h): paths, with the
// directories held open so that they cannot be renamed, and what a batch asks of the system.
#include "os/os_files.h"
#include "os/os_files_win32.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/paths.h"
#include "os/file_io.h"

// Wraps the Windows and C runtime calls the tool needs for paths, private staging directories,
// batch output checks, input streams, the console and module loading. File paths arrive as UTF-8
// and pass through nativePath to the wide calls; only the executable's directory and the module
// loader use narrow ones. A private directory is made and registered for cleanup first, then its
// file, and removal runs the other way round. Failures come back as null, false, empty or -1, and
// the creating functions leave the reason in errno.
unsigned long processId()
{
    return static_cast<unsigned long>(GetCurrentProcessId());
}

std::string temporaryDirectory()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size that would have been needed, with no usable path in the
    // buffer. Like the system's answer, the fallback ends in a separator, because
    // makeTemporaryDirectory appends its prefix directly.
    if (n == 0 || n > MAX_PATH) return ".\\";
    return utf8FromNative(buffer);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    // The separator is kept, so "out\a.bin" gives "out\" and "\a.bin" gives the root "\" rather
    // than the empty string that marks a bare name.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int removeFile(const std::string& path)
{
    return _wunlink(nativePath(path).c_str());
}

void removeDirectory(const std::string& path)
{
    _wrmdir(nativePath(path).c_str());
}

// A handle that keeps the directory at path from being renamed or removed; null when it cannot
// be had.
void* pinDirectory(const std::string& path)
{
    // An empty path is what directoryOf returns for a bare name, so it stands for the current
    // directory.
    const std::wstring wide = nativePath(path.empty() ? std::string(".") : path);
    // Leaving out FILE_SHARE_DELETE is what does the pinning. CreateFileW opens a directory only
    // with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void unpin(void** handle)
{
    // The handle is set to null afterwards, so a second unpin does nothing.
    if (*handle != nullptr) CloseHandle(static_cast<HANDLE>(*handle));
    *handle = nullptr;
}

namespace {

// Something new that make(path) creates (false with errno set when it cannot), named
// prefix + PID-N + ending and registered for the interrupt handler in the same step, before a
// signal can see it; its path, or empty with errno set.
template <typename Make>
std::string makeUniquelyNamed(const std::string& prefix, const char* ending, bool directory,
                              CleanupEntry* cleanup, Make make)
{
    // Only a name already taken leads to another try, at most 100 in all; any other error ends the
    // loop at once with make's errno.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = uniqueName(prefix, ending);
        // Held from before creation until after registration, so an interrupt cannot fall between
        // the two and leave something the handler does not know of.
        InterruptsHeld held;
        if (make(path)) {
            if (cleanup->watch(path, directory)) return path;
            if (directory) {
                removeDirectory(path);
            } else {
                removeFile(path);
            }
            // Set after the removal, which may itself change errno.
            errno = ENAMETOOLONG;
            return std::string();
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

}  // namespace

std::string makePrivateDirectory(const std::string& prefix, CleanupEntry* cleanup)
{
    return makeUniquelyNamed(prefix, "", true, cleanup, [](const std::string& path) {
        return _wmkdir(nativePath(path).c_str()) == 0;
    });
}

// ---- A private directory in the temporary directory ------------------------------------------

bool makeTemporaryDirectory(const std::string& prefix, PrivateDirectory* made,
                            CleanupEntry* cleanup)
{
    made->path = makePrivateDirectory(temporaryDirectory() + prefix, cleanup);
    return !made->path.empty();
}

int createPrivateFile(const PrivateDirectory& directory, const char* name, CleanupEntry* cleanup,
                      std::string* path)
{
    *path = directory.path + kSeparator + name;
    InterruptsHeld held;
    // Registered before the file exists, so there is no moment at which it stands on disk unknown
    // to the handler. _O_EXCL below then refuses a name that already exists instead of truncating
    // it.
    if (!cleanup->watch(*path, false)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return _wopen(nativePath(*path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

void removePrivateDirectory(PrivateDirectory* directory, const char* name,
                            CleanupEntry* fileCleanup, CleanupEntry* directoryCleanup)
{
    if (directory->path.empty()) return;
    // The file must go first, since _wrmdir removes only an empty directory. Each entry is
    // forgotten only after its removal, so an interrupt in between still finds it registered.
    removeFile(directory->path + kSeparator + name);
    fileCleanup->forget();
    removeDirectory(directory->path);
    directoryCleanup->forget();
    directory->path.clear();
}

void readStandardInputAsBytes()
{
    _setmode(_fileno(stdin), _O_BINARY);
}

// ---- For a batch ------------------------------------------------------------------------------

const char kNameSeparators[] = "/\\";
const char kPathSeparator[] = "\\";

std::string outputIdentity(const std::string& path, ResolvedDirectories*)
{
    // Access 0 asks only for metadata, and the full sharing flags keep this look from hindering
    // other users of the file.
    const HANDLE h = CreateFileW(nativePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        if (known) {
            // Volume and file index are the same for every spelling of a path and for hard links:
            // volume 7 with index parts 1 and 42 gives "file 7:1:42". The prefix keeps these apart
            // from identities built from a path.
            return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
        }
    }
    wchar_t full[4096];
    const DWORD n = GetFullPathNameW(nativePath(path).c_str(), 4096, full, nullptr);
    // Reached mostly for outputs that do not exist yet. The full path makes relative and absolute
    // spellings agree, and lower case does the same for letter case. A length of 4096 or more
    // means the buffer was too small, so the path is used as given.
    return "path " + lowerCase(n > 0 && n < 4096 ? utf8FromNative(full) : path);
}

bool lookAtPath(const std::string& path, bool* isDirectory, bool* isRegular)
{
    struct _stat64 status;
    // On failure neither result is written; isRegular may be null, isDirectory may not.
    if (_wstat64(nativePath(path).c_str(), &status) != 0) return false;
    *isDirectory = (status.st_mode & _S_IFMT) == _S_IFDIR;
    if (isRegular != nullptr) *isRegular = (status.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

// ---- For the readers, the sniffer and the terminal ----------------------------------------------

std::FILE* openFileForReading(const std::string& path)
{
    // The path is UTF-8; the narrow open would read it in the ANSI code page.
    return _wfopen(nativePath(path).c_str(), L"rb");
}

std::FILE* openRegularFile(const std::string& path)
{
    bool directory = false, regular = false;
    if (!lookAtPath(path, &directory, &regular) || !regular) return nullptr;
    return openFileForReading(path);
}

std::FILE* openPictureInput(const std::string& path)
{
    if (path != "-") return openFileForReading(path);
    // Text mode would turn CR LF into LF and take byte 0x1A as the end of input, which corrupts
    // picture data.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool regularFileSpan(std::FILE* file, bool, int64_t* size, int64_t* start)
{
    struct _stat64 status;
    // Pipes and consoles have no fixed size, so they are refused and both results stay untouched.
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
    *start = 0;
    *size = static_cast<int64_t>(status.st_size);
    return true;
}

bool readFileAt(std::FILE*, int64_t, void*, size_t)
{
    // Positioned reads are not offered here, so a caller has to read through the stream instead.
    return false;
}

int descriptorOf(std::FILE* file)
{
    return _fileno(file);
}

int terminalWidth()
{
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) {
        // The window's edges are both inclusive: columns 0 to 79 make 80. The visible window is
        // measured, not the possibly wider screen buffer.
        return console.srWindow.Right - console.srWindow.Left + 1;
    }
    // Zero says that the width is unknown, as when output goes to a file or pipe.
    return 0;
}

void consoleShowsUtf8()
{
    SetConsoleOutputCP(CP_UTF8);
}

// ---- For loading the module ---------------------------------------------------------------------

std::string executableDirectory()
{
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A truncated name returns the full buffer size, so n is then not below it and the string
    // stays empty, which also gives an empty directory.
    std::string full(path, n < sizeof path ? n : 0);  // (all of it, or truncated)
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

void* openModule(const std::string& path, std::string*)
{
    // Takes the path in the ANSI code page, the same encoding executableDirectory returns. The
    // error string is left untouched; null is the only sign of failure.
    return LoadLibraryA(path.c_str());
}

AnyFunction exportOf(void* module, const char* name)
{
    // Null where the module has no such export. The caller must cast the result to the function's
    // real signature before calling it.
    return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(module), name));
}

PowerFunction linkedPower(const char** library)
{
    *library = nullptr;
    // The lambda captures nothing, so it converts to a plain function pointer, and it settles on
    // the double overload of std::pow.
    return [](double base, double exponent) { return std::pow(base, exponent); };
}

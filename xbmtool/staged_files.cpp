#include "staged_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "tool.h"

#if defined(_WIN32)
#include <direct.h>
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

// Whether the staged file is flushed to the disk before it replaces an existing file. Measured:
// the flush costs more than the whole save of a small picture and a large share of a big one,
// while the rename alone already gives readers the old file or the new one; see the README.
constexpr bool kSyncBeforeReplace = false;

std::string temporaryDirectory()
{
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return ".\\";
    return utf8FromNative(buffer);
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

unsigned long processId()
{
#if defined(_WIN32)
    return static_cast<unsigned long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

int removeFile(const std::string& path)
{
#if defined(_WIN32)
    return _wunlink(nativePath(path).c_str());
#else
    return unlink(path.c_str());
#endif
}

void removeDirectory(const std::string& path)
{
#if defined(_WIN32)
    _wrmdir(nativePath(path).c_str());
#else
    rmdir(path.c_str());
#endif
}

// Told apart by a number that no other output of this process has taken, so that the threads of
// a batch do not try each other's names first.
std::atomic<unsigned> gNextSuffix{0};

// Something new that make(path) creates (false with errno set when it cannot), named
// prefix + PID-N + ending and registered for the interrupt handler in the same step, before a
// signal can see it; its path, or empty with errno set.
template <typename Make>
std::string makeUniquelyNamed(const std::string& prefix, const char* ending, bool directory,
                              CleanupEntry* cleanup, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + std::to_string(processId()) + "-" +
                                 std::to_string(gNextSuffix.fetch_add(1)) + ending;
        InterruptsHeld held;
        if (make(path)) {
            if (cleanup->watch(path, directory)) return path;
            if (directory) {
                removeDirectory(path);
            } else {
                removeFile(path);
            }
            errno = ENAMETOOLONG;
            return std::string();
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

// A new directory of this process named prefix-PID-N; its path, or empty with errno set.
std::string makePrivateDirectory(const std::string& prefix, CleanupEntry* cleanup)
{
    return makeUniquelyNamed(prefix, "", true, cleanup, [](const std::string& path) {
#if defined(_WIN32)
        return _wmkdir(nativePath(path).c_str()) == 0;
#else
        return mkdir(path.c_str(), 0700) == 0;
#endif
    });
}

// A new, empty file named prefix.PID-N.tmp, open for writing; -1 with errno set.
int createUniqueFile(const std::string& prefix, std::string* path, CleanupEntry* cleanup)
{
    int fd = -1;
    *path = makeUniquelyNamed(prefix + ".", ".tmp", false, cleanup, [&fd](const std::string& at) {
#if defined(_WIN32)
        fd = _wopen(nativePath(at).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
#else
        fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
        return fd >= 0;
    });
    if (path->empty() && fd >= 0) {
        closeFile(fd);
        return -1;
    }
    return fd;
}

// Puts the reading position of fd back at its start; false with errno set.
bool seekToStart(int fd)
{
#if defined(_WIN32)
    return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

#if defined(O_TMPFILE)
// An unnamed file (O_TMPFILE): it gets its name only once it is complete, and vanishes with its
// descriptor however the process ends, even by SIGKILL or a power cut (ext4 and xfs free it at
// the next mount). These are the reasons for which a file system or kernel cannot make one, or
// link one in (no O_TMPFILE on vfat, NFS and most FUSE file systems, nor before Linux 3.11; no
// /proc and no right to link by descriptor): the output is then staged by name as before.
bool unnamedRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT ||
           error == EPERM || error == EXDEV;
}

// A new unnamed file in directory, for writing and for reading back; -1 with errno set.
int openUnnamed(const std::string& directory)
{
    return ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  0666);
}

// Gives the unnamed file fd the name path; false with errno set. Through /proc any user may;
// AT_EMPTY_PATH, for a system without /proc, needs CAP_DAC_READ_SEARCH on many kernels.
bool linkUnnamed(int fd, const std::string& path)
{
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (!unnamedRefused(errno)) return false;
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}
#endif

#if !defined(_WIN32)
// The file that path names once every symbolic link is followed, also when the last link names a
// file that does not exist yet; empty with errno set when the chain cannot be followed.
std::string followLinks(const std::string& path)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0) return errno == ENOENT ? at : std::string();
        if (!S_ISLNK(info.st_mode)) return at;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), &link[0], link.size());
        if (n < 0) return std::string();
        link.resize(static_cast<size_t>(n));
        at = !link.empty() && link[0] == '/' ? link : directoryOf(at) + link;
    }
    errno = ELOOP;
    return std::string();
}
#endif

// The directory that a thread keeps between its outputs (beginStagingReuse).
struct KeptDirectory {
    bool enabled = false;
    std::string prefix;  // the staging prefix that it was made for
    std::string path;    // empty until the first output
    CleanupEntry cleanup;
};
thread_local KeptDirectory tKept;

void dropKeptDirectory()
{
    if (!tKept.path.empty()) removeDirectory(tKept.path);
    tKept.cleanup.forget();
    tKept.path.clear();
}

}  // namespace

void beginStagingReuse()
{
    tKept.enabled = true;
}

void endStagingReuse()
{
    dropKeptDirectory();
    tKept.enabled = false;
}

// ---- Input ---------------------------------------------------------------------------------

StagedInput::~StagedInput()
{
    finished();
}

void StagedInput::finished()
{
    if (!temporary_) return;
    removeFile(path_);
    cleanup_.forget();
    temporary_ = false;
}

bool StagedInput::open(const std::string& name, std::string* error)
{
    if (name != "-") {
        path_ = name;
        return true;
    }
    std::string path;
    const int fd = createUniqueFile(temporaryDirectory() + "xbmtool-stdin", &path, &cleanup_);
    if (fd < 0) {
        *error = withReason("cannot create a temporary file for standard input", errno);
        return false;
    }
    path_ = path;
    temporary_ = true;
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    bool readFailed = false;
    bool ok = copyAll(0, fd, &readFailed);
    const int copyError = errno;
    const bool closed = closeFile(fd);
    if (!ok) {
        *error = withReason(readFailed ? "cannot read standard input"
                                       : "cannot stage standard input in " + path_,
                            copyError);
        return false;
    }
    if (!closed) {
        *error = withReason("cannot stage standard input in " + path_, errno);
        return false;
    }
    return true;
}

// ---- Output --------------------------------------------------------------------------------

StagedOutput::~StagedOutput()
{
    discard();
}

void StagedOutput::discard()
{
    if (unnamed_ >= 0) closeFile(unnamed_);
    unnamed_ = -1;
    if (way_ != Way::InPlace && !path_.empty()) removeFile(path_);
    cleanupFile_.forget();
    if (!directory_.empty() && !directoryKept_) removeDirectory(directory_);
    cleanupDirectory_.forget();
    directory_.clear();
    directoryKept_ = false;
    path_.clear();
}

bool StagedOutput::open(const std::string& target, const std::string& stagedName,
                        std::string* error)
{
    installInterruptCleanup();
    discard();
    name_ = stagedName.empty() ? std::string("output") : stagedName;
    if (name_.find_first_of("/\\") != std::string::npos) {
        *error = "the staged name " + name_ + " holds a directory";
        return false;
    }

    std::string stagingPrefix;
    if (target == "-") {
        way_ = Way::StandardOutput;
        stagingPrefix = temporaryDirectory() + "xbmtool-";
    } else {
#if defined(_WIN32)
        target_ = target;
        const std::wstring wideTarget = nativePath(target);
        const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
        bool special = false;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = withReason("cannot write", EISDIR);
            return false;
        }
        // A device (NUL, CON) or a pipe answers an open, but is no file on a disk.
        const HANDLE probe = CreateFileW(wideTarget.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            special = GetFileType(probe) != FILE_TYPE_DISK;
            CloseHandle(probe);
        }
        replacesFile_ = !special && attributes != INVALID_FILE_ATTRIBUTES;
#else
        // What the name ends at, links followed by the system (also /proc's links to pipes and
        // terminals, such as /dev/stdout, which name no path). A name that is no link is looked
        // at once.
        struct stat info {};
        bool exists = lstat(target.c_str(), &info) == 0;
        const bool link = exists && S_ISLNK(info.st_mode);
        if (link) exists = stat(target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) {
            *error = withReason("cannot write", errno);
            return false;
        }
        if (exists && S_ISDIR(info.st_mode)) {
            *error = withReason("cannot write", EISDIR);
            return false;
        }
        const bool special = exists && !S_ISREG(info.st_mode);
        // A regular file is replaced where it lies, and a missing one made where the last link
        // points: the rename needs the path of the file itself.
        target_ = special || !link ? target : followLinks(target);
        if (target_.empty()) {
            *error = withReason("cannot follow the link", errno);
            return false;
        }
        replacesFile_ = exists && !special;
        if (replacesFile_) {
            oldMode_ = static_cast<unsigned>(info.st_mode & 07777);
            oldOwner_ = static_cast<long>(info.st_uid);
            oldGroup_ = static_cast<long>(info.st_gid);
        }
#endif
        if (special && writer_ == OutputWriter::Stream) {
            way_ = Way::InPlace;
            path_ = target_;
            return true;
        }
        way_ = special ? Way::CopyInto : Way::Replace;
        stagingPrefix =
            special ? temporaryDirectory() + "xbmtool-" : directoryOf(target_) + ".xbmtool-";
    }

#if defined(O_TMPFILE)
    // The tool's own writers need no name: theirs is an unnamed file, which nothing can leave
    // behind. The filter opens its file by name and names the picture after it.
    if (writer_ == OutputWriter::Stream) {
        const bool beside = way_ == Way::Replace;
        unnamed_ = openUnnamed(beside ? directoryOf(target_) : temporaryDirectory());
        if (unnamed_ >= 0) return true;
        if (!unnamedRefused(errno)) {
            *error = withReason(beside ? "cannot create a file beside it"
                                       : "cannot create a temporary file",
                                errno);
            return false;
        }
    }
#endif
    return stageByName(stagingPrefix, error);
}

bool StagedOutput::stageByName(const std::string& stagingPrefix, std::string* error)
{
    if (tKept.enabled && !tKept.path.empty() && tKept.prefix == stagingPrefix) {
        directory_ = tKept.path;
        directoryKept_ = true;
    } else if (tKept.enabled) {
        dropKeptDirectory();
        directory_ = makePrivateDirectory(stagingPrefix, &tKept.cleanup);
        tKept.prefix = stagingPrefix;
        tKept.path = directory_;
        directoryKept_ = !directory_.empty();
    } else {
        directory_ = makePrivateDirectory(stagingPrefix, &cleanupDirectory_);
    }
    if (directory_.empty()) {
        *error = withReason(way_ == Way::Replace ? "cannot create a directory beside it"
                                                 : "cannot create a temporary directory",
                            errno);
        return false;
    }
    const std::string path = directory_ + kSeparator + name_;
    // The writer creates the file with its first open: registered first, so that a signal in
    // between finds nothing missing but a file that is not there yet.
    if (!cleanupFile_.watch(path, false)) {
        *error = withReason("cannot stage the output", ENAMETOOLONG);
        return false;
    }
    path_ = path;
    return true;
}

bool StagedOutput::commit(std::string* error)
{
    switch (way_) {
    case Way::InPlace:
        return true;  // the writer wrote and closed the target itself
    case Way::StandardOutput:
    case Way::CopyInto:
        return copyOut(error);
    case Way::Replace:
        break;
    }
#if defined(O_TMPFILE)
    if (unnamed_ >= 0) return linkIntoPlace(error);
#endif
    return readyToReplace(-1, error) && moveIntoPlace(error);
}

bool StagedOutput::copyOut(std::string* error)
{
    const std::string staged = "cannot read the staged result" + (path_.empty() ? "" : " " + path_);
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason(staged, errno);
        return false;
    }
    int out = 1;
    if (way_ == Way::StandardOutput) {
#if defined(_WIN32)
        _setmode(1, _O_BINARY);
#endif
        std::fflush(stdout);
    } else {
#if defined(_WIN32)
        out = _wopen(nativePath(target_).c_str(), _O_WRONLY | _O_BINARY);
#else
        out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
#endif
        if (out < 0) {
            const int openError = errno;
            closeFile(in);
            *error = withReason("cannot write", openError);
            return false;
        }
    }
    bool readFailed = false;
    bool ok = copyAll(in, out, &readFailed);
    int copyError = errno;
    closeFile(in);
    if (out != 1) {
        const bool closed = closeFile(out);
        if (ok && !closed) {
            ok = false;
            copyError = errno;
        }
    }
    if (!ok) {
        *error = withReason(readFailed ? staged : std::string("cannot write"), copyError);
        return false;
    }
    discard();
    return true;
}

int StagedOutput::openStagedResult()
{
    if (unnamed_ < 0) return openForReading(path_);
    // The unnamed file is read back through its descriptor, which the writer left at the end.
    const int in = unnamed_;
    unnamed_ = -1;
    if (seekToStart(in)) return in;
    const int seekError = errno;
    closeFile(in);
    errno = seekError;
    return -1;
}

bool StagedOutput::readyToReplace(int fd, std::string* error) const
{
#if defined(_WIN32)
    (void)fd;
    (void)error;
#else
    if (!replacesFile_) return true;
    // Owner and group first: changing them may clear the set-user-ID bits that the mode then
    // restores. Only root may give a file away; others keep their own.
    const auto own = [&](uid_t owner) {
        const gid_t group = static_cast<gid_t>(oldGroup_);
        return fd >= 0 ? fchown(fd, owner, group) : chown(path_.c_str(), owner, group);
    };
    if (own(static_cast<uid_t>(oldOwner_)) != 0) (void)own(static_cast<uid_t>(-1));
    const mode_t mode = static_cast<mode_t>(oldMode_);
    if ((fd >= 0 ? fchmod(fd, mode) : chmod(path_.c_str(), mode)) != 0) {
        *error = withReason("cannot give the result the old file's mode", errno);
        return false;
    }
    if (kSyncBeforeReplace) {
        const int synced = fd >= 0 ? fd : openForReading(path_);
        const bool ok = synced >= 0 && fsync(synced) == 0;
        const int syncError = errno;
        if (synced >= 0 && synced != fd) closeFile(synced);
        if (!ok) {
            *error = withReason("cannot store the result", syncError);
            return false;
        }
    }
#endif
    return true;
}

bool StagedOutput::moveIntoPlace(std::string* error)
{
#if defined(_WIN32)
    const bool moved = MoveFileExW(nativePath(path_).c_str(), nativePath(target_).c_str(),
                                   MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved) errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
#else
    const bool moved = std::rename(path_.c_str(), target_.c_str()) == 0;
#endif
    if (!moved) {
        *error = withReason("cannot move the result into place", errno);
        return false;
    }
    cleanupFile_.forget();
    path_.clear();
    discard();
    return true;
}

#if defined(O_TMPFILE)
bool StagedOutput::linkIntoPlace(std::string* error)
{
    if (!readyToReplace(unnamed_, error)) return false;
    // A new name is given to the file at once. An old file, or a name taken since open(), is
    // replaced through a name of its own beside it: a link cannot replace, a rename can, in one
    // step that readers never see half done.
    const bool placed = !replacesFile_ && linkUnnamed(unnamed_, target_);
    if (!placed && (replacesFile_ || errno == EEXIST)) {
        const int fd = unnamed_;
        path_ = makeUniquelyNamed(directoryOf(target_) + ".xbmtool-", ".tmp", false,
                                  &cleanupFile_,
                                  [fd](const std::string& at) { return linkUnnamed(fd, at); });
    }
    if (!placed && path_.empty()) {
        if (unnamedRefused(errno)) return copyToNamed(error) && moveIntoPlace(error);
        *error = withReason("cannot move the result into place", errno);
        return false;
    }
    const int fd = unnamed_;
    unnamed_ = -1;
    if (!closeWritten(fd)) {
        *error = withReason("cannot write", errno);
        // A new file has its name already: it is taken back, so that the failure leaves nothing.
        if (placed) removeFile(target_);
        return false;
    }
    if (!placed) return moveIntoPlace(error);
    discard();
    return true;
}

bool StagedOutput::copyToNamed(std::string* error)
{
    if (!stageByName(directoryOf(target_) + ".xbmtool-", error)) return false;
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the staged result", errno);
        return false;
    }
    const int out = openForWriting(path_);
    bool readFailed = false;
    bool ok = out >= 0 && copyAll(in, out, &readFailed);
    int copyError = errno;
    closeFile(in);
    if (out >= 0 && ok && !readyToReplace(out, error)) {
        closeFile(out);
        return false;
    }
    if (out >= 0 && !closeWritten(out) && ok) {
        ok = false;
        copyError = errno;
    }
    if (!ok) {
        *error = withReason(readFailed ? "cannot read the staged result" : "cannot write",
                            copyError);
        return false;
    }
    return true;
}
#endif

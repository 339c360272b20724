#include "output/staged_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "output/file_io.h"
#include "cli/tool_messages.h"

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#endif

namespace {

// Whether the staged file is flushed to the disk before it replaces an existing file. Measured:
// the flush costs more than the whole save of a small picture and a large share of a big one,
// while the rename alone already gives readers the old file or the new one; see the README.
constexpr bool kSyncBeforeReplace = false;

unsigned long processId()
{
#if defined(_WIN32)
    return static_cast<unsigned long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Told apart by a number that no other output of this process has taken, so that the threads of
// a batch do not try each other's names first.
std::atomic<unsigned> gNextSuffix{0};

std::string uniqueName(const std::string& prefix, const char* ending)
{
    return prefix + std::to_string(processId()) + "-" + std::to_string(gNextSuffix.fetch_add(1)) +
           ending;
}

constexpr char kStagedInputName[] = "standard-input.xbm";

std::string tooLongInput()
{
    return "holds more than " + std::to_string(kStagedInputLimit) +
           " bytes (2 GiB), the most that the filter can read";
}

}  // namespace

#if !defined(_WIN32)
// ==== POSIX: every step after the target is found works on descriptors =======================

namespace {

#if defined(O_PATH)
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string temporaryDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The name that reaches name inside the directory open as fd. The stand-in kernel opens such a
// name relative to fd itself, also where /proc is not mounted.
std::string throughDescriptor(int fd, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

// Puts the reading position of fd back at its start; false with errno set.
bool seekToStart(int fd)
{
    return lseek(fd, 0, SEEK_SET) == 0;
}

void closeIfOpen(int* fd)
{
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// Removes every file in the directory open as fd (the staged file under whatever name it got).
void emptyDirectory(int fd)
{
    const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlinkat(fd, name.c_str(), 0);
    }
    closedir(dir);
}

// A new private directory in parentFd named prefix + PID-N, registered for the interrupt handler
// in the same step; its descriptor and *name, or -1 with errno set. What is opened is checked to
// be the directory just made (ours, closed to others): one put in its place in between by
// someone who may write into parentFd is refused, not used.
int makePrivateDirectory(int parentFd, const std::string& prefix, std::string* name,
                         CleanupEntry* cleanup)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = uniqueName(prefix, "");
        {
            InterruptsHeld held;
            if (mkdirat(parentFd, candidate.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                return -1;
            }
            if (!cleanup->watch(parentFd, candidate, true)) {
                unlinkat(parentFd, candidate.c_str(), AT_REMOVEDIR);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const int fd =
            openat(parentFd, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
            (info.st_mode & 077) == 0) {
            *name = candidate;
            return fd;
        }
        const int openError = fd >= 0 ? EACCES : errno;
        if (fd >= 0) ::close(fd);
        cleanup->forget();
        errno = openError;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

#if defined(O_TMPFILE)
// An unnamed file (O_TMPFILE): it gets its name only once it is complete, and vanishes with its
// descriptor however the process ends, even by SIGKILL or a power cut (ext4 and xfs free it at
// the next mount). These are the reasons for which a file system or kernel cannot make one, or
// link one in (no O_TMPFILE on vfat, NFS and most FUSE file systems, nor before Linux 3.11; no
// /proc and no right to link by descriptor): the output is then staged by name.
bool unnamedRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT ||
           error == EPERM || error == EXDEV;
}

// Gives the unnamed file fd the name name in directoryFd; false with errno set. Through /proc any
// user may; AT_EMPTY_PATH, for a system without /proc, needs CAP_DAC_READ_SEARCH on many kernels.
bool linkUnnamed(int fd, int directoryFd, const std::string& name)
{
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, directoryFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (!unnamedRefused(errno)) return false;
    return linkat(fd, "", directoryFd, name.c_str(), AT_EMPTY_PATH) == 0;
}
#endif

void splitPath(const std::string& path, std::string* directory, std::string* base)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *directory = ".";
        *base = path;
    } else {
        *directory = slash == 0 ? "/" : path.substr(0, slash);
        *base = path.substr(slash + 1);
    }
}

bool allDigits(const std::string& text)
{
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Whether the directory open as fd is a process's table of descriptors in /proc
// (/proc/PID/fd, /proc/PID/task/TID/fd); *pid is then its process.
bool isDescriptorTable(int fd, long* pid)
{
#if defined(__linux__)
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    char at[128];
    const ssize_t n = readlink(self, at, sizeof at - 1);
    if (n <= 0) return false;
    at[n] = '\0';
    const std::string path = at;
    if (path.compare(0, 6, "/proc/") != 0) return false;
    size_t end = path.find('/', 6);
    if (end == std::string::npos || !allDigits(path.substr(6, end - 6))) return false;
    const std::string rest = path.substr(end);
    bool table = rest == "/fd";
    if (!table && rest.compare(0, 6, "/task/") == 0) {
        const size_t tidEnd = rest.find('/', 6);
        table = tidEnd != std::string::npos && allDigits(rest.substr(6, tidEnd - 6)) &&
                rest.substr(tidEnd) == "/fd";
    }
    if (!table) return false;
    *pid = std::atol(path.substr(6, end - 6).c_str());
    return true;
#else
    (void)fd;
    (void)pid;
    return false;
#endif
}

// What an output's target is, found once.
struct Resolved {
    enum Kind { Missing, File, Special, Descriptor } kind = Missing;
    int directoryFd = -1;  // the directory that holds it (owned by the caller)
    std::string name;      // its name there
    struct stat info {};
    int descriptor = -1;   // Descriptor: the descriptor to write through
    bool ownsDescriptor = false;
};

// Another process's descriptor pid/fd: the file it names opened for writing as that descriptor
// writes, appending where it appends, else from its position. -1 with errno set.
int openOthersDescriptor(int tableFd, const std::string& fd, long pid)
{
    const std::string info = "/proc/" + std::to_string(pid) + "/fdinfo/" + fd;
    std::FILE* in = std::fopen(info.c_str(), "re");
    long long position = 0;
    unsigned flags = 0;
    if (in != nullptr) {
        char line[128];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::sscanf(line, "pos: %lld", &position);
            std::sscanf(line, "flags: %o", &flags);
        }
        std::fclose(in);
    }
    const bool append = (flags & O_APPEND) != 0;
    const int out = openat(tableFd, fd.c_str(),
                           O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0));
    if (out < 0) return -1;
    struct stat st {};
    if (!append && fstat(out, &st) == 0 && S_ISREG(st.st_mode)) {
        (void)lseek(out, static_cast<off_t>(position), SEEK_SET);
    }
    return out;
}

// Follows target to what it names, symbolic links once each, and opens its directory. False with
// errno set.
bool resolveTarget(const std::string& target, Resolved* r)
{
    std::string directory, name;
    splitPath(target, &directory, &name);
    int dirFd = ::open(directory.c_str(), kDirectoryOpen);
    if (dirFd < 0) return false;
    for (int hops = 0; hops < 40; ++hops) {
        if (name.empty() || name == "." || name == "..") {
            struct stat info {};
            const bool isDir = fstatat(dirFd, name.empty() ? "." : name.c_str(), &info, 0) == 0 &&
                               S_ISDIR(info.st_mode);
            ::close(dirFd);
            errno = isDir ? EISDIR : ENOTDIR;
            return false;
        }
        long pid = 0;
        if (allDigits(name) && isDescriptorTable(dirFd, &pid)) {
            r->kind = Resolved::Descriptor;
            if (pid == static_cast<long>(getpid())) {
                // Ours: written through it, so that its position and appending hold.
                const int fd = std::atoi(name.c_str());
                const int flags = fcntl(fd, F_GETFL);
                if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
                    ::close(dirFd);
                    errno = EBADF;
                    return false;
                }
                r->descriptor = fd;
            } else {
                r->descriptor = openOthersDescriptor(dirFd, name, pid);
                r->ownsDescriptor = true;
                if (r->descriptor < 0) {
                    const int openError = errno;
                    ::close(dirFd);
                    errno = openError;
                    return false;
                }
            }
            ::close(dirFd);
            return true;
        }
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                const int statError = errno;
                ::close(dirFd);
                errno = statError;
                return false;
            }
            r->kind = Resolved::Missing;
        } else if (S_ISLNK(info.st_mode)) {
            std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
            const ssize_t n = readlinkat(dirFd, name.c_str(), &link[0], link.size());
            if (n <= 0) {
                const int linkError = n == 0 ? ENOENT : errno;
                ::close(dirFd);
                errno = linkError;
                return false;
            }
            link.resize(static_cast<size_t>(n));
            std::string nextDirectory;
            splitPath(link, &nextDirectory, &name);
            const int next = openat(dirFd, nextDirectory.c_str(), kDirectoryOpen);
            const int openError = errno;
            ::close(dirFd);
            if (next < 0) {
                errno = openError;
                return false;
            }
            dirFd = next;
            continue;
        } else if (S_ISDIR(info.st_mode)) {
            ::close(dirFd);
            errno = EISDIR;
            return false;
        } else {
            r->kind = S_ISREG(info.st_mode) ? Resolved::File : Resolved::Special;
        }
        r->directoryFd = dirFd;
        r->name = name;
        r->info = info;
        return true;
    }
    ::close(dirFd);
    errno = ELOOP;
    return false;
}

// The directory that a thread keeps between its outputs (beginStagingReuse).
struct KeptDirectory {
    int parentFd = -1;  // a descriptor of its own of the directory that holds it
    dev_t device = 0;   // that directory's identity
    ino_t inode = 0;
    std::string name;
    int fd = -1;        // -1 until the first output staged by name
    CleanupEntry cleanup;
};
// Held through a plain pointer, made by beginStagingReuse and freed by endStagingReuse: a
// thread_local object with a destructor has the C library register that destructor when a thread
// first touches it, and where memory has run out that registration ends the process.
thread_local KeptDirectory* tKept = nullptr;

void dropKeptDirectory()
{
    if (tKept->fd >= 0) {
        emptyDirectory(tKept->fd);
        unlinkat(tKept->parentFd, tKept->name.c_str(), AT_REMOVEDIR);
    }
    tKept->cleanup.forget();
    closeIfOpen(&tKept->fd);
    closeIfOpen(&tKept->parentFd);
    tKept->name.clear();
}

}  // namespace

// ---- Input ---------------------------------------------------------------------------------

StagedInput::~StagedInput()
{
    finished();
}

void StagedInput::finished()
{
    if (directoryFd_ >= 0) {
        unlinkat(directoryFd_, kStagedInputName, 0);
        cleanup_.forget();
        emptyDirectory(directoryFd_);
        unlinkat(parentFd_, directoryName_.c_str(), AT_REMOVEDIR);
        cleanupDirectory_.forget();
    }
    closeIfOpen(&directoryFd_);
    closeIfOpen(&parentFd_);
    temporary_ = false;
}

bool StagedInput::open(const std::string& name, std::string* error)
{
    if (name != "-") {
        path_ = name;
        return true;
    }
    const std::string temporary = temporaryDirectory();
    const std::string cannot = "cannot copy it into the temporary directory " + temporary;
    parentFd_ = ::open(temporary.c_str(), kDirectoryOpen);
    if (parentFd_ >= 0) {
        directoryFd_ =
            makePrivateDirectory(parentFd_, "xbmtool-stdin-", &directoryName_, &cleanupDirectory_);
    }
    if (directoryFd_ < 0) {
        *error = withReason(cannot, errno);
        return false;
    }
    temporary_ = true;
    int fd = -1;
    {
        InterruptsHeld held;
        if (cleanup_.watch(directoryFd_, kStagedInputName, false)) {
            fd = openat(directoryFd_, kStagedInputName,
                        O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        } else {
            errno = ENAMETOOLONG;
        }
    }
    if (fd < 0) {
        *error = withReason(cannot, errno);
        return false;
    }
    path_ = throughDescriptor(directoryFd_, kStagedInputName);
    bool readFailed = false;
    const bool ok = copyAll(0, fd, &readFailed, kStagedInputLimit);
    const int copyError = errno;
    const bool closed = closeWritten(fd);
    if (!ok && readFailed && copyError == EFBIG) {
        *error = tooLongInput();
        return false;
    }
    if (!ok || !closed) {
        *error = withReason(ok || !readFailed ? cannot : "cannot read standard input",
                            ok ? errno : copyError);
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
    closeIfOpen(&unnamed_);
    closeIfOpen(&stagedFd_);
    if (!linkName_.empty()) unlinkat(directoryFd_, linkName_.c_str(), 0);
    cleanupLink_.forget();
    linkName_.clear();
    if (stagingFd_ >= 0) {
        // A failure may leave the staged file under any name: the directory is emptied.
        if (!committed_) {
            unlinkat(stagingFd_, name_.c_str(), 0);
            emptyDirectory(stagingFd_);
        }
        cleanupFile_.forget();
        if (!stagingKept_) {
            unlinkat(stagingParentFd_, stagingName_.c_str(), AT_REMOVEDIR);
            cleanupDirectory_.forget();
            closeIfOpen(&stagingFd_);
            closeIfOpen(&stagingParentFd_);
        }
    }
    cleanupFile_.forget();
    stagingFd_ = -1;
    stagingParentFd_ = -1;
    stagingKept_ = false;
    stagingName_.clear();
    if (ownsOut_) closeIfOpen(&outFd_);
    outFd_ = -1;
    ownsOut_ = false;
    closeIfOpen(&directoryFd_);
    path_.clear();
    committed_ = false;
}

bool StagedOutput::open(const std::string& target, const std::string& stagedName,
                        std::string* error)
{
    installInterruptCleanup();
    discard();
    name_ = stagedName.empty() ? std::string("output") : stagedName;
    if (name_.find('/') != std::string::npos) {
        *error = "the staged name " + name_ + " holds a directory";
        return false;
    }
    replacesFile_ = false;
    if (target == "-") {
        way_ = Way::CopyToDescriptor;
        outFd_ = 1;
        return stageInTemporary(error);
    }
    Resolved found;
    if (!resolveTarget(target, &found)) {
        *error = withReason(errno == ENOENT || errno == EACCES || errno == ENOTDIR
                                ? "cannot write into its directory"
                                : "cannot write",
                            errno);
        return false;
    }
    if (found.kind == Resolved::Descriptor) {
        way_ = Way::CopyToDescriptor;
        outFd_ = found.descriptor;
        ownsOut_ = found.ownsDescriptor;
        return stageInTemporary(error);
    }
    directoryFd_ = found.directoryFd;
    base_ = found.name;
    device_ = static_cast<unsigned long long>(found.info.st_dev);
    inode_ = static_cast<unsigned long long>(found.info.st_ino);
    if (found.kind == Resolved::Special) {
        if (writer_ == OutputWriter::Stream) {
            way_ = Way::InPlace;
            outFd_ = openat(directoryFd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            ownsOut_ = true;
            struct stat now {};
            if (outFd_ >= 0 && (fstat(outFd_, &now) != 0 || now.st_dev != found.info.st_dev ||
                                now.st_ino != found.info.st_ino)) {
                closeIfOpen(&outFd_);
                *error = "was replaced while it was being opened";
                return false;
            }
            if (outFd_ < 0) {
                *error = withReason("cannot write", errno);
                return false;
            }
            return true;
        }
        way_ = Way::CopyInto;
        return stageInTemporary(error);
    }
    way_ = Way::Replace;
    replacesFile_ = found.kind == Resolved::File;
    if (replacesFile_) {
        oldMode_ = static_cast<unsigned>(found.info.st_mode & 07777);
        oldOwner_ = static_cast<long>(found.info.st_uid);
        oldGroup_ = static_cast<long>(found.info.st_gid);
    }
#if defined(O_TMPFILE)
    // The tool's own writers need no name: theirs is an unnamed file, which nothing can leave
    // behind. The filter opens its file by name and names the picture after it.
    if (writer_ == OutputWriter::Stream) {
        unnamed_ = openat(directoryFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (unnamed_ >= 0) return true;
        if (!unnamedRefused(errno)) {
            *error = withReason("cannot write into its directory", errno);
            return false;
        }
    }
#endif
    return stageByName(false, error);
}

bool StagedOutput::stageInTemporary(std::string* error)
{
    const std::string temporary = temporaryDirectory();
    stagingParentFd_ = ::open(temporary.c_str(), kDirectoryOpen);
    if (stagingParentFd_ < 0) {
        *error = withReason("cannot write into the temporary directory " + temporary, errno);
        return false;
    }
#if defined(O_TMPFILE)
    if (writer_ == OutputWriter::Stream) {
        unnamed_ = openat(stagingParentFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (unnamed_ >= 0) {
            closeIfOpen(&stagingParentFd_);
            return true;
        }
        if (!unnamedRefused(errno)) {
            *error = withReason("cannot write into the temporary directory " + temporary, errno);
            closeIfOpen(&stagingParentFd_);
            return false;
        }
    }
#endif
    return stageByName(true, error);
}

bool StagedOutput::stageByName(bool inTemporary, std::string* error)
{
    const std::string where = inTemporary ? "cannot write into the temporary directory " +
                                                temporaryDirectory()
                                          : std::string("cannot write into its directory");
    const int parentFd = inTemporary ? stagingParentFd_ : directoryFd_;
    struct stat parent {};
    if (fstat(parentFd, &parent) != 0) {
        *error = withReason(where, errno);
        return false;
    }
    if (tKept != nullptr && tKept->fd >= 0 && tKept->device == parent.st_dev &&
        tKept->inode == parent.st_ino) {
        stagingFd_ = tKept->fd;
        stagingKept_ = true;
    } else if (tKept != nullptr) {
        dropKeptDirectory();
        tKept->parentFd = fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
        tKept->fd = tKept->parentFd < 0 ? -1
                                      : makePrivateDirectory(tKept->parentFd,
                                                             inTemporary ? "xbmtool-" : ".xbmtool-",
                                                             &tKept->name, &tKept->cleanup);
        if (tKept->fd < 0) {
            const int makeError = errno;
            closeIfOpen(&tKept->parentFd);
            errno = makeError;
        }
        tKept->device = parent.st_dev;
        tKept->inode = parent.st_ino;
        stagingFd_ = tKept->fd;
        stagingKept_ = stagingFd_ >= 0;
    } else {
        if (!inTemporary) stagingParentFd_ = fcntl(directoryFd_, F_DUPFD_CLOEXEC, 0);
        stagingFd_ = stagingParentFd_ < 0
                         ? -1
                         : makePrivateDirectory(stagingParentFd_,
                                                inTemporary ? "xbmtool-" : ".xbmtool-",
                                                &stagingName_, &cleanupDirectory_);
    }
    if (stagingFd_ < 0) {
        *error = withReason(where, errno);
        return false;
    }
    // The file is registered before it is made, so that a signal in between finds nothing
    // missing but a file that is not there yet.
    InterruptsHeld held;
    if (!cleanupFile_.watch(stagingFd_, name_, false)) {
        *error = withReason("cannot stage the output", ENAMETOOLONG);
        return false;
    }
    if (writer_ == OutputWriter::Stream) {
        stagedFd_ = openat(stagingFd_, name_.c_str(),
                           O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (stagedFd_ < 0) {
            *error = withReason(where, errno);
            return false;
        }
    }
    path_ = throughDescriptor(stagingFd_, name_);
    return true;
}

bool StagedOutput::commit(std::string* error)
{
    switch (way_) {
    case Way::InPlace:
        return true;  // the writer wrote and closed the target itself
    case Way::CopyToDescriptor:
    case Way::CopyInto:
        return copyOut(error);
    case Way::Replace:
        break;
    }
#if defined(O_TMPFILE)
    if (unnamed_ >= 0) return linkIntoPlace(error);
#endif
    // The owner and mode go to the staged file itself, through a descriptor of it; a new file
    // keeps what it was made with.
    if (!replacesFile_ && !kSyncBeforeReplace) {
        closeIfOpen(&stagedFd_);
        return moveIntoPlace(error);
    }
    const int fd = stagedFd_ >= 0 ? stagedFd_
                                  : openat(stagingFd_, name_.c_str(),
                                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    const bool ready = readyToReplace(fd, error);
    if (fd != stagedFd_) ::close(fd);
    closeIfOpen(&stagedFd_);
    return ready && moveIntoPlace(error);
}

bool StagedOutput::copyOut(std::string* error)
{
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    int out = outFd_;
    bool ownOut = false;
    if (way_ == Way::CopyToDescriptor && outFd_ == 1) std::fflush(stdout);
    if (way_ == Way::CopyInto) {
        // The device or FIFO that was found, opened only now: a FIFO waits for its reader here.
        out = openat(directoryFd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        struct stat now {};
        if (out >= 0 && (fstat(out, &now) != 0 ||
                         static_cast<unsigned long long>(now.st_dev) != device_ ||
                         static_cast<unsigned long long>(now.st_ino) != inode_)) {
            ::close(out);
            ::close(in);
            *error = "was replaced while the picture was being written";
            return false;
        }
        ownOut = true;
    }
    if (out < 0) {
        const int openError = errno;
        ::close(in);
        *error = withReason("cannot write", openError);
        return false;
    }
    bool readFailed = false;
    bool ok = copyAll(in, out, &readFailed);
    int copyError = errno;
    ::close(in);
    if (ownOut) {
        const bool closed = closeWritten(out);
        if (ok && !closed) {
            ok = false;
            copyError = errno;
        }
    }
    if (!ok) {
        *error = withReason(readFailed ? "cannot read the result back" : "cannot write", copyError);
        return false;
    }
    if (stagingFd_ >= 0) unlinkat(stagingFd_, name_.c_str(), 0);
    committed_ = true;
    discard();
    return true;
}

int StagedOutput::openStagedResult()
{
    int in = -1;
    if (unnamed_ >= 0) {
        // The unnamed file is read back through its descriptor, which the writer left at the end.
        in = unnamed_;
        unnamed_ = -1;
    } else if (stagedFd_ >= 0) {
        in = stagedFd_;
        stagedFd_ = -1;
    } else {
        return openat(stagingFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (seekToStart(in)) return in;
    const int seekError = errno;
    ::close(in);
    errno = seekError;
    return -1;
}

bool StagedOutput::readyToReplace(int fd, std::string* error) const
{
    if (!replacesFile_) return true;
    // Owner and group first: changing them may clear the set-user-ID bits that the mode then
    // restores. Only root may give a file away; others keep their own.
    const gid_t group = static_cast<gid_t>(oldGroup_);
    if (fchown(fd, static_cast<uid_t>(oldOwner_), group) != 0) {
        (void)fchown(fd, static_cast<uid_t>(-1), group);
    }
    if (fchmod(fd, static_cast<mode_t>(oldMode_)) != 0) {
        *error = withReason("cannot keep the old file's mode", errno);
        return false;
    }
    if (kSyncBeforeReplace && fsync(fd) != 0) {
        *error = withReason("cannot store the result", errno);
        return false;
    }
    return true;
}

bool StagedOutput::moveIntoPlace(std::string* error)
{
    if (renameat(stagingFd_, name_.c_str(), directoryFd_, base_.c_str()) != 0) {
        *error = withReason(replacesFile_ ? "cannot replace the file" : "cannot create the file",
                            errno);
        return false;
    }
    cleanupFile_.forget();
    committed_ = true;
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
    const bool placed = !replacesFile_ && linkUnnamed(unnamed_, directoryFd_, base_);
    if (!placed && (replacesFile_ || errno == EEXIST)) {
        for (int attempt = 0; attempt < 100 && linkName_.empty(); ++attempt) {
            const std::string candidate = uniqueName(".xbmtool-", ".tmp");
            InterruptsHeld held;
            if (!cleanupLink_.watch(directoryFd_, candidate, false)) {
                errno = ENAMETOOLONG;
                break;
            }
            if (linkUnnamed(unnamed_, directoryFd_, candidate)) {
                linkName_ = candidate;
                break;
            }
            cleanupLink_.forget();
            if (errno != EEXIST) break;
        }
    }
    if (!placed && linkName_.empty()) {
        if (unnamedRefused(errno)) return copyToNamed(error) && moveIntoPlace(error);
        *error = withReason(replacesFile_ ? "cannot replace the file" : "cannot create the file",
                            errno);
        return false;
    }
    const int fd = unnamed_;
    unnamed_ = -1;
    struct stat made {};
    const bool known = fstat(fd, &made) == 0;
    if (!closeWritten(fd)) {
        *error = withReason("cannot write", errno);
        // A new file has its name already: it is taken back, so that the failure leaves nothing.
        struct stat now {};
        if (placed && known && fstatat(directoryFd_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
            unlinkat(directoryFd_, base_.c_str(), 0);
        }
        return false;
    }
    if (!placed) {
        if (renameat(directoryFd_, linkName_.c_str(), directoryFd_, base_.c_str()) != 0) {
            *error = withReason("cannot replace the file", errno);
            return false;
        }
        cleanupLink_.forget();
        linkName_.clear();
    }
    committed_ = true;
    discard();
    return true;
}

bool StagedOutput::copyToNamed(std::string* error)
{
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    if (!stageByName(false, error)) {
        ::close(in);
        return false;
    }
    bool readFailed = false;
    bool ok = copyAll(in, stagedFd_, &readFailed);
    int copyError = errno;
    ::close(in);
    if (!ok) {
        *error = withReason(readFailed ? "cannot read the result back" : "cannot write", copyError);
        return false;
    }
    if (!readyToReplace(stagedFd_, error)) return false;
    const int fd = stagedFd_;
    stagedFd_ = -1;
    if (!closeWritten(fd)) {
        *error = withReason("cannot write", errno);
        return false;
    }
    return true;
}
#endif

#else
// ==== Windows: paths, with the directories held open so that they cannot be renamed ===========
//
// Windows has no descriptor-relative calls that its C runtime reaches, so the steps go by path.
// What keeps the paths from changing is the handles: the target's directory and the private
// staging directory are held open without FILE_SHARE_DELETE while the output is staged, and
// Windows refuses to rename or remove a directory so held. What Windows cannot promise: a
// directory further up may still be renamed; owner and permissions (ACLs) are not carried over;
// a link (a symbolic link, a junction) in the target's place is replaced, not followed.

namespace {

constexpr char kSeparator = '\\';

std::string temporaryDirectory()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return ".\\";
    return utf8FromNative(buffer);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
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
    const std::wstring wide = nativePath(path.empty() ? std::string(".") : path);
    const HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void unpin(void** handle)
{
    if (*handle != nullptr) CloseHandle(static_cast<HANDLE>(*handle));
    *handle = nullptr;
}

// Something new that make(path) creates (false with errno set when it cannot), named
// prefix + PID-N + ending and registered for the interrupt handler in the same step, before a
// signal can see it; its path, or empty with errno set.
template <typename Make>
std::string makeUniquelyNamed(const std::string& prefix, const char* ending, bool directory,
                              CleanupEntry* cleanup, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = uniqueName(prefix, ending);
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

std::string makePrivateDirectory(const std::string& prefix, CleanupEntry* cleanup)
{
    return makeUniquelyNamed(prefix, "", true, cleanup, [](const std::string& path) {
        return _wmkdir(nativePath(path).c_str()) == 0;
    });
}

// The directory that a thread keeps between its outputs (beginStagingReuse).
struct KeptDirectory {
    std::string prefix;  // the staging prefix that it was made for
    std::string path;    // empty until the first output
    CleanupEntry cleanup;
};
// Held through a plain pointer, made by beginStagingReuse and freed by endStagingReuse: a
// thread_local object with a destructor has the C library register that destructor when a thread
// first touches it, and where memory has run out that registration ends the process.
thread_local KeptDirectory* tKept = nullptr;

void dropKeptDirectory()
{
    if (!tKept->path.empty()) removeDirectory(tKept->path);
    tKept->cleanup.forget();
    tKept->path.clear();
}

}  // namespace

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
    removeDirectory(directoryPath_);
    cleanupDirectory_.forget();
    temporary_ = false;
}

bool StagedInput::open(const std::string& name, std::string* error)
{
    if (name != "-") {
        path_ = name;
        return true;
    }
    const std::string temporary = temporaryDirectory();
    const std::string cannot = "cannot copy it into the temporary directory " + temporary;
    directoryPath_ = makePrivateDirectory(temporary + "xbmtool-stdin-", &cleanupDirectory_);
    if (directoryPath_.empty()) {
        *error = withReason(cannot, errno);
        return false;
    }
    temporary_ = true;
    path_ = directoryPath_ + kSeparator + kStagedInputName;
    int fd = -1;
    {
        InterruptsHeld held;
        if (cleanup_.watch(path_, false)) {
            fd = _wopen(nativePath(path_).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
        } else {
            errno = ENAMETOOLONG;
        }
    }
    if (fd < 0) {
        *error = withReason(cannot, errno);
        return false;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    bool readFailed = false;
    const bool ok = copyAll(0, fd, &readFailed, kStagedInputLimit);
    const int copyError = errno;
    const bool closed = closeWritten(fd);
    if (!ok && readFailed && copyError == EFBIG) {
        *error = tooLongInput();
        return false;
    }
    if (!ok || !closed) {
        *error = withReason(ok || !readFailed ? cannot : "cannot read standard input",
                            ok ? errno : copyError);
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
    if (way_ != Way::InPlace && !path_.empty()) removeFile(path_);
    cleanupFile_.forget();
    unpin(&pinnedStaging_);
    if (!directory_.empty() && !stagingKept_) removeDirectory(directory_);
    cleanupDirectory_.forget();
    unpin(&pinnedTarget_);
    directory_.clear();
    stagingKept_ = false;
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

    if (target == "-") {
        way_ = Way::CopyToDescriptor;
    } else {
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
        if (special && writer_ == OutputWriter::Stream) {
            way_ = Way::InPlace;
            path_ = target_;
            return true;
        }
        way_ = special ? Way::CopyInto : Way::Replace;
        if (!special) {
            pinnedTarget_ = pinDirectory(directoryOf(target_));
            if (pinnedTarget_ == nullptr) {
                *error = withReason("cannot write into its directory",
                                    GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
                return false;
            }
        }
    }
    return stageByName(way_ != Way::Replace, error);
}

bool StagedOutput::stageInTemporary(std::string* error)
{
    return stageByName(true, error);
}

bool StagedOutput::stageByName(bool inTemporary, std::string* error)
{
    const std::string stagingPrefix =
        inTemporary ? temporaryDirectory() + "xbmtool-" : directoryOf(target_) + ".xbmtool-";
    if (tKept != nullptr && !tKept->path.empty() && tKept->prefix == stagingPrefix) {
        directory_ = tKept->path;
        stagingKept_ = true;
    } else if (tKept != nullptr) {
        dropKeptDirectory();
        directory_ = makePrivateDirectory(stagingPrefix, &tKept->cleanup);
        tKept->prefix = stagingPrefix;
        tKept->path = directory_;
        stagingKept_ = !directory_.empty();
    } else {
        directory_ = makePrivateDirectory(stagingPrefix, &cleanupDirectory_);
    }
    if (directory_.empty()) {
        *error = withReason(inTemporary ? "cannot write into the temporary directory " +
                                              temporaryDirectory()
                                        : std::string("cannot write into its directory"),
                            errno);
        return false;
    }
    if (!stagingKept_) pinnedStaging_ = pinDirectory(directory_);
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
    case Way::CopyToDescriptor:
    case Way::CopyInto:
        return copyOut(error);
    case Way::Replace:
        break;
    }
    return readyToReplace(-1, error) && moveIntoPlace(error);
}

bool StagedOutput::copyOut(std::string* error)
{
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    int out = 1;
    if (way_ == Way::CopyToDescriptor) {
        _setmode(1, _O_BINARY);
        std::fflush(stdout);
    } else {
        out = _wopen(nativePath(target_).c_str(), _O_WRONLY | _O_BINARY);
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
        *error = withReason(readFailed ? "cannot read the result back" : "cannot write", copyError);
        return false;
    }
    discard();
    return true;
}

int StagedOutput::openStagedResult()
{
    return openForReading(path_);
}

bool StagedOutput::readyToReplace(int, std::string*) const
{
    return true;
}

bool StagedOutput::moveIntoPlace(std::string* error)
{
    const bool moved = MoveFileExW(nativePath(path_).c_str(), nativePath(target_).c_str(),
                                   MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        *error = withReason(replacesFile_ ? "cannot replace the file" : "cannot create the file",
                            errno);
        return false;
    }
    cleanupFile_.forget();
    path_.clear();
    discard();
    return true;
}

#endif

// ---- A thread's kept staging directory, on either system ------------------------------------

void beginStagingReuse()
{
    // Without the memory for it, each output stages in a directory of its own.
    if (tKept == nullptr) tKept = new (std::nothrow) KeptDirectory;
}

void endStagingReuse()
{
    if (tKept == nullptr) return;
    dropKeptDirectory();
    delete tKept;
    tKept = nullptr;
}

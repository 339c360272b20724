// The POSIX side of the tool's files (os_files.h, os_files_posix.h): private directories and
// unnamed files made relative to descriptors, and what a batch asks of the system.
#include "os/os_files.h"
#include "os/os_files_posix.h"

#include "base/paths.h"
#include "base/user_locale.h"
#include "os/file_io.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gnu/lib-names.h>  // LIBM_SO, libm's run-time name
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/auxv.h>
#include <sys/vfs.h>
#endif

unsigned long processId()
{
    return static_cast<unsigned long>(getpid());
}

std::string temporaryDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::string selfDescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool procIsMounted()
{
#if defined(__linux__)
    static const bool mounted = [] {
        const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        struct statfs fs {};
        const bool proc = fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        ::close(fd);
        return proc;
    }();
    return mounted;
#else
    return false;
#endif
}

std::string throughDescriptor(int fd, const std::string& name)
{
    return selfDescriptorPath(fd) + "/" + name;
}

bool seekToStart(int fd)
{
    return lseek(fd, 0, SEEK_SET) == 0;
}

void closeIfOpen(int* fd)
{
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

bool syncDescriptor(int fd)
{
    while (fsync(fd) != 0) {
        if (errno == EINVAL) return true;  // no file that can be made durable
        if (errno != EINTR) return false;
    }
    return true;
}

bool syncDirectoryEntries(int directoryFd)
{
    // The held descriptor only names the directory (O_PATH), which fsync does not take.
    const int fd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = syncDescriptor(fd);
    const int syncError = errno;
    ::close(fd);
    errno = syncError;
    return synced;
}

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

namespace {

// A directory just made, removed (and its cleanup entry forgotten) when its scope ends, unless
// it was kept: whatever fails after the mkdirat (a descriptor or memory that cannot be had) leaves
// nothing. Removed only while empty, so that it never takes what another put in it.
class MadeDirectory {
public:
    // Takes no memory (name is referred to, not copied), so that nothing can fail between the
    // mkdirat and this.
    MadeDirectory(int parentFd, const std::string& name, CleanupEntry* cleanup)
        : parentFd_(parentFd), name_(name), cleanup_(cleanup)
    {
    }
    ~MadeDirectory()
    {
        if (cleanup_ == nullptr) return;
        const int error = errno;
        unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR);
        cleanup_->forget();
        errno = error;
    }
    MadeDirectory(const MadeDirectory&) = delete;
    MadeDirectory& operator=(const MadeDirectory&) = delete;
    void keep() { cleanup_ = nullptr; }

private:
    int parentFd_;
    const std::string& name_;
    CleanupEntry* cleanup_;
};

}  // namespace

int makePrivateDirectory(int parentFd, const std::string& prefix, std::string* name,
                         CleanupEntry* cleanup)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = uniqueName(prefix, "");
        // Held until the directory is open or removed: the handler finds it registered or gone.
        InterruptsHeld held;
        if (mkdirat(parentFd, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        MadeDirectory made(parentFd, candidate, cleanup);
        if (!cleanup->watch(parentFd, candidate, true)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd =
            openat(parentFd, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
            (info.st_mode & 077) == 0) {
            *name = candidate;
            made.keep();
            return fd;
        }
        const int openError = fd >= 0 ? EACCES : errno;
        if (fd >= 0) ::close(fd);
        errno = openError;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

#if defined(O_TMPFILE)
bool unnamedRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT ||
           error == EPERM || error == EXDEV;
}

bool linkUnnamed(int fd, int directoryFd, const std::string& name)
{
    if (procIsMounted()) {
        if (linkat(AT_FDCWD, selfDescriptorPath(fd).c_str(), directoryFd, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (!unnamedRefused(errno)) return false;
    }
    return linkat(fd, "", directoryFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

std::string waitingResultName(const std::string& target)
{
    // FNV-1a over the name's bytes: a fixed length however long the name, and an unlikely name for
    // anything but such a result. Two targets that share one wait for each other's result.
    unsigned long long hash = 14695981039346656037ull;
    for (const char c : target) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", hash);
    return std::string(".xbmtool-") + digits + ".tmp";
}

std::string waitingResultName()
{
    return uniqueName(".xbmtool-", ".tmp");
}

int holdWaiting(int fd)
{
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return -1;
    if (flock(held, LOCK_EX | LOCK_NB) == 0) return held;
    const int lockError = errno;
    ::close(held);
    errno = lockError;
    return -1;
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool holdsWaitingResults(int directoryFd)
{
    const int fd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return true;
    }
    bool found = false;
    while (const dirent* entry = readdir(listing)) {
        const size_t length = std::strlen(entry->d_name);
        if (length > 13 && std::strncmp(entry->d_name, ".xbmtool-", 9) == 0 &&
            std::strcmp(entry->d_name + length - 4, ".tmp") == 0) {
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

WaitingName clearWaitingName(int directoryFd, const std::string& name)
{
    struct stat found {};
    if (fstatat(directoryFd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? WaitingName::Free : WaitingName::Foreign;
    }
    // Only a plain file of the caller's own is opened at all: no FIFO, device or link.
    if (!S_ISREG(found.st_mode) || found.st_uid != geteuid() || found.st_nlink != 1) {
        return WaitingName::Foreign;
    }
    constexpr int kLook = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(directoryFd, name.c_str(), O_RDONLY | kLook);
    if (fd < 0 && errno == EACCES) fd = openat(directoryFd, name.c_str(), O_WRONLY | kLook);
    if (fd < 0) return errno == ENOENT ? WaitingName::Free : WaitingName::Foreign;
    WaitingName result = WaitingName::Held;
    struct stat opened {}, now {};
    if (fstat(fd, &opened) == 0 && sameFile(opened, found)) {
        // The lock is free only where its run is gone, and it is held while the name is removed,
        // so that no other run clears the name meanwhile. The name is removed only while it is
        // still the file locked: a run that finished meanwhile renamed its result away from it.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            result = errno == EWOULDBLOCK ? WaitingName::Held : WaitingName::Foreign;
        } else if (fstatat(directoryFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            result = errno == ENOENT ? WaitingName::Free : WaitingName::Foreign;
        } else if (sameFile(now, opened) && unlinkat(directoryFd, name.c_str(), 0) == 0) {
            result = WaitingName::Free;
        }
    }
    ::close(fd);
    return result;
}
#endif

// ---- What a replaced file keeps --------------------------------------------------------------

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool keptAttribute(const std::string& name)
{
    return name == kAccessAcl || startsWith(name, "user.") ||
           (startsWith(name, "security.") && name != "security.capability");
}

bool noAttributes(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// What read(buffer, size) gives, into *out, grown until it fits; false with errno set.
template <typename Read>
bool readGrown(Read read, std::string* out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        out->assign(static_cast<size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : read(&(*out)[0], out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew in between
    }
    return false;
}

}  // namespace

bool readKeptAttributes(int directoryFd, const std::string& name, const struct stat& found,
                        ExtendedAttributes* kept)
{
    kept->clear();
    // Read through a descriptor of the file itself; one that the caller may not read is reached
    // through /proc from a descriptor that only names it (O_PATH takes no attribute calls),
    // where /proc is the kernel's.
    bool byPath = false;
    int fd = openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES && procIsMounted()) {
        fd = openat(directoryFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        byPath = true;
    }
#endif
    if (fd < 0) return false;
    struct stat now {};
    if (fstat(fd, &now) != 0 || now.st_dev != found.st_dev || now.st_ino != found.st_ino) {
        ::close(fd);
        errno = ENOENT;  // no longer the file that was found
        return false;
    }
    const std::string path = selfDescriptorPath(fd);
    std::string names;
    bool ok = readGrown(
        [&](char* to, size_t size) {
            return byPath ? listxattr(path.c_str(), to, size) : flistxattr(fd, to, size);
        },
        &names);
    if (!ok && noAttributes(errno)) {
        names.clear();
        ok = true;
    }
    for (size_t at = 0; ok && at < names.size();) {
        const std::string attribute = names.c_str() + at;
        at += attribute.size() + 1;
        if (!keptAttribute(attribute)) continue;
        std::string value;
        if (readGrown(
                [&](char* to, size_t size) {
                    return byPath ? getxattr(path.c_str(), attribute.c_str(), to, size)
                                  : fgetxattr(fd, attribute.c_str(), to, size);
                },
                &value)) {
            kept->emplace_back(attribute, std::move(value));
        } else if (errno != ENODATA) {  // ENODATA: removed since it was listed
            ok = false;
        }
    }
    const int readError = errno;
    ::close(fd);
    errno = readError;
    return ok;
}

bool giveKeptAttributes(int fd, const ExtendedAttributes& kept, std::string* error)
{
    bool acl = false;
    for (const auto& [name, value] : kept) {
        if (name == kAccessAcl) acl = true;
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        if (startsWith(name, "security.")) continue;  // set by the system's policy, or not ours to set
        *error = withReason(name == kAccessAcl
                                ? std::string("cannot keep the old file's ACL (") + kAccessAcl + ")"
                                : "cannot keep the old file's extended attribute " + name,
                            errno);
        return false;
    }
    if (!acl && fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && !noAttributes(errno)) {
        *error = withReason(std::string("cannot give the result the old file's lack of an ACL (") +
                                kAccessAcl + ")",
                            errno);
        return false;
    }
    return true;
}

// ---- A private directory in the temporary directory ------------------------------------------

bool makeTemporaryDirectory(const std::string& prefix, PrivateDirectory* made,
                            CleanupEntry* cleanup)
{
    made->parentFd = ::open(temporaryDirectory().c_str(), kDirectoryOpen);
    if (made->parentFd >= 0) made->fd = makePrivateDirectory(made->parentFd, prefix, &made->name, cleanup);
    return made->fd >= 0;
}

int createPrivateFile(const PrivateDirectory& directory, const char* name, CleanupEntry* cleanup,
                      std::string* path)
{
    int fd = -1;
    {
        InterruptsHeld held;
        if (cleanup->watch(directory.fd, name, false)) {
            fd = openat(directory.fd, name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        } else {
            errno = ENAMETOOLONG;
        }
    }
    if (fd >= 0) *path = throughDescriptor(directory.fd, name);
    return fd;
}

void removePrivateDirectory(PrivateDirectory* directory, const char* name,
                            CleanupEntry* fileCleanup, CleanupEntry* directoryCleanup)
{
    if (directory->fd >= 0) {
        unlinkat(directory->fd, name, 0);
        fileCleanup->forget();
        emptyDirectory(directory->fd);
        unlinkat(directory->parentFd, directory->name.c_str(), AT_REMOVEDIR);
        directoryCleanup->forget();
    }
    closeIfOpen(&directory->fd);
    closeIfOpen(&directory->parentFd);
}

void readStandardInputAsBytes() {}

// ---- For a batch ------------------------------------------------------------------------------

const char kNameSeparators[] = "/";
const char kPathSeparator[] = "/";

namespace {

// The name with the case of its ASCII letters swapped; the name itself where it has none.
std::string swappedCase(const std::string& name)
{
    std::string swapped = name;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

// Whether the directory at path takes names that differ in case only for one name. Asked of the
// directory itself, whatever its file system says it is (a case-folding attribute on ext4, f2fs
// or tmpfs; vfat, exfat and ntfs3; a FUSE mount of any of these): a name in it is looked up with
// its letters' case swapped. Found as the same file, it folds; not found, it does not. Found as
// another file tells nothing where inode numbers are made per lookup (FUSE): then, and where no
// name in it has letters, a directory of the tool's own is made in it and looked up that way.
bool foldsCase(const std::string& path)
{
    // path holds no link (realpath): one found in it now was put there since, and is followed
    // only as an output's would be, so that the directory made below is made nowhere else.
    const int fd = openDirectoryAsTargets(path);
    if (fd < 0) return false;
    int answer = -1;  // -1: not told yet
    const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0) ::close(listing);
    for (int looked = 0; dir != nullptr && answer < 0 && looked < 64; ++looked) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        const std::string swapped = swappedCase(name);
        struct stat one {}, other {};
        if (swapped == name || fstatat(fd, name.c_str(), &one, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (fstatat(fd, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) answer = 0;
        } else if (one.st_dev == other.st_dev && one.st_ino == other.st_ino) {
            answer = 1;
        } else {
            break;
        }
    }
    if (dir != nullptr) closedir(dir);
    if (answer < 0) {
        std::string probe;
        CleanupEntry cleanup;
        const int made = makePrivateDirectory(fd, ".xbmtool-", &probe, &cleanup);
        if (made >= 0) {
            struct stat other {};
            answer = fstatat(fd, swappedCase(probe).c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
            ::close(made);
            unlinkat(fd, probe.c_str(), AT_REMOVEDIR);
            cleanup.forget();
        }
    }
    ::close(fd);
    return answer == 1;
}

const ResolvedDirectory& resolvedDirectory(const std::string& directory,
                                           ResolvedDirectories* directories)
{
    auto known = directories->find(directory);
    if (known == directories->end()) {
        ResolvedDirectory resolved;
        char real[PATH_MAX];
        if (realpath(directory.c_str(), real) != nullptr) {
            resolved.found = true;
            resolved.foldsCase = foldsCase(real);
            resolved.realPath = real;
        }
        known = directories->emplace(directory, std::move(resolved)).first;
    }
    return known->second;
}

}  // namespace

std::string outputIdentity(const std::string& path, ResolvedDirectories* directories)
{
    // An output behind a link that its conversion refuses is not looked into: the link may lead
    // into anyone's directory.
    if (refusesLink(path)) return "path " + path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        // A file of one name only, in a directory that folds case, is told by that name: another
        // case of it may show another inode number (FUSE makes them per lookup).
        char real[PATH_MAX];
        if (info.st_nlink == 1 && S_ISREG(info.st_mode) && realpath(path.c_str(), real) != nullptr) {
            const std::string full = real;
            const size_t slash = full.find_last_of('/');
            const std::string directory = slash == 0 ? "/" : full.substr(0, slash);
            if (resolvedDirectory(directory, directories).foldsCase) {
                return "path " + lowerCase(full);
            }
        }
        return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const size_t slash = at.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : at.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        char link[4096];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = '\0';
            at = link[0] == '/' ? std::string(link) : directory + link;
            continue;
        }
        const ResolvedDirectory& resolved = resolvedDirectory(directory, directories);
        if (!resolved.found) return "path " + at;
        const std::string full = resolved.realPath + "/" + name;
        return "path " + (resolved.foldsCase ? lowerCase(full) : full);
    }
    return "path " + at;
}

bool lookAtPath(const std::string& path, bool* isDirectory, bool* isRegular)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    *isDirectory = S_ISDIR(status.st_mode);
    if (isRegular != nullptr) *isRegular = S_ISREG(status.st_mode);
    return true;
}

bool standardErrorIsTerminal()
{
    return isatty(2) != 0;
}

// ---- For the readers, the sniffer and the terminal ----------------------------------------------

std::FILE* openFileForReading(const std::string& path)
{
    return std::fopen(path.c_str(), "rb");
}

std::FILE* openRegularFile(const std::string& path)
{
    // What is opened is looked at again through its descriptor, opened without waiting, in case
    // the name was changed in between.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

std::FILE* openPictureInput(const std::string& path)
{
    if (path == "-") return stdin;
    // Opened without waiting, so that what the name is can be looked at first (a device that
    // waits for a line cannot hold the open). A FIFO is then opened again as a reader that waits
    // for its writer, as any reader of a FIFO does, through the descriptor that was looked at;
    // anything else reads on with blocking reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat found {};
    if (fd >= 0 && fstat(fd, &found) == 0 && S_ISFIFO(found.st_mode)) {
        int reader = procIsMounted() ? ::open(selfDescriptorPath(fd).c_str(), O_RDONLY | O_CLOEXEC)
                                     : -1;
        if (reader < 0) reader = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        struct stat now;
        if (reader >= 0 && (fstat(reader, &now) != 0 || now.st_dev != found.st_dev ||
                            now.st_ino != found.st_ino)) {
            ::close(reader);
            reader = -1;
            errno = ENOENT;
        }
        const int openError = errno;
        ::close(fd);
        fd = reader;
        errno = openError;
    } else if (fd >= 0 && !S_ISREG(found.st_mode)) {
        // (For a regular file the flag changes nothing.)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

bool regularFileSpan(std::FILE* file, bool standardInput, int64_t* size, int64_t* start)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const off_t offset = standardInput ? lseek(fileno(file), 0, SEEK_CUR) : 0;
    *start = offset < 0 ? 0 : offset;
    *size = static_cast<int64_t>(status.st_size);
    return true;
}

bool readFileAt(std::FILE* file, int64_t where, void* out, size_t count)
{
    auto* to = static_cast<unsigned char*>(out);
    while (count > 0) {
        const ssize_t got = pread(fileno(file), to, count, static_cast<off_t>(where));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        to += got;
        where += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

int descriptorOf(std::FILE* file)
{
    return fileno(file);
}

int terminalWidth()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

void consoleShowsUtf8() {}

// ---- For loading the module ---------------------------------------------------------------------

std::string executableDirectory()
{
    std::string full;
    char path[PATH_MAX];
    if (procIsMounted()) {
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) full.assign(path, static_cast<size_t>(n));
    }
#if defined(__linux__)
    // Without /proc: the path that the executable was started by, where it is absolute. A
    // relative one leads from the current directory, which may be anyone's.
    const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (full.empty() && started != nullptr && started[0] == '/' &&
        realpath(started, path) != nullptr) {
        full = path;
    }
#endif
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

void* openModule(const std::string& path, std::string* why)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        useUserLocale();  // dlerror words the reason in it
        const char* reason = dlerror();
        if (reason != nullptr) *why = reason;
    }
    return module;
}

AnyFunction exportOf(void* module, const char* name)
{
    return reinterpret_cast<AnyFunction>(dlsym(module, name));
}

PowerFunction linkedPower(const char** library)
{
    *library = LIBM_SO;
    return nullptr;
}

// The POSIX side of the tool's files (os_files.h, os_files_posix.h): private directories and
// unnamed files made relative to descriptors, and what a batch asks of the system.
#include "output/os_files.h"
#include "output/os_files_posix.h"

#include "cli/tool_messages.h"
#include "cli/user_locale.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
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
#endif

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

// Whether names in the directory at path differ in case only for the same file: a directory with
// the case-folding attribute (ext4, f2fs, tmpfs), or a file system that folds case throughout.
bool foldsCase(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool folds = false;
#if defined(__linux__)
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0) {
        const unsigned long type = static_cast<unsigned long>(fs.f_type);
        folds = type == MSDOS_SUPER_MAGIC || type == 0x2011BAB0ul /* exfat */ ||
                type == 0x7366746eul /* ntfs3 */;
    }
    int flags = 0;
    if (!folds && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) folds = (flags & FS_CASEFOLD_FL) != 0;
#endif
    ::close(fd);
    return folds;
}

}  // namespace

std::string outputIdentity(const std::string& path, ResolvedDirectories* directories)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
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
        const ResolvedDirectory& resolved = known->second;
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

// Each conversion takes its buffers (the kernel's file windows among them: up to 256 KiB for
// reading, 1 MiB for writing) and gives them back. With the C library's defaults, a buffer that
// size is mapped and unmapped for every file and a thread's heap shrinks and grows again around
// it, and each of those changes to the process's memory map stops every other thread's page
// faults, which the reading of each file's text takes: on 15 threads that waiting held a batch
// back more than its work. Memory given back stays in the threads' heaps for the next file
// instead.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);  // a thread's heap grows once, not a page at a time
#endif
}

// The C library maps a thread's heap at the thread's first allocation. A batch's workers make
// theirs before any of them reads a file, so that no later change to the memory map holds up
// the page faults of the others' reading.
void makeThreadHeap()
{
#if defined(__GLIBC__)
    // Held in a volatile, so that the compiler cannot leave the unused pair out.
    void* volatile block = std::malloc(1);
    std::free(block);
#endif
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

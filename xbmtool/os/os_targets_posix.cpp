// Finding an output's target on POSIX, once: symbolic links followed where their owner allows it,
// a descriptor named through /proc told apart from a file (os_files_posix.h).
#include "os/os_files_posix.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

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
    if (!procIsMounted() || fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char at[128];
    const ssize_t n = readlink(selfDescriptorPath(fd).c_str(), at, sizeof at - 1);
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

// The links followed on one way to a target, at most as many as the kernel follows, and the one
// refused.
struct Walk {
    int hops = 0;
    std::string* refused = nullptr;
};

// Whether the symbolic link whose status is link, in the directory open as dirFd, may be followed:
// it is the caller's or the directory owner's (the kernel's protected_symlinks rule, applied here
// in every directory). Else errno is EACCES and the link's name, shown, goes to walk.
bool mayFollow(int dirFd, const struct stat& link, const std::string& shown, Walk* walk)
{
    struct stat directory {};
    if (++walk->hops > 40) {
        errno = ELOOP;
        return false;
    }
    if (link.st_uid == geteuid() ||
        (fstat(dirFd, &directory) == 0 && directory.st_uid == link.st_uid)) {
        return true;
    }
    *walk->refused = shown;
    errno = EACCES;
    return false;
}

// What the link name in dirFd, of status info, holds; false with errno set.
bool readLink(int dirFd, const std::string& name, const struct stat& info, std::string* link)
{
    link->assign(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = readlinkat(dirFd, name.c_str(), &(*link)[0], link->size());
    if (n <= 0) {
        if (n == 0) errno = ENOENT;
        return false;
    }
    link->resize(static_cast<size_t>(n));
    return true;
}

// Whether the directory open as fd stands where /proc is but is no procfs (a chroot's or
// container's plain directory, which its owner may fill with links): it is never read, so that
// /dev/stdout, which leads through it, cannot be made to lead anywhere else.
bool isPlainProc(int fd)
{
    if (procIsMounted()) return false;
    struct stat proc {}, here {};
    return stat("/proc", &proc) == 0 && fstat(fd, &here) == 0 && here.st_dev == proc.st_dev &&
           here.st_ino == proc.st_ino;
}

// The directory that path names opened, from fromFd where path is relative, one part at a time:
// a symbolic link on the way is followed as mayFollow allows, its own parts alike. -1 with errno
// set.
int openDirectory(int fromFd, const std::string& path, Walk* walk)
{
    const bool absolute = !path.empty() && path[0] == '/';
    int dirFd = openat(absolute ? AT_FDCWD : fromFd, absolute ? "/" : ".", kDirectoryOpen);
    size_t at = 0;
    for (;;) {
        if (dirFd >= 0 && isPlainProc(dirFd)) {
            ::close(dirFd);
            dirFd = -1;
            errno = ENOENT;
        }
        if (dirFd < 0 || at >= path.size()) break;
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // A directory opens at once; a link (refused by O_NOFOLLOW) is looked at only then.
        int next = openat(dirFd, part.c_str(), kDirectoryOpen | O_NOFOLLOW);
        struct stat info {};
        std::string link;
        if (next < 0 && (errno == ENOTDIR || errno == ELOOP) &&
            fstatat(dirFd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            if (mayFollow(dirFd, info, path.substr(0, end), walk) &&
                readLink(dirFd, part, info, &link)) {
                next = openDirectory(dirFd, link, walk);
            }
        }
        const int stepError = errno;
        ::close(dirFd);
        dirFd = next;
        errno = stepError;
    }
    return dirFd;
}

}  // namespace

bool resolveTarget(const std::string& target, Resolved* r, std::string* refusedLink,
                   bool openDescriptor)
{
    Walk walk;
    walk.refused = refusedLink;
    std::string directory, name;
    splitPath(target, &directory, &name);
    int dirFd = openDirectory(AT_FDCWD, directory, &walk);
    if (dirFd < 0) return false;
    std::string shown = target;  // the link in the target's place, as it was named
    for (;;) {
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
            if (!openDescriptor) {
                ::close(dirFd);
                return true;
            }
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
            std::string link;
            if (!mayFollow(dirFd, info, shown, &walk) || !readLink(dirFd, name, info, &link)) {
                const int linkError = errno;
                ::close(dirFd);
                errno = linkError;
                return false;
            }
            shown = link;
            std::string nextDirectory;
            splitPath(link, &nextDirectory, &name);
            const int next = openDirectory(dirFd, nextDirectory, &walk);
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
}

int openDirectoryAsTargets(const std::string& path)
{
    std::string refused;
    Walk walk;
    walk.refused = &refused;
    return openDirectory(AT_FDCWD, path, &walk);
}

bool refusesLink(const std::string& target)
{
    Resolved found;
    std::string refused;
    // Another process's descriptor is not opened: an open and close as a pipe's writer is seen.
    if (resolveTarget(target, &found, &refused, false)) closeIfOpen(&found.directoryFd);
    return !refused.empty();
}

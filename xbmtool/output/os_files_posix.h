// The POSIX primitives beneath the staged files (os_files_posix.cpp, os_targets_posix.cpp): every
// step after an output's target is found works on descriptors.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "output/interrupt_cleanup.h"

#if defined(O_PATH)
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The name that reaches name inside the directory open as fd. The stand-in kernel opens such a
// name relative to fd itself, also where /proc is not mounted.
std::string throughDescriptor(int fd, const std::string& name);
// The name through which /proc reaches this process's descriptor fd.
std::string selfDescriptorPath(int fd);
// Whether /proc is the kernel's (procfs), looked at once. Anything else there (a plain directory
// in a chroot or container, which its owner can fill with links) is never read.
bool procIsMounted();
// Puts the reading position of fd back at its start; false with errno set.
bool seekToStart(int fd);
void closeIfOpen(int* fd);
// Removes every file in the directory open as fd (the staged file under whatever name it got).
void emptyDirectory(int fd);
// A new private directory in parentFd named prefix + PID-N, registered for the interrupt handler
// in the same step; its descriptor and *name, or -1 with errno set. What is opened is checked to
// be the directory just made (ours, closed to others): one put in its place in between by
// someone who may write into parentFd is refused, not used.
int makePrivateDirectory(int parentFd, const std::string& prefix, std::string* name,
                         CleanupEntry* cleanup);

#if defined(O_TMPFILE)
// An unnamed file (O_TMPFILE): it gets its name only once it is complete, and vanishes with its
// descriptor however the process ends, even by SIGKILL or a power cut (ext4 and xfs free it at
// the next mount). These are the reasons for which a file system or kernel cannot make one, or
// link one in (no O_TMPFILE on vfat, NFS and most FUSE file systems, nor before Linux 3.11; no
// /proc and no right to link by descriptor): the output is then staged by name.
bool unnamedRefused(int error);
// Gives the unnamed file fd the name name in directoryFd; false with errno set. Through /proc any
// user may; AT_EMPTY_PATH, for a system without /proc, needs CAP_DAC_READ_SEARCH on many kernels.
bool linkUnnamed(int fd, int directoryFd, const std::string& name);
#endif

// What an output's target is, found once (os_targets_posix.cpp).
struct Resolved {
    enum Kind { Missing, File, Special, Descriptor } kind = Missing;
    int directoryFd = -1;  // the directory that holds it (owned by the caller)
    std::string name;      // its name there
    struct stat info {};
    int descriptor = -1;   // Descriptor: the descriptor to write through
    bool ownsDescriptor = false;
};
// Follows target to what it names, symbolic links once each, and opens its directory. A link,
// on the way to the directory too, is followed only where it belongs to the caller (the
// effective user) or to the owner of the directory that holds it, in any directory, as the
// kernel's protected_symlinks rule has it for sticky ones: another is refused with EACCES and
// named in *refusedLink. False with errno set.
bool resolveTarget(const std::string& target, Resolved* r, std::string* refusedLink);

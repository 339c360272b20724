// The POSIX primitives beneath the staged files (os_files_posix.cpp, os_targets_posix.cpp): every
// step after an output's target is found works on descriptors.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "os/interrupt_cleanup.h"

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
// Makes what fd holds durable (fsync); true also where fd has nothing to make so (a pipe, a
// terminal, a character device), false with errno set.
bool syncDescriptor(int fd);
// Makes the entries of the directory held as directoryFd durable; false with errno set.
bool syncDirectoryEntries(int directoryFd);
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
// The name under which a complete unnamed result waits beside its target for the rename over
// it: .xbmtool-HASH.tmp, HASH being 16 hexadecimal digits of a hash of the target's name, so that
// what a run killed in between left is found again by the next run on that target with one
// look-up (clearWaitingName). The result holds a lock on itself while it waits (holdWaiting),
// which goes with its process however that ends.
std::string waitingResultName(const std::string& target);
// A name of the process's own for a result that cannot wait under its target's (another run's
// result waits there, or something not ours stands there): .xbmtool-PID-N.tmp.
std::string waitingResultName();
// Locks the unnamed result open as fd (an exclusive flock on a descriptor of its own), so that
// no run takes the waiting name it gets for a leftover; the lock's descriptor, which is closed
// once the result is renamed over its target, or -1 with errno set.
int holdWaiting(int fd);
// What stands under the waiting name name in the directory open as directoryFd, cleared where it
// is a leftover: Free where the name is free now (nothing was there, or a regular file of the
// caller's own, linked nowhere else, that no live run holds, which is removed), Held where a live
// run's result waits there (or it changed while it was looked at), Foreign where something else
// stands there (another user's file, a link, a FIFO, a device, a directory), which is kept.
enum class WaitingName { Free, Held, Foreign };
WaitingName clearWaitingName(int directoryFd, const std::string& name);
// Whether the directory holds any waiting result (a name .xbmtool-*.tmp): one listing, for a
// batch that writes many new files into it, each of which would otherwise look its own waiting
// name up. True where the directory cannot be listed.
bool holdsWaitingResults(int directoryFd);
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
// named in *refusedLink. False with errno set. Without openDescriptor a descriptor is only told
// (kind Descriptor), not opened.
bool resolveTarget(const std::string& target, Resolved* r, std::string* refusedLink,
                   bool openDescriptor = true);

// The directory at path opened one part at a time, a symbolic link on the way followed only as
// resolveTarget follows it; -1 with errno set.
int openDirectoryAsTargets(const std::string& path);

// Whether the output at target would be refused for a link on its way (resolveTarget).
bool refusesLink(const std::string& target);

// What a replaced file keeps besides its mode, owner and group: its extended attributes by name
// and value. Those are its POSIX ACL (system.posix_acl_access), user.* and security.*, but for
// security.capability, which the kernel takes from a file at its first write.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;
// The kept attributes of name in directoryFd, checked to be the file found as found. False with
// errno set; none where the file system has no extended attributes.
bool readKeptAttributes(int directoryFd, const std::string& name, const struct stat& found,
                        ExtendedAttributes* kept);
// Gives the file open as fd the kept attributes, and no ACL where the old file had none (a new
// file inherits its directory's default ACL). security.* is given where the caller may set it;
// false with the message where another cannot be given.
bool giveKeptAttributes(int fd, const ExtendedAttributes& kept, std::string* error);

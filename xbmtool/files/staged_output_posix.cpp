// The output on POSIX (staged_output.h): every step after the target is found works on
// descriptors (os_files_posix.h).
#include "files/staged_output.h"

#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/file_io.h"
#include "os/os_files.h"
#include "os/os_files_posix.h"

void StagingDirectory::drop()
{
    if (fd_ >= 0) {
        emptyDirectory(fd_);
        unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR);
    }
    cleanup_.forget();
    closeIfOpen(&fd_);
    closeIfOpen(&parentFd_);
    name_.clear();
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
        if (!stagingKept_) {
            unlinkat(stagingParentFd_, stagingName_.c_str(), AT_REMOVEDIR);
            cleanupDirectory_.forget();
            closeIfOpen(&stagingFd_);
            closeIfOpen(&stagingParentFd_);
        }
    }
    cleanupFile_.forget();
    stagingFd_ = -1;
    // Also where the staging went to the kept directory, or no directory could be made.
    closeIfOpen(&stagingParentFd_);
    stagingKept_ = false;
    stagingName_.clear();
    if (ownsOut_) closeIfOpen(&outFd_);
    outFd_ = -1;
    ownsOut_ = false;
    closeIfOpen(&directoryFd_);
    path_.clear();
    committed_ = false;
}

namespace {

// Whether fd is the null device, told by its device numbers (Linux's 1:3), whatever it is named:
// it keeps nothing, so no reader can see a part there, and the tool's own writers write into it
// in place rather than staging what it would throw away.
bool isNullDevice(int fd)
{
#if defined(__linux__)
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

// How many times the target is looked at again when another run replaces it under the tool's
// hands (openTarget).
constexpr int kTargetLooks = 8;

bool StagedOutput::openTarget(const std::string& target, std::string* error)
{
    replacesFile_ = false;
    if (target == "-") {
        outFd_ = 1;
        way_ = writer_ == OutputWriter::Stream && isNullDevice(outFd_) ? Way::InPlace
                                                                       : Way::CopyToDescriptor;
        return way_ == Way::InPlace || stageInTemporary(error);
    }
    Resolved found;
    std::string refusedLink;
    if (!resolveTarget(target, &found, &refusedLink)) {
        if (!refusedLink.empty()) {
            *error = "will not follow the link " + refusedLink +
                     ": it belongs to neither you nor the owner of its directory";
            return false;
        }
        *error = withReason(errno == ENOENT || errno == EACCES || errno == ENOTDIR
                                ? "cannot write into its directory"
                                : "cannot write",
                            errno);
        return false;
    }
    if (found.kind == Resolved::Descriptor) {
        outFd_ = found.descriptor;
        ownsOut_ = found.ownsDescriptor;
        way_ = writer_ == OutputWriter::Stream && isNullDevice(outFd_) ? Way::InPlace
                                                                       : Way::CopyToDescriptor;
        return way_ == Way::InPlace || stageInTemporary(error);
    }
    directoryFd_ = found.directoryFd;
    base_ = found.name;
    device_ = static_cast<unsigned long long>(found.info.st_dev);
    inode_ = static_cast<unsigned long long>(found.info.st_ino);
    type_ = static_cast<unsigned>(found.info.st_mode & S_IFMT);
    special_ = static_cast<unsigned long long>(found.info.st_rdev);
    if (found.kind == Resolved::Special) {
        if (writer_ == OutputWriter::Stream) {
            way_ = Way::InPlace;
            bool replaced = false;
            outFd_ = openFoundSpecial(&replaced);
            ownsOut_ = true;
            if (replaced) {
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
    // Another run on the same target may rename its result over the old file between the look
    // and the read of its attributes: the file that stands there then is the one replaced, and a
    // target removed meanwhile is written as a new file. Looked at again in the same directory.
    struct stat old = found.info;
    for (int looks = 0; replacesFile_; ++looks) {
        if (readKeptAttributes(directoryFd_, base_, old, &oldAttributes_)) break;
        if (errno != ENOENT || looks == kTargetLooks) {
            *error = withReason("cannot read the old file's ACL and extended attributes", errno);
            return false;
        }
        if (fstatat(directoryFd_, base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *error = withReason("cannot write", errno);
                return false;
            }
            replacesFile_ = false;
        } else if (!S_ISREG(old.st_mode)) {
            *error = "was replaced while it was being opened";
            return false;
        }
    }
    if (replacesFile_) {
        oldMode_ = static_cast<unsigned>(old.st_mode & 07777);
        oldOwner_ = static_cast<long>(old.st_uid);
        oldGroup_ = static_cast<long>(old.st_gid);
    }
    return stageBesideTarget(error);
}

bool StagedOutput::openBeside(const StagedOutput& output, const std::string& stagedName,
                              std::string* error)
{
    if (!takeName(stagedName, error)) return false;
    way_ = Way::CopyToDescriptor;  // never committed: only where it is staged counts
    if (output.way_ != Way::Replace || output.directoryFd_ < 0) return stageInTemporary(error);
    directoryFd_ = fcntl(output.directoryFd_, F_DUPFD_CLOEXEC, 0);
    if (directoryFd_ < 0) {
        *error = withReason("cannot write into its directory", errno);
        return false;
    }
    return stageBesideTarget(error);
}

bool StagedOutput::waitingNamesMayStand()
{
    struct stat folder {};
    if (kept_ == nullptr || fstat(directoryFd_, &folder) != 0) return true;
    const auto device = static_cast<unsigned long long>(folder.st_dev);
    const auto inode = static_cast<unsigned long long>(folder.st_ino);
    if (kept_->listedDevice_ != device || kept_->listedInode_ != inode) {
        kept_->listedDevice_ = device;
        kept_->listedInode_ = inode;
        kept_->listedHoldsWaiting_ = holdsWaitingResults(directoryFd_);
    }
    return kept_->listedHoldsWaiting_;
}

bool StagedOutput::stageBesideTarget(std::string* error)
{
#if defined(O_TMPFILE)
    // The result needs no name until it is complete: an unnamed file, which nothing can leave
    // behind.
    unnamed_ = openat(directoryFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed_ >= 0) {
        // What a run killed between the link and the rename left under this target's waiting
        // name goes now, for a new file: one look-up, where the name is almost always free. A
        // replacement meets it when it links its own result under that name (linkIntoPlace). A
        // batch lists its folder once instead: 2,000 look-ups of absent names in one folder, on
        // 15 threads, wait on the folder's lock against the others' links.
        if (!base_.empty() && !replacesFile_ && waitingNamesMayStand()) {
            (void)clearWaitingName(directoryFd_, waitingResultName(base_));
        }
        nameUnnamed();
        return true;
    }
    if (!unnamedRefused(errno)) {
        *error = withReason("cannot write into its directory", errno);
        return false;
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
    unnamed_ = openat(stagingParentFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed_ >= 0) {
        closeIfOpen(&stagingParentFd_);
        nameUnnamed();
        return true;
    }
    if (!unnamedRefused(errno)) {
        *error = withReason("cannot write into the temporary directory " + temporary, errno);
        closeIfOpen(&stagingParentFd_);
        return false;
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
    if (kept_ != nullptr && kept_->fd_ >= 0 && kept_->device_ == parent.st_dev &&
        kept_->inode_ == parent.st_ino) {
        stagingFd_ = kept_->fd_;
        stagingKept_ = true;
    } else if (kept_ != nullptr) {
        kept_->drop();
        kept_->parentFd_ = fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
        kept_->fd_ = kept_->parentFd_ < 0
                         ? -1
                         : makePrivateDirectory(kept_->parentFd_,
                                                inTemporary ? "xbmtool-" : ".xbmtool-",
                                                &kept_->name_, &kept_->cleanup_);
        if (kept_->fd_ < 0) {
            const int makeError = errno;
            closeIfOpen(&kept_->parentFd_);
            errno = makeError;
        }
        kept_->device_ = static_cast<unsigned long long>(parent.st_dev);
        kept_->inode_ = static_cast<unsigned long long>(parent.st_ino);
        stagingFd_ = kept_->fd_;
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
    // The file is made here for the tool's own writers, and for a copy of an unnamed result
    // (copyToNamed); the filter makes its own by name.
    if (writer_ == OutputWriter::Stream || unnamed_ >= 0) {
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

bool StagedOutput::replaceTarget(std::string* error)
{
#if defined(O_TMPFILE)
    if (unnamed_ >= 0) return linkIntoPlace(error);
#endif
    // The owner and mode go to the staged file itself, through a descriptor of it; a new file
    // keeps what it was made with, and is opened only to be synced (--sync).
    if (!replacesFile_ && !durable_) {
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
    const bool ready = readyToReplace(fd, error) && syncResult(fd, error);
    if (fd != stagedFd_) ::close(fd);
    closeIfOpen(&stagedFd_);
    return ready && moveIntoPlace(error);
}

int StagedOutput::openCopyTarget(bool* replaced) const
{
    *replaced = false;
    if (way_ == Way::CopyToDescriptor && outFd_ == 1) std::fflush(stdout);
    // The device or FIFO that was found, opened only now: a FIFO waits for its reader here.
    return way_ == Way::CopyInto ? openFoundSpecial(replaced) : outFd_;
}

void StagedOutput::removeCopiedResult()
{
    if (stagingFd_ >= 0) unlinkat(stagingFd_, name_.c_str(), 0);
}

int StagedOutput::openFoundSpecial(bool* replaced) const
{
    *replaced = false;
    const int fd = openat(directoryFd_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // An inode number is used again once its file is gone: a FIFO or device removed and a
    // regular file made in its place may get the same one. The kind and the device it stands
    // for must match as well.
    struct stat now {};
    if (fd >= 0 && (fstat(fd, &now) != 0 ||
                    static_cast<unsigned long long>(now.st_dev) != device_ ||
                    static_cast<unsigned long long>(now.st_ino) != inode_ ||
                    static_cast<unsigned>(now.st_mode & S_IFMT) != type_ ||
                    static_cast<unsigned long long>(now.st_rdev) != special_)) {
        ::close(fd);
        *replaced = true;
        return -1;
    }
    return fd;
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
    // What the new file was made with already (the caller's owner and group, the mode that the
    // umask left) is not given again: most replaced files are the caller's own, made alike.
    struct stat made {};
    const bool known = fstat(fd, &made) == 0;
    const gid_t group = static_cast<gid_t>(oldGroup_);
    const bool sameOwner = known && made.st_uid == static_cast<uid_t>(oldOwner_) && made.st_gid == group;
    if (!sameOwner && fchown(fd, static_cast<uid_t>(oldOwner_), group) != 0) {
        (void)fchown(fd, static_cast<uid_t>(-1), group);
    }
    // The ACL and extended attributes before the mode: the mode's group bits are the ACL's mask,
    // which both set alike. Taking an inherited ACL away leaves the mode as it was.
    if (!giveKeptAttributes(fd, oldAttributes_, error)) return false;
    if (sameOwner && oldAttributes_.empty() &&
        (made.st_mode & 07777) == static_cast<mode_t>(oldMode_)) {
        return true;
    }
    if (fchmod(fd, static_cast<mode_t>(oldMode_)) != 0) {
        *error = withReason("cannot keep the old file's mode", errno);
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
    const bool durable = syncDirectory(error);
    discard();
    return durable;
}

bool StagedOutput::syncResult(int fd, std::string* error) const
{
    if (!durable_ || syncDescriptor(fd)) return true;
    *error = withReason("cannot make the result durable", errno);
    return false;
}

bool StagedOutput::syncDirectory(std::string* error) const
{
    if (!durable_ || syncDirectoryEntries(directoryFd_)) return true;
    *error = withReason("was written, but its directory cannot be made durable", errno);
    return false;
}

bool StagedOutput::finishInPlace(std::string* error) const
{
    return syncResult(outFd_, error);
}

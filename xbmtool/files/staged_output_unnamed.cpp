// The output in an unnamed file (O_TMPFILE, Linux) on POSIX: the tool's writers and the filter
// write a file that has no name until it is complete, which is then linked in as the target or
// renamed over it (staged_output.h).
#include "files/staged_output.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/file_io.h"
#include "os/os_files.h"
#include "os/os_files_posix.h"

#if defined(O_TMPFILE)
namespace {

// How often, and how long apart, a result looks again at its target's waiting name where another
// run's result waits there: about 20 ms in all, some times longer than a rename over an old file.
constexpr int kWaitingLooks = 200;
constexpr long kWaitingPause = 100000;  // ns

// A descriptor closed when its scope ends.
struct HeldDescriptor {
    HeldDescriptor() = default;
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() { closeIfOpen(&fd); }
    int fd = -1;
};

}  // namespace

bool StagedOutput::linkIntoPlace(std::string* error)
{
    if (!readyToReplace(unnamed_, error) || !syncResult(unnamed_, error)) return false;
    // A new name is given to the file at once. An old file, or a name taken since open(), is
    // replaced through a name of its own beside it: a link cannot replace, a rename can, in one
    // step that readers never see half done.
    const bool placed = !replacesFile_ && linkUnnamed(unnamed_, directoryFd_, base_);
    // The target's own waiting name, held by a lock on the result until it is renamed over the
    // target; where another live run's result waits there for longer than its rename takes, or
    // something not ours stands there, a name of this process's own.
    HeldDescriptor lock;
    if (!placed && (replacesFile_ || errno == EEXIST)) {
        lock.fd = holdWaiting(unnamed_);
        const std::string own = waitingResultName(base_);
        for (int attempt = 0, looks = 0; attempt < 100 && linkName_.empty();) {
            const bool waitsOwn = lock.fd >= 0;
            const std::string candidate = waitsOwn ? own : waitingResultName();
            int linkError = 0;
            {
                InterruptsHeld held;
                if (!cleanupLink_.watch(directoryFd_, candidate, false)) {
                    errno = ENAMETOOLONG;
                    break;
                }
                if (linkUnnamed(unnamed_, directoryFd_, candidate)) {
                    linkName_ = candidate;
                    break;
                }
                linkError = errno;
                cleanupLink_.forget();
            }
            errno = linkError;
            if (errno != EEXIST) break;
            if (!waitsOwn) {
                ++attempt;
                continue;
            }
            const WaitingName there = clearWaitingName(directoryFd_, own);
            if (there == WaitingName::Foreign || ++looks > kWaitingLooks) {
                closeIfOpen(&lock.fd);
            } else if (there == WaitingName::Held) {
                const struct timespec pause = {0, kWaitingPause};
                nanosleep(&pause, nullptr);
            }
            errno = EEXIST;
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
    const bool durable = syncDirectory(error);
    discard();
    return durable;
}

void StagedOutput::nameUnnamed()
{
    // The filter opens its file by the path that it is handed and names the picture after its
    // last part; the kernel serves that path from the unnamed file (hkBindOutput). The path leads
    // through the unnamed file itself, which is no directory, so that nothing could be opened by
    // it were it ever opened by name.
    if (writer_ == OutputWriter::Filter) path_ = throughDescriptor(unnamed_, name_);
}

bool StagedOutput::copyToNamed(std::string* error)
{
    // Staged while the unnamed file is still held, so that the staged file is made for the copy.
    if (!stageByName(false, error)) return false;
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    if (!copyStaged(in, stagedFd_, error)) return false;
    if (!readyToReplace(stagedFd_, error) || !syncResult(stagedFd_, error)) return false;
    const int fd = stagedFd_;
    stagedFd_ = -1;
    if (!closeWritten(fd)) {
        *error = withReason("cannot write", errno);
        return false;
    }
    return true;
}
#endif

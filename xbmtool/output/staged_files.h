// Files of the reference host around a conversion: an input that may be standard input, and the
// one way every output is written.
//
// What the tool reports as written is stored whole, it never replaces what it cannot recreate,
// it leaves nothing behind when it fails or is interrupted, and no name that changes while it
// runs can steer a write, a change of owner or mode, or a removal elsewhere:
// - The target is looked at once, when the output opens: its directory is opened and held, and a
//   symbolic link (a chain too, or a link to a file not there yet) is followed then, once. Every
//   later step works on what that found, through descriptors: the staging directory is made with
//   mkdirat and held open, the filter is handed a name through its descriptor
//   (/proc/self/fd/N/NAME, which the stand-in kernel opens relative to N also where /proc is
//   missing), owner and mode are set with fchown and fchmod on the staged file itself, and the
//   result is committed with renameat or linkat relative to the held directory. A directory
//   renamed or replaced by a link meanwhile cannot take the result, nor its owner or mode,
//   anywhere but where the target was found.
// - A regular file (or a name not yet taken) gets the result only after every byte was written
//   and the file closed without error; a reader sees the old file or the new one, never a part.
//   The tool's own writers (PBM, PNG) write, on Linux, into an unnamed file (O_TMPFILE) in the
//   target's directory, which is linked in as the target, or over an old file linked beside it
//   and renamed over it: nothing named exists before the result is complete, so even SIGKILL or
//   a power cut leaves nothing behind. The filter opens its file by name and names the picture
//   after it: XBM is written in a private directory beside the target (.xbmtool-PID-N/NAME) and
//   renamed over it, as PBM and PNG are where the file system makes no unnamed files (vfat, NFS,
//   FUSE) or on Windows. A replaced file keeps its mode, owner and group (where allowed); a new
//   one gets 0666 less the umask.
// - A target that exists and is no regular file (a character or block device, a FIFO, a socket)
//   is written in place, never replaced.
// - A path that names an open descriptor (/dev/stdout, /dev/fd/N, /proc/PID/fd/N, a process
//   substitution) and standard output ("-") get the result through that descriptor once it is
//   complete, staged in the temporary directory the same way: at the descriptor's position, or
//   at the end where it was opened for appending; nothing is renamed over what it names.
// - The staged file and its directory are removed on every failure, and by the interrupt
//   handler (interrupt_cleanup.h) on SIGINT, SIGTERM and SIGHUP.
#pragma once

#include <string>

#include "output/interrupt_cleanup.h"

// The input of a conversion as a path that the kernel can open. "-" is copied from standard input
// into a private directory in the temporary directory, for readers that need a named file (the
// filter's load opens by name), at most kStagedInputLimit bytes, the most that the kernel's 32-bit
// positions reach; finished() or the destructor removes it.
constexpr unsigned long long kStagedInputLimit = 2147483647;

class StagedInput {
public:
    StagedInput() = default;
    StagedInput(const StagedInput&) = delete;
    StagedInput& operator=(const StagedInput&) = delete;
    ~StagedInput();

    // False, with a message, when standard input cannot be staged.
    bool open(const std::string& name, std::string* error);
    const std::string& path() const { return path_; }
    // The input has been read: a staged copy is removed now rather than at the end.
    void finished();

private:
    std::string path_;
    bool temporary_ = false;
    int directoryFd_ = -1;  // the private directory (POSIX)
    int parentFd_ = -1;     // the temporary directory that holds it
    std::string directoryName_;
    std::string directoryPath_;  // (Windows)
    CleanupEntry cleanup_;
    CleanupEntry cleanupDirectory_;
};

// A batch writes many outputs into one folder, a thread one at a time: between these two calls
// the calling thread keeps the private directory of its last output and stages its next output
// beside the same folder in it, rather than making and removing a directory for every file. The
// directory is registered for the interrupt handler all the while and removed by the second call.
// It is made with the first output staged by name: a batch of PBM or PNG in unnamed files makes
// none.
void beginStagingReuse();
void endStagingReuse();

// Who writes the output: a writer of the tool's own, which can write into any file it may open
// (a device, a FIFO), or the filter through the kernel, which needs a regular file that it opens
// by name and can position in.
enum class OutputWriter { Stream, Filter };

// The output of a conversion. open() decides where the writer writes (path()); commit() puts the
// result in place, once the writer has closed its file without error. Without commit() the
// destructor removes whatever was staged, so a failed conversion leaves nothing behind and never
// touches the target.
class StagedOutput {
public:
    explicit StagedOutput(OutputWriter writer = OutputWriter::Stream) : writer_(writer) {}
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    // target is a path or "-" for standard output; stagedName is the name of the file that the
    // writer writes (the filter names the picture after it): a plain file name, no directory.
    bool open(const std::string& target, const std::string& stagedName, std::string* error);
    // Where the writer writes: the file descriptor() when that is open (an unnamed file, a file
    // staged by name, a device), which the writer takes a descriptor of its own to, else the file
    // at path() (the filter, which opens its file by name).
    const std::string& path() const { return path_; }
    int descriptor() const
    {
        return unnamed_ >= 0 ? unnamed_ : stagedFd_ >= 0 ? stagedFd_ : way_ == Way::InPlace ? outFd_ : -1;
    }
    bool commit(std::string* error);

private:
    enum class Way {
        Replace,         // staged beside the target, renamed over it (or linked in as it)
        InPlace,         // the writer writes into the device or FIFO itself
        CopyInto,        // staged in the temporary directory, copied into the device or FIFO
        CopyToDescriptor,  // staged in the temporary directory, written through a descriptor
    };

    void discard();
    bool stageInTemporary(std::string* error);
    bool stageByName(bool inTemporary, std::string* error);
    bool copyOut(std::string* error);
    // The staged result from its first byte, for copying; -1 with errno set.
    int openStagedResult();
    // The old file's owner, group and mode, given to the staged file open as fd.
    bool readyToReplace(int fd, std::string* error) const;
    bool moveIntoPlace(std::string* error);
    // Where unnamed files can be made (Linux): the unnamed file is linked in, or, where the file
    // system refuses links by descriptor, copied into a file staged by name.
    bool linkIntoPlace(std::string* error);
    bool copyToNamed(std::string* error);

    OutputWriter writer_;
    Way way_ = Way::Replace;
    std::string name_;       // the staged file's name (stagedName)
    std::string path_;       // where the filter writes
    int unnamed_ = -1;       // the result without a name yet, when the file system can make one
    int stagedFd_ = -1;      // the file staged by name for the tool's own writers
    bool replacesFile_ = false;  // the target is an existing regular file
    bool committed_ = false;
    unsigned oldMode_ = 0;
    long oldOwner_ = -1, oldGroup_ = -1;
    // POSIX: the target as found when the output opened.
    int directoryFd_ = -1;   // its directory, held
    std::string base_;       // its name in that directory
    unsigned long long device_ = 0, inode_ = 0;  // what a special target was
    int outFd_ = -1;         // the descriptor written in place or through
    bool ownsOut_ = false;
    // The private staging directory: its parent, its name there and its descriptor; kept: the
    // thread's reused one (beginStagingReuse), not this output's.
    int stagingParentFd_ = -1;
    std::string stagingName_;
    int stagingFd_ = -1;
    bool stagingKept_ = false;
    std::string linkName_;   // the unnamed result's name beside the target before its rename
    // Windows: paths, and the handles that keep the directories from being renamed meanwhile.
    std::string target_;
    std::string directory_;
#if defined(_WIN32)
    void* pinnedTarget_ = nullptr;
    void* pinnedStaging_ = nullptr;
#endif
    CleanupEntry cleanupFile_;
    CleanupEntry cleanupDirectory_;
    CleanupEntry cleanupLink_;
};

// Files of the reference host around a conversion: an input that may be standard input, and the
// one way every output is written.
//
// What the tool reports as written is stored whole, it never replaces what it cannot recreate,
// and it leaves nothing behind when it fails or is interrupted:
// - A regular file (or a name not yet taken) gets the result only after every byte was written
//   and the file closed without error; a reader sees the old file or the new one, never a part.
//   The tool's own writers (PBM, PNG) write, on Linux, into an unnamed file (O_TMPFILE) in the
//   target's directory, which is linked in as the target, or over an old file linked beside it
//   and renamed over it: nothing named exists before the result is complete, so even SIGKILL or
//   a power cut leaves nothing behind, and a small output costs about 25 us where making and
//   removing a private directory costs 120. The filter opens its file by name and names the
//   picture after it: XBM is written under a private directory beside the target
//   (.xbmtool-PID-N/NAME) and renamed over it, as PBM and PNG are where the file system makes
//   no unnamed files (vfat, NFS, FUSE) or on Windows. A replaced file keeps its mode, owner and
//   group (where allowed); a new one gets 0666 less the umask.
// - A symbolic link is followed: the file it names is replaced, the link stays.
// - A target that exists and is no regular file (a character or block device, a FIFO, a socket)
//   is written in place, never replaced.
// - Standard output gets the result once it is complete, staged in the temporary directory the
//   same way (an unnamed file, or a private directory).
// - The staged file and its directory are removed on every failure, and by the interrupt
//   handler (interrupt_cleanup.h) on SIGINT, SIGTERM and SIGHUP.
#pragma once

#include <string>

#include "interrupt_cleanup.h"

// The input of a conversion as a path that the kernel can open. "-" is copied from standard input
// into a temporary file, for readers that need a named file (the filter's load opens by name);
// finished() or the destructor removes it.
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
    CleanupEntry cleanup_;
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
    // Where the writer writes: the file descriptor() when that is open (an unnamed file, which the
    // writer takes a descriptor of its own to), else the file at path().
    const std::string& path() const { return path_; }
    int descriptor() const { return unnamed_; }
    bool commit(std::string* error);

private:
    enum class Way {
        Replace,         // staged beside the target, renamed over it
        InPlace,         // the writer writes into the device or FIFO itself
        CopyInto,        // staged in the temporary directory, copied into the device or FIFO
        StandardOutput,  // staged in the temporary directory, copied to standard output
    };

    void discard();
    bool stageByName(const std::string& stagingPrefix, std::string* error);
    bool copyOut(std::string* error);
    // The staged result from its first byte, for copying: the unnamed file's descriptor, which
    // passes to the caller, or the file at path() opened for reading; -1 with errno set.
    int openStagedResult();
    // The old file's owner, group and mode, given through fd, or by path() when fd is -1.
    bool readyToReplace(int fd, std::string* error) const;
    bool moveIntoPlace(std::string* error);
    // Where unnamed files can be made (Linux): the unnamed file is linked in, or, where the file
    // system refuses links by descriptor, copied into a file staged by name.
    bool linkIntoPlace(std::string* error);
    bool copyToNamed(std::string* error);

    OutputWriter writer_;
    Way way_ = Way::Replace;
    std::string target_;     // the file that receives the result (a link's target, resolved)
    std::string directory_;  // the private staging directory, empty when none
    bool directoryKept_ = false;  // the thread's reused directory (beginStagingReuse), not ours
    std::string name_;       // the staged file's name (stagedName)
    std::string path_;
    int unnamed_ = -1;       // the result without a name yet, when the file system can make one
    bool replacesFile_ = false;  // the target is an existing regular file
    unsigned oldMode_ = 0;
    long oldOwner_ = -1, oldGroup_ = -1;
    CleanupEntry cleanupFile_;
    CleanupEntry cleanupDirectory_;
};

// The one way every output of the reference host is written.
//
// What the tool reports as written is stored whole, it never replaces what it cannot recreate,
// it leaves nothing behind when it fails or is interrupted, and no name that changes while it
// runs can steer a write, a change of owner or mode, or a removal elsewhere:
// - The target is looked at once, when the output opens: its directory is opened and held, and a
//   symbolic link (a chain too, or a link to a file not there yet) is followed then, once, and
//   only where it is the caller's or its directory owner's (resolveTarget, os_files_posix.h). Every
//   later step works on what that found, through descriptors: a staging directory is made with
//   mkdirat and held open, owner and mode are set with fchown and fchmod on the staged file
//   itself, and the result is committed with renameat or linkat relative to the held directory.
//   A directory renamed or replaced by a link meanwhile cannot take the result, nor its owner or
//   mode, anywhere but where the target was found.
// - A regular file (or a name not yet taken) gets the result only after every byte was written
//   and the file closed without error; a reader sees the old file or the new one, never a part.
//   On Linux every writer writes into an unnamed file (O_TMPFILE) in the target's directory,
//   which is linked in as the target, or over an old file linked beside it and renamed over it:
//   nothing named exists before the result is complete, so even SIGKILL or a power cut leaves
//   nothing behind while it is written (one between that link and the rename leaves the result
//   beside the target, named after it, for the next run on that target to remove:
//   clearWaitingName). The filter opens its file by name and names the picture after it: it is
//   handed a path that ends in the staged name and leads through the unnamed file's descriptor
//   (/proc/self/fd/N/NAME, which opens nothing, N being no directory), and the save binds that
//   path to the unnamed file in the stand-in kernel (hkBindOutput), which serves the filter's
//   open from it. Where the file system makes no unnamed files (vfat, NFS, FUSE) or on Windows,
//   the result is written in a private directory beside the target (.xbmtool-PID-N/NAME) and
//   renamed over it; the filter is then handed that name through the directory's descriptor
//   (/proc/self/fd/N/NAME, which the stand-in kernel opens relative to N also where /proc is
//   missing). A replaced file keeps its mode, owner and group (where allowed), its ACL and
//   extended attributes (os_files_posix.h: readKeptAttributes); a new one gets 0666 less the
//   umask.
// - A target that exists and is no regular file (a character or block device, a FIFO, a socket)
//   is written in place by the tool's own writers, never replaced; the filter's result is staged
//   in the temporary directory and copied into it.
// - A path that names an open descriptor (/dev/stdout, /dev/fd/N, /proc/PID/fd/N, a process
//   substitution) and standard output ("-") get the result through that descriptor once it is
//   complete, staged in the temporary directory the same way (an unnamed file where it can be
//   made): at the descriptor's position, or at the end where it was opened for appending;
//   nothing is renamed over what it names. The null device, which keeps nothing, is written in
//   place by the tool's own writers.
// - The staged file and its directory are removed on every failure, and by the interrupt
//   handler (interrupt_cleanup.h) on SIGINT, SIGTERM and SIGHUP; an unnamed file needs no one.
#pragma once

#include <string>

#include "os/interrupt_cleanup.h"

// Each system's fields of the two classes below: descriptors on POSIX, paths and the handles that
// pin their directories on Windows.
#if defined(_WIN32)
#include "files/staged_output_win32.h"
#else
#include "files/staged_output_posix.h"
#endif

// A staging directory that several outputs take in turn, one at a time: a batch writes many
// outputs into one folder, and each of its threads hands its one StagingDirectory to every output
// it makes, which stages beside the same folder in it rather than making and removing a directory
// for every file. It is made with the first output staged by name (a batch in unnamed files makes
// none), registered for the interrupt handler all the while, and removed by the destructor. An
// output given none stages in a directory of its own.
class StagingDirectory : private StagingDirectoryFields {
public:
    StagingDirectory() = default;
    ~StagingDirectory() { drop(); }
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

private:
    friend class StagedOutput;
    void drop();

    CleanupEntry cleanup_;
};

// Who writes the output: a writer of the tool's own, which can write into any file it may open
// (a device, a FIFO), or the filter through the kernel, which needs a regular file that it opens
// by a path and can position in.
enum class OutputWriter { Stream, Filter };

// The output of a conversion. open() decides where the writer writes (path()); commit() puts the
// result in place, once the writer has closed its file without error. Without commit() the
// destructor removes whatever was staged, so a failed conversion leaves nothing behind and never
// touches the target.
class StagedOutput : private StagedOutputFields {
public:
    // kept: the staging directory that the caller keeps between its outputs; null: this output's
    // own. durable (--sync): commit() reports success only once the result, and the directory
    // entry that names it, are on the disk (fsync), not in the system's cache alone.
    explicit StagedOutput(OutputWriter writer = OutputWriter::Stream,
                          StagingDirectory* kept = nullptr, bool durable = false)
        : writer_(writer), kept_(kept), durable_(durable)
    {
    }
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    // target is a path or "-" for standard output; stagedName is the name of the file that the
    // writer writes (the filter names the picture after it): a plain file name, no directory.
    bool open(const std::string& target, const std::string& stagedName, std::string* error);
    // Where the writer writes: the file descriptor() when that is open (an unnamed file, a file
    // staged by name, a device), which the writer takes a descriptor of its own to, else the file
    // at path(). The filter opens path() by name: bound to descriptor() where that is open (the
    // unnamed file), else the file staged under that name.
    const std::string& path() const { return path_; }
    int descriptor() const { return heldDescriptor(way_ == Way::InPlace); }
    bool commit(std::string* error);
    // Opens a step towards output (a text that a writer rewrites into it), never committed:
    // staged where output stages, in the directory that output's open found rather than by a
    // second walk of the target's path, under stagedName; read back with readBack().
    bool openBeside(const StagedOutput& output, const std::string& stagedName, std::string* error);
    // The staged result, from its first byte, to read back rather than commit (a result that is
    // only a step towards the output): a descriptor of its own, -1 with errno set. Once only.
    int readBack() { return openStagedResult(); }

private:
    enum class Way {
        Replace,         // staged beside the target, renamed over it (or linked in as it)
        InPlace,         // the writer writes into the device or FIFO itself
        CopyInto,        // staged in the temporary directory, copied into the device or FIFO
        CopyToDescriptor,  // staged in the temporary directory, written through a descriptor
    };

    void discard();
    // The first part of open() and openBeside(): the name checked and taken; false with the
    // message.
    bool takeName(const std::string& stagedName, std::string* error);
    // open() once the staged name is checked: the system's way to the target.
    bool openTarget(const std::string& target, std::string* error);
    // Copies the staged result in into out and closes in; false with the message.
    static bool copyStaged(int in, int out, std::string* error);
    bool stageInTemporary(std::string* error);
    // POSIX: the result staged in directoryFd_, unnamed where the file system makes such files.
    bool stageBesideTarget(std::string* error);
    // POSIX: whether a new file's waiting name may have a leftover to clear: always for an output
    // of its own; in a kept staging directory's folder, only where its one listing found some.
    bool waitingNamesMayStand();
    bool stageByName(bool inTemporary, std::string* error);
    // Way::CopyInto and Way::CopyToDescriptor: the staged result copied into what it stands for.
    bool copyOut(std::string* error);
    // What copyOut copies into: the device or FIFO found (opened now) or the descriptor; -1 with
    // errno set, or with *replaced where something else stands in the device's place now.
    int openCopyTarget(bool* replaced) const;
    // The staged result taken away once it is copied out.
    void removeCopiedResult();
    // The staged result from its first byte, for copying; -1 with errno set.
    int openStagedResult();
    // POSIX: the device or FIFO that the target was found to be, opened for writing; -1 with
    // errno set, or with *replaced where something else stands in its place now.
    int openFoundSpecial(bool* replaced) const;
    // The old file's owner, group and mode, given to the staged file open as fd.
    bool readyToReplace(int fd, std::string* error) const;
    bool moveIntoPlace(std::string* error);
    // Way::Replace: the result put in the target's place.
    bool replaceTarget(std::string* error);
    // Where unnamed files can be made (Linux): the unnamed file is linked in, or, where the file
    // system refuses links by descriptor, copied into a file staged by name.
    bool linkIntoPlace(std::string* error);
    bool copyToNamed(std::string* error);
    // The filter's path() to the unnamed file just made.
    void nameUnnamed();
    // Where durable_: what fd holds, or the target's directory, made durable; false with the
    // message.
    bool syncResult(int fd, std::string* error) const;
    bool syncDirectory(std::string* error) const;
    // Way::InPlace: the writer wrote and closed the target itself.
    bool finishInPlace(std::string* error) const;

    OutputWriter writer_;
    StagingDirectory* kept_;
    bool durable_;
    Way way_ = Way::Replace;
    std::string name_;       // the staged file's name (stagedName)
    std::string path_;       // where the filter writes
    bool replacesFile_ = false;  // the target is an existing regular file
    bool committed_ = false;
    bool stagingKept_ = false;   // the staging directory is the caller's (kept_), not this output's
    CleanupEntry cleanupFile_;
    CleanupEntry cleanupDirectory_;
};

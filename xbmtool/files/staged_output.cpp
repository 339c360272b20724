/*
 * Runs the steps of an output that do not depend on the system. open() drops any earlier staging
 * and finds the target, the writer then fills the file, and commit() moves it into place, copies
 * it out or only finishes it, by the way_ chosen at opening. Without a commit, the destructor
 * discards what was staged.
 */
#include "files/staged_output.h"

#include <cerrno>
#include <string>

#include "os/file_io.h"
#include "os/os_files.h"

// The system's ways (discard, open, staging, replacing, the ends of a copy out) are in
// staged_output_posix.cpp and staged_output_win32.cpp.

StagedOutput::~StagedOutput()
{
    discard();
}

bool StagedOutput::takeName(const std::string& stagedName, std::string* error)
{
    installInterruptCleanup();
    // This comes before name_ changes, because discard() removes the earlier staged file by its
    // old name.
    discard();
    name_ = stagedName.empty() ? std::string("output") : stagedName;
    if (name_.find_first_of(kNameSeparators) != std::string::npos) {
        *error = "the staged name " + name_ + " holds a directory";
        return false;
    }
    return true;
}

bool StagedOutput::open(const std::string& target, const std::string& stagedName,
                        std::string* error)
{
    return takeName(stagedName, error) && openTarget(target, error);
}

bool StagedOutput::copyStaged(int in, int out, std::string* error)
{
    bool readFailed = false;
    const bool ok = copyAll(in, out, &readFailed);
    const int copyError = errno;
    closeFile(in);
    if (!ok) {
        *error = withReason(readFailed ? "cannot read the result back" : "cannot write", copyError);
    }
    return ok;
}

bool StagedOutput::copyOut(std::string* error)
{
    const int in = openStagedResult();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    bool replaced = false;
    const int out = openCopyTarget(&replaced);
    if (out < 0) {
        const int openError = errno;
        closeFile(in);
        *error = replaced ? std::string("was replaced while the picture was being written")
                          : withReason("cannot write", openError);
        return false;
    }
    // A device or FIFO is the tool's to close; a descriptor, its owner's.
    const bool ownOut = way_ == Way::CopyInto;
    bool ok = copyStaged(in, out, error) && syncResult(out, error);
    // The close runs even after a failed copy, so the descriptor is not leaked; its error is
    // reported only when no earlier one stands in *error.
    if (ownOut && !closeWritten(out) && ok) {
        *error = withReason("cannot write", errno);
        ok = false;
    }
    if (!ok) return false;
    // The staged file goes first: once committed_ is set, the POSIX discard() no longer deletes
    // it, and its directory can be removed only when empty.
    removeCopiedResult();
    committed_ = true;
    discard();
    return true;
}

bool StagedOutput::commit(std::string* error)
{
    switch (way_) {
    case Way::InPlace:
        return finishInPlace(error);
    case Way::CopyToDescriptor:
    case Way::CopyInto:
        return copyOut(error);
    case Way::Replace:
        break;
    }
    return replaceTarget(error);
}

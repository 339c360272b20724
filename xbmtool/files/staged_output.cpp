#include "files/staged_output.h"

#include <cerrno>
#include <string>

#include "os/file_io.h"
#include "os/os_files.h"

// The system's ways (discard, open, staging, replacing, copying out) are in
// staged_output_posix.cpp and staged_output_win32.cpp.

StagedOutput::~StagedOutput()
{
    discard();
}

bool StagedOutput::takeName(const std::string& stagedName, std::string* error)
{
    installInterruptCleanup();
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

/*
 * Gives a conversion a path to read: a name other than "-" passes through as it is, while standard
 * input is first copied into a file in a private temporary directory. A failed open() may leave
 * that directory and a partial copy, which finished() or the destructor removes.
 */
#include "files/staged_input.h"

#include <cerrno>
#include <string>

#include "os/file_io.h"

namespace {

constexpr char kStagedInputName[] = "standard-input.xbm";

}  // namespace

void StagedInput::finished()
{
    removePrivateDirectory(&directory_, kStagedInputName, &cleanup_, &cleanupDirectory_);
}

bool StagedInput::open(const std::string& name, std::string* error)
{
    if (name != "-") {
        path_ = name;
        return true;
    }
    const std::string cannot = "cannot copy it into the temporary directory " + temporaryDirectory();
    if (!makeTemporaryDirectory("xbmtool-stdin-", &directory_, &cleanupDirectory_)) {
        *error = withReason(cannot, errno);
        return false;
    }
    const int fd = createPrivateFile(directory_, kStagedInputName, &cleanup_, &path_);
    if (fd < 0) {
        *error = withReason(cannot, errno);
        return false;
    }
    readStandardInputAsBytes();
    bool readFailed = false;
    const bool ok = copyAll(0, fd, &readFailed, kStagedInputLimit);
    const int copyError = errno;
    const bool closed = closeWritten(fd);
    // EFBIG means too much input only with readFailed; a write that fails with EFBIG falls through
    // to the message about the temporary directory.
    if (!ok && readFailed && copyError == EFBIG) {
        *error = "holds more than " + std::to_string(kStagedInputLimit) +
                 " bytes (2 GiB), the most that the filter can read";
        return false;
    }
    if (!ok || !closed) {
        *error = withReason(ok || !readFailed ? cannot : "cannot read standard input",
                            ok ? errno : copyError);
        return false;
    }
    return true;
}

// The output on Windows (staged_output.h): paths, with the target's directory and the staging
// directory held open so that they cannot be renamed (os_files_win32.h).
#include "files/staged_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/file_io.h"
#include "os/os_files.h"
#include "os/os_files_win32.h"

void StagingDirectory::drop()
{
    if (!path_.empty()) removeDirectory(path_);
    cleanup_.forget();
    path_.clear();
}

void StagedOutput::discard()
{
    if (way_ != Way::InPlace && !path_.empty()) removeFile(path_);
    cleanupFile_.forget();
    unpin(&pinnedStaging_);
    if (!directory_.empty() && !stagingKept_) removeDirectory(directory_);
    cleanupDirectory_.forget();
    unpin(&pinnedTarget_);
    directory_.clear();
    stagingKept_ = false;
    path_.clear();
}

bool StagedOutput::openTarget(const std::string& target, std::string* error)
{
    if (target == "-") {
        way_ = Way::CopyToDescriptor;
    } else {
        target_ = target;
        const std::wstring wideTarget = nativePath(target);
        const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
        bool special = false;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = withReason("cannot write", EISDIR);
            return false;
        }
        // A device (NUL, CON) or a pipe answers an open, but is no file on a disk.
        const HANDLE probe = CreateFileW(wideTarget.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            special = GetFileType(probe) != FILE_TYPE_DISK;
            CloseHandle(probe);
        }
        replacesFile_ = !special && attributes != INVALID_FILE_ATTRIBUTES;
        if (special && writer_ == OutputWriter::Stream) {
            way_ = Way::InPlace;
            path_ = target_;
            return true;
        }
        way_ = special ? Way::CopyInto : Way::Replace;
        if (!special) {
            pinnedTarget_ = pinDirectory(directoryOf(target_));
            if (pinnedTarget_ == nullptr) {
                *error = withReason("cannot write into its directory",
                                    GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
                return false;
            }
        }
    }
    return stageByName(way_ != Way::Replace, error);
}

bool StagedOutput::stageInTemporary(std::string* error)
{
    return stageByName(true, error);
}

bool StagedOutput::openBeside(const StagedOutput& output, const std::string& stagedName,
                              std::string* error)
{
    // The target's directory is pinned by output's open, so its path still names it.
    return takeName(stagedName, error) &&
           openTarget(output.way_ == Way::Replace ? output.target_ : std::string("-"), error);
}

bool StagedOutput::stageByName(bool inTemporary, std::string* error)
{
    const std::string stagingPrefix =
        inTemporary ? temporaryDirectory() + "xbmtool-" : directoryOf(target_) + ".xbmtool-";
    if (kept_ != nullptr && !kept_->path_.empty() && kept_->prefix_ == stagingPrefix) {
        directory_ = kept_->path_;
        stagingKept_ = true;
    } else if (kept_ != nullptr) {
        kept_->drop();
        directory_ = makePrivateDirectory(stagingPrefix, &kept_->cleanup_);
        kept_->prefix_ = stagingPrefix;
        kept_->path_ = directory_;
        stagingKept_ = !directory_.empty();
    } else {
        directory_ = makePrivateDirectory(stagingPrefix, &cleanupDirectory_);
    }
    if (directory_.empty()) {
        *error = withReason(inTemporary ? "cannot write into the temporary directory " +
                                              temporaryDirectory()
                                        : std::string("cannot write into its directory"),
                            errno);
        return false;
    }
    if (!stagingKept_) pinnedStaging_ = pinDirectory(directory_);
    const std::string path = directory_ + kSeparator + name_;
    // The writer creates the file with its first open: registered first, so that a signal in
    // between finds nothing missing but a file that is not there yet.
    if (!cleanupFile_.watch(path, false)) {
        *error = withReason("cannot stage the output", ENAMETOOLONG);
        return false;
    }
    path_ = path;
    return true;
}

bool StagedOutput::replaceTarget(std::string* error)
{
    return moveIntoPlace(error);
}

int StagedOutput::openCopyTarget(bool* replaced) const
{
    *replaced = false;
    if (way_ == Way::CopyToDescriptor) {
        _setmode(1, _O_BINARY);
        std::fflush(stdout);
        return 1;
    }
    return _wopen(nativePath(target_).c_str(), _O_WRONLY | _O_BINARY);
}

void StagedOutput::removeCopiedResult()
{
    removeFile(path_);
    cleanupFile_.forget();
    path_.clear();
}

int StagedOutput::openStagedResult()
{
    return openForReading(path_);
}

bool StagedOutput::syncResult(int fd, std::string* error) const
{
    // _commit flushes the file's buffers to the disk; a console or pipe has none to flush.
    if (!durable_ || _commit(fd) == 0 || errno == EBADF) return true;
    *error = withReason("cannot make the result durable", errno);
    return false;
}

bool StagedOutput::finishInPlace(std::string*) const
{
    return true;  // a device (NUL, CON): nothing to make durable
}

bool StagedOutput::moveIntoPlace(std::string* error)
{
    if (durable_) {
        const int staged = _wopen(nativePath(path_).c_str(), _O_RDWR | _O_BINARY);
        const bool synced = staged >= 0 && syncResult(staged, error);
        if (staged >= 0) closeFile(staged);
        if (!synced) {
            if (staged < 0) *error = withReason("cannot make the result durable", errno);
            return false;
        }
    }
    // MOVEFILE_WRITE_THROUGH: the move is on the disk when the call returns.
    const bool moved = MoveFileExW(nativePath(path_).c_str(), nativePath(target_).c_str(),
                                   MOVEFILE_REPLACE_EXISTING |
                                       (durable_ ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
    if (!moved) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        *error = withReason(replacesFile_ ? "cannot replace the file" : "cannot create the file",
                            errno);
        return false;
    }
    cleanupFile_.forget();
    path_.clear();
    discard();
    return true;
}

// What a StagingDirectory and a StagedOutput hold on POSIX (staged_output.h): the target as it
// was found and every directory that the output stages in, by descriptor, so that no later step
// walks a path again (staged_output_posix.cpp, staged_output_unnamed.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "os/interrupt_cleanup.h"

struct StagingDirectoryFields {
    int parentFd_ = -1;  // a descriptor of its own of the directory that holds it
    unsigned long long device_ = 0, inode_ = 0;  // that directory's identity
    std::string name_;
    int fd_ = -1;        // -1 until the first output staged by name
    // The folder that the outputs' new files were last written into, and whether it held any
    // waiting result when it was listed: where it held none, a new file looks no name up.
    unsigned long long listedDevice_ = 0, listedInode_ = 0;
    bool listedHoldsWaiting_ = true;
};

struct StagedOutputFields {
    // The descriptor that the writer writes into, where one is open (StagedOutput::descriptor).
    int heldDescriptor(bool inPlace) const
    {
        return unnamed_ >= 0 ? unnamed_ : stagedFd_ >= 0 ? stagedFd_ : inPlace ? outFd_ : -1;
    }

    int unnamed_ = -1;       // the result without a name yet, when the file system can make one
    int stagedFd_ = -1;      // the file staged by name that the tool made itself (for its own
                             // writers, or the copy of an unnamed result)
    unsigned oldMode_ = 0;
    long oldOwner_ = -1, oldGroup_ = -1;
    // The old file's ACL and extended attributes, by name and value.
    std::vector<std::pair<std::string, std::string>> oldAttributes_;
    // The target as found when the output opened.
    int directoryFd_ = -1;   // its directory, held
    std::string base_;       // its name in that directory
    unsigned long long device_ = 0, inode_ = 0;  // what a special target was
    unsigned type_ = 0;                          // its kind (S_IFMT bits)
    unsigned long long special_ = 0;             // the device it stands for (st_rdev)
    int outFd_ = -1;         // the descriptor written in place or through
    bool ownsOut_ = false;
    // The private staging directory: its parent, its name there and its descriptor; kept
    // (StagedOutput's stagingKept_): the caller's, not this output's.
    int stagingParentFd_ = -1;
    std::string stagingName_;
    int stagingFd_ = -1;
    std::string linkName_;   // the unnamed result's name beside the target before its rename
    CleanupEntry cleanupLink_;
};

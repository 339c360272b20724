// The input of a conversion as a path that the kernel can open. "-" is copied from standard input
// into a private directory in the temporary directory, for readers that need a named file (the
// filter's load opens by name), at most kStagedInputLimit bytes, the most that the kernel's 32-bit
// positions reach; finished() or the destructor removes it, and the interrupt handler
// (interrupt_cleanup.h) on SIGINT, SIGTERM and SIGHUP.
#pragma once

#include <string>

#include "os/interrupt_cleanup.h"
#include "os/os_files.h"

constexpr unsigned long long kStagedInputLimit = 2147483647;

class StagedInput {
public:
    // False, with a message, when standard input cannot be staged.
    bool open(const std::string& name, std::string* error);
    const std::string& path() const { return path_; }
    // The input has been read: a staged copy is removed now rather than at the end.
    void finished();

    StagedInput() = default;
    ~StagedInput() { finished(); }
    StagedInput(const StagedInput&) = delete;
    StagedInput& operator=(const StagedInput&) = delete;

private:
    std::string path_;
    PrivateDirectory directory_;  // where standard input is copied
    CleanupEntry cleanup_;
    CleanupEntry cleanupDirectory_;
};

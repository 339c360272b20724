// What a StagingDirectory and a StagedOutput hold on Windows (staged_output.h): paths, and the
// handles that keep the directories on them from being renamed meanwhile
// (staged_output_win32.cpp).
#pragma once

#include <string>

struct StagingDirectoryFields {
    std::string prefix_;  // the staging prefix that it was made for
    std::string path_;    // empty until the first output
};

struct StagedOutputFields {
    // The tool's own writers write by path on Windows (StagedOutput::descriptor).
    int heldDescriptor(bool) const { return -1; }

    std::string target_;
    std::string directory_;  // the staging directory
    void* pinnedTarget_ = nullptr;
    void* pinnedStaging_ = nullptr;
};

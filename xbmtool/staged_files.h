// Files of the reference host around a conversion: an input that may be standard input, and an
// output that appears only when the conversion succeeded.
#pragma once

#include <string>

// The input of a conversion as a path that the kernel can open. "-" is copied from standard input
// into a temporary file, removed again by the destructor.
class StagedInput {
public:
    StagedInput() = default;
    StagedInput(const StagedInput&) = delete;
    StagedInput& operator=(const StagedInput&) = delete;
    ~StagedInput();

    // False, with a message, when standard input cannot be staged.
    bool open(const std::string& name, std::string* error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool temporary_ = false;
};

// The output of a conversion. The picture is written to a temporary file beside the target (or in
// the temporary directory for "-", standard output); commit() moves it into place or copies it to
// standard output. Without commit() the destructor removes it, so a failed conversion leaves no
// half-written file behind.
class StagedOutput {
public:
    StagedOutput() = default;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    bool open(const std::string& target, std::string* error);
    // Where to write: the temporary file.
    const std::string& path() const { return path_; }
    bool commit(std::string* error);

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

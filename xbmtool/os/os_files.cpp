// What both systems' sides of the tool's files share (os_files.h).
#include "os/os_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>

#include "base/user_locale.h"

namespace {

// The first N is drawn at random: the process id is easy to foresee, and another user who made
// every name PID-0 to PID-99 in a shared directory beforehand would leave the run none.
unsigned firstSuffix()
{
    try {
        return std::random_device()();
    } catch (...) {
        return static_cast<unsigned>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

std::atomic<unsigned> gNextSuffix{firstSuffix()};

}  // namespace

std::string uniqueName(const std::string& prefix, const char* ending)
{
    return prefix + std::to_string(processId()) + "-" + std::to_string(gNextSuffix.fetch_add(1)) +
           ending;
}


std::string openFailureReason(const std::string& path, int osError)
{
    // The kernel takes regular files only: a directory, device or FIFO is refused, on Linux after
    // a successful open (no errno), on Windows with "permission denied".
    bool directory = false, regular = false;
    const bool found = lookAtPath(path, &directory, &regular);
    if (directory) return systemErrorText(EISDIR);
    if (found && !regular) return "not a regular file";
    return osError != 0 ? systemErrorText(osError) : std::string();
}

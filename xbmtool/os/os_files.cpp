// What both systems' sides of the tool's files share (os_files.h).
#include "os/os_files.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>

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


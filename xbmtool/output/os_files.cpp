// What both systems' sides of the tool's files share (os_files.h).
#include "output/os_files.h"

#include <atomic>
#include <string>

namespace {

std::atomic<unsigned> gNextSuffix{0};

}  // namespace

std::string uniqueName(const std::string& prefix, const char* ending)
{
    return prefix + std::to_string(processId()) + "-" + std::to_string(gNextSuffix.fetch_add(1)) +
           ending;
}


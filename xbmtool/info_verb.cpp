// xbmtool info: what fltInfo reports for each file, opened by the host as the imaging host does.
#include <cstdio>
#include <cstring>
#include <memory>

#include "../host/host_kernel.h"
#include "tool.h"

// A file that cannot be opened or that the filter refuses is reported and the loop goes on to the
// next; status keeps its 1 from then on, so one failure among many files still shows in the
// result.
int runInfo(const FilterLibrary& filter, const std::vector<std::string>& files)
{
    int status = 0;
    for (const std::string& file : files) {
        const std::u16string path = hostPath(file);
        const HostFile handle = hostOpen(path.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
        if (handle == HOST_FILE_INVALID) {
            reportFailure(file, FLT_ERR_FILE_OPEN);
            status = 1;
            continue;
        }
        auto info = std::make_unique<FileInfo>();
        // Zeroed so that the filter finds no stray values in members not set here.
        std::memset(info.get(), 0, sizeof *info);
        InfoRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileHandle = handle;
        request.fileInfo = info.get();
        const ResultCode result = filter.info(&request);
        // Closed before the result is looked at, so that the failure path's continue leaves no
        // handle open.
        hostClose(handle);
        if (result != FLT_SUCCESS) {
            reportFailure(file, result);
            status = 1;
            continue;
        }
        std::printf("%s: %d x %d, %d bit per pixel, image size %u bytes\n", file.c_str(),
                    static_cast<int>(info->width), static_cast<int>(info->height),
                    static_cast<int>(info->bitsPerPixel), static_cast<unsigned>(info->imageSize));
    }
    return status;
}

// The host's bitmap and row callback, and the order of calls that the imaging host follows:
// open the file and ask fltInfo for its size, close it, then hand fltLoad the file's name and a
// bitmap of that size.
//
// The row callback receives a 32-bit userData, which cannot carry a pointer on 64-bit builds, and
// the bitmap pointer, which always can: the bitmap record is the first member of HostBitmap, so
// the callback finds its context by converting the bitmap pointer back. userData is 0.
#include "filter_host/xbm_loader.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/host_kernel.h"
#include "hostkernel/hostkernel_services.h"
#include "base/paths.h"
#include "pictures/picture.h"

namespace {

struct HostBitmap {
    BitmapRecord record;  // first, so that the callback's bitmap pointer is this record's
    RowSink* sink = nullptr;
    uint32_t rowBytes = 0;
    uint8_t lastByteMask = 0xFF;
    int32_t rowsDelivered = 0;
    std::unique_ptr<uint8_t[]> row;  // the delivered row with its padding bits cleared
    std::string error;               // the sink's message when it stopped the load
};

// What the callback returns when the sink refused a row; fltLoad passes it back unchanged.
constexpr ResultCode kSinkFailed = FLT_ERR_WRITE;

// Fills *failure with the host's own words about file; returns false, for the caller to return.
bool failWith(LoadFailure* failure, const std::string& file, const std::string& words)
{
    failure->file = file;
    failure->code = FLT_SUCCESS;
    failure->words = words;
    return false;
}

// Fills *failure with the filter's result on the file at path, shown as file.
bool failWithCode(LoadFailure* failure, const std::string& file, const std::string& path,
                  ResultCode code, int openError)
{
    failure->file = file;
    failure->code = code;
    failure->path = path;
    failure->openError = openError;
    return false;
}

ResultCode FLT_CALL storeRow(uint32_t /*userData*/, BitmapRecord* bitmap, uint8_t* row,
                             int32_t /*flags*/, int32_t rowIndex, int32_t /*one*/,
                             uint32_t /*rowCallbackParam*/)
{
    HostBitmap* host = reinterpret_cast<HostBitmap*>(bitmap);
    if (rowIndex != host->rowsDelivered) {
        host->error = "rows arrived out of order";
        return kSinkFailed;
    }
    // XBM keeps whatever the writer left behind the last pixel; the host's rows start clean.
    std::memcpy(host->row.get(), row, host->rowBytes);
    host->row[host->rowBytes - 1] &= host->lastByteMask;
    // Nothing may be thrown through the filter, which would then leave its file and memory.
    try {
        if (!host->sink->row(host->row.get(), rowIndex, &host->error)) return kSinkFailed;
    } catch (const std::bad_alloc&) {
        host->error = "out of memory";
        return kSinkFailed;
    }
    ++host->rowsDelivered;
    return FLT_SUCCESS;
}

}  // namespace

ResultCode askFltInfo(const FilterLibrary& filter, const std::string& path, FileInfo* info,
                      int* openError, const std::function<void(HostFile)>& withOpenFile)
{
    const std::u16string hostName = hostPath(path);
    hkClearLastError();  // so that the kernel's reason below is this open's
    const HostFile handle = hostOpen(hostName.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    if (handle == HOST_FILE_INVALID) {
        *openError = hkLastError();
        return FLT_ERR_FILE_OPEN;
    }
    std::memset(info, 0, sizeof *info);
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = info;
    const ResultCode result = filter.info(&request);
    if (result == FLT_SUCCESS && withOpenFile) withOpenFile(handle);
    hostClose(handle);
    return result;
}

bool loadXbm(const FilterLibrary& filter, const std::string& shownName, const std::string& path,
             RowSink& sink, LoadFailure* failure)
{
    const std::string sinkName = sink.shownName().empty() ? shownName : sink.shownName();
    const std::u16string hostName = hostPath(path);
    auto info = std::make_unique<FileInfo>();
    int64_t fileSize = -1;
    int openError = 0;
    const ResultCode infoResult = askFltInfo(filter, path, info.get(), &openError,
                                             [&fileSize](HostFile file) {
                                                 fileSize = hostSeek(file, 0, HOST_SEEK_END);
                                             });
    if (infoResult != FLT_SUCCESS) {
        return failWithCode(failure, shownName, path, infoResult, openError);
    }

    const int64_t width = info->width;
    const int64_t height = info->height;
    if (width <= 0 || height <= 0) {
        return failWith(failure, shownName, "declares " + std::to_string(width) + " x " +
                                                std::to_string(height) + " pixels, which is no picture");
    }
    // Every value takes at least a digit and a separator, and one 16-bit value covers at most two
    // bytes of a row; a header that asks for more values than the text can hold is refused
    // before anything is sized by it.
    const int64_t rowBytes = (width + 7) / 8;
    const int64_t leastValues = (rowBytes + 1) / 2 * height;
    if (fileSize >= 0 && leastValues * 2 - 1 > fileSize) {
        return failWith(failure, shownName, "declares " + std::to_string(width) + " x " +
                                                std::to_string(height) + " pixels, more than its " +
                                                std::to_string(fileSize) + " bytes of text can hold");
    }

    std::string error;
    if (!sink.begin(info->width, info->height, &error)) return failWith(failure, sinkName, error);

    auto host = std::make_unique<HostBitmap>();
    std::memset(&host->record, 0, sizeof host->record);
    host->record.width = info->width;
    host->record.height = info->height;
    host->sink = &sink;
    host->rowBytes = static_cast<uint32_t>(rowBytes);
    host->lastByteMask = lastByteMask(width);
    host->row = std::make_unique<uint8_t[]>(static_cast<size_t>(rowBytes));

    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = hostName.c_str();
    request.bitmap = &host->record;
    request.rowCallback = storeRow;
    request.rowCallbackParam = 0;
    request.userData = 0;
    hkClearLastError();  // so that the kernel's reason below is this open's
    const ResultCode result = filter.load(&request);
    if (result == kSinkFailed && !host->error.empty()) return failWith(failure, sinkName, host->error);
    if (result != FLT_SUCCESS) {
        // The filter's own open goes through the kernel, which leaves the system's reason.
        return failWithCode(failure, shownName, path, result,
                            result == FLT_ERR_FILE_OPEN ? hkLastError() : 0);
    }
    if (host->rowsDelivered != info->height) {
        return failWith(failure, shownName, "the filter delivered " +
                                                std::to_string(host->rowsDelivered) + " of " +
                                                std::to_string(height) + " rows");
    }
    if (!sink.finish(&error)) return failWith(failure, sinkName, error);
    return true;
}

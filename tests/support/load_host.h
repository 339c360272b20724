// The host's side of fltInfo and fltLoad, for the tests, the fuzz targets and the benchmarks: the
// requests as the imaging host fills them, and a bitmap whose row callback records what the
// module delivered.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"

namespace xbmtest {

// fltInfo on a file the host has opened; FileInfo is the caller's, so that it may sit where a
// sanitizer sees every byte written past it.
inline ResultCode infoOf(HostFile file, FileInfo* info)
{
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = file;
    request.fileInfo = info;
    return fltInfo(&request);
}

// A bitmap for fltLoad, and a row callback that records what it was handed. One host loads at a
// time on each thread; the callback finds it as the thread's current one.
struct LoadHost {
    struct Delivery {
        uint32_t userData;
        std::vector<uint8_t> row;  // empty unless keepRows
        int32_t flags;
        int32_t rowIndex;
        int32_t one;
        uint32_t param;
    };

    // The orientation that the bitmap has before the load, so that a declared bitmap shows.
    static constexpr int32_t kUndeclaredOrientation = 3;
    static constexpr uint32_t kUserData = 0x5EED;
    static constexpr uint32_t kRowCallbackParam = 0xC0FFEE;

    // In an allocation of its own, so that a sanitizer sees the module write past the record.
    std::unique_ptr<BitmapRecord> bitmapStorage = std::make_unique<BitmapRecord>();
    BitmapRecord& bitmap = *bitmapStorage;

    // How it answers.
    bool keepRows = true;        // record every delivery and copy its row; off where only the
                                 // count matters (the benchmark, the fault sweep)
    int32_t stopAfter = -1;      // row after which the callback returns 0
    int32_t swapAxesAtRow = -1;  // row at which the callback sets orientation 6
    int32_t newHeightAtRow = -1; // row at which the callback sets the bitmap's height ...
    int32_t newHeight = 0;       // ... to this

    // What it saw.
    uint32_t rowBytes = 0;  // of the bitmap's width at the start of the load
    std::vector<Delivery> deliveries;
    int32_t rowsDelivered = 0;
    bool inOrder = true;  // every row came with the index behind the one before
    std::u16string fileName;

    // Loads the file at path into a bitmap of width x height, with everything seen before
    // forgotten.
    ResultCode load(const std::u16string& path, int32_t width, int32_t height)
    {
        std::memset(&bitmap, 0, sizeof bitmap);
        bitmap.width = width;
        bitmap.height = height;
        bitmap.orientation = kUndeclaredOrientation;
        rowBytes = width > 0 ? static_cast<uint32_t>((int64_t{width} + 7) / 8) : 0;
        deliveries.clear();
        rowsDelivered = 0;
        inOrder = true;
        fileName = path;
        LoadRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = fileName.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = &LoadHost::takeRow;
        request.rowCallbackParam = kRowCallbackParam;
        request.userData = kUserData;
        current() = this;
        const ResultCode result = fltLoad(&request);
        current() = nullptr;
        return result;
    }

    static LoadHost*& current()
    {
        static thread_local LoadHost* host = nullptr;  // one load at a time on each thread
        return host;
    }

    static ResultCode FLT_CALL takeRow(uint32_t userData, BitmapRecord* bitmap, uint8_t* row,
                                       int32_t flags, int32_t rowIndex, int32_t one,
                                       uint32_t param)
    {
        LoadHost* host = current();
        if (rowIndex != host->rowsDelivered) host->inOrder = false;
        ++host->rowsDelivered;
        if (host->keepRows) {
            // Copying the row reads every byte of it: a sanitizer reports a short buffer here.
            host->deliveries.push_back({userData, std::vector<uint8_t>(row, row + host->rowBytes),
                                        flags, rowIndex, one, param});
        }
        if (rowIndex == host->swapAxesAtRow) bitmap->orientation = 6;
        if (rowIndex == host->newHeightAtRow) bitmap->height = host->newHeight;
        return rowIndex == host->stopAfter ? 0 : FLT_SUCCESS;
    }
};

}  // namespace xbmtest

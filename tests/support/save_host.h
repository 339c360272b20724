// A host for fltSave, for the tests, the fuzz targets and the benchmarks: it holds a 1-bit
// rendering, answers the prepare, get-row and release callbacks, and records what the module
// asked, in which order and with which arguments.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"
#include "hostkernel/hostkernel_controls.h"
#include "memory_files.h"

namespace xbmtest {

// The output path of a save as a memory file, with the platform's separator in front of the
// name: the identifier is taken from the text behind it. The name's bytes are Latin-1.
inline std::u16string savePath(const std::string& name)
{
    std::u16string wideName;
    for (char c : name) wideName += static_cast<char16_t>(static_cast<unsigned char>(c));
#if defined(_WIN32)
    return u"mem:C:\\out\\" + wideName;
#else
    return u"mem:/out/" + wideName;
#endif
}

inline std::string savedFile(const std::string& name)
{
    return memoryFile(savePath(name).c_str());
}

// A memory file holding before, opened for reading and writing but not emptied, so that before
// stays where a test writes over part of it.
inline HostFile openForWriting(const std::string& name, const std::string& before = std::string())
{
    const std::u16string path = memPath(name);
    putMemoryFile(path.c_str(), before.data(), before.size());
    return hostOpen(path.c_str(), HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE, HOST_PERMISSION_WRITE);
}

struct SaveHost {
    // What the host hands out.
    BitmapRecord source{};
    BitmapRecord rendering{};
    std::vector<std::vector<uint8_t>> rows;  // the rendered rows, host order (bit 7 leftmost)
    std::vector<uint8_t> rowBuffer;
    uint8_t colourRecord[16] = {};

    // How it answers.
    ResultCode prepareResult = FLT_SUCCESS;
    bool setStateInPrepare = false;
    uint32_t stateFromPrepare = 0;
    int failGetRowCall = 0;  // 1-based; 0: never
    ResultCode getRowFailure = -77;

    // What it saw.
    int prepareCalls = 0;
    int releaseCalls = 0;
    std::vector<int32_t> requestedRows;
    uint32_t openFilesAtRequest = 0;
    uint32_t openFilesAtRelease = 0;
    uint32_t liveAllocationsAtRelease = 0;
    bool argumentsAsExpected = true;
    std::string argumentTrouble;
    uint32_t stateSeenByGetRow = 0;

    uint32_t paramA = 0x1111AAAA;
    uint32_t paramB = 0x2222BBBB;

    // A picture of width x height whose rows are all the given bytes.
    void setPicture(int32_t width, int32_t height, const std::vector<uint8_t>& row,
                    int32_t orientation = ORIENTATION_TOP_DOWN)
    {
        rendering.width = width;
        rendering.height = height;
        rendering.orientation = orientation;
        const int32_t count = orientationSwapsAxes(orientation) ? width : height;
        rows.assign(count > 0 ? static_cast<size_t>(count) : 0, row);
    }
    // A top-down picture of width x height from bytes that hold its rows one behind the other.
    void setPixels(int32_t width, int32_t height, const std::vector<uint8_t>& pixels)
    {
        setPicture(width, height, std::vector<uint8_t>(static_cast<size_t>(width + 7) / 8));
        const size_t bytesPerRow = rows.empty() ? 0 : rows[0].size();
        for (size_t y = 0; y < rows.size(); ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * bytesPerRow), bytesPerRow,
                        rows[y].begin());
        }
    }
    void setColourByte(uint8_t value) { colourRecord[COLOUR_RECORD_INVERT_OFFSET] = value; }

    // Release came once the module had closed every file that it opened.
    bool releasedAfterClose() const { return openFilesAtRelease == openFilesAtRequest; }

    SaveHost() { source.orientation = ORIENTATION_TOP_DOWN; }

    SaveRequest request(const std::u16string& path)
    {
        SaveRequest r;
        std::memset(&r, 0xCD, sizeof r);  // the host's own bytes, which the save must not need
        r.fileName = path.c_str();
        r.bitmap = &source;
        r.bitsPerPixel = 1;
        r.convertState = 0x5EED;
        r.callbackParamA = paramA;
        r.callbackParamB = paramB;
        r.prepareCallback = &SaveHost::prepare;
        r.releaseCallback = &SaveHost::release;
        r.getRowCallback = &SaveHost::getRow;
        openFilesAtRequest = hkOpenFileCount();
        current() = this;
        return r;
    }

    static SaveHost*& current()
    {
        static thread_local SaveHost* host = nullptr;  // one save at a time on each thread
        return host;
    }

    void trouble(const std::string& what)
    {
        argumentsAsExpected = false;
        argumentTrouble += what + "; ";
    }

    static ResultCode FLT_CALL prepare(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                       int32_t one, uint32_t* convertState, uint8_t** rowBuffer,
                                       int32_t alsoOne, uint32_t a, uint32_t b,
                                       uint8_t** colourRecord)
    {
        SaveHost* h = current();
        ++h->prepareCalls;
        if (bitmap != &h->source) h->trouble("prepare: bitmap");
        if (one != 1 || alsoOne != 1) h->trouble("prepare: constants");
        if (*convertState != 0x5EED) h->trouble("prepare: convertState on entry");
        if (a != h->paramA || b != h->paramB) h->trouble("prepare: parameters");
        if (h->setStateInPrepare) *convertState = h->stateFromPrepare;
        if (h->prepareResult != FLT_SUCCESS) return h->prepareResult;
        const int32_t width = h->rendering.width > 0 ? h->rendering.width : 0;
        h->rowBuffer.assign(static_cast<size_t>(width + 7) / 8, 0);
        *convertedBitmap = &h->rendering;
        *rowBuffer = h->rowBuffer.empty() ? h->colourRecord : h->rowBuffer.data();
        *colourRecord = h->colourRecord;
        return FLT_SUCCESS;
    }

    static ResultCode FLT_CALL getRow(BitmapRecord* bitmap, BitmapRecord* convertedBitmap,
                                      uint8_t* rowBuffer, int32_t rowIndex, int32_t one,
                                      uint32_t convertState, uint32_t a, uint32_t b,
                                      uint8_t* colourRecord)
    {
        SaveHost* h = current();
        h->requestedRows.push_back(rowIndex);
        h->stateSeenByGetRow = convertState;
        if (bitmap != &h->source || convertedBitmap != &h->rendering) h->trouble("get-row: bitmaps");
        if (one != 1) h->trouble("get-row: constant");
        if (a != h->paramA || b != h->paramB) h->trouble("get-row: parameters");
        if (colourRecord != h->colourRecord) h->trouble("get-row: colour record");
        if (static_cast<int>(h->requestedRows.size()) == h->failGetRowCall) return h->getRowFailure;
        if (rowIndex < 0 || static_cast<size_t>(rowIndex) >= h->rows.size()) {
            h->trouble("get-row: index " + std::to_string(rowIndex));
            return -99;
        }
        const std::vector<uint8_t>& row = h->rows[static_cast<size_t>(rowIndex)];
        if (!h->rowBuffer.empty() && rowBuffer != h->rowBuffer.data()) h->trouble("get-row: buffer");
        // An empty row (width 0) has no data pointer, and memcpy must not be given null.
        if (!row.empty()) {
            std::memcpy(rowBuffer, row.data(), std::min(row.size(), h->rowBuffer.size()));
        }
        return FLT_SUCCESS;
    }

    static ResultCode FLT_CALL release(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                       uint32_t* convertState, uint8_t** rowBuffer,
                                       uint8_t** colourRecord)
    {
        SaveHost* h = current();
        ++h->releaseCalls;
        h->openFilesAtRelease = hkOpenFileCount();
        h->liveAllocationsAtRelease = hkLiveAllocationCount();
        if (bitmap != &h->source) h->trouble("release: bitmap");
        if (convertState == nullptr || rowBuffer == nullptr || colourRecord == nullptr ||
            convertedBitmap == nullptr) {
            h->trouble("release: null address");
        } else if (h->prepareResult == FLT_SUCCESS &&
                   (*convertedBitmap != &h->rendering || *colourRecord != h->colourRecord)) {
            h->trouble("release: delivered values");
        }
        if (convertState != nullptr) *convertState = 0xDEAD;  // must not reach the request
        return FLT_SUCCESS;
    }
};

}  // namespace xbmtest

// fltInfo on arbitrary bytes, through a memory file that the host has opened.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tests/support/load_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static const char16_t kPath[] = u"mem:fuzz_info.xbm";
    xbmtest::putMemoryFile(kPath, data, size);
    const xbmtest::KernelState before = xbmtest::kernelState();

    const HostFile file = xbmtest::openForReading(kPath);
    xbmfuzz::require(file != HOST_FILE_INVALID, "the host opens its memory file");
    auto info = std::make_unique<FileInfo>();
    std::memset(info.get(), 0xA5, sizeof *info);
    const ResultCode result = xbmtest::infoOf(file, info.get());
    xbmfuzz::require(hkIsOpen(file) == 1, "fltInfo leaves the host's file open");
    hostClose(file);
    xbmfuzz::requireSameState(before, "fltInfo");

    xbmfuzz::requireOneOf(result, {FLT_SUCCESS, FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_TEXT}, "fltInfo");
    if (result == FLT_SUCCESS) {
        xbmfuzz::require(info->width > 0 && info->height > 0, "a reported size is positive");
        xbmfuzz::require(info->bitsPerPixel == 1 && info->format == XBM_FORMAT_CODE,
                         "depth and format");
        // The true padded size, which must fit the field rather than wrap in it.
        const uint64_t rowBytes = ((static_cast<uint64_t>(info->width) + 31u) >> 5) * 4u;
        xbmfuzz::require(info->imageSize == rowBytes * static_cast<uint64_t>(info->height),
                         "image size from the stored fields, unwrapped");
    } else {
        xbmfuzz::require(info->width == static_cast<int32_t>(0xA5A5A5A5u), "FileInfo untouched");
    }
    return 0;
}

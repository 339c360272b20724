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

    // What xbmtool info shows besides comes from the same reading as fltInfo's: the reader with
    // facts agrees with the one without, and with fltInfo wherever that reads the header.
    const HostFile again = xbmtest::openForReading(kPath);
    XbmHeader plain;
    XbmHeader header;
    XbmHeaderFacts facts;
    const ResultCode plainResult = readXbmHeader(again, &plain);
    const ResultCode factsResult = readXbmHeaderFacts(again, &header, &facts);
    hostClose(again);
    xbmfuzz::requireSameState(before, "readXbmHeaderFacts");
    xbmfuzz::require(plainResult == factsResult, "the facts do not change the reading");
    if (factsResult == FLT_SUCCESS) {
        xbmfuzz::require(plain.width == header.width && plain.height == header.height &&
                             plain.isCharData == header.isCharData &&
                             plain.dataOffset == header.dataOffset,
                         "the same header with and without the facts");
        xbmfuzz::require(std::memchr(facts.name, 0, sizeof facts.name) != nullptr,
                         "the identifier is text");
    }
    if (result == FLT_SUCCESS) {
        xbmfuzz::require(factsResult == FLT_SUCCESS && header.width == info->width &&
                             header.height == info->height,
                         "fltInfo's size is the reader's");
    }

    // The tool's words for a refusal: the diagnosis names a cause for every refusal of fltInfo,
    // leaves the file where it stood and takes nothing with it.
    const HostFile diagnosed = xbmtest::openForReading(kPath);
    xbmfuzz::require(hostSeek(diagnosed, size < 3 ? 0 : 3, HOST_SEEK_START) >= 0, "the host seeks its file");
    const int32_t position = hostSeek(diagnosed, 0, HOST_SEEK_CURRENT);
    char words[120];
    const uint32_t length = diagnoseXbmText(diagnosed, words, sizeof words);
    xbmfuzz::require(length < sizeof words && std::strlen(words) == length, "the words are text");
    xbmfuzz::require(hostSeek(diagnosed, 0, HOST_SEEK_CURRENT) == position,
                     "the diagnosis restores the position");
    hostClose(diagnosed);
    xbmfuzz::requireSameState(before, "diagnoseXbmText");
    if (result == FLT_ERR_BAD_FORMAT || result == FLT_ERR_BAD_TEXT) {
        xbmfuzz::require(length != 0, "a refusal of fltInfo has words");
    }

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

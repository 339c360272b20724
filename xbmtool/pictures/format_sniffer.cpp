#include "pictures/format_sniffer.h"

#include <cstdio>
#include <vector>

#include "os/os_files.h"
#include "pictures/netpbm_reader.h"
#include "pictures/picture_formats.h"


namespace {

// Enough for the PNG signature and for a comment or two in front of an XBM's first #define.
constexpr size_t kSniffBytes = 512;

}  // namespace

std::string sniffFormat(const unsigned char* bytes, size_t count)
{
    for (const PictureFormat& format : pictureFormats()) {
        if (opensAs(format, bytes, count)) return format.name;
    }
    return {};
}

namespace {

// The netpbm header's next number, behind blanks and "#" comments, within the header's first
// kNetpbmHeaderLimit bytes (as the reader takes it); *tooLong where it runs beyond them.
bool netpbmNumber(const unsigned char* bytes, size_t count, size_t* at, uint32_t* value,
                  bool* tooLong)
{
    if (count > kNetpbmHeaderLimit + 1) count = kNetpbmHeaderLimit + 1;
    // Bytes up to the limit may be taken; the one behind it only looked at, to end a number.
    const size_t taken = count < kNetpbmHeaderLimit ? count : kNetpbmHeaderLimit;
    size_t i = *at;
    for (;;) {
        while (i < taken && isBlankByte(bytes[i])) ++i;
        if (i < taken && bytes[i] == '#') {
            while (i < taken && bytes[i] != '\n' && bytes[i] != '\r') ++i;
            continue;
        }
        break;
    }
    *tooLong = i == kNetpbmHeaderLimit && count > kNetpbmHeaderLimit;
    if (i >= taken || bytes[i] < '0' || bytes[i] > '9') return false;
    uint64_t v = 0;
    while (i < count && bytes[i] >= '0' && bytes[i] <= '9') {
        if (i == kNetpbmHeaderLimit) {
            *tooLong = true;
            return false;
        }
        v = v * 10 + (bytes[i] - '0');
        if (v > INT32_MAX) return false;
        ++i;
    }
    *value = static_cast<uint32_t>(v);
    *at = i;
    return true;
}

}  // namespace

bool readPictureFacts(const std::string& path, const std::string& format, PictureFacts* facts,
                      std::string* error)
{
    std::FILE* file = openFileForReading(path);
    if (file == nullptr) {
        const std::string reason = openFailureReason(path, errno);
        *error = "cannot open the file" + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    // The whole of the longest netpbm header that the reader takes, and the byte behind it.
    std::vector<unsigned char> buffer(kNetpbmHeaderLimit + 1);
    unsigned char* bytes = buffer.data();
    const size_t count = std::fread(bytes, 1, buffer.size(), file);
    std::fclose(file);
    facts->format = format;
    if (format == "png") {
        // The signature, then IHDR: width, height, bit depth, colour type.
        if (count < 26 || bigEndian32(bytes + 12) != 0x49484452u) {
            *error = "a PNG file without its image header";
            return false;
        }
        facts->width = bigEndian32(bytes + 16);
        facts->height = bigEndian32(bytes + 20);
        const uint32_t depth = bytes[24];
        const uint32_t colourType = bytes[25];
        facts->bitDepth = depth;
        facts->colourType = colourType;
        const uint32_t samples = colourType == 2   ? 3
                                 : colourType == 4 ? 2
                                 : colourType == 6 ? 4
                                                   : 1;
        facts->bitsPerPixel = depth * samples;
        return true;
    }
    size_t at = 2;
    uint32_t maxval = 1;
    const bool bilevel = format == "pbm";
    bool tooLong = false;
    if (!netpbmNumber(bytes, count, &at, &facts->width, &tooLong) ||
        !netpbmNumber(bytes, count, &at, &facts->height, &tooLong) ||
        (!bilevel && (!netpbmNumber(bytes, count, &at, &maxval, &tooLong) || maxval == 0 ||
                      maxval > 65535))) {
        *error = tooLong ? kNetpbmHeaderTooLong : "no valid width, height and maxval in the netpbm header";
        return false;
    }
    facts->plain = bytes[1] >= '1' && bytes[1] <= '3';
    if (!bilevel) facts->maxval = maxval;
    uint32_t bits = 0;
    while ((uint32_t{1} << bits) - 1 < maxval) ++bits;
    facts->bitsPerPixel = format == "ppm" ? 3 * bits : bits;
    return true;
}

const char* pngColourTypeName(uint32_t colourType, bool key)
{
    struct Named {
        uint32_t type;
        const char* name;
        const char* key;
    };
    static constexpr Named kNames[] = {
        {0, "grey", "grey"},
        {2, "RGB", "rgb"},
        {3, "palette", "palette"},
        {4, "grey and alpha", "grey-alpha"},
        {6, "RGB and alpha", "rgb-alpha"},
    };
    for (const Named& named : kNames) {
        if (named.type == colourType) return key ? named.key : named.name;
    }
    return "";
}

std::string sniffFileFormat(const std::string& path)
{
    // Only a regular file can be read twice: the first bytes of a pipe or a device would be lost
    // to the reader that comes after.
    std::FILE* file = openRegularFile(path);
    if (file == nullptr) return {};
    unsigned char bytes[kSniffBytes];
    const size_t count = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return sniffFormat(bytes, count);
}

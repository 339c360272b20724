#include "pictures/picture_reader.h"

#include <cstring>
#include <utility>

#include "output/file_io.h"
#include "pictures/format_sniffer.h"
#include "pictures/input_stream.h"
#include "pictures/netpbm_reader.h"
#include "pictures/png_reader.h"

HeldPicture::HeldPicture(Picture picture) : picture_(std::move(picture))
{
    width_ = picture_.width;
    height_ = picture_.height;
}

bool HeldPicture::nextRow(uint8_t* row)
{
    const size_t rowBytes = packedRowBytes(static_cast<uint64_t>(width_));
    if (next_ < height_ && rowBytes > 0) std::memcpy(row, heldRow(next_), rowBytes);
    ++next_;
    return true;
}

const uint8_t* HeldPicture::heldRow(int32_t y) const
{
    return picture_.packed.data() +
           static_cast<size_t>(y) * packedRowBytes(static_cast<uint64_t>(width_));
}

std::unique_ptr<RowSource> openPicture(const std::string& path, const std::string& format,
                                       const RenderOptions& rendering, std::string* error)
{
    auto in = std::make_unique<InputStream>();
    if (!in->open(path, error)) return nullptr;
    // The first bytes stay in the stream for the reader that takes it.
    const unsigned char* head = nullptr;
    const size_t count = in->peek(&head, 8);
    if (in->readError() != 0) {
        *error = withReason("cannot read the file", in->readError());
        return nullptr;
    }
    const bool png = hasPngSignature(head, count);
    const bool netpbm = count >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
    if (format == "png" || (format.empty() && png)) {
        if (!png) {
            *error = "not a PNG file";
            return nullptr;
        }
        return openPng(std::move(in), rendering, error);
    }
    if (format == "pbm" || format == "pgm" || format == "ppm" || format == "pnm" || format.empty()) {
        if (!netpbm) {
            // XBM is read by the filter, which opens it by name: from standard input it is
            // staged first, which only a named format asks for.
            const bool xbm = count >= 2 && ((head[0] == '#' && head[1] == 'd') ||
                                            (head[0] == '/' && head[1] == '*'));
            *error = xbm && path == "-"
                         ? "XBM text, it seems: name it with --from xbm to rewrite it"
                         : "not a PBM, PGM or PPM file";
            return nullptr;
        }
        return openNetpbm(std::move(in), rendering, error);
    }
    *error = "cannot read \"" + format + "\" pictures (pbm, pgm, ppm or png)";
    return nullptr;
}

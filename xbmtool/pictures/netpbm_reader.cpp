#include "pictures/netpbm_reader.h"

#include <cstdint>
#include <climits>
#include <cstring>
#include <vector>

#include "pictures/bilevel_rendering.h"
#include "pictures/picture_formats.h"
#include "os/file_io.h"

namespace {

constexpr const char* kTruncated = "the picture data ends early";

// The netpbm header and the plain formats' numbers: white space and "#" comments between tokens.
struct Scanner {
    InputStream& in;
    // The bytes that may still be taken (the header's: kNetpbmHeaderLimit less its magic number),
    // and whether a read stopped there.
    size_t budget = SIZE_MAX;
    bool tooLong = false;

    // The next byte taken, within the budget; false (tooLong) where there is none left.
    bool take()
    {
        if (budget == 0) {
            tooLong = true;
            return false;
        }
        --budget;
        in.next();
        return true;
    }
    void skipSpace()
    {
        for (;;) {
            const int c = in.peekByte();
            if (c == '#') {
                while (in.peekByte() >= 0 && in.peekByte() != '\n' && in.peekByte() != '\r') {
                    if (!take()) return;
                }
            } else if (isBlankByte(static_cast<unsigned char>(c))) {
                if (!take()) return;
            } else {
                return;
            }
        }
    }
    // An unsigned decimal number of at most limit; false when there is none or it is larger.
    bool number(uint32_t limit, uint32_t* value)
    {
        skipSpace();
        if (tooLong) return false;
        int c = in.peekByte();
        if (c < '0' || c > '9') return false;
        uint64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint32_t>(c - '0');
            if (v > limit || !take()) return false;
            c = in.peekByte();
        }
        *value = static_cast<uint32_t>(v);
        return true;
    }
    // A plain PBM pixel: a single 0 or 1, digits need not be separated.
    bool bit(bool* value)
    {
        skipSpace();
        const int c = in.peekByte();
        if (c != '0' && c != '1') return false;
        in.next();
        *value = c == '1';
        return true;
    }
};

class NetpbmRows : public RowSource {
public:
    NetpbmRows(std::unique_ptr<InputStream> in, char type, uint32_t width, uint32_t height,
               uint32_t maxval, const RenderOptions& rendering)
        : in_(std::move(in)), type_(type), maxval_(maxval), renderer_(rendering, width, maxval)
    {
        width_ = static_cast<int32_t>(width);
        height_ = static_cast<int32_t>(height);
        channels_ = type == '3' || type == '6' ? 3 : 1;
        sampleBytes_ = maxval > 255 ? 2 : 1;
        // At most 16384 * 3 * 2 = 98304 bytes, whatever the width; the other types leave it empty.
        if (type == '5' || type == '6') raw_.resize(kChunkPixels * channels_ * sampleBytes_);
    }

    // Rows are not counted against height_ here. After false, row may be partly written.
    bool nextRow(uint8_t* row) override
    {
        const size_t width = static_cast<size_t>(width_);
        bool complete = false;
        switch (type_) {
        case '4': {
            const size_t rowBytes = packedRowBytes(width);
            complete = in_->read(row, rowBytes) == rowBytes;
            break;
        }
        case '1': complete = plainBits(row, width); break;
        case '2':
        case '3': complete = plainSamples(row, width); break;
        default: complete = rawSamples(row, width); break;
        }
        if (!complete) {
            // A failed read and an early end both show up as missing bytes; only readError tells
            // them apart.
            error_ = in_->readError() != 0
                         ? withReason("cannot read the file", in_->readError())
                         : kTruncated;
        }
        return complete;
    }

private:
    // Raw samples are read this many pixels at a time, so that a wide row costs no more memory
    // than its packed bits.
    static constexpr size_t kChunkPixels = 16384;

    bool plainBits(uint8_t* row, size_t width)
    {
        Scanner scan{*in_};
        RowPacker packer(row);
        for (size_t x = 0; x < width; ++x) {
            bool black = false;
            if (!scan.bit(&black)) return false;
            packer.put(black);
        }
        packer.finish();
        return true;
    }

    void render(const uint32_t* sample)
    {
        if (channels_ == 3) {
            renderer_.colour(sample[0], sample[1], sample[2]);
        } else {
            renderer_.grey(sample[0]);
        }
    }

    // The renderer looks samples up by value in a table, so none may exceed maxval: with a maxval
    // of 100, 200 becomes 100.
    uint32_t clamped(uint32_t v) const { return v > maxval_ ? maxval_ : v; }

    bool plainSamples(uint8_t* row, size_t width)
    {
        Scanner scan{*in_};
        renderer_.beginRow(row);
        for (size_t x = 0; x < width; ++x) {
            uint32_t sample[3] = {};
            for (size_t c = 0; c < channels_; ++c) {
                // The limit is 65535 and not maxval_, so that a sample above the maxval is clamped
                // instead of ending the picture.
                if (!scan.number(65535, &sample[c])) return false;
                sample[c] = clamped(sample[c]);
            }
            render(sample);
        }
        renderer_.endRow();
        return true;
    }

    bool rawSamples(uint8_t* row, size_t width)
    {
        renderer_.beginRow(row);
        for (size_t x = 0; x < width;) {
            const size_t pixels = width - x < kChunkPixels ? width - x : kChunkPixels;
            const size_t bytes = pixels * channels_ * sampleBytes_;
            if (in_->read(raw_.data(), bytes) != bytes) return false;
            renderer_.samples(raw_.data(), pixels,
                              channels_ == 3 ? SampleLayout::Rgb : SampleLayout::Grey);
            x += pixels;
        }
        renderer_.endRow();
        return true;
    }

    std::unique_ptr<InputStream> in_;
    char type_;
    uint32_t maxval_;
    size_t channels_ = 1;
    size_t sampleBytes_ = 1;
    std::vector<uint8_t> raw_;
    BilevelRenderer renderer_;
};

}  // namespace

std::unique_ptr<RowSource> openNetpbm(std::unique_ptr<InputStream> in,
                                      const RenderOptions& rendering, std::string* error)
{
    // A header that a read error cuts short is reported as that, not as a bad header.
    const auto refuse = [&](const char* words) {
        *error = in->readError() != 0
                     ? withReason("cannot read the file", in->readError())
                     : words;
        return nullptr;
    };
    in->next();  // "P"
    const char type = static_cast<char>(in->next());
    Scanner scan{*in, kNetpbmHeaderLimit - 2};
    uint32_t width = 0, height = 0, maxval = 1;
    if (!scan.number(INT32_MAX, &width) || !scan.number(INT32_MAX, &height)) {
        return refuse(scan.tooLong ? kNetpbmHeaderTooLong : "no valid width and height in the netpbm header");
    }
    const bool bilevel = type == '1' || type == '4';
    if (!bilevel && (!scan.number(65535, &maxval) || maxval == 0)) {
        return refuse(scan.tooLong ? kNetpbmHeaderTooLong : "no valid maxval (1 to 65535) in the netpbm header");
    }
    if (uint64_t{width} * height > kMaxPicturePixels) return refuse("the picture is too large");
    if (!bilevel && !fitsRenderer(rendering, width, error)) return nullptr;
    // Exactly one white-space byte separates the header from the raster.
    if (type >= '4' && in->next() < 0) return refuse(kTruncated);
    // A PBM's rows are taken as they are, never rendered: its renderer is left plain.
    return std::make_unique<NetpbmRows>(std::move(in), type, width, height, maxval,
                                        bilevel ? RenderOptions{} : rendering);
}

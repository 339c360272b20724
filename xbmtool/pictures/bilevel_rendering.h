// Rendering at 1 bit per pixel, as the host hands a picture to the filter: packed rows (picture.h)
// in which a set bit is a dark pixel. The readers render a row at a time, as they read it, through
// a BilevelRenderer, so that the save's memory does not grow with the picture's height.
//
// Two ways of choosing the dark pixels:
// - a threshold (the default, at 50 per cent): a pixel whose Rec. 601 luma, taken on the stored
//   values as ImageMagick's -threshold takes them, is below the threshold's share of full
//   intensity is black;
// - dithering (Floyd-Steinberg, Atkinson, ordered with an 8 x 8 Bayer matrix): in linear light,
//   the stored values decoded with the sRGB curve and weighted as Rec. 709 luminance, so that a
//   patch of the result, seen from a distance, sends out as much light as the source's patch.
//   Dithering the stored values instead made the photographs measured 15 to 25 points lighter
//   than their own luminance (a mid grey of 128 came out half black, where it emits 22 per cent
//   of white's light); netpbm's pamditherbw works in linear light too. With --light stored
//   (Light::Stored) the stored values are dithered as they are instead, weighted as the threshold
//   weighs them, so that a stored mid grey comes out half black as ImageMagick's dithering has it.
// A pixel with alpha is composited over white first; a wholly transparent pixel is white
// whatever the method, and no error is diffused into it: transparency is background, not ink.
// PBM input is bilevel already and is taken as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"

// Rec. 601 luma weights, in thousandths, for the threshold.
constexpr uint64_t kRedWeight = 299;
constexpr uint64_t kGreenWeight = 587;
constexpr uint64_t kBlueWeight = 114;

enum class DitherMethod { None, FloydSteinberg, Atkinson, Ordered };
// What a dithering method keeps: the light that the picture sends out (the default), or the
// stored values.
enum class Light { Linear, Stored };

struct RenderOptions {
    // A pixel darker than this many millionths of full intensity is black (without dithering).
    uint32_t thresholdMillionths = 500000;
    DitherMethod dither = DitherMethod::None;
    Light light = Light::Linear;
};

// "50", "37.5", "33.33333" or "37.5%": a share of 0 to 100 per cent with any number of decimals,
// taken to the nearest millionth of full intensity (four decimals, the fifth rounding half up).
bool parseThresholdPercent(const std::string& text, uint32_t* millionths);
// "floyd-steinberg" (or "fs"), "atkinson", "ordered" or "none", in any case.
bool parseDitherMethod(const std::string& text, DitherMethod* method);
// The method's name as the help and the messages give it.
const char* ditherMethodName(DitherMethod method);
// "linear" or "stored", in any case.
bool parseLight(const std::string& text, Light* light);

// The widest picture that can be diffused: the method keeps its error in rows of 4 bytes a pixel.
constexpr uint64_t kMaxDiffusedWidth = uint64_t{1} << 24;
// False, with a message, when a picture this wide cannot be rendered so.
bool fitsRenderer(const RenderOptions& options, uint64_t width, std::string* error);

// Builds a packed row from its pixels, left to right, storing each byte once its eight pixels
// are known (the padding bits of the last one clear): the row need not be cleared first, and a
// row is touched only as far as its pixels arrive.
class RowPacker {
public:
    explicit RowPacker(uint8_t* row) : row_(row) {}
    void put(bool dark)
    {
        if (dark) bits_ |= static_cast<uint8_t>(0x80u >> (x_ % 8));
        if (++x_ % 8 == 0) {
            row_[x_ / 8 - 1] = bits_;
            bits_ = 0;
        }
    }
    // Stores the last, partly filled byte.
    void finish()
    {
        if (x_ % 8 != 0) row_[x_ / 8] = bits_;
    }

private:
    uint8_t* row_;
    size_t x_ = 0;
    uint8_t bits_ = 0;
};

// Renders the rows of one picture, top to bottom, each left to right: beginRow, one call of
// grey, colour, rgba or transparent per pixel, endRow. Samples are at most maxval.
class BilevelRenderer {
public:
    BilevelRenderer(const RenderOptions& options, size_t width, uint32_t maxval);

    // Whether the method carries error from pixel to pixel, so that the pixels must come in
    // order (an interlaced picture is then held whole before it is rendered).
    bool diffuses() const { return diffuses_; }

    void beginRow(uint8_t* row);
    void grey(uint32_t sample);
    void colour(uint32_t red, uint32_t green, uint32_t blue);
    // An 8-bit red, green, blue and alpha, composited over white (maxval 255).
    void rgba(const uint8_t* pixel);
    void transparent();
    void endRow();
    // A whole row of width 8-bit RGBA pixels.
    void rgbaRow(const uint8_t* rgba, uint8_t* row);

    // For a method that does not diffuse: renders count 8-bit RGBA pixels of row y into the
    // packed row at x0, x0 + dx, x0 + 2 dx, ... (a row of an interlaced pass holds every dx-th
    // pixel), setting the dark ones and leaving the others as they are.
    void renderRgbaAt(const uint8_t* rgba, size_t count, size_t x0, size_t dx, size_t y,
                      uint8_t* row) const;

private:
    static constexpr int32_t kWhite = 1 << 16;  // full linear intensity
    static constexpr int32_t kTransparent = -1;

    bool thresholdDark(uint64_t lumaThousandths) const;
    bool orderedDark(int32_t linear, size_t x, size_t y) const;
    int32_t linearGrey(uint32_t sample) const { return linear_[sample]; }
    int32_t linearColour(uint32_t red, uint32_t green, uint32_t blue) const;
    void putLinear(int32_t linear, uint64_t lumaThousandths);
    void diffuseRow();

    RenderOptions options_;
    size_t width_;
    uint32_t maxval_;
    bool diffuses_;
    // What thresholdDark compares with: the threshold scaled to luma of a million thousandths of
    // maxval_.
    uint64_t darkBelow_;
    // The intensity that each stored value is dithered by, 0 to kWhite: in linear light, or the
    // stored value's share of maxval_ (Light::Stored).
    std::vector<int32_t> linear_;
    RowPacker packer_{nullptr};
    size_t x_ = 0;
    size_t y_ = 0;
    // The diffusing methods: the row's intensities, then the error carried into this row and the
    // next two, each with two pixels of margin on either side.
    std::vector<int32_t> levels_;
    std::vector<int32_t> error_[3];
};

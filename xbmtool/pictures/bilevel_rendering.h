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

// How the samples of a row that a reader holds whole lie: one to four channels a pixel, each a
// byte, or two (most significant first) where maxval is above 255. Alpha comes with 8-bit
// samples only (maxval 255), as libpng gives it.
enum class SampleLayout { Grey, GreyAlpha, Rgb, Rgba };

// Renders the rows of one picture, top to bottom, each left to right: beginRow, then the row's
// pixels, one call of grey, colour, rgba or transparent per pixel or runs of them through
// samples, then endRow. Samples are at most maxval, but for those that samples takes, which are
// clamped to it as the netpbm reader clamps them.
//
// Each pixel becomes a level first: its intensity for dithering (linear or stored, 0 to kWhite),
// or for a threshold its luma in thousandths of maxval; the levels of 8-bit samples come from
// tables of one entry per value. The methods that do not diffuse take the levels in runs of
// kLevelRun pixels and pack each run at once, so that their memory does not grow with the width.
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
    // The next count pixels of the row, laid out so.
    void samples(const uint8_t* bytes, size_t count, SampleLayout layout);
    void endRow();
    // A whole row of width pixels laid out so.
    void sampleRow(const uint8_t* bytes, SampleLayout layout, uint8_t* row);
    // A whole row of width 8-bit RGBA pixels.
    void rgbaRow(const uint8_t* rgba, uint8_t* row) { sampleRow(rgba, SampleLayout::Rgba, row); }

    // For a method that does not diffuse: renders count 8-bit RGBA pixels of row y into the
    // packed row at x0, x0 + dx, x0 + 2 dx, ... (a row of an interlaced pass holds every dx-th
    // pixel), setting the dark ones and leaving the others as they are.
    void renderRgbaAt(const uint8_t* rgba, size_t count, size_t x0, size_t dx, size_t y,
                      uint8_t* row) const;

private:
    static constexpr int32_t kWhite = 1 << 16;  // full linear intensity
    // A wholly transparent pixel's level: below every intensity for the diffusing methods, which
    // look for it, above every threshold for the others, which then leave it white.
    static constexpr int32_t kTransparent = -1;
    static constexpr int32_t kClear = INT32_MAX;
    // The pixels whose levels a method that does not diffuse holds at a time (a multiple of 8).
    static constexpr size_t kLevelRun = 4096;

    bool thresholdDark(uint64_t lumaThousandths) const;
    bool orderedDark(int32_t linear, size_t x, size_t y) const;
    int32_t linearColour(uint32_t red, uint32_t green, uint32_t blue) const;
    int32_t greyLevel(uint32_t sample) const;
    int32_t colourLevel(uint32_t red, uint32_t green, uint32_t blue) const;
    uint32_t clamped(uint32_t v) const { return v > maxval_ ? maxval_ : v; }
    void putLevel(int32_t level);
    void makeTables();
    void levelsOf(const uint8_t* bytes, size_t count, SampleLayout layout, int32_t* out) const;
    template <int32_t kDivisor>
    void rgbLevels(const uint8_t* bytes, size_t count, int32_t* out) const;
    void packLevels();
    void diffuseRow();
    template <bool kFloydSteinberg, int kStep>
    void diffuseRowSo();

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
    // For maxval_ up to 255, per byte value (clamped to maxval_), made by the first call of
    // samples: a grey sample's level, and each channel's weighted share of a colour's, which
    // summed and divided by colourDivisor_ give colourLevel.
    std::vector<int32_t> greyTable_;
    std::vector<int32_t> channelTable_[3];
    int32_t colourDivisor_ = 1;
    // For a method that does not diffuse, where the grey levels rise with the sample: per cell of
    // the Bayer matrix (row by row; all alike for a threshold), how many samples are dark.
    std::vector<uint8_t> greyBelow_;
    int32_t transparentLevel_;
    // A packed pixel is dark where its level is below its column's entry (x % 8): the threshold's
    // luma, the row's Bayer thresholds, or 1 for the diffused rows' 0 (black) and 1 (white).
    int32_t below_[8] = {};
    uint8_t* row_ = nullptr;
    size_t x_ = 0;  // the pixels of the row taken
    size_t y_ = 0;
    // The levels of the pixels from runStart_ to x_ (the diffusing methods: the whole row).
    std::vector<int32_t> levels_;
    size_t runStart_ = 0;
    // The diffusing methods: the error carried into this row and the next two, each with two
    // pixels of margin on either side.
    std::vector<int32_t> error_[3];
};

#include "pictures/bilevel_rendering.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/paths.h"
#include "pictures/system_library.h"

namespace {

// Bayer's 8 x 8 index matrix: each threshold of 0 to 63 once, neighbours as far apart as can be.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// The sRGB curve from a stored value's share of full intensity to linear light.
double decodeSrgb(double v, PowerFunction power)
{
    return v <= 0.04045 ? v / 12.92 : power((v + 0.055) / 1.055, 2.4);
}

// The nearest whole number to a value that is not negative, halves away from zero, as lround
// rounds it: x less its whole part is exact in a double.
int32_t roundHalfAway(double x)
{
    const auto whole = static_cast<int32_t>(x);
    return x - whole >= 0.5 ? whole + 1 : whole;
}

}  // namespace

bool parseThresholdPercent(const std::string& text, uint32_t* millionths)
{
    std::string digits = text;
    if (!digits.empty() && digits.back() == '%') digits.pop_back();
    const size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    if (whole.empty() || (dot != std::string::npos && fraction.empty())) return false;
    for (char c : whole + fraction) {
        if (c < '0' || c > '9') return false;
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    if (whole.size() > 3) return false;
    const uint32_t percent = static_cast<uint32_t>(std::stoul(whole));
    if (percent > 100 || (percent == 100 && fraction.find_first_not_of('0') != std::string::npos)) {
        return false;
    }
    // Millionths of full intensity are the renderer's step: four decimals of a per cent, the
    // fifth rounding them half up.
    uint32_t value = percent;
    for (size_t i = 0; i < 4; ++i) {
        value = value * 10 + (i < fraction.size() ? static_cast<uint32_t>(fraction[i] - '0') : 0);
    }
    if (fraction.size() > 4 && fraction[4] >= '5') ++value;
    *millionths = value;
    return true;
}

bool parseDitherMethod(const std::string& text, DitherMethod* method)
{
    const std::string name = lowerCase(text);
    if (name == "floyd-steinberg" || name == "fs") {
        *method = DitherMethod::FloydSteinberg;
    } else if (name == "atkinson") {
        *method = DitherMethod::Atkinson;
    } else if (name == "ordered") {
        *method = DitherMethod::Ordered;
    } else if (name == "none") {
        *method = DitherMethod::None;
    } else {
        return false;
    }
    return true;
}

const char* ditherMethodName(DitherMethod method)
{
    switch (method) {
    case DitherMethod::FloydSteinberg: return "floyd-steinberg";
    case DitherMethod::Atkinson: return "atkinson";
    case DitherMethod::Ordered: return "ordered";
    case DitherMethod::None: break;
    }
    return "none";
}

bool parseLight(const std::string& text, Light* light)
{
    const std::string name = lowerCase(text);
    if (name == "linear") {
        *light = Light::Linear;
    } else if (name == "stored") {
        *light = Light::Stored;
    } else {
        return false;
    }
    return true;
}

namespace {

// Whether a method carries each pixel's error on to its neighbours (and keeps rows of errors).
bool diffusesErrors(DitherMethod method)
{
    return method == DitherMethod::FloydSteinberg || method == DitherMethod::Atkinson;
}

}  // namespace

bool fitsRenderer(const RenderOptions& options, uint64_t width, std::string* error)
{
    if (diffusesErrors(options.dither) && width > kMaxDiffusedWidth) {
        *error = "the picture is too wide for --dither " +
                 std::string(ditherMethodName(options.dither)) + " (at most " +
                 std::to_string(kMaxDiffusedWidth) + " pixels); try --dither ordered";
        return false;
    }
    // Dithering in linear light needs libm for its curve.
    return options.dither == DitherMethod::None || options.light == Light::Stored ||
           libmPower(error) != nullptr;
}

BilevelRenderer::BilevelRenderer(const RenderOptions& options, size_t width, uint32_t maxval)
    : options_(options),
      width_(width),
      maxval_(maxval == 0 ? 1 : maxval),
      diffuses_(diffusesErrors(options.dither)),
      darkBelow_(uint64_t{options.thresholdMillionths} * 1000 * uint64_t{maxval_}),
      transparentLevel_(diffuses_ ? kTransparent : kClear)
{
    levels_.resize(diffuses_ ? width_ : std::min(width_, kLevelRun));
    if (options_.dither != DitherMethod::None) {
        // One entry per stored value: at most 65536, whatever the picture's size. fitsRenderer,
        // which comes first, has loaded libm for linear light.
        linear_.resize(size_t{maxval_} + 1);
        if (options_.light == Light::Stored) {
            for (uint32_t v = 0; v <= maxval_; ++v) {
                linear_[v] =
                    static_cast<int32_t>((uint64_t{v} * 2 * kWhite + maxval_) / (2 * maxval_));
            }
        } else {
            std::string missing;
            const PowerFunction power = libmPower(&missing);
            for (uint32_t v = 0; v <= maxval_; ++v) {
                linear_[v] =
                    roundHalfAway(decodeSrgb(static_cast<double>(v) / maxval_, power) * kWhite);
            }
        }
    }
    if (diffuses_) {
        for (std::vector<int32_t>& error : error_) error.assign(width_ + 4, 0);
    }
}

void BilevelRenderer::makeTables()
{
    // The weights of colourLevel per channel, the rounding of its division in the green one's.
    int32_t weights[3] = {int32_t{kRedWeight}, int32_t{kGreenWeight}, int32_t{kBlueWeight}};
    int32_t rounding = 0;
    if (options_.dither == DitherMethod::None) {
        colourDivisor_ = 1;
    } else if (options_.light == Light::Stored) {
        colourDivisor_ = 1000;
        rounding = 500;
    } else {
        weights[0] = 2126;
        weights[1] = 7152;
        weights[2] = 722;
        colourDivisor_ = 10000;
        rounding = 5000;
    }
    greyTable_.resize(256);
    for (std::vector<int32_t>& table : channelTable_) table.resize(256);
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t c = clamped(v);
        greyTable_[v] = greyLevel(c);
        // Linear light up to kWhite by weights up to 10000, and luma up to 255 by 1000: within
        // 32 bits.
        const int32_t intensity = options_.dither == DitherMethod::None
                                      ? static_cast<int32_t>(c)
                                      : linear_[c];
        for (size_t k = 0; k < 3; ++k) {
            channelTable_[k][v] = weights[k] * intensity + (k == 1 ? rounding : 0);
        }
    }
    // Where the grey levels do not fall as the sample rises (the sRGB curve, rounded, does not),
    // the dark samples of a column are those below the count of levels below its threshold; the
    // diffusing methods need the levels themselves.
    if (diffuses_ || !std::is_sorted(greyTable_.begin(), greyTable_.end())) return;
    greyBelow_.resize(64);
    for (size_t cell = 0; cell < 64; ++cell) {
        const int32_t below =
            options_.dither == DitherMethod::Ordered
                ? (2 * kBayer[cell / 8][cell % 8] + 1) * (kWhite / 128)
                : static_cast<int32_t>((darkBelow_ + 999999) / 1000000);
        const auto dark = static_cast<size_t>(
            std::lower_bound(greyTable_.begin(), greyTable_.end(), below) - greyTable_.begin());
        // Every sample dark takes a count of 256, which a byte does not hold.
        if (dark > 255) {
            greyBelow_.clear();
            return;
        }
        greyBelow_[cell] = static_cast<uint8_t>(dark);
    }
}

bool BilevelRenderer::thresholdDark(uint64_t lumaThousandths) const
{
    return lumaThousandths * 1000000 < darkBelow_;
}

bool BilevelRenderer::orderedDark(int32_t linear, size_t x, size_t y) const
{
    // Black below the cell's threshold, (index + 1/2) / 64 of full intensity.
    return int64_t{linear} * 128 < int64_t{2 * kBayer[y % 8][x % 8] + 1} * kWhite;
}

int32_t BilevelRenderer::linearColour(uint32_t red, uint32_t green, uint32_t blue) const
{
    if (options_.light == Light::Stored) {
        const int64_t luma = int64_t{kRedWeight} * linear_[red] +
                             int64_t{kGreenWeight} * linear_[green] +
                             int64_t{kBlueWeight} * linear_[blue];
        return static_cast<int32_t>((luma + 500) / 1000);
    }
    const int64_t sum =
        int64_t{2126} * linear_[red] + int64_t{7152} * linear_[green] + int64_t{722} * linear_[blue];
    return static_cast<int32_t>((sum + 5000) / 10000);
}

int32_t BilevelRenderer::greyLevel(uint32_t sample) const
{
    // Luma of at most 65535 thousandths of 65535.
    if (options_.dither == DitherMethod::None) return static_cast<int32_t>(sample * 1000);
    return linear_[sample];
}

int32_t BilevelRenderer::colourLevel(uint32_t red, uint32_t green, uint32_t blue) const
{
    if (options_.dither == DitherMethod::None) {
        return static_cast<int32_t>(kRedWeight * red + kGreenWeight * green + kBlueWeight * blue);
    }
    return linearColour(red, green, blue);
}

void BilevelRenderer::beginRow(uint8_t* row)
{
    row_ = row;
    x_ = 0;
    runStart_ = 0;
    if (diffuses_) {
        std::fill(std::begin(below_), std::end(below_), 1);
    } else if (options_.dither == DitherMethod::Ordered) {
        // Black below the cell's threshold, (index + 1/2) / 64 of full intensity.
        for (size_t i = 0; i < 8; ++i) below_[i] = (2 * kBayer[y_ % 8][i] + 1) * (kWhite / 128);
    } else {
        // Luma below a millionth of darkBelow_, rounded up: at most 65535000.
        std::fill(std::begin(below_), std::end(below_),
                  static_cast<int32_t>((darkBelow_ + 999999) / 1000000));
    }
}

void BilevelRenderer::putLevel(int32_t level)
{
    levels_[x_ - runStart_] = level;
    if (++x_ - runStart_ == levels_.size() && !diffuses_) packLevels();
}

void BilevelRenderer::grey(uint32_t sample)
{
    putLevel(greyLevel(sample));
}

void BilevelRenderer::colour(uint32_t red, uint32_t green, uint32_t blue)
{
    putLevel(colourLevel(red, green, blue));
}

namespace {

// An 8-bit sample composited over white with an 8-bit alpha.
inline uint32_t overWhite(uint32_t sample, uint32_t alpha)
{
    return (sample * alpha + 255 * (255 - alpha) + 127) / 255;
}

inline uint32_t bigEndian16(const uint8_t* p)
{
    return (uint32_t{p[0]} << 8) | p[1];
}

}  // namespace

void BilevelRenderer::rgba(const uint8_t* pixel)
{
    const uint32_t alpha = pixel[3];
    if (alpha == 0) {
        transparent();
        return;
    }
    colour(overWhite(pixel[0], alpha), overWhite(pixel[1], alpha), overWhite(pixel[2], alpha));
}

void BilevelRenderer::transparent()
{
    putLevel(transparentLevel_);
}

template <int32_t kDivisor>
void BilevelRenderer::rgbLevels(const uint8_t* p, size_t count, int32_t* out) const
{
    const int32_t* red = channelTable_[0].data();
    const int32_t* green = channelTable_[1].data();
    const int32_t* blue = channelTable_[2].data();
    for (size_t i = 0; i < count; ++i, p += 3) {
        out[i] = (red[p[0]] + green[p[1]] + blue[p[2]]) / kDivisor;
    }
}

void BilevelRenderer::levelsOf(const uint8_t* p, size_t count, SampleLayout layout,
                               int32_t* out) const
{
    const int32_t* grey = greyTable_.data();
    const int32_t* red = channelTable_[0].data();
    const int32_t* green = channelTable_[1].data();
    const int32_t* blue = channelTable_[2].data();
    const bool wide = maxval_ > 255;
    switch (layout) {
    case SampleLayout::Grey:
        if (wide) {
            for (size_t i = 0; i < count; ++i) out[i] = greyLevel(clamped(bigEndian16(p + 2 * i)));
        } else {
            for (size_t i = 0; i < count; ++i) out[i] = grey[p[i]];
        }
        return;
    case SampleLayout::Rgb:
        if (wide) {
            for (size_t i = 0; i < count; ++i, p += 6) {
                out[i] = colourLevel(clamped(bigEndian16(p)), clamped(bigEndian16(p + 2)),
                                     clamped(bigEndian16(p + 4)));
            }
        } else if (colourDivisor_ == 10000) {
            rgbLevels<10000>(p, count, out);
        } else if (colourDivisor_ == 1000) {
            rgbLevels<1000>(p, count, out);
        } else {
            rgbLevels<1>(p, count, out);
        }
        return;
    case SampleLayout::GreyAlpha:
        for (size_t i = 0; i < count; ++i, p += 2) {
            const uint32_t alpha = p[1];
            out[i] = alpha == 0 ? transparentLevel_ : grey[overWhite(p[0], alpha)];
        }
        return;
    case SampleLayout::Rgba:
        for (size_t i = 0; i < count; ++i, p += 4) {
            const uint32_t alpha = p[3];
            if (alpha == 255) {
                out[i] = (red[p[0]] + green[p[1]] + blue[p[2]]) / colourDivisor_;
            } else if (alpha == 0) {
                out[i] = transparentLevel_;
            } else {
                out[i] = (red[overWhite(p[0], alpha)] + green[overWhite(p[1], alpha)] +
                          blue[overWhite(p[2], alpha)]) /
                         colourDivisor_;
            }
        }
        return;
    }
}

void BilevelRenderer::samples(const uint8_t* bytes, size_t count, SampleLayout layout)
{
    const size_t channels = layout == SampleLayout::Grey        ? 1
                            : layout == SampleLayout::GreyAlpha ? 2
                            : layout == SampleLayout::Rgb       ? 3
                                                                : 4;
    const size_t pixelBytes = channels * (maxval_ > 255 ? 2 : 1);
    // Made at the first run, so that a reader that renders nothing (a PBM) or pixel by pixel
    // pays nothing for them.
    if (maxval_ <= 255 && greyTable_.empty()) makeTables();
    if (layout == SampleLayout::Grey && maxval_ <= 255 && !diffuses_ && x_ == runStart_) {
        // No levels wait (x_ begins a byte): 8-bit grey goes from its table to the row's bits,
        // eight pixels at a time.
        uint8_t* out = row_ + x_ / 8;
        const size_t whole = count / 8;
        if (greyBelow_.empty()) {
            const int32_t* grey = greyTable_.data();
            for (size_t b = 0; b < whole; ++b, bytes += 8) {
                uint32_t bits = 0;
                for (size_t i = 0; i < 8; ++i) {
                    bits = (bits << 1) | (grey[bytes[i]] < below_[i] ? 1u : 0u);
                }
                out[b] = static_cast<uint8_t>(bits);
            }
        } else {
            // The levels rise with the sample: a sample is dark below its column's count.
            const uint8_t* below = greyBelow_.data() + 8 * (y_ % 8);
            for (size_t b = 0; b < whole; ++b, bytes += 8) {
                uint32_t bits = 0;
                for (size_t i = 0; i < 8; ++i) bits = (bits << 1) | (bytes[i] < below[i] ? 1u : 0u);
                out[b] = static_cast<uint8_t>(bits);
            }
        }
        x_ += whole * 8;
        runStart_ = x_;
        count -= whole * 8;
    }
    while (count > 0) {
        const size_t room = levels_.size() - (x_ - runStart_);
        const size_t n = count < room ? count : room;
        levelsOf(bytes, n, layout, levels_.data() + (x_ - runStart_));
        x_ += n;
        bytes += n * pixelBytes;
        count -= n;
        if (x_ - runStart_ == levels_.size() && !diffuses_) packLevels();
    }
}

void BilevelRenderer::packLevels()
{
    // runStart_ is a multiple of 8: the run's pixels begin a byte.
    const int32_t* level = levels_.data();
    const size_t count = x_ - runStart_;
    uint8_t* out = row_ + runStart_ / 8;
    const size_t whole = count / 8;
    for (size_t b = 0; b < whole; ++b, level += 8) {
        uint32_t bits = 0;
        for (size_t i = 0; i < 8; ++i) bits = (bits << 1) | (level[i] < below_[i] ? 1u : 0u);
        out[b] = static_cast<uint8_t>(bits);
    }
    if (count % 8 != 0) {
        uint32_t bits = 0;
        for (size_t i = 0; i < count % 8; ++i) {
            bits |= level[i] < below_[i] ? 0x80u >> i : 0u;
        }
        out[whole] = static_cast<uint8_t>(bits);
    }
    runStart_ = x_;
}

void BilevelRenderer::endRow()
{
    if (diffuses_) diffuseRow();
    if (x_ > runStart_) packLevels();
    ++y_;
}

void BilevelRenderer::sampleRow(const uint8_t* bytes, SampleLayout layout, uint8_t* row)
{
    beginRow(row);
    samples(bytes, width_, layout);
    endRow();
}

template <bool kFloydSteinberg, int kStep>
void BilevelRenderer::diffuseRowSo()
{
    constexpr ptrdiff_t d = kStep;
    int32_t* here = error_[0].data() + 2;
    int32_t* below = error_[1].data() + 2;
    int32_t* twoBelow = error_[2].data() + 2;
    int32_t* levels = levels_.data();
    const ptrdiff_t width = static_cast<ptrdiff_t>(width_);
    for (ptrdiff_t i = 0; i < width; ++i) {
        const ptrdiff_t x = d > 0 ? i : width - 1 - i;
        const int32_t level = levels[x];
        if (level == kTransparent) {
            levels[x] = 1;  // white; the error that reached it is dropped
            continue;
        }
        const int32_t value = level + here[x];
        const bool black = value < kWhite / 2;
        const int32_t error = value - (black ? 0 : kWhite);
        levels[x] = black ? 0 : 1;
        if (kFloydSteinberg) {
            const int32_t ahead = error * 7 / 16;
            const int32_t behindBelow = error * 3 / 16;
            const int32_t straightBelow = error * 5 / 16;
            here[x + d] += ahead;
            below[x - d] += behindBelow;
            below[x] += straightBelow;
            below[x + d] += error - ahead - behindBelow - straightBelow;
        } else {
            // Atkinson passes on six eighths and drops the rest, which keeps highlights and
            // shadows clean at the cost of some contrast.
            const int32_t eighth = error / 8;
            here[x + d] += eighth;
            here[x + 2 * d] += eighth;
            below[x - d] += eighth;
            below[x] += eighth;
            below[x + d] += eighth;
            twoBelow[x] += eighth;
        }
    }
}

void BilevelRenderer::diffuseRow()
{
    // Serpentine: every other row right to left, so that the error does not always drift the
    // same way and leave diagonal streaks. The row's levels become 0 for black, 1 for white.
    const bool leftToRight = y_ % 2 == 0;
    if (options_.dither == DitherMethod::FloydSteinberg) {
        if (leftToRight) {
            diffuseRowSo<true, 1>();
        } else {
            diffuseRowSo<true, -1>();
        }
    } else if (leftToRight) {
        diffuseRowSo<false, 1>();
    } else {
        diffuseRowSo<false, -1>();
    }
    // What fell into the margins leaves the picture.
    error_[0].swap(error_[1]);
    error_[1].swap(error_[2]);
    std::memset(error_[2].data(), 0, error_[2].size() * sizeof(int32_t));
}

void BilevelRenderer::renderRgbaAt(const uint8_t* rgba, size_t count, size_t x0, size_t dx,
                                   size_t y, uint8_t* row) const
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = rgba + 4 * i;
        const uint32_t alpha = pixel[3];
        if (alpha == 0) continue;
        uint32_t v[3];
        for (size_t c = 0; c < 3; ++c) v[c] = (pixel[c] * alpha + 255 * (255 - alpha) + 127) / 255;
        const size_t x = x0 + i * dx;
        const bool dark =
            options_.dither == DitherMethod::Ordered
                ? orderedDark(linearColour(v[0], v[1], v[2]), x, y)
                : thresholdDark(kRedWeight * v[0] + kGreenWeight * v[1] + kBlueWeight * v[2]);
        if (dark) setPackedPixel(row, x);
    }
}

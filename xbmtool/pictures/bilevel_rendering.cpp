#include "pictures/bilevel_rendering.h"

#include <algorithm>
#include <cstring>

#include "cli/tool_messages.h"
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
      darkBelow_(uint64_t{options.thresholdMillionths} * 1000 * uint64_t{maxval_})
{
    if (options_.dither == DitherMethod::None) return;
    // One entry per stored value: at most 65536, whatever the picture's size. fitsRenderer, which
    // comes first, has loaded libm for linear light.
    linear_.resize(size_t{maxval_} + 1);
    if (options_.light == Light::Stored) {
        for (uint32_t v = 0; v <= maxval_; ++v) {
            linear_[v] = static_cast<int32_t>((uint64_t{v} * 2 * kWhite + maxval_) / (2 * maxval_));
        }
    } else {
        std::string missing;
        const PowerFunction power = libmPower(&missing);
        for (uint32_t v = 0; v <= maxval_; ++v) {
            linear_[v] =
                roundHalfAway(decodeSrgb(static_cast<double>(v) / maxval_, power) * kWhite);
        }
    }
    if (diffuses_) {
        levels_.resize(width_);
        for (std::vector<int32_t>& error : error_) error.assign(width_ + 4, 0);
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

void BilevelRenderer::beginRow(uint8_t* row)
{
    packer_ = RowPacker(row);
    x_ = 0;
}

void BilevelRenderer::putLinear(int32_t linear, uint64_t lumaThousandths)
{
    if (diffuses_) {
        levels_[x_] = linear;
    } else if (options_.dither == DitherMethod::Ordered) {
        packer_.put(linear != kTransparent && orderedDark(linear, x_, y_));
    } else {
        packer_.put(linear != kTransparent && thresholdDark(lumaThousandths));
    }
    ++x_;
}

void BilevelRenderer::grey(uint32_t sample)
{
    if (options_.dither == DitherMethod::None) {
        packer_.put(thresholdDark(uint64_t{sample} * 1000));
        ++x_;
        return;
    }
    putLinear(linearGrey(sample), 0);
}

void BilevelRenderer::colour(uint32_t red, uint32_t green, uint32_t blue)
{
    const uint64_t luma = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
    if (options_.dither == DitherMethod::None) {
        packer_.put(thresholdDark(luma));
        ++x_;
        return;
    }
    putLinear(linearColour(red, green, blue), luma);
}

void BilevelRenderer::rgba(const uint8_t* pixel)
{
    const uint32_t alpha = pixel[3];
    if (alpha == 0) {
        transparent();
        return;
    }
    uint32_t v[3];
    for (size_t c = 0; c < 3; ++c) v[c] = (pixel[c] * alpha + 255 * (255 - alpha) + 127) / 255;
    colour(v[0], v[1], v[2]);
}

void BilevelRenderer::transparent()
{
    putLinear(kTransparent, 0);
}

void BilevelRenderer::endRow()
{
    if (diffuses_) {
        diffuseRow();
        // levels_ now holds 1 for each black pixel.
        for (size_t x = 0; x < width_; ++x) packer_.put(levels_[x] == 1);
    }
    packer_.finish();
    ++y_;
}

void BilevelRenderer::rgbaRow(const uint8_t* rgba, uint8_t* row)
{
    beginRow(row);
    for (size_t x = 0; x < width_; ++x) this->rgba(rgba + 4 * x);
    endRow();
}

void BilevelRenderer::diffuseRow()
{
    // Serpentine: every other row right to left, so that the error does not always drift the
    // same way and leave diagonal streaks.
    const bool leftToRight = y_ % 2 == 0;
    const ptrdiff_t d = leftToRight ? 1 : -1;
    int32_t* here = error_[0].data() + 2;
    int32_t* below = error_[1].data() + 2;
    int32_t* twoBelow = error_[2].data() + 2;
    const ptrdiff_t width = static_cast<ptrdiff_t>(width_);
    for (ptrdiff_t i = 0; i < width; ++i) {
        const ptrdiff_t x = leftToRight ? i : width - 1 - i;
        const int32_t level = levels_[static_cast<size_t>(x)];
        if (level == kTransparent) {
            levels_[static_cast<size_t>(x)] = 0;  // white; the error that reached it is dropped
            continue;
        }
        const int32_t value = level + here[x];
        const bool black = value < kWhite / 2;
        const int32_t error = value - (black ? 0 : kWhite);
        levels_[static_cast<size_t>(x)] = black ? 1 : 0;
        if (options_.dither == DitherMethod::FloydSteinberg) {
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

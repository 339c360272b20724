#include "pictures/terminal_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/file_io.h"
#include "os/os_files.h"

namespace {

// The order in which a braille cell's dots are given where they cover as much black, by column
// and row: two dots make every other dot of every other row across cells, four a checkerboard.
constexpr int kDotRank[4][2] = {{0, 4}, {6, 2}, {1, 5}, {7, 3}};
// Each dot's bit in its braille character, as Unicode numbers the dots (1 to 3 and 7 down the
// left column, 4 to 6 and 8 down the right).
constexpr uint8_t kDotBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The nearest whole number to steps * part / whole (whole > 0), halves up.
uint64_t roundedShare(uint64_t steps, uint64_t part, uint64_t whole)
{
    return (2 * steps * part + whole) / (2 * whole);
}

}  // namespace

int terminalColumns()
{
    if (const char* env = std::getenv("COLUMNS")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    const int width = terminalWidth();
    return width > 0 ? width : 80;
}

bool TerminalView::begin(int32_t width, int32_t height, std::string* /*error*/)
{
    width_ = width;
    height_ = height;
    cellDotsX_ = braille_ ? 2 : 1;
    cellDotsY_ = braille_ ? 4 : 1;
    const int64_t across = int64_t{columns_} * cellDotsX_;
    scale_ = static_cast<int32_t>(std::max<int64_t>(1, (int64_t{width} + across - 1) / across));
    dotHeight_ = braille_ ? int64_t{scale_} : 2 * int64_t{scale_};
    dotColumns_ = static_cast<int32_t>((int64_t{width} + scale_ - 1) / scale_);
    cells_ = (dotColumns_ + cellDotsX_ - 1) / cellDotsX_;
    black_.assign(static_cast<size_t>(dotColumns_) * static_cast<size_t>(cellDotsY_), 0);
    consoleShowsUtf8();
    return true;
}

bool TerminalView::row(const uint8_t* bits, int32_t index, std::string* error)
{
    const int64_t lineRows = dotHeight_ * cellDotsY_;
    uint32_t* counts =
        black_.data() + static_cast<size_t>(rows_ / dotHeight_) * static_cast<size_t>(dotColumns_);
    for (int32_t x = 0; x < width_; x += 8) {
        const uint8_t byte = bits[x >> 3];
        if (byte == 0) continue;
        for (int32_t b = 0; b < 8 && x + b < width_; ++b) {
            if (byte & (0x80 >> b)) ++counts[(x + b) / scale_];
        }
    }
    ++rows_;
    if (rows_ == lineRows || index == height_ - 1) drawLine();
    if (failed_) {
        *error = withReason("cannot write", writeError_);
        return false;
    }
    return true;
}

void TerminalView::drawCell(int32_t cell, std::string* line) const
{
    // The cell's dots that cover pixels (fewer at the right and bottom edges): their black and
    // covered pixels.
    struct Dot {
        uint64_t black, covered;
        int rank;
        uint8_t bit;
    };
    Dot dots[8];
    int count = 0;
    uint64_t black = 0, covered = 0;
    for (int32_t j = 0; j < cellDotsY_; ++j) {
        const int64_t height = std::min<int64_t>(dotHeight_, int64_t{rows_} - j * dotHeight_);
        for (int32_t i = 0; i < cellDotsX_; ++i) {
            const int64_t column = int64_t{cell} * cellDotsX_ + i;
            if (height <= 0 || column >= dotColumns_) continue;
            const int64_t width = std::min<int64_t>(scale_, width_ - column * scale_);
            const uint64_t set =
                black_[static_cast<size_t>(j) * static_cast<size_t>(dotColumns_) +
                       static_cast<size_t>(column)];
            dots[count] = {set, static_cast<uint64_t>(width * height), kDotRank[j][i],
                           kDotBit[j][i]};
            black += set;
            covered += dots[count].covered;
            ++count;
        }
    }
    if (!braille_) {
        *line += kAsciiShades[roundedShare(sizeof kAsciiShades - 2, black, covered)];
        return;
    }
    const uint64_t inked = roundedShare(static_cast<uint64_t>(count), black, covered);
    // The inked dots: each time the one with the largest share of black, the first by rank of
    // those with the same.
    const auto before = [](const Dot& a, const Dot& b) {
        const uint64_t left = a.black * b.covered, right = b.black * a.covered;
        return left != right ? left > right : a.rank < b.rank;
    };
    uint8_t bits = 0;
    for (uint64_t k = 0; k < inked; ++k) {
        int best = -1;
        for (int d = 0; d < count; ++d) {
            if ((bits & dots[d].bit) == 0 && (best < 0 || before(dots[d], dots[best]))) best = d;
        }
        bits |= dots[best].bit;
    }
    // U+2800 + bits in UTF-8.
    *line += '\xE2';
    *line += static_cast<char>(0xA0 | (bits >> 6));
    *line += static_cast<char>(0x80 | (bits & 0x3F));
}

void TerminalView::drawLine()
{
    std::string line;
    size_t drawn = 0;  // the line's length up to its last cell that is not blank
    for (int32_t c = 0; c < cells_; ++c) {
        drawCell(c, &line);
        const bool blank = braille_ ? line.compare(line.size() - 3, 3, "\xE2\xA0\x80") == 0
                                    : line.back() == ' ';
        if (!blank) drawn = line.size();
    }
    // Trailing blanks carry nothing.
    line.resize(drawn);
    line += '\n';
    put(line);
    std::fill(black_.begin(), black_.end(), 0);
    rows_ = 0;
}

// Each line goes out whole with the system's write, so that a reader that has gone (a broken
// pipe) is seen with its reason at the next line.
void TerminalView::put(const std::string& text)
{
    if (failed_) return;
    std::fflush(out_);
    const int fd = descriptorOf(out_);
    if (!writeFully(fd, text.data(), text.size())) {
        failed_ = true;
        writeError_ = errno;
    }
}

bool TerminalView::finish(std::string* error)
{
    if (rows_ > 0) drawLine();
    if (scale_ > 1) {
        char note[160];
        std::snprintf(note, sizeof note, "(%d x %d pixels shrunk 1:%d to fit %d columns)\n",
                      static_cast<int>(width_), static_cast<int>(height_),
                      static_cast<int>(scale_), columns_);
        put(note);
    }
    if (failed_) {
        *error = withReason("cannot write", writeError_);
        return false;
    }
    return true;
}

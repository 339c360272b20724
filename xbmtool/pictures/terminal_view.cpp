#include "pictures/terminal_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output/file_io.h"
#include "output/os_files.h"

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
    scale_ = static_cast<int32_t>((static_cast<int64_t>(width) + columns_ - 1) / columns_);
    cells_ = static_cast<int32_t>((static_cast<int64_t>(width) + scale_ - 1) / scale_);
    upper_.assign(static_cast<size_t>(cells_), 0);
    lower_.assign(static_cast<size_t>(cells_), 0);
    consoleShowsUtf8();
    return true;
}

bool TerminalView::row(const uint8_t* bits, int32_t index, std::string* error)
{
    const int64_t band = static_cast<int64_t>(scale_) * 2;
    const bool inUpper = index % band < scale_;
    std::vector<uint32_t>& half = inUpper ? upper_ : lower_;
    ++(inUpper ? upperRows_ : lowerRows_);
    for (int32_t x = 0; x < width_; ++x) {
        if (bits[x >> 3] & (0x80 >> (x & 7))) ++half[static_cast<size_t>(x / scale_)];
    }
    pending_ = true;
    if (index % band == band - 1 || index == height_ - 1) drawLine();
    if (failed_) {
        *error = withReason("cannot write", writeError_);
        return false;
    }
    return true;
}

void TerminalView::drawLine()
{
    // A cell stands for up to scale x scale pixels (fewer at the right and bottom edges); it is
    // inked when a quarter of the pixels it stands for, and at least one, are set.
    std::string line;
    for (int32_t c = 0; c < cells_; ++c) {
        const int64_t cellWidth =
            std::min<int64_t>(scale_, width_ - static_cast<int64_t>(c) * scale_);
        const auto inked = [cellWidth](uint32_t count, int32_t rows) {
            return count > 0 && static_cast<int64_t>(count) * 4 >= cellWidth * rows;
        };
        const bool up = inked(upper_[static_cast<size_t>(c)], upperRows_);
        const bool down = inked(lower_[static_cast<size_t>(c)], lowerRows_);
        line += up && down ? "\xE2\x96\x88" : up ? "\xE2\x96\x80" : down ? "\xE2\x96\x84" : " ";
    }
    // Trailing blanks carry nothing.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    put(line);
    std::fill(upper_.begin(), upper_.end(), 0);
    std::fill(lower_.begin(), lower_.end(), 0);
    upperRows_ = 0;
    lowerRows_ = 0;
    pending_ = false;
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
    if (pending_) drawLine();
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

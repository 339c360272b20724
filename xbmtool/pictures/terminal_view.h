// The picture drawn in the terminal, set (black) pixels as ink, shrunk by area to fit its width.
//
// Where the terminal's locale is UTF-8, each character is a braille cell (U+2800 to U+28FF) of
// 2 x 4 dots, every dot standing for a square of pixels, one pixel where the picture fits. A
// cell is given as many dots as its share of black pixels calls for, rounded half up, and they
// go to the dots that cover the most black, in a fixed order where dots cover as much: a dot
// over black alone is always set and one over white alone never, so a picture that fits is drawn
// dot for dot, and a fine pattern or a dithered picture keeps its share of black in every cell
// rather than turning black (a 50 per cent checkerboard shows as a pattern of half the dots).
//
// Elsewhere each character is one ASCII shade for a cell of pixels twice as high as it is wide:
// kAsciiShades by the cell's share of black, rounded to the nearest of its ten steps.
//
// A picture shrunk by a whole factor gets a note under it. Rows are drawn as they arrive, a line
// of characters at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pictures/picture.h"

// The ASCII shades from white to black, by share of black per cell.
constexpr char kAsciiShades[] = " .:-=+*#%@";

class TerminalView : public RowSink {
public:
    TerminalView(std::FILE* out, int columns, bool braille)
        : out_(out), columns_(columns < 1 ? 1 : columns), braille_(braille)
    {
    }
    bool begin(int32_t width, int32_t height, std::string* error) override;
    bool row(const uint8_t* bits, int32_t index, std::string* error) override;
    bool finish(std::string* error) override;
    std::string shownName() const override { return "standard output"; }

private:
    void drawLine();
    void drawCell(int32_t cell, std::string* line) const;
    void put(const std::string& text);

    std::FILE* out_;
    int columns_;
    bool braille_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t scale_ = 1;     // pixels to a dot's side (a shade cell: scale_ wide, twice as high)
    int32_t cellDotsX_ = 2;  // dots to a cell: 2 x 4 in braille, 1 x 1 in shades
    int32_t cellDotsY_ = 4;
    int64_t dotHeight_ = 1;  // pixel rows to a dot
    int32_t dotColumns_ = 0;
    int32_t cells_ = 0;
    std::vector<uint32_t> black_;  // black pixels per dot of the line, cellDotsY_ rows of dots
    int32_t rows_ = 0;             // pixel rows gathered into the line so far
    bool failed_ = false;          // a write failed; nothing more is written
    int writeError_ = 0;
};

// The terminal's width in columns: COLUMNS, else what the terminal says, else 80.
int terminalColumns();

// The picture drawn in the terminal with Unicode half blocks, two pixel rows to a character row,
// set (black) pixels as ink. A picture wider than the terminal is shrunk by a whole factor, each
// character cell then standing for a square of pixels, drawn when a quarter of them or more are
// set; a note under the picture says so. Rows are drawn as they arrive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "filter_host/xbm_loader.h"

class TerminalView : public RowSink {
public:
    TerminalView(std::FILE* out, int columns) : out_(out), columns_(columns < 1 ? 1 : columns) {}
    bool begin(int32_t width, int32_t height, std::string* error) override;
    bool row(const uint8_t* bits, int32_t index, std::string* error) override;
    bool finish(std::string* error) override;
    std::string shownName() const override { return "standard output"; }

private:
    void drawLine();
    void put(const std::string& text);

    std::FILE* out_;
    int columns_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t scale_ = 1;
    int32_t cells_ = 0;
    std::vector<uint32_t> upper_;  // set pixels per cell in the upper half of the line
    std::vector<uint32_t> lower_;
    int32_t upperRows_ = 0;  // pixel rows gathered into each half so far
    int32_t lowerRows_ = 0;
    bool pending_ = false;
    bool failed_ = false;  // a write failed; nothing more is written
    int writeError_ = 0;
};

// The terminal's width in columns: COLUMNS, else what the terminal says, else 80.
int terminalColumns();

// A row sink in front of another that exchanges black and white: every pixel complemented, the
// bits behind the last pixel kept clear as sinks expect them.
#pragma once

#include <vector>

#include "pictures/picture.h"

class InvertedRows : public RowSink {
public:
    explicit InvertedRows(RowSink& next) : next_(next) {}

    bool begin(int32_t width, int32_t height, std::string* error) override
    {
        row_.assign(packedRowBytes(static_cast<uint64_t>(width)), 0);
        lastByteMask_ = lastByteMask(width);
        return next_.begin(width, height, error);
    }
    bool row(const uint8_t* bits, int32_t index, std::string* error) override
    {
        for (size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<uint8_t>(~bits[i]);
        if (!row_.empty()) row_.back() &= lastByteMask_;
        return next_.row(row_.data(), index, error);
    }
    bool finish(std::string* error) override { return next_.finish(error); }
    std::string shownName() const override { return next_.shownName(); }

private:
    RowSink& next_;
    std::vector<uint8_t> row_;
    uint8_t lastByteMask_ = 0xFF;
};

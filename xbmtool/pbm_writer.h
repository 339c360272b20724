// Raw PBM (P4) output, one row at a time: netpbm's bit order is the host's (leftmost pixel in
// bit 7, 1 for black), so rows go out as they arrive.
#pragma once

#include <cstdio>
#include <string>

#include "xbm_loader.h"

class PbmWriter : public RowSink {
public:
    explicit PbmWriter(const std::string& path) : path_(path) {}
    ~PbmWriter() override;
    bool begin(int32_t width, int32_t height, std::string* error) override;
    bool row(const uint8_t* bits, int32_t index, std::string* error) override;
    bool finish(std::string* error) override;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    size_t rowBytes_ = 0;
};

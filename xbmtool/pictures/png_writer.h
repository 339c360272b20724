// PNG output. Natively through libpng, one row at a time: 1-bit greyscale, in which 0 is black,
// so every row is complemented on the way out. The Windows cross build has no libpng and writes
// through the header-only stb_image_write, which takes a whole picture of 8-bit samples: the
// rows are gathered as black (0) and white (255) bytes and written at the end, the same pixels.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pictures/picture.h"

class PngWriter : public RowSink {
public:
    // staged: the file that the staging holds open for the writer, or -1 to open path.
    explicit PngWriter(const std::string& path, int staged = -1);
    ~PngWriter() override;
    bool begin(int32_t width, int32_t height, std::string* error) override;
    bool row(const uint8_t* bits, int32_t index, std::string* error) override;
    bool finish(std::string* error) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

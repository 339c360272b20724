// Raw PBM (P4) output, one row at a time: netpbm's bit order is the host's (leftmost pixel in
// bit 7, 1 for black), so rows go out as they arrive.
#pragma once

#include <string>
#include <vector>

#include "pictures/picture.h"

class PbmWriter : public RowSink {
public:
    // staged: the file that the staging holds open for the writer, or -1 to open path.
    explicit PbmWriter(const std::string& path, int staged = -1) : path_(path), staged_(staged) {}
    ~PbmWriter() override;
    bool begin(int32_t width, int32_t height, std::string* error) override;
    bool row(const uint8_t* bits, int32_t index, std::string* error) override;
    bool finish(std::string* error) override;

private:
    bool put(const void* bytes, size_t count, std::string* error);
    bool flush(std::string* error);

    std::string path_;
    int staged_;
    int fd_ = -1;
    size_t rowBytes_ = 0;
    // Rows are small; they are gathered here and written 1 MiB at a time, every write checked
    // (a C stream's buffer may take a short write at its close for success).
    std::vector<char> buffer_;
};

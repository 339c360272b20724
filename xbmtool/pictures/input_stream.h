// A picture's bytes as the readers take them: a file or standard input, read forward in large
// pieces through one buffer that is allocated when the stream opens and never again. The first
// bytes can be looked at before any reader takes them (peek), so that a pipe's format is told
// from them without losing them. The readers of rows call into it from libpng's read callback,
// between libpng's setjmp and a possible longjmp: nothing in it allocates or throws after open,
// and a failure is kept as an errno value, not as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class InputStream {
public:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    // Opens path ("-": standard input). False, with a message, when it cannot be opened.
    bool open(const std::string& path, std::string* error);

    // At most count of the next bytes, without taking them; fewer only at the input's end or on a
    // read error. count is at most kPeekLimit.
    static constexpr size_t kPeekLimit = 4096;
    size_t peek(const unsigned char** bytes, size_t count);

    // Takes up to count bytes into out; fewer only at the end of the input or on a read error.
    size_t read(void* out, size_t count);
    // The next byte, or -1 at the end of the input or on a read error.
    int next()
    {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }
    // The next byte without taking it, or -1.
    int peekByte()
    {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_];
    }

    // The errno value of a failed read, 0 while none failed.
    int readError() const { return readError_; }

    // Whether the input is a regular file, whose bytes can be read at any offset (readAt) before
    // the readers take them in order.
    bool isRegularFile() const { return regular_; }
    // The file's size in bytes from where the stream started (a regular file only).
    uint64_t size() const { return size_; }
    // count bytes at offset (from where the stream started) of a regular file, leaving the order
    // of read() alone. False when fewer are there, and where the system reads at no offset
    // (Windows; its readers never ask).
    bool readAt(uint64_t offset, void* out, size_t count) const;

    // Everything not yet taken, appended to bytes (for readers that need the file whole). False,
    // with readError() set, on a read error.
    bool readRest(std::string* bytes);

private:
    bool refill();

    std::FILE* file_ = nullptr;
    bool standardInput_ = false;
    bool regular_ = false;
    uint64_t size_ = 0;
    int64_t start_ = 0;  // the file's offset where the stream started
    std::unique_ptr<unsigned char[]> buffer_;
    size_t at_ = 0;   // the next byte to take
    size_t end_ = 0;  // behind the last byte held
    bool ended_ = false;
    int readError_ = 0;
};

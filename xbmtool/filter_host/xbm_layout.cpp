#include "filter_host/xbm_layout.h"

#include <cerrno>
#include <cstddef>
#include <memory>

#include "Common/Tools/xbm_text.h"
#include "os/file_io.h"

namespace {

// The pieces in which the text is read and written.
constexpr size_t kPiece = 1 << 16;

// What libX11's and netpbm's writers put on one line.
constexpr uint64_t kX11ValuesPerLine = 12;
constexpr uint64_t kX10ValuesPerLine = 11;

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The filter's text, a byte at a time from a buffer of one piece.
class TextReader {
public:
    explicit TextReader(int fd) : fd_(fd), buffer_(new char[kPiece]) {}
    int descriptor() const { return fd_; }
    // The next byte; kEnd at the end of the text, kFailed when a read failed (errno says why).
    static constexpr int kEnd = -1;
    static constexpr int kFailed = -2;
    int next()
    {
        if (at_ == end_ && !fill()) return failed_ ? kFailed : kEnd;
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    // What was read ahead and not yet taken.
    const char* ahead() const { return buffer_.get() + at_; }
    size_t aheadCount() const { return end_ - at_; }

private:
    bool fill()
    {
        const ptrdiff_t got = readSome(fd_, buffer_.get(), kPiece);
        if (got < 0) failed_ = true;
        if (got <= 0) return false;
        at_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

// The rewritten text, gathered into pieces.
class TextWriter {
public:
    explicit TextWriter(int fd) : fd_(fd), buffer_(new char[kPiece]) {}
    bool put(const char* text, size_t count)
    {
        while (count > 0) {
            if (used_ == kPiece && !flush()) return false;
            const size_t room = kPiece - used_;
            const size_t part = count < room ? count : room;
            for (size_t i = 0; i < part; ++i) buffer_[used_ + i] = text[i];
            used_ += part;
            text += part;
            count -= part;
        }
        return true;
    }
    bool put(const std::string& text) { return put(text.data(), text.size()); }
    // Room for count bytes (at most a piece) behind what was put, to be filled and then taken
    // with wrote(); null when the pieces before could not be written.
    char* room(size_t count)
    {
        if (used_ + count > kPiece && !flush()) return nullptr;
        return buffer_.get() + used_;
    }
    void wrote(size_t count) { used_ += count; }
    bool flush()
    {
        const bool ok = used_ == 0 || writeFully(fd_, buffer_.get(), used_);
        used_ = 0;
        return ok;
    }

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

enum class Outcome { Done, ReadFailed, WriteFailed, NotTheFilters };

// One line of the filter's head, without its line end.
Outcome readLine(TextReader& in, std::string* line)
{
    line->clear();
    for (;;) {
        const int c = in.next();
        if (c == TextReader::kFailed) return Outcome::ReadFailed;
        if (c == TextReader::kEnd || line->size() > TEXT_LINE_MAX) return Outcome::NotTheFilters;
        if (c == '\n') return Outcome::Done;
        line->push_back(static_cast<char>(c));
    }
}

// NAME of the filter's width line, "#define NAME_width W ".
bool identifierOf(const std::string& line, int32_t width, std::string* name)
{
    const std::string head = "#define ";
    const std::string tail = "_width " + std::to_string(width) + " ";
    if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    *name = line.substr(head.size(), line.size() - head.size() - tail.size());
    return true;
}

std::string hotspotLines(const std::string& name, const XbmHotspot& hotspot, const char* ending)
{
    if (!hotspot.present) return {};
    return "#define " + name + "_x_hot " + std::to_string(hotspot.x) + ending + "#define " + name +
           "_y_hot " + std::to_string(hotspot.y) + ending;
}

// The host layout: the filter's text, with the hotspot's lines behind the height line.
Outcome copyWithHotspot(TextReader& in, TextWriter& out, int outFd, const std::string& widthLine,
                        const std::string& heightLine, const std::string& name,
                        const XbmHotspot& hotspot)
{
    if (!out.put(widthLine + "\n" + heightLine + "\n" + hotspotLines(name, hotspot, " \n")) ||
        !out.put(in.ahead(), in.aheadCount()) || !out.flush()) {
        return Outcome::WriteFailed;
    }
    bool readFailed = false;
    if (!copyAll(in.descriptor(), outFd, &readFailed)) {
        return readFailed ? Outcome::ReadFailed : Outcome::WriteFailed;
    }
    return Outcome::Done;
}

// x11 and x10: the values of the filter's array, rewritten, the bits behind each row's last pixel
// cleared.
Outcome rewriteValues(TextReader& in, TextWriter& out, XbmStyle style, int32_t width,
                      int32_t height, const std::string& name, const XbmHotspot& hotspot)
{
    const bool shorts = style == XbmStyle::X10;
    std::string head = "#define " + name + "_width " + std::to_string(width) + "\n#define " + name +
                       "_height " + std::to_string(height) + "\n" +
                       hotspotLines(name, hotspot, "\n");
    head += shorts ? "static short " + name + "_bits[] = {\n"
                   : "static unsigned char " + name + "_bits[] = {";
    if (!out.put(head)) return Outcome::WriteFailed;

    const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
    const uint64_t total = rowBytes * static_cast<uint64_t>(height);
    const uint32_t lastMask = width % 8 == 0 ? 0xFFu : (1u << (width % 8)) - 1;
    uint64_t taken = 0;       // values read
    uint64_t column = 0;      // the byte of its row that the next value holds
    uint64_t onLine = 0;      // values written on the current line
    bool first = true;        // no value written yet
    uint32_t low = 0;         // x10: the left byte of a 16-bit value
    const uint64_t perLine = shorts ? kX10ValuesPerLine : kX11ValuesPerLine;
    // Skips the rest of the array's line, up to its brace.
    for (int c = in.next(); c != '{'; c = in.next()) {
        if (c == TextReader::kFailed) return Outcome::ReadFailed;
        if (c == TextReader::kEnd) return Outcome::NotTheFilters;
    }
    for (;;) {
        int c = in.next();
        if (c == TextReader::kFailed) return Outcome::ReadFailed;
        // A picture of no rows ends with the array's brace open.
        if (c == TextReader::kEnd && total == 0) break;
        if (c == TextReader::kEnd) return Outcome::NotTheFilters;
        if (c == '}') break;
        if (c == ' ' || c == ',' || c == '\n') continue;
        // " 0xhh ," for each byte of a row.
        const int x = in.next();
        const int high = hexValue(in.next());
        const int lowDigit = hexValue(in.next());
        if (c != '0' || x != 'x' || high < 0 || lowDigit < 0 || taken == total) {
            return Outcome::NotTheFilters;
        }
        uint32_t value = static_cast<uint32_t>(high * 16 + lowDigit);
        const bool rowEnds = column == rowBytes - 1;
        if (rowEnds) value &= lastMask;
        ++taken;
        const bool even = column % 2 == 0;
        column = rowEnds ? 0 : column + 1;
        // x10: the left byte waits for its right one, unless the row ends.
        if (shorts && even && !rowEnds) {
            low = value;
            continue;
        }
        if (shorts && !even) value = low | value << 8;
        // What stands in front of the value, then the value.
        char* text = out.room(16);
        if (text == nullptr) return Outcome::WriteFailed;
        size_t n = 0;
        if (!first) text[n++] = ',';
        if (first || onLine == perLine) {
            // X11's first line starts behind the brace, netpbm's on a line of its own.
            if (!first || !shorts) text[n++] = '\n';
            // One blank in front of each line, three in X11's.
            for (int i = shorts ? 1 : 3; i > 0; --i) text[n++] = ' ';
            onLine = 0;
        } else if (!shorts) {
            text[n++] = ' ';
        }
        first = false;
        ++onLine;
        text[n++] = '0';
        text[n++] = 'x';
        for (int shift = shorts ? 12 : 4; shift >= 0; shift -= 4) {
            text[n++] = kHexDigits[(value >> shift) & 0xF];
        }
        out.wrote(n);
    }
    if (taken != total) return Outcome::NotTheFilters;
    if (!out.put("};\n") || !out.flush()) return Outcome::WriteFailed;
    return Outcome::Done;
}

}  // namespace

std::vector<std::string> xbmStyleNames()
{
    return {"host", "x11", "x10"};
}

bool parseXbmStyle(const std::string& name, XbmStyle* style)
{
    const std::vector<std::string> names = xbmStyleNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) {
            *style = static_cast<XbmStyle>(i);
            return true;
        }
    }
    return false;
}

bool parseXbmHotspot(const std::string& text, XbmHotspot* hotspot)
{
    if (text == "none") {
        *hotspot = XbmHotspot();
        return true;
    }
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    int64_t values[2] = {0, 0};
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 10) return false;
        for (char c : parts[i]) {
            if (c < '0' || c > '9') return false;
            values[i] = values[i] * 10 + (c - '0');
        }
        if (values[i] > INT32_MAX) return false;
    }
    hotspot->present = true;
    hotspot->x = static_cast<int32_t>(values[0]);
    hotspot->y = static_cast<int32_t>(values[1]);
    return true;
}

bool hotspotInside(const XbmHotspot& hotspot, int32_t width, int32_t height)
{
    return hotspot.x >= 0 && hotspot.y >= 0 && hotspot.x < width && hotspot.y < height;
}

bool rewriteXbmText(int in, int out, XbmStyle style, int32_t width, int32_t height,
                    const XbmHotspot& hotspot, std::string* error)
{
    TextReader reader(in);
    TextWriter writer(out);
    std::string widthLine, heightLine, name;
    Outcome outcome = readLine(reader, &widthLine);
    if (outcome == Outcome::Done) outcome = readLine(reader, &heightLine);
    if (outcome == Outcome::Done && (width <= 0 || height < 0 ||
                                     !identifierOf(widthLine, width, &name))) {
        outcome = Outcome::NotTheFilters;
    }
    if (outcome == Outcome::Done) {
        outcome = style == XbmStyle::Host
                      ? copyWithHotspot(reader, writer, out, widthLine, heightLine, name, hotspot)
                      : rewriteValues(reader, writer, style, width, height, name, hotspot);
    }
    switch (outcome) {
    case Outcome::Done:
        return true;
    case Outcome::ReadFailed:
        *error = withReason("cannot read the result back", lastSystemError());
        return false;
    case Outcome::WriteFailed:
        *error = withReason("cannot write", errno);
        return false;
    case Outcome::NotTheFilters:
        break;
    }
    *error = "the filter wrote text of another layout than its own";
    return false;
}

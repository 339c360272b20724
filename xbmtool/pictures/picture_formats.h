// The one table of the tool's picture formats (picture_formats.def): what each is called, which
// files are taken for it, its first bytes, its reader and writer, and what it converts to. The
// help, the sniffer, the choices of --from and --to and the conversions read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class InputStream;
class RowSink;
class RowSource;
struct RenderOptions;

// The blanks of C and of the netpbm headers: space, tab, CR, LF, FF and VT.
inline bool isBlankByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The 32-bit big-endian number at p, as PNG stores its lengths and sizes.
inline uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The format that the filter module reads and writes.
constexpr const char* kFilterFormat = "xbm";

using PictureReader = std::unique_ptr<RowSource> (*)(std::unique_ptr<InputStream> in,
                                                    const RenderOptions& rendering,
                                                    std::string* error);
// A writer of the rows at path, or into staged (an open descriptor of the staging) where that
// is not -1.
using PictureWriter = std::unique_ptr<RowSink> (*)(const std::string& path, int staged);

enum class MagicKind { Exact, Word, Text };

struct PictureFormat {
    const char* name;
    const char* description;
    const char* extensions;
    MagicKind magicKind;
    const char* magic;
    PictureReader reader;
    PictureWriter writer;
    const char* convertsTo;
};

// The rows, in the table's order.
const std::vector<PictureFormat>& pictureFormats();
// The row of that name; null for none.
const PictureFormat* formatNamed(const std::string& name);
// The row that takes files with that (lower-case) extension; null for none.
const PictureFormat* formatOfExtension(const std::string& extension);
// Whether from converts to the format named to.
bool convertsTo(const PictureFormat& from, const std::string& to);
// Whether bytes open as the format's magic says.
bool opensAs(const PictureFormat& format, const unsigned char* bytes, size_t count);

// What the tool converts from (the formats that convert to something) and to (everything that
// something converts to), in the table's order.
std::vector<std::string> inputFormatNames();
std::vector<std::string> outputFormatNames();
// Whether something converts to the format named name.
bool isOutputFormat(const std::string& name);
// The formats that the tool's own readers read (towards XBM), in the table's order.
std::vector<const PictureFormat*> formatsRead();
// "a, b or c" (with last " or "); "a, b, c" with last ", ".
std::string listed(const std::vector<std::string>& words, const char* last = " or ");
// The descriptions of formats ("PBM", "PGM"), in the table's order.
std::vector<std::string> descriptionsOf(const std::vector<const PictureFormat*>& formats);

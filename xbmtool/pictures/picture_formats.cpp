/*
 * Builds the table of formats from picture_formats.def and answers questions about it by walking
 * its rows. The .def is expanded twice: once to declare the reader and writer functions, then
 * inside pictureFormats to fill the rows. Lookups by name, extension or target take the first row
 * that fits, so the order of the rows matters. Extensions, magics and conversion targets are
 * space-separated lists within one string.
 */
#include "pictures/picture_formats.h"

#include <cstring>

#include "pictures/bilevel_rendering.h"
#include "pictures/input_stream.h"
#include "pictures/picture.h"

// Every reader and writer that a row names, declared from the rows themselves, so that a new
// format's reader or writer needs only its own file besides its row. noReader and noWriter stand
// for none of the tool's own.
#define PICTURE_FORMAT(name, description, extensions, kind, magic, reader, writer, convertsTo) \
    std::unique_ptr<RowSource> reader(std::unique_ptr<InputStream> in,                        \
                                      const RenderOptions& rendering, std::string* error);     \
    std::unique_ptr<RowSink> writer(const std::string& path, int staged);
#include "pictures/picture_formats.def"
#undef PICTURE_FORMAT

// Its address marks a row without a reader; readerOrNull turns it into null as the table is
// filled, so callers need only test for null.
std::unique_ptr<RowSource> noReader(std::unique_ptr<InputStream>, const RenderOptions&,
                                    std::string*)
{
    return nullptr;
}

std::unique_ptr<RowSink> noWriter(const std::string&, int)
{
    return nullptr;
}

namespace {

PictureReader readerOrNull(PictureReader reader)
{
    return reader == noReader ? nullptr : reader;
}

PictureWriter writerOrNull(PictureWriter writer)
{
    return writer == noWriter ? nullptr : writer;
}

// Whether the space-separated words hold word.
bool holdsWord(const char* words, const std::string& word)
{
    const size_t length = std::strlen(words);
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && words[end] != ' ') ++end;
        // The lengths must agree first, so "pb" is not found in "pbm pgm". For "pgm" the words
        // tried are at 0 to 3, then 4 to 7.
        if (word.size() == end - at && word.compare(0, word.size(), words + at, end - at) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Where text begins behind blanks and C comments; count when a comment does not end in bytes.
size_t textStart(const unsigned char* bytes, size_t count)
{
    size_t i = 0;
    while (i < count) {
        if (isBlankByte(bytes[i])) {
            ++i;
        } else if (i + 1 < count && bytes[i] == '/' && bytes[i + 1] == '*') {
            size_t j = i + 2;
            while (j + 1 < count && !(bytes[j] == '*' && bytes[j + 1] == '/')) ++j;
            // With count returned, opensAs has no bytes left to compare, so an unfinished comment
            // matches no magic.
            if (j + 1 >= count) return count;
            i = j + 2;
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

const std::vector<PictureFormat>& pictureFormats()
{
// The values must stand in the order of PictureFormat's fields, as they are matched by position;
// #name makes the bare name a string.
#define PICTURE_FORMAT(name, description, extensions, kind, magic, reader, writer, convertsTo) \
    {#name, description, extensions, MagicKind::kind, magic, readerOrNull(reader),             \
     writerOrNull(writer), convertsTo},
    // Built on the first call and kept until the program ends, so the pointers to rows that the
    // lookups hand out stay good.
    static const std::vector<PictureFormat> formats = {
#include "pictures/picture_formats.def"
    };
#undef PICTURE_FORMAT
    return formats;
}

const PictureFormat* formatNamed(const std::string& name)
{
    for (const PictureFormat& format : pictureFormats()) {
        if (name == format.name) return &format;
    }
    return nullptr;
}

const PictureFormat* formatOfExtension(const std::string& extension)
{
    for (const PictureFormat& format : pictureFormats()) {
        if (holdsWord(format.extensions, extension)) return &format;
    }
    return nullptr;
}

bool convertsTo(const PictureFormat& from, const std::string& to)
{
    return holdsWord(from.convertsTo, to);
}

bool opensAs(const PictureFormat& format, const unsigned char* bytes, size_t count)
{
    const size_t start = format.magicKind == MagicKind::Text ? textStart(bytes, count) : 0;
    const char* magic = format.magic;
    const size_t length = std::strlen(magic);
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && magic[end] != ' ') ++end;
        const size_t size = end - at;
        // start is at most count, so the subtraction cannot wrap, and the size test keeps memcmp
        // within the bytes given.
        const bool opens = count - start >= size && std::memcmp(bytes + start, magic + at, size) == 0;
        // Exact and Text are content with the leading bytes. Word also needs the byte behind them:
        // for the magic "P4", "P4\n" opens but "P45" does not, nor does "P4" with nothing after
        // it.
        if (opens && format.magicKind != MagicKind::Word) return true;
        // netpbm's magic number is followed by white space (or a comment) before the width.
        if (opens && count - start > size &&
            (isBlankByte(bytes[start + size]) || bytes[start + size] == '#')) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

std::vector<std::string> inputFormatNames()
{
    std::vector<std::string> names;
    for (const PictureFormat& format : pictureFormats()) {
        // An empty convertsTo means that the format is only a target, or not converted at all.
        if (*format.convertsTo != '\0') names.push_back(format.name);
    }
    return names;
}

bool isOutputFormat(const std::string& name)
{
    for (const PictureFormat& from : pictureFormats()) {
        if (convertsTo(from, name)) return true;
    }
    return false;
}

std::vector<std::string> outputFormatNames()
{
    std::vector<std::string> names;
    for (const PictureFormat& to : pictureFormats()) {
        // Walking the table rather than the convertsTo lists names each row at most once, however
        // many formats convert to it.
        if (isOutputFormat(to.name)) names.push_back(to.name);
    }
    return names;
}

std::vector<const PictureFormat*> formatsRead()
{
    std::vector<const PictureFormat*> read;
    for (const PictureFormat& format : pictureFormats()) {
        if (format.reader != nullptr) read.push_back(&format);
    }
    return read;
}

std::string listed(const std::vector<std::string>& words, const char* last)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // Of three words the second gets ", " before it and the third gets last; a single word
        // gets no separator, and an empty list gives empty text.
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

std::vector<std::string> descriptionsOf(const std::vector<const PictureFormat*>& formats)
{
    std::vector<std::string> descriptions;
    for (const PictureFormat* format : formats) descriptions.push_back(format->description);
    return descriptions;
}

// makeXbmIdentifier: the name in front of _width, _height and _bits, taken from the output path.
//
// Saved files are C source that programs #include, and they must read back through the load, so
// the identifier is kept to ASCII letters, digits and "_": a file name cannot inject code
// ("a[]={0};int x.xbm"), hide a "#define" or a brace in the bits line, or carry bytes that the
// line reader refuses. Blanks and periods become "_" as well, so "my pic.xbm" gives "my_pic_xbm";
// the extension stays part of the name. A name that would start with a digit gets a "_" in front
// ("1abc.xbm" gives "_1abc_xbm"), so that the file compiles as C; and the identifier is at most
// XBM_NAME_MAX characters, the longest that libX11 reads back.
//
// Only the file name is converted, found in the wide text: a long directory part can then not
// crowd the name out of the 8-bit area, and a backslash byte inside a multibyte character of some
// code pages cannot be taken for a separator. Characters are converted whole; the first one that
// no longer fits ends the text, so the area is never overrun and never holds half a character.
// A character that the locale cannot render leaves the identifier empty, as converting the whole
// name at once would.
#include <climits>
#include <cwchar>

#include "xbm_entry.h"

namespace {

#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

bool isIdentifierByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The next character of UTF-16 text at *text, advancing it; -1 for a lone surrogate.
int32_t nextCharacter(const char16_t** text)
{
    const uint32_t unit = **text;
    ++*text;
#if defined(_WIN32)
    // wchar_t is 16-bit here: the C library takes the units as they come.
    return static_cast<int32_t>(unit);
#else
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        const uint32_t low = **text;
        if (low < 0xDC00 || low > 0xDFFF) return -1;
        ++*text;
        return static_cast<int32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return -1;
    return static_cast<int32_t>(unit);
#endif
}

// The file name in the current locale's 8-bit form; false when a character cannot be rendered.
bool convertName(const char16_t* name, char* area)
{
    std::mbstate_t state{};
    uint32_t used = 0;
    while (*name != 0) {
        const int32_t character = nextCharacter(&name);
        if (character < 0) return false;
        char bytes[MB_LEN_MAX];
        const size_t count = std::wcrtomb(bytes, static_cast<wchar_t>(character), &state);
        if (count == static_cast<size_t>(-1)) return false;
        if (used + count > XBM_PATH_AREA - 1) break;
        for (size_t i = 0; i < count; ++i) area[used++] = bytes[i];
    }
    area[used] = '\0';
    return true;
}

}  // namespace

void makeXbmIdentifier(const char16_t* fileName, char* identifier)
{
    const char16_t* name = fileName;
    for (const char16_t* p = fileName; *p != 0; ++p) {
        if (*p == kPathSeparator) name = p + 1;
    }

    char path[XBM_PATH_AREA];
    if (!convertName(name, path)) path[0] = '\0';

    uint32_t length = 0;
    if (path[0] >= '0' && path[0] <= '9') identifier[length++] = '_';
    for (uint32_t i = 0; path[i] != '\0' && length < XBM_NAME_MAX; ++i) {
        identifier[length++] = isIdentifierByte(path[i]) ? path[i] : '_';
    }
    identifier[length] = '\0';
}

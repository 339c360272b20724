/*
 * Scans the start of an XBM file line by line, gathering the picture's identifier, hotspot and
 * value width from its #define lines. The scan ends at the array declaration or at the end of the
 * text, so defines behind the declaration are not seen. Fields that no line sets keep their
 * defaults.
 */
#include "xbm_header_text.h"

#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c)
{
    // '\r' counts as blank, so with CRLF line ends a define without a value still reaches the end
    // of its line and is skipped.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

XbmHeaderText readXbmHeaderText(const std::string& text)
{
    XbmHeaderText header;
    bool haveX = false;
    bool haveY = false;
    bool sizeNamed = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // On a last line without '\n' this is one past the size, which ends the loop.
        start = end + 1;

        if (line.find("_bits") != std::string::npos && line.find("#define") == std::string::npos) {
            header.valueBits = line.find("short") != std::string::npos ? 16 : 8;
            break;
        }
        size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        // "#define", or "# define" with blanks behind the "#", as the filter reads it.
        if (i >= line.size() || line[i] != '#') continue;
        ++i;
        while (i < line.size() && isBlank(line[i])) ++i;
        if (line.compare(i, 6, "define") != 0) continue;
        i += 6;
        while (i < line.size() && isBlank(line[i])) ++i;
        const size_t nameStart = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        const std::string macro = line.substr(nameStart, i - nameStart);
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) continue;  // no value
        const std::string valueText = line.substr(i);
        // Base 0 takes C notation: "0x10" gives 16, "010" gives 8, and text without a number gives
        // 0.
        const long value = std::strtol(valueText.c_str(), nullptr, 0);
        // The size defines name the picture, as in the filter; a hotspot define ahead of them
        // does not. Any other define with an underscore names it only when no size define does.
        const size_t underscore = macro.find_last_of('_');
        if (endsWith(macro, "_width") || endsWith(macro, "_height")) {
            if (!sizeNamed && underscore > 0) {
                header.identifier = macro.substr(0, underscore);
                sizeNamed = true;
            }
        } else if (header.identifier.empty() && underscore != std::string::npos && underscore > 0 &&
                   !endsWith(macro, "_x_hot") && !endsWith(macro, "_y_hot")) {
            // sizeNamed stays false, so a later size define still replaces this name.
            header.identifier = macro.substr(0, underscore);
        }
        if (endsWith(macro, "_x_hot")) {
            header.xHot = value;
            haveX = true;
        } else if (endsWith(macro, "_y_hot")) {
            header.yHot = value;
            haveY = true;
        }
    }
    header.hasHotspot = haveX && haveY;
    return header;
}

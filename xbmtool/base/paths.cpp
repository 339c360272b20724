// Paths as the tool hands them on: in the host's 16-bit form, and by their extension.
#include "base/paths.h"

#include "hostside/utf16_text.h"

std::u16string hostPath(const std::string& text)
{
#if defined(_WIN32)
    // The tool's text is the WTF-8 of the system's 16-bit names (utf8FromNative).
    return utf16text::fromWtf8(text);
#else
    // A name's bytes, whatever they are, reach the same file through the kernel.
    return utf16text::fromUtf8(text);
#endif
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string extensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowerCase(path.substr(dot + 1));
}

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path)
{
    std::string name = baseNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

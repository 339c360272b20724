/*
 * Turns a filter result code into words, and for two codes looks into the file's first bytes for
 * the cause. describeResult and failureText need only the code. explainRefusal works from head,
 * the start of the file, and whole, which tells whether head is all of it. It tries the causes in
 * a fixed order and returns the first that fits; empty words mean that none was found, and
 * failureText then prints the general sentence alone.
 */
#include "cli/result_text.h"

#include <cstdio>
#include <cstring>

#include "host/result_codes.h"
#include "pictures/format_sniffer.h"
#include "pictures/picture_formats.h"

namespace {

// The name and the sentence come from the one table of the codes, so that they cannot drift
// from the value.
const char* resultName(int32_t code)
{
    // Each table entry becomes one case, so two codes with the same value would not compile. A
    // code outside the table is "unknown".
    switch (code) {
#define XBMTOOL_NAME_CASE(name, value, meaning, sentence) \
    case value: return #name;
        FLT_RESULT_CODES(XBMTOOL_NAME_CASE)
#undef XBMTOOL_NAME_CASE
    default: return "unknown";
    }
}

const char* sentenceOf(int32_t code)
{
    switch (code) {
#define XBMTOOL_SENTENCE_CASE(name, value, meaning, sentence) \
    case value: return sentence;
        FLT_RESULT_CODES(XBMTOOL_SENTENCE_CASE)
#undef XBMTOOL_SENTENCE_CASE
    default: return "the filter failed";
    }
}

// The text with every C comment ("/* */", "//") turned into blanks of its length, so that what
// is found in it is at its offset in the file.
std::string withoutComments(const std::string& text)
{
    std::string out = text;
    // Written as i + 1 < size rather than i < size - 1, which would wrap round for an empty text.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '*') {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (size_t j = i; j < stop; ++j) {
                // Line feeds stay, because the line number in a message is counted from them.
                if (out[j] != '\n') out[j] = ' ';
            }
            // The loop's own ++i then goes on at the first byte behind the comment.
            i = stop - 1;
        } else if (out[i] == '/' && out[i + 1] == '/') {
            for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
        }
    }
    return out;
}

// The value of "#define NAME_suffix VALUE", or false when there is no such line.
bool definedValue(const std::string& text, const char* suffix, long* value)
{
    for (size_t at = text.find("#define"); at != std::string::npos;
         at = text.find("#define", at + 1)) {
        const size_t lineEnd = text.find('\n', at);
        // The line is cut out first because strtol skips line feeds as white space: for a "#define
        // a_width " with no number it would otherwise take one from the next line.
        const std::string line = text.substr(at, lineEnd == std::string::npos ? std::string::npos
                                                                               : lineEnd - at);
        const size_t name = line.find(suffix);
        if (name == std::string::npos) continue;
        const char* p = line.c_str() + name + std::strlen(suffix);
        // A blank must follow the suffix, so "_width2" is not taken for "_width".
        if (*p != ' ' && *p != '\t') continue;
        char* end = nullptr;
        // Base 0 takes the number as C writes it: 0x10 is 16 and 010 is 8. Without a number the
        // search goes on with the next #define.
        const long v = std::strtol(p, &end, 0);
        if (end == p) continue;
        *value = v;
        return true;
    }
    return false;
}

// The type words in front of the array's name: the declaration "static TYPE NAME_bits[] = {".
std::string arrayType(const std::string& text)
{
    const size_t bits = text.find("_bits");
    if (bits == std::string::npos) return {};
    const size_t lineStart = text.rfind('\n', bits);
    const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    std::string words;
    size_t i = from;
    // Every word but the last (the name): "static unsigned int".
    std::string current;
    for (; i < bits; ++i) {
        const char c = text[i];
        if (isBlankByte(static_cast<unsigned char>(c))) {
            // A word counts only once a blank ends it. In "static unsigned int a_bits[]" the loop
            // stops at "_bits" with "a" still in current, so words is "static unsigned int" and
            // the result "unsigned int".
            if (!current.empty()) words += (words.empty() ? "" : " ") + current;
            current.clear();
        } else {
            current += c;
        }
    }
    const std::string prefix = "static ";
    if (words.compare(0, prefix.size(), prefix) == 0) words.erase(0, prefix.size());
    if (words == "static") words.clear();
    return words;
}

}  // namespace

RefusalText explainRefusal(int32_t code, const std::string& shown, const std::string& head,
                           bool whole)
{
    RefusalText out;
    // Only these two codes have a cause that can be read from the text; for others the words stay
    // empty.
    if (code != FLT_ERR_BAD_FORMAT && code != FLT_ERR_BAD_TEXT) return out;
    if (head.empty() && whole) {
        out.words = "empty file";
        return out;
    }
    const std::string sniffed =
        sniffFormat(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    const PictureFormat* format = sniffed.empty() ? nullptr : formatNamed(sniffed);
    // This comes before the text checks, as a PNG's bytes would otherwise be reported as forbidden
    // ones.
    if (format != nullptr && sniffed != kFilterFormat) {
        out.words = shown + " is a " + format->description + " picture, not XBM";
        // Set where the words already begin with shown.
        out.namesFile = true;
        return out;
    }
    const std::string text = withoutComments(head);
    if (code == FLT_ERR_BAD_FORMAT) {
        // The DXF guard's two words: a group code 0 and SECTION.
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && text.compare(first, 1, "0") == 0 &&
            text.find("SECTION") != std::string::npos && text.find("#define") == std::string::npos) {
            out.words = shown + " is a DXF drawing, not XBM";
            out.namesFile = true;
            return out;
        }
        for (const char* suffix : {"_width", "_height"}) {
            long value = 0;
            if (definedValue(text, suffix, &value) && value <= 0) {
                // suffix + 1 skips the underscore: "#define a_width 0" gives "the width is 0, not
                // a positive number".
                out.words = std::string("the ") + (suffix + 1) + " is " + std::to_string(value) +
                            ", not a positive number";
                return out;
            }
        }
        const std::string type = arrayType(text);
        // An empty type means that no declaration was recognised, and nothing is claimed about it.
        if (!type.empty() && type.find("char") == std::string::npos &&
            type.find("short") == std::string::npos) {
            out.words = "the array holds " + type + " values, not char or short";
            return out;
        }
        return out;
    }
    // FLT_ERR_BAD_TEXT: a forbidden byte, a run without a line end, or text that ends early.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool allowed = (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n';
        // Bytes above 0x7E are allowed in comments, which are blanks here.
        if (!allowed) {
            char words[120];
            std::snprintf(words, sizeof words, "the byte 0x%02x at offset %zu is no printable ASCII",
                          c, i);
            out.words = words;
            return out;
        }
    }
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        run = c == '\n' || c == '\r' || c == ',' || c == ' ' || c == '\t' ? 0 : run + 1;
        // 255 is the length at which the line reader finds no place to cut and refuses; 254 still
        // fit.
        if (run >= 255) {
            size_t line = 1;
            for (size_t j = 0; j < i; ++j) line += text[j] == '\n' ? 1 : 0;
            out.words = "line " + std::to_string(line) +
                        " runs 255 bytes without a line end, comma or blank";
            return out;
        }
    }
    // The checks above hold for a part of the file too, but that the text ends early can be said
    // only when head is all of it.
    if (!whole) return out;
    long width = 0, height = 0;
    // The header counts as complete when both sizes and the opening brace are there.
    const bool header = definedValue(text, "_width", &width) &&
                        definedValue(text, "_height", &height) &&
                        text.find('{') != std::string::npos;
    out.words = header ? "the text ends before the pixels are complete"
                       : "the text ends before the header is complete";
    return out;
}

ResultText describeResult(int32_t code)
{
    return {resultName(code), sentenceOf(code)};
}

std::string failureText(int32_t code, const std::string& reason, bool withCode)
{
    // With a reason and the code the parts read "sentence: reason: name (code N)". An unlisted
    // code -7 without a reason gives "the filter failed: unknown (code -7)".
    const ResultText text = describeResult(code);
    std::string out = text.sentence;
    if (!reason.empty()) out += ": " + reason;
    if (!withCode) return out;
    return out + ": " + text.name + " (code " + std::to_string(code) + ")";
}

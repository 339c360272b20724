// The header reader's parts, shared by its files: the define lines (header_defines.cpp), the
// array's declaration (header_declarations.cpp) and the reading of the lines in their phases
// (header_reader.cpp). Private to the codec.
#pragma once

#include <cstddef>
#include <cstring>

#include "xbm_codec.h"

namespace xbmheader {

constexpr char kBitsSuffix[] = "_bits";
constexpr size_t kBitsSuffixLength = sizeof kBitsSuffix - 1;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool equalsWord(const char* begin, const char* end, const char* word)
{
    const size_t length = std::strlen(word);
    return static_cast<size_t>(end - begin) == length && std::memcmp(begin, word, length) == 0;
}

// The parts of a define line: the macro name split at its last underscore, and the number.
struct Define {
    const char* prefix;  // the macro name, up to its last underscore
    size_t prefixLength;
    const char* suffix;  // behind the last underscore, up to suffixEnd
    const char* suffixEnd;
    int32_t number;
};

// One header fact as the define lines give it: the last value of any name, and the last one
// named after the array. The second wins when there is one.
struct DefinedValue {
    int32_t any;
    int32_t named;
    bool sawAny;
    bool sawNamed;
};

struct DefinedValues {
    DefinedValue width;
    DefinedValue height;
    DefinedValue xHot;  // NAME_x_hot, its prefix up to "_x"
    DefinedValue yHot;
};

// The text behind the first "#define" of the line, blanks allowed after the "#"; null when the
// line holds none.
const char* findDefine(const char* line);

// Splits the text behind "#define". False for a line that lacks a macro name, a value or an
// underscore in the macro name: such a line changes nothing.
bool splitDefine(const char* text, Define* define);

// A hotspot define: NAME_x_hot for axis 'x', NAME_y_hot for 'y'.
bool isHotspot(const Define& define, char axis);

void takeValue(DefinedValue* value, int32_t number, bool named);
int32_t valueOf(const DefinedValue& value);

// Records a size or hotspot define; named tells whether its prefix is the array's.
void recordDefine(const Define& define, bool named, DefinedValues* values);

// Reads the first lineCount lines from the start of the file again and records every size and
// hotspot define among them, named when its prefix is prefix[0, prefixLength).
ResultCode rereadDefines(HostFile file, uint32_t lineCount, const char* prefix, size_t prefixLength,
                         char* line, DefinedValues* values);

// A line of words and blanks only ("static const unsigned char"): the front of a declaration
// that goes on on the next line.
bool isDeclarationFront(const char* line);

// A declaration without values: a ";" behind the identifier before any "{".
bool declaresOnly(const char* behindIdentifier);

// The first place in line where identifier[0, length) stands as a whole identifier. Null when
// there is none.
const char* findIdentifier(const char* line, const char* identifier, size_t length);

// The identifier of an array declaration with an element type in front of it (or on the line
// before, previous). Sets *length; null when the line declares no such array, or declares it
// without its values.
const char* findArrayName(const char* line, const char* previous, size_t* length);

// The prefix that the defines of an array's own picture carry: its identifier without "_bits",
// or the whole identifier when it has no such ending.
size_t arrayPrefixLength(const char* identifier, size_t length);

// The bits line has been found: decides the element type, finds the brace, sets dataOffset.
ResultCode takeBitsLine(HostFile file, char* line, TextScan* scan, const char* identifier,
                        size_t identifierLength, const char* previous, XbmHeader* header);

}  // namespace xbmheader

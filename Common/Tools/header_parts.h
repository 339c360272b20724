// The header reader's parts, shared by its files: the define lines (header_defines.cpp), the
// array's declaration (header_declarations.cpp) and the reading of the lines in their phases
// (header_reader.cpp). Private to the codec.
#pragma once

#include <cstddef>
#include <cstring>

#include "c_expression.h"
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

// The parts of a define line: the macro name split at its last underscore.
struct Define {
    const char* prefix;  // the macro name, up to its last underscore
    size_t prefixLength;
    const char* suffix;  // behind the last underscore, up to suffixEnd
    const char* suffixEnd;
    const char* value;  // the body, up to the line's end
};

// One header fact as the define lines give it: the last define of any name, and the last one
// named after the array, each as its macro name, a NUL and its body (both from one line, so they
// fit). The second wins when there is one; an #undef of its macro forgets it. Its value is the
// body's as C expands it where the array stands, with the defines in front of the array.
struct DefinedValue {
    char any[TEXT_LINE_BUFFER];
    char named[TEXT_LINE_BUFFER];
    bool sawAny;
    bool sawNamed;
};

struct DefinedValues {
    DefinedValue width;
    DefinedValue height;
    DefinedValue xHot;  // NAME_x_hot, its prefix up to "_x"
    DefinedValue yHot;
};

// One macro that the file defines: its name and body, in one allocation from the host.
struct MacroEntry {
    char* text;  // the name, then the body
    uint16_t nameLength;
    uint16_t bodyLength;
    uint8_t kind;  // a CMacroKind
};

// The object-like and function-like macros of the text read so far (XBM_DEFINES_MAX at most),
// and the conditionals open around the current line (XBM_CONDITION_DEPTH_MAX at most). Level k
// (from 1) is bit k - 1 of taken and elseSeen.
struct Preprocessor {
    MacroEntry* entries;  // XBM_DEFINES_MAX slots, allocated at the first define; [0, count) used
    uint32_t count;
    uint32_t depth;      // conditionals open
    uint32_t skipDepth;  // the level whose group is skipped, 0 when the text is read
    uint32_t taken;      // a group of the level has been read
    uint32_t elseSeen;   // the level's #else has been met
    XbmRefusal* refusal;  // where a refusal is described; null when nobody asks
    int32_t lineStart;    // the file offset of the line being examined, for the refusal
    const char* line;     // the line being examined
    bool continued;       // the line before ended in a backslash
};

constexpr uint32_t XBM_DEFINES_MAX = 256;
constexpr uint32_t XBM_CONDITION_DEPTH_MAX = 32;

// Releases every macro; the conditionals are left as they are.
void releaseMacros(Preprocessor* pre);
// Starts a reading from the start of the text: no macro, no conditional.
void resetPreprocessor(Preprocessor* pre);

// What a line is to the reader behind the preprocessor.
enum LineRole : uint8_t {
    LINE_TEXT = 0,       // read: neither a directive nor in a skipped group
    LINE_DEFINE = 1,     // "#define" read and remembered
    LINE_PASSED = 2,     // another directive, or a line of a skipped group
    LINE_UNDEF = 3,      // "#undef NAME" read: *defineText is the name
};

// Takes the line's directive, if any: a conditional, "#undef", or "#define" (anywhere in the
// line, as define lines have always been found). Sets *role; on a define also *defineText, the
// text behind "define", and on an #undef the name behind it. A refusal (a limit, an unbalanced or unreadable directive, no memory)
// is the result.
ResultCode takeDirective(Preprocessor* pre, const char* line, LineRole* role,
                         const char** defineText);

// Takes the macros of the text in front of offset (the array's first value) into pre, reading
// the lines from the start of the file as the header reader does, and puts the file back where
// it stood.
ResultCode takeMacrosInFront(HostFile file, int32_t offset, Preprocessor* pre);

// The macro lookup of the evaluator over the preprocessor's table.
uint8_t lookUpMacro(const void* context, const char* name, uint32_t length, CMacroBody* body);

// Notes a refused expression of subject (an XbmSubject) in pre->refusal, when asked for.
void noteExpression(Preprocessor* pre, uint8_t subject, CExprResult result, const CExprEnd& end);

// The text behind the first "#define" of the line, blanks allowed after the "#"; null when the
// line holds none.
const char* findDefine(const char* line);

// Splits the text behind "#define". False for a line that lacks a macro name, a value or an
// underscore in the macro name: such a line changes nothing.
bool splitDefine(const char* text, Define* define);

// A hotspot define: NAME_x_hot for axis 'x', NAME_y_hot for 'y'.
bool isHotspot(const Define& define, char axis);

void takeValue(DefinedValue* value, const Define& define, bool named);
// Forgets the facts whose macro "#undef" names (the name at name, up to its end).
void forgetDefine(DefinedValues* values, const char* name);
// The value of the fact as the macros stand now; false, with a refusal, when its macro is no
// integer constant expression. 0 when no define gave the fact.
ResultCode valueOf(Preprocessor* pre, const DefinedValue& value, uint8_t subject, int32_t* number);

// Records a size define; named tells whether its prefix is the array's.
void recordDefine(const Define& define, bool named, DefinedValues* values);

// Reads the first lineCount lines from the start of the file again, the macros and
// conditionals from scratch, and records every size and hotspot define among them, named when
// its prefix is prefix[0, prefixLength).
ResultCode rereadDefines(HostFile file, uint32_t lineCount, const char* prefix, size_t prefixLength,
                         char* line, Preprocessor* pre, DefinedValues* values);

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

// The bits line has been found: decides the element type, finds the brace, sets dataOffset. A
// directive on the lines in front of the brace is refused, described in refusal when asked.
ResultCode takeBitsLine(HostFile file, char* line, TextScan* scan, const char* identifier,
                        size_t identifierLength, const char* previous, XbmHeader* header,
                        XbmRefusal* refusal);

}  // namespace xbmheader

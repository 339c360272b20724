// Every fixture of tests/data that the filter refuses, its result code and the tool's words for
// it: the load as xbmtool makes it (fltInfo, then fltLoad, through the tool's own loader), and
// the line that the tool prints, from the codec's diagnosis of the file. A fixture that the filter
// refuses and the table does not name fails, as does a row whose file is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "filter_host/refusal_text.h"
#include "filter_host/xbm_loader.h"
#include "host/filter_exports.h"
#include "test_support.h"

namespace {

struct Refusal {
    const char* file;  // under tests/data
    ResultCode code;
    const char* words;  // the tool's line behind "xbmtool: " (without --verbose)
};

const Refusal kRefusals[] = {
    {"refused/empty.xbm", FLT_ERR_BAD_TEXT, "empty.xbm: empty file"},
    {"refused/pbm_picture.xbm", FLT_ERR_BAD_TEXT, "pbm_picture.xbm is a PBM picture, not XBM"},
    {"refused/dxf_section.xbm", FLT_ERR_BAD_FORMAT, "dxf_section.xbm is a DXF drawing, not XBM"},
    {"refused/dxf_comment.xbm", FLT_ERR_BAD_FORMAT, "dxf_comment.xbm is a DXF drawing, not XBM"},
    {"refused/dxf_lower_case.xbm", FLT_ERR_BAD_FORMAT,
     "dxf_lower_case.xbm is a DXF drawing, not XBM"},
    {"refused/long_array.xbm", FLT_ERR_BAD_FORMAT,
     "long_array.xbm: the array holds unsigned long values, not char or short"},
    {"refused/int_array_split.xbm", FLT_ERR_BAD_FORMAT,
     "int_array_split.xbm: the array holds int values, not char or short"},
    {"refused/zero_width.xbm", FLT_ERR_BAD_FORMAT,
     "zero_width.xbm: the width is 0, not a positive number"},
    {"refused/negative_height.xbm", FLT_ERR_BAD_FORMAT,
     "negative_height.xbm: the height is -2, not a positive number"},
    {"refused/no_height.xbm", FLT_ERR_BAD_FORMAT,
     "no_height.xbm: the height is not defined in front of the array"},
    {"refused/huge_picture.xbm", FLT_ERR_BAD_FORMAT,
     "huge_picture.xbm: the rows of 1048576 x 32768 pixels padded to 32 bits need 2^32 bytes or "
     "more"},
    {"refused/header_cut.xbm", FLT_ERR_BAD_TEXT,
     "header_cut.xbm: the text ends before the header is complete"},
    {"refused/pixels_cut.xbm", FLT_ERR_BAD_TEXT,
     "pixels_cut.xbm: the text ends before the pixels are complete"},
    {"refused/comment_left_open.xbm", FLT_ERR_BAD_TEXT,
     "comment_left_open.xbm: the text ends inside a comment"},
    {"refused/array_closes.xbm", FLT_ERR_BAD_TEXT,
     "array_closes.xbm: the text ends before the pixels are complete"},
    {"refused/control_byte.xbm", FLT_ERR_BAD_TEXT,
     "control_byte.xbm: the byte 0x01 at offset 67 is no printable ASCII"},
    {"refused/control_byte_in_comment.xbm", FLT_ERR_BAD_TEXT,
     "control_byte_in_comment.xbm: the byte 0x1b at offset 40 is no printable ASCII"},
    {"refused/high_byte.xbm", FLT_ERR_BAD_TEXT,
     "high_byte.xbm: the byte 0xe9 at offset 102 is no printable ASCII"},
    {"refused/long_stretch.xbm", FLT_ERR_BAD_TEXT,
     "long_stretch.xbm: line 4 runs 255 bytes without a line end, comma or blank"},
    {"refused/undefined_name.xbm", FLT_ERR_BAD_FORMAT,
     "undefined_name.xbm: the height is an expression that names ROWS"},
    {"refused/bad_literal.xbm", FLT_ERR_BAD_FORMAT,
     "bad_literal.xbm: the value 0x4g is not a C literal"},
    {"refused/no_comma.xbm", FLT_ERR_BAD_FORMAT,
     "no_comma.xbm: two values without a comma between them (0x03)"},
    {"refused/endif_without_if.xbm", FLT_ERR_BAD_FORMAT,
     "endif_without_if.xbm: #endif without #if on line 3"},
    {"refused/undef_before_brace.xbm", FLT_ERR_BAD_FORMAT,
     "undef_before_brace.xbm: #undef without a name on line 4"},
};

// Takes the rows and keeps nothing.
class DroppedRows : public RowSink {
public:
    bool begin(int32_t, int32_t, std::string*) override { return true; }
    bool row(const uint8_t*, int32_t, std::string*) override { return true; }
    bool finish(std::string*) override { return true; }
};

class RefusalWords : public xbmtest::KernelTest {
protected:
    // The filter linked into the tests, bound as the tool binds the module's exports.
    FilterLibrary filter_{nullptr, fltInfo, fltLoad, fltSave};

    // The tool's load of the file at path; false, with what failed, when it is refused.
    bool load(const std::filesystem::path& path, LoadFailure* failure)
    {
        DroppedRows rows;
        return loadXbm(filter_, path.filename().string(), path.string(), rows, failure);
    }
};

TEST_F(RefusalWords, EveryRefusedFixtureHasItsCodeAndTheToolsWords)
{
    const std::filesystem::path data(XBM_TEST_DATA_DIR);
    std::map<std::string, const Refusal*> rows;
    for (const Refusal& r : kRefusals) rows[r.file] = &r;

    size_t refused = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(data).generic_string();
        LoadFailure failure;
        const bool loaded = load(entry.path(), &failure);
        const auto row = rows.find(name);
        if (row == rows.end()) {
            EXPECT_TRUE(loaded) << name << ": have it refused (code " << failure.code << ", "
                                << failure.words << "), want a row in the table";
            continue;
        }
        ++refused;
        const Refusal& want = *row->second;
        ASSERT_FALSE(loaded) << name << ": have it read, want code " << want.code;
        EXPECT_EQ(failure.code, want.code) << name << ": have code " << failure.code << " ("
                                           << failure.words << "), want " << want.code;
        const std::string have = moduleFailureText(failure.file, failure.path, failure.code,
                                                   std::string(), false);
        EXPECT_EQ(have, want.words) << name << ": have '" << have << "', want '" << want.words
                                    << "'";
        // --verbose: the same words, the code's name and value behind them.
        const std::string verbose = moduleFailureText(failure.file, failure.path, failure.code,
                                                      std::string(), true);
        const std::string wantVerbose = std::string(want.words) + ": " +
                                        describeResult(want.code).name + " (code " +
                                        std::to_string(want.code) + ")";
        EXPECT_EQ(verbose, wantVerbose) << name;
    }
    EXPECT_EQ(refused, rows.size()) << "want a fixture for every row of the table";
}

// The codec's diagnosis restores the position of the file it looks at, and has no words for
// a file that the filter reads.
TEST_F(RefusalWords, TheDiagnosisOfAReadFileIsEmptyAndLeavesItsPosition)
{
    const struct {
        const char* text;
        const char* words;
        bool whatFileIs;
    } cases[] = {
        {"#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01, 0x02 };\n", "", false},
        {"  0\nSECTION\n", "a DXF drawing, not XBM", true},
    };
    for (const auto& c : cases) {
        const HostFile file = open(c.text);
        ASSERT_EQ(hostSeek(file, 5, HOST_SEEK_START), 5);
        char words[100];
        bool whatFileIs = !c.whatFileIs;
        const uint32_t length = diagnoseXbmText(file, words, sizeof words, &whatFileIs);
        EXPECT_STREQ(words, c.words) << c.text;
        EXPECT_EQ(length, std::string(c.words).size()) << c.text;
        EXPECT_EQ(whatFileIs, c.whatFileIs) << c.text;
        EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_CURRENT), 5) << c.text;
    }
}

// A comment that the text ends in is named so wherever the end falls among the line reader's
// windows of TEXT_LINE_MAX bytes, one of them filled to its last byte among them: in the header
// and among the rows.
TEST_F(RefusalWords, TextThatEndsInsideACommentIsNamedAtEveryLength)
{
    const std::string fronts[] = {
        "#define a_width 8\n#define a_height 1\n/* ",
        "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01,\n/* ",
    };
    for (const std::string& front : fronts) {
        for (uint32_t length = 1; length <= 2 * TEXT_LINE_MAX; ++length) {
            const HostFile file = open(front + std::string(length, 'x'));
            char words[100];
            diagnoseXbmText(file, words, sizeof words);
            ASSERT_STREQ(words, "the text ends inside a comment")
                << front.size() << " bytes in front of " << length << " of the comment";
        }
    }
}

}  // namespace

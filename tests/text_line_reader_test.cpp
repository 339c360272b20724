/*
 * Runs readTextLine over memory files and compares result code, text and file position. A table of
 * texts goes through readAll, which reads on to the first failure, so each case also fixes how its
 * text ends. Two tests then pin where an overlong stretch is cut, and the last two provoke error
 * codes and count the kernel calls of one read. The file position links one read to the next; in
 * readAll a scan record does so too, carrying an open comment over a line end. The fixture closes
 * the files at tear-down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using xbmtest::KernelTest;
using xbmtest::positionOf;

// The outcome of one read, used both for what the reader gave and for what a case wants. On a
// failure the line is empty, but the position still counts.
struct LineRead {
    ResultCode result;
    std::string line;
    int32_t position;
};

// Reads lines until the reader fails; every line with the position behind it.
std::vector<LineRead> readAll(HostFile file)
{
    std::vector<LineRead> reads;
    TextScan scan = {TEXT_SCAN_CODE, 1};  // as the header reads its lines
    for (;;) {
        char line[TEXT_LINE_BUFFER];
        const ResultCode result = readTextLine(file, line, &scan);
        // The buffer is looked at only after a success; a failed read need not have put a
        // terminated string there.
        reads.push_back({result, result == FLT_SUCCESS ? std::string(line) : std::string(),
                         positionOf(file)});
        // The bound keeps a reader that never fails from looping forever: it returns 101 entries,
        // which no case wants, so the size check reports it.
        if (result != FLT_SUCCESS || reads.size() > 100) return reads;
    }
}

struct LinesCase {
    const char* name;
    // A std::string rather than a char pointer, since one case holds a NUL byte in the middle of
    // its text.
    std::string text;
    std::vector<LineRead> want;  // the last entry is the failure that ends the text
};

class TextLineReader : public KernelTest {};

TEST_F(TextLineReader, DeliversLinesAndLeavesTheFileOneByteBehindEach)
{
    const std::string cut254 = std::string(254, 'a');
    // Positions count from the start of the file and lie one behind the line end, or one beyond
    // the text where none is left: "tail" gives 5. Blanks and line ends in front of a line are not
    // ends of it but become spaces, dropped only as far as a long line needs the room. So "ab",
    // 300 blanks and an LF give "ab" with 252 blanks, the next blank being used up as the cut
    // (position 255); the remaining 47 blanks and the LF then make 48 spaces, and the position is
    // 304, one beyond the 303 bytes.
    const LinesCase cases[] = {
        {"empty file", "", {{FLT_ERR_BAD_TEXT, "", 0}}},
        {"LF lines", "ab\ncd\n", {{FLT_SUCCESS, "ab", 3}, {FLT_SUCCESS, "cd", 6}, {FLT_ERR_BAD_TEXT, "", 6}}},
        {"CR LF pair: the LF opens the next line as a blank",
         "ab\r\ncd\r\n",
         {{FLT_SUCCESS, "ab", 3}, {FLT_SUCCESS, " cd", 7}, {FLT_SUCCESS, " ", 9}, {FLT_ERR_BAD_TEXT, "", 9}}},
        {"blank lines and tabs become spaces in front",
         "\n\n\tx\ty\n",
         {{FLT_SUCCESS, "   x y", 7}, {FLT_ERR_BAD_TEXT, "", 7}}},
        {"no final line end: delivered, position one beyond the end",
         "tail", {{FLT_SUCCESS, "tail", 5}, {FLT_ERR_BAD_TEXT, "", 5}}},
        {"254 characters and LF are delivered whole",
         cut254 + "\nz", {{FLT_SUCCESS, cut254, 255}, {FLT_SUCCESS, "z", 257}, {FLT_ERR_BAD_TEXT, "", 257}}},
        {"255 characters without a comma are refused", std::string(255, 'a') + "\n", {{FLT_ERR_BAD_TEXT, "", 255}}},
        {"nothing but 255 blanks and line ends: passed over, then the text ends", std::string(255, '\n'),
         {{FLT_ERR_BAD_TEXT, "", 255}}},
        {"a window of blank lines does not count", std::string(300, '\n') + "x\n",
         {{FLT_SUCCESS, std::string(45, ' ') + "x", 302}, {FLT_ERR_BAD_TEXT, "", 302}}},
        {"leading blanks do not crowd out a long line", std::string(100, ' ') + std::string(200, 'a') + "\n",
         {{FLT_SUCCESS, std::string(200, 'a'), 301}, {FLT_ERR_BAD_TEXT, "", 301}}},
        {"leading line ends before a line that a cut at a blank would split",
         std::string(245, '\n') + "#define a_height 8\n",
         {{FLT_SUCCESS, "#define a_height 8", 264}, {FLT_ERR_BAD_TEXT, "", 264}}},
        {"a comment becomes blanks", "a /* b */ c\n", {{FLT_SUCCESS, "a         c", 12}, {FLT_ERR_BAD_TEXT, "", 12}}},
        {"a comment alone is blank, also over a line end", "/* x\ny */ z\n",
         {{FLT_SUCCESS, "          z", 12}, {FLT_ERR_BAD_TEXT, "", 12}}},
        {"a comment open at the line end goes on in the next line", "a /* x\ny */ z\n",
         {{FLT_SUCCESS, "a     ", 7}, {FLT_SUCCESS, "     z", 14}, {FLT_ERR_BAD_TEXT, "", 14}}},
        {"a line comment runs to the line end", "a // c, d\nb\n",
         {{FLT_SUCCESS, "a        ", 10}, {FLT_SUCCESS, "b", 12}, {FLT_ERR_BAD_TEXT, "", 12}}},
        {"a star and a slash across a line end close nothing", "/* *\n/ */x\n",
         {{FLT_SUCCESS, "         x", 11}, {FLT_ERR_BAD_TEXT, "", 11}}},
        {"a lone slash and /*/ ", "a / b /*/ c */d\n",
         {{FLT_SUCCESS, "a / b         d", 16}, {FLT_ERR_BAD_TEXT, "", 16}}},
        {"UTF-8 inside a comment", "/* \xC3\xB6 */x\n", {{FLT_SUCCESS, "        x", 10}, {FLT_ERR_BAD_TEXT, "", 10}}},
        {"a control byte inside a comment", "/* \x01 */x\n", {{FLT_ERR_BAD_TEXT, "", 9}}},
        {"a comment longer than the window", "/*" + std::string(600, 'c') + "*/x\n",
         {{FLT_SUCCESS, std::string(94, ' ') + "x", 606}, {FLT_ERR_BAD_TEXT, "", 606}}},
        {"a byte-order mark at the start", "\xEF\xBB\xBF" "ab\n", {{FLT_SUCCESS, "   ab", 6}, {FLT_ERR_BAD_TEXT, "", 6}}},
        {"a long run of blanks behind text is cut at a blank", "ab" + std::string(300, ' ') + "\n",
         {{FLT_SUCCESS, "ab" + std::string(252, ' '), 255}, {FLT_SUCCESS, std::string(48, ' '), 304},
          {FLT_ERR_BAD_TEXT, "", 304}}},
        {"a forbidden byte: the position stays behind the bytes read", "ab\x01" "c\n", {{FLT_ERR_BAD_TEXT, "", 5}}},
        {"a byte above 0x7E", "ok\n\x80\n", {{FLT_SUCCESS, "ok", 3}, {FLT_ERR_BAD_TEXT, "", 5}}},
        {"a NUL byte", std::string("a\0b\n", 4), {{FLT_ERR_BAD_TEXT, "", 4}}},
        {"DEL outside a comment", "ab\x7f" "c\n", {{FLT_ERR_BAD_TEXT, "", 5}}},
        {"DEL inside a comment", "/* \x7f */x\n", {{FLT_ERR_BAD_TEXT, "", 9}}},
        // A string or a character constant is no picture: UTF-8 and Latin-1 in it are read over.
        {"UTF-8 inside a string", "t = \"Temp\xC3\xA9rature\";\n",
         {{FLT_SUCCESS, "t = \"Temp\xC3\xA9rature\";", 20}, {FLT_ERR_BAD_TEXT, "", 20}}},
        {"Latin-1 inside a character constant, behind an escaped quote", "c = '\\'', d = '\xE9';\n",
         {{FLT_SUCCESS, "c = '\\'', d = '\xE9';", 19}, {FLT_ERR_BAD_TEXT, "", 19}}},
        {"a comment opener inside a string opens no comment", "s = \"/*\"; t = \"//\";\nx\n",
         {{FLT_SUCCESS, "s = \"/*\"; t = \"//\";", 20}, {FLT_SUCCESS, "x", 22}, {FLT_ERR_BAD_TEXT, "", 22}}},
        {"a byte above 0x7E behind a closed string", "s = \"a\" \xC3\xA9\n", {{FLT_ERR_BAD_TEXT, "", 11}}},
        {"a control byte inside a string", "s = \"a\x01\";\n", {{FLT_ERR_BAD_TEXT, "", 10}}},
        {"DEL inside a string", "s = \"a\x7f\";\n", {{FLT_ERR_BAD_TEXT, "", 10}}},
        {"form feed and vertical tab are blanks", "\fa\vb\f\n", {{FLT_SUCCESS, " a b ", 6}, {FLT_ERR_BAD_TEXT, "", 6}}},
        {"a line comment ending in a backslash takes the next line", "a // c \\\nb\nd\n",
         {{FLT_SUCCESS, "a         ", 11}, {FLT_SUCCESS, "d", 13}, {FLT_ERR_BAD_TEXT, "", 13}}},
        {"the same over CR LF and CR alone", "a //\\\r\nb\n//\\\rc\rd\n",
         {{FLT_SUCCESS, "a       ", 9}, {FLT_SUCCESS, "      d", 17}, {FLT_ERR_BAD_TEXT, "", 17}}},
        {"a backslash with text behind it splices nothing", "a // \\ x\nb\n",
         {{FLT_SUCCESS, "a       ", 9}, {FLT_SUCCESS, "b", 11}, {FLT_ERR_BAD_TEXT, "", 11}}},
    };
    int index = 0;
    for (const LinesCase& c : cases) {
        // The files of all cases stay open until tear-down, so each case gets a name of its own.
        const HostFile file = open(c.text, "lines" + std::to_string(index++));
        const std::vector<LineRead> have = readAll(file);
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(have.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < have.size(); ++i) {
            EXPECT_EQ(have[i].result, c.want[i].result) << c.name << ", read " << i;
            EXPECT_EQ(have[i].line, c.want[i].line) << c.name << ", read " << i;
            // Checked for the failing read too: a refused text has still moved the file on, as
            // with "ab", 0x01, "c" and LF, which ends at 5.
            EXPECT_EQ(have[i].position, c.want[i].position) << c.name << ", read " << i;
        }
    }
}

// A stretch without a line end is cut at its last comma; the comma is the cut's line end, so no
// byte of the next value is lost even when no blank follows the commas.
TEST_F(TextLineReader, CutsAnOverlongStretchAtItsLastCommaWithoutLosingAByte)
{
    std::string values;
    // Each value is five bytes, "0x0f," to "0xff," and round again, so 500 bytes hold neither a
    // blank nor a line end and only a comma can serve as the cut.
    for (int i = 0; i < 100; ++i) values += "0x" + std::string(1, "0123456789abcdef"[i % 16]) + "f,";
    const HostFile file = open(values + "\n");
    std::string joined;
    for (const LineRead& r : readAll(file)) {
        if (r.result != FLT_SUCCESS) break;
        EXPECT_LE(r.line.size(), TEXT_LINE_MAX);
        // A cut swallows its comma, so it is put back here. The last piece ends at the LF and
        // keeps its own comma, which makes one too many; hence the comparison takes only the
        // length of values.
        joined += r.line + ",";
    }
    // Every piece ends where a comma stood; put back, the pieces give the text again.
    EXPECT_EQ(joined.substr(0, values.size()), values);
}

TEST_F(TextLineReader, CutBehindACommaAndBlankLeavesTheBlankForTheNextLine)
{
    std::string text;
    while (text.size() < 250) text += " 0xff ,";
    // The loop stops at 36 groups of 7 bytes, 252 in all, with the last comma at 251. The run of x
    // offers no place to cut, so the reader has to go back to that comma.
    text += std::string(300, 'x');
    const HostFile file = open(text);
    char line[TEXT_LINE_BUFFER];
    ASSERT_EQ(readTextLine(file, line), FLT_SUCCESS);
    // The search starts at the last index a full line can have, so a comma further on would not
    // count.
    const size_t lastComma = text.rfind(',', TEXT_LINE_MAX - 1);
    EXPECT_EQ(std::string(line), text.substr(0, lastComma));
    // The comma itself is consumed: with it at 251, the next read starts at 252.
    EXPECT_EQ(positionOf(file), static_cast<int32_t>(lastComma + 1));
}

TEST_F(TextLineReader, RefusesAnUnwritableBufferAndReportsKernelFailures)
{
    const HostFile file = open("abc\n");
    // A null buffer is refused before the file moves, which the position of 0 confirms.
    EXPECT_EQ(readTextLine(file, nullptr), FLT_ERR_BAD_BUFFER);
    EXPECT_EQ(positionOf(file), 0);

    char line[TEXT_LINE_BUFFER];
    hkArmFault(HK_READ, HK_FAULT_FAIL, 1);
    EXPECT_EQ(readTextLine(file, line), FLT_ERR_READ);
    hkArmFault(HK_SEEK, HK_FAULT_FAIL, 1);  // the position query
    EXPECT_EQ(readTextLine(file, line), FLT_ERR_SEEK);
    // The second seek comes only after a line has been found, so this also relies on the two
    // failed calls above having left "abc" unread.
    hkArmFault(HK_SEEK, HK_FAULT_FAIL, 2);  // the seek behind the line
    EXPECT_EQ(readTextLine(file, line), FLT_ERR_SEEK);
}

TEST_F(TextLineReader, CostsOneQueryOneReadAndOneSeekPerLine)
{
    const HostFile file = open("one\ntwo\n");
    // Clears the counts that opening the file may have left, so that the figures below belong to
    // one read alone.
    hkReset();
    char line[TEXT_LINE_BUFFER];
    ASSERT_EQ(readTextLine(file, line), FLT_SUCCESS);
    // One seek asks for the position; the other goes back to just behind "one", since a single
    // read may fetch bytes of the following line as well.
    EXPECT_EQ(hkCallCount(HK_SEEK), 2u);
    EXPECT_EQ(hkCallCount(HK_READ), 1u);
    EXPECT_EQ(hkCallCount(HK_ALLOC), 0u);
}

}  // namespace

// The tables of result codes in docs/abi.md and README.md say what the one table of the codes,
// FLT_RESULT_CODES in host/result_codes.h, says: the same codes, values and meanings, no more.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../host/result_codes.h"

namespace {

struct Code {
    const char* name;
    int value;
    const char* meaning;
};

#define RESULT_TABLE_ROW(name, value, meaning) {#name, value, meaning},
const Code kCodes[] = {FLT_RESULT_CODES(RESULT_TABLE_ROW)};
#undef RESULT_TABLE_ROW

std::vector<std::string> codeRows(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("| `FLT_") != std::string::npos) rows.push_back(line);
    }
    return rows;
}

class ResultTable : public ::testing::TestWithParam<const char*> {};

TEST_P(ResultTable, MatchesTheHeader)
{
    const std::string path = std::string(XBM_SOURCE_DIR) + "/" + GetParam();
    const std::vector<std::string> rows = codeRows(path);
    ASSERT_EQ(rows.size(), sizeof kCodes / sizeof kCodes[0])
        << path << ": have " << rows.size() << " rows of codes, want one per code of the header";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Code& c = kCodes[i];
        const std::string want =
            "| " + std::to_string(c.value) + " | `" + c.name + "` | " + c.meaning + " |";
        EXPECT_EQ(rows[i], want) << path << " row " << i << ": have\n  " << rows[i]
                                 << "\nwant\n  " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ResultTable, ::testing::Values("docs/abi.md", "README.md"));

}  // namespace

// The host headers read alike as C99 and as C++: every record size, field offset and constant
// that a C host sees is the one that the module, built as C++, sees; and docs/abi.md's Types
// say what they declare.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <regex>
#include <string>
#include <type_traits>

extern "C" {
// The bounds are left open, so sizeof cannot give a length here; each array comes with a count
// computed where it is defined.
extern const size_t hostLayoutC99[];
extern const size_t hostLayoutC99Count;
extern const size_t hostLayoutCxx[];
extern const char* const hostLayoutNames[];
extern const size_t hostLayoutCxxCount;
// Naming the struct inside the parameter list declares it at global scope in C++, so this
// prototype can stand before the headers that define the record.
int hostHeadersC99Callback(struct LoadRequest* request);
}

#include "host/filter_exports.h"
#include "host/host_kernel.h"
#include "test_support.h"

TEST(HostHeaders, CAndCxxSeeTheSameLayout)
{
    // The loop indexes both arrays by the C++ count, so unequal counts must end the test before it
    // reads past the shorter one.
    ASSERT_EQ(hostLayoutC99Count, hostLayoutCxxCount);
    for (size_t i = 0; i < hostLayoutCxxCount; ++i) {
        // One macro list fills both arrays and the names, so index i is the same fact in all
        // three.
        EXPECT_EQ(hostLayoutC99[i], hostLayoutCxx[i])
            << hostLayoutNames[i] << ": have " << hostLayoutC99[i] << " in C99, want "
            << hostLayoutCxx[i] << " as in C++";
    }
}

TEST(HostHeaders, CHostCallbackFitsTheRecord)
{
    LoadRequest request{};
    // The 1 is orientationSwapsAxes(6) as the C unit computes it.
    EXPECT_EQ(hostHeadersC99Callback(&request), 1);
    ASSERT_NE(request.rowCallback, nullptr);
    // Calling through the record's pointer also exercises the calling convention between the C and
    // C++ units.
    EXPECT_EQ(request.rowCallback(0, nullptr, nullptr, 0, 0, 1, 0), FLT_SUCCESS);
}

// docs/abi.md's Types say what the headers declare: the open codes with their values, and each
// callback's arguments as its typedef in host_records.h lists them.
TEST(HostHeaders, AbiTypesAreTheHeaders)
{
    const std::string abi = xbmtest::fileBytes(std::string(XBM_SOURCE_DIR) + "/docs/abi.md");
    const std::string records = xbmtest::fileBytes(std::string(XBM_SOURCE_DIR) + "/host/host_records.h");
    const std::map<std::string, long> openCodes = {
        {"HOST_OPEN_READ_ONLY", HOST_OPEN_READ_ONLY},   {"HOST_OPEN_WRITE_ONLY", HOST_OPEN_WRITE_ONLY},
        {"HOST_OPEN_READ_WRITE", HOST_OPEN_READ_WRITE}, {"HOST_OPEN_CREATE", HOST_OPEN_CREATE},
        {"HOST_OPEN_TRUNCATE", HOST_OPEN_TRUNCATE},     {"HOST_OPEN_EXCLUSIVE", HOST_OPEN_EXCLUSIVE},
        {"HOST_PERMISSION_READ", HOST_PERMISSION_READ}, {"HOST_PERMISSION_WRITE", HOST_PERMISSION_WRITE}};
    std::map<std::string, long> documented;
    // A match stops at the closing bar and leaves the line end for the next row's leading \n, so
    // adjacent rows are all found. Hex digits must be upper case.
    const std::regex codeRow(R"(\n\| `(HOST_\w+)` \| (0x[0-9A-F]+) \|)");
    for (std::sregex_iterator it(abi.begin(), abi.end(), codeRow), end; it != end; ++it) {
        documented[(*it)[1]] = std::stol((*it)[2], nullptr, 16);
    }
    // Map equality works both ways: a missing row, an extra matching row or a different value
    // fails.
    EXPECT_EQ(documented, openCodes) << "docs/abi.md: want a row per open code of host_kernel.h";

    const std::string fileRow = "`HostFile`, `int32_t` | 4 bytes; `HOST_FILE_INVALID` (" +
                                std::to_string(HOST_FILE_INVALID) + ") is a failed open";
    EXPECT_TRUE((std::is_same_v<HostFile, int32_t>));
    EXPECT_NE(abi.find(fileRow), std::string::npos) << "docs/abi.md: want " << fileRow;
    const std::string colourRow =
        "the save reads its byte " + std::to_string(COLOUR_RECORD_INVERT_OFFSET) + " only";
    EXPECT_NE(abi.find(colourRow), std::string::npos) << "docs/abi.md: want " << colourRow;

    const struct {
        const char* row;
        const char* typedefName;
    } callbacks[] = {{"row of the load", "RowCallback"}, {"prepare", "PrepareCallback"},
                     {"get-row", "GetRowCallback"}, {"release", "ReleaseCallback"}};
    for (const auto& callback : callbacks) {
        std::smatch m;
        // The capture crosses line breaks but ends at the first closing parenthesis, so an
        // argument that itself contains parentheses would not match.
        ASSERT_TRUE(std::regex_search(records, m,
                                      std::regex(std::string(R"(FLT_CALL\* )") + callback.typedefName +
                                                 R"(\)\(([^)]*)\);)")))
            << callback.typedefName << " in host_records.h";
        // An argument list wrapped over several lines in the header becomes one line, as in a
        // table cell: a line break and its indent turn into one space.
        const std::string arguments = std::regex_replace(std::string(m[1]), std::regex(R"(\s+)"), " ");
        const std::string want = std::string("\n| ") + callback.row + " | `" + arguments + "` |";
        EXPECT_NE(abi.find(want), std::string::npos) << "docs/abi.md: want the row" << want;
    }
}

// The tables of result codes in docs/abi.md and docs/xbmtool.md say what the one table of the codes,
// FLT_RESULT_CODES in host/result_codes.h, says: the same codes, values and meanings, no more.
// And docs/abi.md's table of kernel operations says what the code does: the ordinals that
// hostkernel.def and host_kernel.h give, the open codes that the entry points pass, and which
// results the module examines, as it behaves when the stand-in kernel fails each operation.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/result_codes.h"
#include "test_support.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

struct Code {
    const char* name;
    int value;
    const char* meaning;
};

#define RESULT_TABLE_ROW(name, value, meaning, sentence) {#name, value, meaning},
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

INSTANTIATE_TEST_SUITE_P(Documents, ResultTable, ::testing::Values("docs/abi.md", "docs/xbmtool.md"));

std::string sourceText(const std::string& path)
{
    return xbmtest::fileBytes(std::string(XBM_SOURCE_DIR) + "/" + path);
}

struct KernelRow {
    int ordinal;
    std::string relies;  // what the module relies on
    std::string result;  // which results it examines
};

// The rows "| 135 | `hostAlloc` | arguments | relies | result |" of docs/abi.md.
std::map<std::string, KernelRow> kernelRows()
{
    std::map<std::string, KernelRow> rows;
    std::istringstream in(sourceText("docs/abi.md"));
    const std::regex row(R"(^\| (\d+) \| `(host\w+)` \| [^|]* \| ([^|]*) \| ([^|]*) \|\r?$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, row)) rows[m[2]] = {std::stoi(m[1]), m[3], m[4]};
    }
    return rows;
}

// What the module does with a failure of one operation: the results of a load and of a save of
// a small picture with the operation's first call failing, beside the results without a fault.
struct FaultedRun {
    bool loadCalls, saveCalls;
    ResultCode load, save;
};

class KernelTable : public xbmtest::KernelTest {
protected:
    FaultedRun run(int32_t operation)
    {
        xbmtest::putFile("abi.xbm", "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n");
        xbmtest::LoadHost loadHost;
        xbmtest::SaveHost saveHost;
        saveHost.setPicture(8, 1, {0x80});
        saveHost.setColourByte(255);
        const std::u16string savePath = xbmtest::savePath("abi.xbm");
        FaultedRun r{};
        hkReset();
        EXPECT_EQ(loadHost.load(xbmtest::memPath("abi.xbm"), 8, 1), FLT_SUCCESS);
        r.loadCalls = hkCallCount(operation) != 0;
        hkReset();
        SaveRequest request = saveHost.request(savePath);
        EXPECT_EQ(fltSave(&request), FLT_SUCCESS);
        r.saveCalls = hkCallCount(operation) != 0;

        hkReset();
        hkArmFault(operation, HK_FAULT_FAIL, 1);
        r.load = loadHost.load(xbmtest::memPath("abi.xbm"), 8, 1);
        hkReset();
        hkArmFault(operation, HK_FAULT_FAIL, 1);
        request = saveHost.request(savePath);
        r.save = fltSave(&request);
        hkReset();
        return r;
    }
};

TEST_F(KernelTable, MatchesTheCode)
{
    const std::map<std::string, KernelRow> rows = kernelRows();
    ASSERT_EQ(rows.size(), 10u) << "docs/abi.md: want a row for each of the ten operations";

    // Ordinals: the kernel's export list and the declarations' comments.
    const std::string def = sourceText("hostkernel/hostkernel.def");
    const std::string header = sourceText("host/host_kernel.h");
    for (const auto& [name, row] : rows) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(def, m, std::regex("\\b" + name + "@\\d+ @(\\d+)"))) << name;
        EXPECT_EQ(std::stoi(m[1]), row.ordinal) << name << " in hostkernel.def";
        ASSERT_TRUE(std::regex_search(header, m, std::regex("// ordinal (\\d+)[^\\n]*\\n(?://[^\\n]*\\n)*[^\\n]*\\b" + name + "\\(")))
            << name << " in host_kernel.h";
        EXPECT_EQ(std::stoi(m[1]), row.ordinal) << name << " in host_kernel.h";
    }

    // The open codes, as the entry points pass them.
    char codes[160];
    std::snprintf(codes, sizeof codes, "Load: access 0x%X, permission 0x%X; save: access 0x%X",
                  static_cast<unsigned>(XBM_LOAD_ACCESS), static_cast<unsigned>(XBM_LOAD_PERMISSION),
                  static_cast<unsigned>(XBM_SAVE_ACCESS));
    EXPECT_NE(rows.at("hostOpen").relies.find(codes), std::string::npos)
        << "have: " << rows.at("hostOpen").relies << "\nwant it to hold: " << codes;
    std::snprintf(codes, sizeof codes, "permission 0x%X: ", static_cast<unsigned>(XBM_SAVE_PERMISSION));
    EXPECT_NE(rows.at("hostOpen").relies.find(codes), std::string::npos) << "want: " << codes;

    // The results examined: an operation that returns nothing has none; for the others, a
    // failure ends a load or a save that calls it with another result, or it does not.
    EXPECT_TRUE((std::is_void_v<decltype(hostFree(nullptr, 0, nullptr))>));
    EXPECT_TRUE((std::is_void_v<decltype(hostFill(nullptr, 0, 0))>));
    EXPECT_TRUE((std::is_void_v<decltype(hostCopy(nullptr, nullptr, 0))>));
    for (const char* name : {"hostFree", "hostFill", "hostCopy"}) EXPECT_EQ(rows.at(name).result, "none") << name;
    // The stand-in kernel's hostSetColors fails only on a bad argument, which the module never
    // passes: the load's code is the only witness that it ignores the result.
    EXPECT_EQ(rows.at("hostSetColors").result, "ignored");
    const struct {
        const char* name;
        int32_t operation;
    } faultable[] = {{"hostOpen", HK_OPEN}, {"hostClose", HK_CLOSE}, {"hostSeek", HK_SEEK},
                     {"hostRead", HK_READ}, {"hostWrite", HK_WRITE}, {"hostAlloc", HK_ALLOC}};
    for (const auto& op : faultable) {
        const FaultedRun r = run(op.operation);
        const bool loadExamines = r.loadCalls && r.load != FLT_SUCCESS;
        const bool saveExamines = r.saveCalls && r.save != FLT_SUCCESS;
        const bool loadIgnores = r.loadCalls && !loadExamines;
        const bool saveIgnores = r.saveCalls && !saveExamines;
        std::string want;
        if (!loadIgnores && !saveIgnores) {
            want = "examined";
        } else if (!loadExamines && !saveExamines) {
            want = "ignored";
        } else {
            want = saveExamines ? "examined by the save, ignored by the load"
                                : "examined by the load, ignored by the save";
        }
        EXPECT_EQ(rows.at(op.name).result, want)
            << op.name << ": a failed call gives load " << r.load << ", save " << r.save;
    }
}

// The native module's one import by name: declared with the kernel's operations for every build
// but the DLL, which calls the system's check instead, and documented in the same table.
TEST(KernelTableNative, DeclaresTheWritableMemoryCheck)
{
    std::istringstream in(sourceText("docs/abi.md"));
    const std::regex row(R"(^\| native \| `(host\w+)` \| [^|]* \| [^|]* \| ([^|]*) \|\r?$)");
    std::vector<std::string> names;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, row)) continue;
        names.push_back(m[1]);
        EXPECT_EQ(m[2], "examined") << m[1];
    }
    ASSERT_EQ(names, std::vector<std::string>{"hostPlatformIsBadWritePtr"});
    const std::string header = sourceText("host/host_kernel.h");
    EXPECT_TRUE(std::regex_search(header, std::regex(
        R"(#if !defined\(_WIN32\)\n(?://[^\n]*\n)*int hostPlatformIsBadWritePtr\(void\* address, size_t size\);\n#endif)")))
        << "host/host_kernel.h: want the check declared for the native builds";
}

// docs/abi.md's table of the seeks whose results are not examined: "| `fltInfo`, `fltLoad` |
// on XBM text | what |" rows. Each entry point's seeks fail one at a time, and those after whose
// failure the call still gives what it gives without a fault are the ones passed over.
class SeekTable : public xbmtest::KernelTest {
protected:
    struct Row {
        std::string entries, made;
    };
    static std::vector<Row> rows()
    {
        std::istringstream in(sourceText("docs/abi.md"));
        const std::regex row(R"(^\| (`flt\w+`(?:, `flt\w+`)*) \| (on any text|on DXF text|on XBM text) \| [^|]* \|\r?$)");
        std::vector<Row> rows;
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, row)) rows.push_back({m[1], m[2]});
        }
        return rows;
    }
    static size_t rowsFor(const std::string& entry, bool dxf)
    {
        size_t count = 0;
        for (const Row& r : rows()) {
            if (r.entries.find("`" + entry + "`") == std::string::npos) continue;
            if (r.made == "on any text" || r.made == (dxf ? "on DXF text" : "on XBM text")) ++count;
        }
        return count;
    }
    // The number of seeks of one call whose failure leaves its result as it is without a fault.
    template <typename Call>
    size_t seeksPassedOver(Call call)
    {
        hkReset();
        const ResultCode clean = call();
        const uint32_t seeks = static_cast<uint32_t>(hkCallCount(HK_SEEK));
        EXPECT_GT(seeks, 0u);
        size_t passedOver = 0;
        for (uint32_t nth = 1; nth <= seeks; ++nth) {
            hkReset();
            hkArmFault(HK_SEEK, HK_FAULT_FAIL, nth);
            if (call() == clean) ++passedOver;
        }
        hkReset();
        return passedOver;
    }
    size_t infoSeeksPassedOver(const std::string& text)
    {
        const HostFile file = open(text, "seeks.xbm");
        return seeksPassedOver([&] {
            FileInfo info{};
            return xbmtest::infoOf(file, &info);
        });
    }
};

TEST_F(SeekTable, ListsEverySeekWhoseResultIsPassedOver)
{
    ASSERT_EQ(rows().size(), 3u) << "docs/abi.md: want the table of the seeks passed over";
    const std::string xbm = "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = {\n0x01,\n0x02 };\n";
    const std::string dxf = "  0\nSECTION\n  2\nHEADER\n";
    EXPECT_EQ(infoSeeksPassedOver(xbm), rowsFor("fltInfo", false)) << "fltInfo on XBM text";
    EXPECT_EQ(infoSeeksPassedOver(dxf), rowsFor("fltInfo", true)) << "fltInfo on DXF text";

    xbmtest::putFile("seeks.xbm", xbm);
    xbmtest::LoadHost host;
    EXPECT_EQ(seeksPassedOver([&] { return host.load(xbmtest::memPath("seeks.xbm"), 8, 2); }),
              rowsFor("fltLoad", false))
        << "fltLoad";
}

}  // namespace

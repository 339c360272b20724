// Every kernel call of every entry point fails once. For each scenario (an entry point and an
// input) a clean run counts the calls of each operation, and then one run per call fails that
// allocation, read, seek, write, open or close, or lets that write store one byte fewer than
// asked.
//
// What a failure must give follows from the role of the call, and the roles are laid out in the
// order in which the entry point makes its calls:
// - fltInfo: the DXF guard's buffer, seek and read, whose results the guard never examines, so
//   that their failure leaves the decision to the header reader; for DXF text the guard's seek
//   back; then the header reader's calls, of which only the seek back to the host's position is
//   not examined; then the host's close of its file.
// - fltLoad: the open of the file, the header reader's calls as in fltInfo, the row buffer, the
//   seek to the first value, the reads and seeks of the rows, and the close after the rows, which
//   is not examined. Every seek of the rows is examined: the line reader's, and the decoder's
//   seek back behind a row's last comma, which a file left behind the line would lose the
//   values on.
// - fltSave: the open of the output file, the header writer's buffer, seek and write, the row
//   encoder's buffers and writes, and the close after the rows, which fails a save whose bytes
//   it loses.
// How many calls the header reader and the row decoder make is found by running them alone on
// the same text; the roles must account for every call that the clean run counted.
//
// Every run must leave nothing allocated, close what the module opened, leave the host's file of
// fltInfo open, and on save call release exactly once, after the output file was closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"
#include "test_support.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::memPath;

enum Entry { ENTRY_INFO, ENTRY_LOAD, ENTRY_SAVE };

// How a fault is injected: on which operation, and which kind.
struct FaultKind {
    int32_t operation;
    int32_t fault;
    const char* name;
};

const FaultKind kFaultKinds[] = {
    {HK_ALLOC, HK_FAULT_FAIL, "allocation"},
    {HK_READ, HK_FAULT_FAIL, "read"},
    {HK_SEEK, HK_FAULT_FAIL, "seek"},
    {HK_WRITE, HK_FAULT_FAIL, "write"},
    {HK_WRITE, HK_FAULT_SHORT_WRITE, "short write"},
    {HK_OPEN, HK_FAULT_FAIL, "open"},
    {HK_CLOSE, HK_FAULT_FAIL, "close"},
};

// ---- Text and pictures --------------------------------------------------------------------

std::string hexByte(unsigned value, bool shortValues)
{
    char text[16];
    std::snprintf(text, sizeof text, shortValues ? "0x%04x" : "0x%02x", value);
    return text;
}

// An XBM text in the usual layout. valuesPerLine 0 puts the whole array on one line, without
// blanks, so that the line reader must cut it behind commas.
std::string xbmText(int width, int height, bool shortValues, const char* lineEnd,
                    int valuesPerLine)
{
    const int bytesPerRow = (width + 7) / 8;
    const int valueBytes = shortValues ? 2 : 1;
    const int valuesPerRow = (bytesPerRow + valueBytes - 1) / valueBytes;
    std::string text = "#define pic_width " + std::to_string(width) + lineEnd;
    text += "#define pic_height " + std::to_string(height) + lineEnd;
    text += std::string("static unsigned ") + (shortValues ? "short" : "char") +
            " pic_bits[] = {" + lineEnd;
    const int total = valuesPerRow * height;
    for (int i = 0; i < total; ++i) {
        const unsigned mask = shortValues ? 0xFFFFu : 0xFFu;
        const unsigned value = (static_cast<unsigned>(i) * 37u + 11u) & mask;
        text += valuesPerLine == 0 ? "" : " ";
        text += hexByte(value, shortValues);
        if (i + 1 < total) text += ",";
        if (valuesPerLine > 0 && ((i + 1) % valuesPerLine == 0 || i + 1 == total)) text += lineEnd;
    }
    text += "};";
    text += lineEnd;
    return text;
}

std::vector<uint8_t> picture(int width, int height)
{
    const size_t bytesPerRow = static_cast<size_t>((width + 7) / 8);
    std::vector<uint8_t> bytes(bytesPerRow * static_cast<size_t>(height));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 73u + 5u);
    return bytes;
}

// ---- The host's side of each entry point ---------------------------------------------------

// What one run observed.
struct Outcome {
    ResultCode result = 0;
    bool hostFileOpen = true;        // fltInfo: the host's file is still open afterwards
    int releaseCalls = 0;            // fltSave
    bool releasedAfterClose = true;  // fltSave: no module file was open when release came
};

ResultCode runInfo(const std::string& text, Outcome* outcome)
{
    const HostFile file = xbmtest::openText(text, "info.xbm");
    auto info = std::make_unique<FileInfo>();
    const ResultCode result = xbmtest::infoOf(file, info.get());
    outcome->hostFileOpen = hkIsOpen(file) == 1;
    hostClose(file);
    return result;
}

ResultCode runLoad(const std::string& text, int width, int bitmapHeight)
{
    xbmtest::putFile("load.xbm", text);
    xbmtest::LoadHost host;
    host.keepRows = false;
    return host.load(memPath("load.xbm"), width, bitmapHeight);
}

ResultCode runSave(int width, int height, Outcome* outcome)
{
    xbmtest::SaveHost host;
    host.setPixels(width, height, picture(width, height));
    host.setColourByte(200);
    const std::u16string path = memPath("save.xbm");
    hkRemoveMemoryFile(path.c_str());
    auto request = std::make_unique<SaveRequest>(host.request(path));
    const ResultCode result = fltSave(request.get());
    outcome->releaseCalls = host.releaseCalls;
    outcome->releasedAfterClose = host.releasedAfterClose();
    return result;
}

// ---- Scenarios ------------------------------------------------------------------------------

struct Scenario {
    const char* name;
    Entry entry;
    std::string text;      // info and load: the file
    int width;             // load: the bitmap's; save: the rendering's
    int height;            // load: the bitmap's; save: the rendering's
    ResultCode unfaulted;  // the result of the clean run
    bool dxf;              // info: the DXF guard refuses the text
};

void PrintTo(const Scenario& s, std::ostream* out)
{
    *out << s.name;
}

// fltInfo on text; dxf: the DXF guard refuses it.
Scenario infoCase(const char* name, const std::string& text, ResultCode unfaulted, bool dxf = false)
{
    return {name, ENTRY_INFO, text, 0, 0, unfaulted, dxf};
}

// fltLoad of text into a bitmap of width x height.
Scenario loadCase(const char* name, const std::string& text, int width, int height, ResultCode unfaulted)
{
    return {name, ENTRY_LOAD, text, width, height, unfaulted, false};
}

// fltSave of a width x height rendering, which succeeds when nothing fails.
Scenario saveCase(const char* name, int width, int height)
{
    return {name, ENTRY_SAVE, "", width, height, FLT_SUCCESS, false};
}

std::vector<Scenario> scenarios()
{
    const std::string chars = xbmText(9, 2, false, "\n", 12);
    const std::string shortsCrLf = xbmText(24, 3, true, "\r\n", 4);
    const std::string longLines = xbmText(300, 3, false, "\n", 0);     // one line of 570 bytes
    const std::string wideRows = xbmText(2400, 2, false, "\n", 40);    // rows over many lines
    const std::string dxf = "  0\r\nSECTION\n" + chars;
    const std::string truncatedHead = "#define pic_width 9\n#define pic_height 2\nstatic char pic";
    const std::string zeroHeight = xbmText(9, 0, false, "\n", 12);
    const std::string truncatedArray = chars.substr(0, chars.size() - 12);
    // Values that name the file's macros, which each row takes from the kernel's memory.
    const std::string macroValues =
        "#define pic_width 9\n#define pic_height 2\n#define ON 0xff\n#define OFF (ON ^ ON)\n"
        "#if 0\n#define ON 0x01\n#endif\nstatic unsigned char pic_bits[] = {\n ON, OFF,\n 0x01, ON | 1 };\n";

    return {
        infoCase("InfoCharLf", chars, FLT_SUCCESS),
        infoCase("InfoShortCrLf", shortsCrLf, FLT_SUCCESS),
        infoCase("InfoDxf", dxf, FLT_ERR_BAD_FORMAT, true),
        infoCase("InfoTruncatedHead", truncatedHead, FLT_ERR_BAD_TEXT),
        infoCase("InfoZeroHeight", zeroHeight, FLT_ERR_BAD_FORMAT),
        infoCase("InfoEmpty", "", FLT_ERR_BAD_TEXT),
        loadCase("LoadCharLf", chars, 9, 2, FLT_SUCCESS),
        loadCase("LoadShortCrLf", shortsCrLf, 24, 3, FLT_SUCCESS),
        loadCase("LoadLinesOver255Bytes", longLines, 300, 3, FLT_SUCCESS),
        loadCase("LoadRowsOverManyLines", wideRows, 2400, 2, FLT_SUCCESS),
        loadCase("LoadZeroRows", chars, 9, 0, FLT_SUCCESS),
        loadCase("LoadTruncatedArray", truncatedArray, 9, 2, FLT_ERR_BAD_TEXT),
        loadCase("LoadValuesNamingMacros", macroValues, 9, 2, FLT_SUCCESS),
        saveCase("Save9x2", 9, 2),
        saveCase("SaveRowsOverSeveralBuffers", 2400, 2),
        saveCase("SaveLastRowOf146Bytes", 1168, 2),
        saveCase("SaveZeroRows", 9, 0),
    };
}

ResultCode run(const Scenario& s, Outcome* outcome)
{
    switch (s.entry) {
    case ENTRY_INFO: return runInfo(s.text, outcome);
    case ENTRY_LOAD: return runLoad(s.text, s.width, s.height);
    case ENTRY_SAVE: return runSave(s.width, s.height, outcome);
    }
    return 0;
}

// ---- The roles of the calls -----------------------------------------------------------------

// Calls of the operations that one step of the codec makes.
struct StepCalls {
    uint32_t seeks, reads, allocations;
};

StepCalls callsSinceReset()
{
    return StepCalls{hkCallCount(HK_SEEK), hkCallCount(HK_READ), hkCallCount(HK_ALLOC)};
}

// The codec alone on a scenario's text, in the order in which fltLoad calls it: the header
// reader, then for a load the seek to the first value and the row decoder once for each row, up
// to the row that fails.
struct CodecCalls {
    ResultCode headerResult;
    StepCalls header;
    std::vector<StepCalls> rows;
};

CodecCalls codecCalls(const Scenario& s)
{
    const HostFile file = xbmtest::openText(s.text, "codec.xbm");
    hkReset();
    XbmHeader header;
    CodecCalls calls{};
    calls.headerResult = readXbmHeader(file, &header);
    calls.header = callsSinceReset();
    if (s.entry == ENTRY_LOAD && calls.headerResult == FLT_SUCCESS &&
        hostSeek(file, header.dataOffset, HOST_SEEK_START) >= 0) {
        std::vector<uint8_t> row(static_cast<size_t>(s.width + 7) / 8);
        for (int y = 0; y < s.height; ++y) {
            hkReset();
            const ResultCode result = readXbmRow(
                &header, row.data(), file, static_cast<uint32_t>(row.size()), header.isCharData);
            calls.rows.push_back(callsSinceReset());
            if (result != FLT_SUCCESS) break;
        }
    }
    hkReset();
    hostClose(file);
    return calls;
}

// One kernel call: what it is for, and the result that its failure must give.
struct Role {
    std::string name;
    ResultCode result;
    bool swept;  // false: the host's own call, whose failure would keep it from calling the module
};

// The roles of the calls of each operation, in the order of the calls.
struct CallRoles {
    std::vector<Role> of[HK_OPERATION_COUNT];

    void add(int32_t operation, const std::string& name, ResultCode result, uint32_t times = 1)
    {
        for (uint32_t i = 0; i < times; ++i) of[operation].push_back({name, result, true});
    }
    void addHosts(int32_t operation, const std::string& name)
    {
        of[operation].push_back({name, 0, false});
    }
    // The calls behind those laid out so far, up to the count of the clean run, all of one role.
    void addUpTo(int32_t operation, uint32_t count, const std::string& name, ResultCode result)
    {
        while (of[operation].size() < count) add(operation, name, result);
    }
};

// The header reader's calls: the position query at entry, the seek to the start, the seeks of
// its lines, and the seek back to the entry position, whose result it does not examine.
void addHeaderReader(CallRoles* roles, const StepCalls& header, ResultCode clean)
{
    roles->add(HK_ALLOC, "the header's copy of the picture's name", FLT_ERR_NO_MEMORY,
               header.allocations);
    roles->add(HK_READ, "a read of a header line", FLT_ERR_READ, header.reads);
    for (uint32_t i = 1; i <= header.seeks; ++i) {
        if (i == header.seeks) {
            roles->add(HK_SEEK, "the header reader's seek back to the entry position", clean);
        } else if (i == 1) {
            roles->add(HK_SEEK, "the header reader's position query at entry", FLT_ERR_SEEK);
        } else if (i == 2) {
            roles->add(HK_SEEK, "the header reader's seek to the start", FLT_ERR_SEEK);
        } else {
            roles->add(HK_SEEK, "a seek of the header reader's lines", FLT_ERR_SEEK);
        }
    }
}

CallRoles rolesOf(const Scenario& s, const CodecCalls& codec, const uint32_t* counts)
{
    const ResultCode clean = s.unfaulted;
    CallRoles roles;
    switch (s.entry) {
    case ENTRY_INFO:
        roles.addHosts(HK_OPEN, "the host's open of its file");
        // The guard examines neither its buffer nor its read: the header reader decides.
        roles.add(HK_ALLOC, "the DXF guard's buffer", codec.headerResult);
        roles.add(HK_SEEK, "the DXF guard's seek to the start", clean);
        roles.add(HK_READ, "the DXF guard's read", codec.headerResult);
        if (s.dxf) {
            roles.add(HK_SEEK, "the DXF guard's seek back to the start", clean);
        } else {
            addHeaderReader(&roles, codec.header, clean);
        }
        roles.add(HK_CLOSE, "the host's close of its file", clean);
        break;
    case ENTRY_LOAD:
        roles.add(HK_OPEN, "the open of the file", FLT_ERR_FILE_OPEN);
        addHeaderReader(&roles, codec.header, clean);
        roles.add(HK_ALLOC, "the row buffer", FLT_ERR_NO_MEMORY);
        roles.add(HK_SEEK, "the seek to the first value", FLT_ERR_SEEK);
        for (size_t y = 0; y < codec.rows.size(); ++y) {
            const std::string row = "row " + std::to_string(y);
            roles.add(HK_ALLOC, "the file's macros taken for a value of " + row, FLT_ERR_NO_MEMORY,
                      codec.rows[y].allocations);
            roles.add(HK_READ, "a read of the lines of " + row, FLT_ERR_READ, codec.rows[y].reads);
            roles.add(HK_SEEK,
                      "a seek of " + row +
                          ": the line reader's, or the row decoder's seek back behind the row's "
                          "last comma",
                      FLT_ERR_SEEK, codec.rows[y].seeks);
        }
        roles.add(HK_CLOSE, "the close after the rows", clean);
        break;
    case ENTRY_SAVE:
        roles.add(HK_OPEN, "the open of the output file", FLT_ERR_FILE_OPEN);
        roles.add(HK_ALLOC, "the header writer's buffer", FLT_ERR_BUFFER_ALLOC);
        roles.add(HK_SEEK, "the header writer's seek to the start", FLT_ERR_SEEK);
        roles.add(HK_WRITE, "the write of the header", FLT_ERR_WRITE);
        roles.addUpTo(HK_ALLOC, counts[HK_ALLOC], "a row encoder's buffer", FLT_ERR_BUFFER_ALLOC);
        roles.addUpTo(HK_WRITE, counts[HK_WRITE], "a write of the rows' text", FLT_ERR_WRITE);
        // A close that loses the gathered bytes fails a save whose rows were all written.
        roles.add(HK_CLOSE, "the close after the rows",
                  clean == FLT_SUCCESS ? FLT_ERR_WRITE : clean);
        break;
    }
    return roles;
}

// Failures recorded so far in the running test.
int failureCount()
{
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

class FaultSweep : public xbmtest::KernelTest, public testing::WithParamInterface<Scenario> {};

TEST_P(FaultSweep, EveryCallFailsOnceWithTheResultOfItsRole)
{
    const Scenario& s = GetParam();
    const CodecCalls codec = codecCalls(s);

    const xbmtest::KernelState before = xbmtest::kernelState();
    hkReset();
    Outcome clean;
    clean.result = run(s, &clean);
    uint32_t counts[HK_OPERATION_COUNT];
    for (int op = 0; op < HK_OPERATION_COUNT; ++op) counts[op] = hkCallCount(op);
    ASSERT_EQ(clean.result, s.unfaulted) << "clean run: have " << clean.result << ", want "
                                         << s.unfaulted;

    const CallRoles roles = rolesOf(s, codec, counts);
    for (const FaultKind& kind : kFaultKinds) {
        ASSERT_EQ(roles.of[kind.operation].size(), counts[kind.operation])
            << "have roles for " << roles.of[kind.operation].size() << " " << kind.name
            << " calls, want one for each of the " << counts[kind.operation] << " counted";
    }

    uint32_t runs = 0;
    for (const FaultKind& kind : kFaultKinds) {
        // After the first failure of a kind its later calls mostly repeat it; the other kinds
        // still run.
        const int failuresBefore = failureCount();
        const std::vector<Role>& calls = roles.of[kind.operation];
        for (uint32_t n = 1; n <= calls.size() && failureCount() == failuresBefore; ++n) {
            const Role& role = calls[n - 1];
            if (!role.swept) continue;
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " of " +
                         std::to_string(calls.size()) + ", " + role.name);
            hkReset();
            hkArmFault(kind.operation, kind.fault, n);
            Outcome outcome;
            outcome.result = run(s, &outcome);
            hkReset();
            ++runs;

            EXPECT_EQ(outcome.result, role.result)
                << "have " << outcome.result << ", want " << role.result;
            const xbmtest::KernelState after = xbmtest::kernelState();
            EXPECT_EQ(after.allocations, before.allocations)
                << "have live: " << xbmtest::liveAllocations() << "want none";
            EXPECT_EQ(after.files, before.files) << "files left open";
            if (s.entry == ENTRY_INFO) {
                EXPECT_TRUE(outcome.hostFileOpen) << "have the host's file closed, want open";
            }
            if (s.entry == ENTRY_SAVE) {
                EXPECT_EQ(outcome.releaseCalls, 1) << "have release calls " << outcome.releaseCalls
                                                   << ", want 1";
                EXPECT_TRUE(outcome.releasedAfterClose)
                    << "have release before the close, want after";
            }
        }
    }
    // Every scenario reaches the kernel; a sweep of nothing would prove nothing.
    EXPECT_GT(runs, 0u) << "have no faulted run, want one per call";
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FaultSweep, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& scenario) {
                             return std::string(scenario.param.name);
                         });

}  // namespace

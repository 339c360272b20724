// Every kernel call of every entry point fails once: for a set of representative inputs, one
// clean run counts the calls of each operation, then one run per call number N fails the Nth
// allocation, read, seek, write or open, or lets the Nth write store one byte fewer than asked.
//
// What a failure must give depends on the call's role, and the roles are found from the clean run
// rather than assumed:
// - fltInfo: the DXF guard's allocation, seek and read are never examined, so their failure
//   leaves the result to the header reader; in the header reader the position query at entry and
//   the final seek back are not examined, every other seek is.
// - fltLoad: the header reader's calls are counted by running it alone on the same text, so its
//   unexamined position query and seek back are known; every seek behind them (to the first
//   value, the line reader's, the decoder's seek back behind a row's last comma) is examined.
// - fltSave: every allocation is a text buffer of the header writer or row encoder, the only
//   seek is the header writer's, and every write is examined.
// Every run must leave nothing allocated, close what the module opened, leave the host's file of
// fltInfo open, and on save call release exactly once, after the output file was closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"
#include "test_support.h"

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
    InfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = info.get();
    const ResultCode result = fltInfo(&request);
    outcome->hostFileOpen = hkIsOpen(file) == 1;
    hostClose(file);
    return result;
}

ResultCode FLT_CALL acceptRow(uint32_t, BitmapRecord*, uint8_t*, int32_t, int32_t, int32_t,
                              uint32_t)
{
    return FLT_SUCCESS;
}

ResultCode runLoad(const std::string& text, int width, int bitmapHeight)
{
    xbmtest::putFile("load.xbm", text);
    const std::u16string path = memPath("load.xbm");
    auto bitmap = std::make_unique<BitmapRecord>();
    bitmap->width = width;
    bitmap->height = bitmapHeight;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = bitmap.get();
    request.rowCallback = acceptRow;
    return fltLoad(&request);
}

struct SaveHost {
    BitmapRecord source{};
    BitmapRecord rendering{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> rowBuffer;
    uint8_t colour[16] = {};
    size_t bytesPerRow = 0;
    uint32_t filesBefore = 0;
    Outcome* outcome = nullptr;
};

SaveHost* gSaveHost = nullptr;

ResultCode FLT_CALL renderForSave(BitmapRecord*, BitmapRecord** converted, int32_t, uint32_t*,
                                  uint8_t** rowBuffer, int32_t, uint32_t, uint32_t,
                                  uint8_t** colourRecord)
{
    *converted = &gSaveHost->rendering;
    *rowBuffer = gSaveHost->rowBuffer.data();
    *colourRecord = gSaveHost->colour;
    return FLT_SUCCESS;
}

ResultCode FLT_CALL rowForSave(BitmapRecord*, BitmapRecord*, uint8_t* rowBuffer, int32_t index,
                               int32_t, uint32_t, uint32_t, uint32_t, uint8_t*)
{
    const size_t n = gSaveHost->bytesPerRow;
    if (n > 0) std::memcpy(rowBuffer, gSaveHost->pixels.data() + static_cast<size_t>(index) * n, n);
    return FLT_SUCCESS;
}

ResultCode FLT_CALL releaseAfterSave(BitmapRecord*, BitmapRecord**, uint32_t*, uint8_t**, uint8_t**)
{
    ++gSaveHost->outcome->releaseCalls;
    if (hkOpenFileCount() != gSaveHost->filesBefore) gSaveHost->outcome->releasedAfterClose = false;
    return FLT_SUCCESS;
}

ResultCode runSave(int width, int height, Outcome* outcome)
{
    SaveHost host;
    host.source.orientation = ORIENTATION_TOP_DOWN;
    host.rendering.orientation = ORIENTATION_TOP_DOWN;
    host.rendering.width = width;
    host.rendering.height = height;
    host.bytesPerRow = static_cast<size_t>((width + 7) / 8);
    host.pixels = picture(width, height);
    host.rowBuffer.assign(std::max<size_t>(host.bytesPerRow, 1), 0);
    host.colour[COLOUR_RECORD_INVERT_OFFSET] = 200;
    host.filesBefore = hkOpenFileCount();
    host.outcome = outcome;

    hkRemoveMemoryFile(memPath("save.xbm").c_str());
    const std::u16string path = memPath("save.xbm");
    auto request = std::make_unique<SaveRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->fileName = path.c_str();
    request->bitmap = &host.source;
    request->bitsPerPixel = 1;
    request->prepareCallback = renderForSave;
    request->getRowCallback = rowForSave;
    request->releaseCallback = releaseAfterSave;
    gSaveHost = &host;
    const ResultCode result = fltSave(request.get());
    gSaveHost = nullptr;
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
};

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

    std::vector<Scenario> list = {
        {"info char LF", ENTRY_INFO, chars, 0, 0, FLT_SUCCESS},
        {"info short CRLF", ENTRY_INFO, shortsCrLf, 0, 0, FLT_SUCCESS},
        {"info DXF", ENTRY_INFO, dxf, 0, 0, FLT_ERR_BAD_FORMAT},
        {"info truncated head", ENTRY_INFO, truncatedHead, 0, 0, FLT_ERR_BAD_TEXT},
        {"info zero height", ENTRY_INFO, zeroHeight, 0, 0, FLT_ERR_BAD_FORMAT},
        {"info empty", ENTRY_INFO, "", 0, 0, FLT_ERR_BAD_TEXT},
    };
    const std::vector<Scenario> more = {
        {"load char LF", ENTRY_LOAD, chars, 9, 2, FLT_SUCCESS},
        {"load short CRLF", ENTRY_LOAD, shortsCrLf, 24, 3, FLT_SUCCESS},
        {"load lines over 255 bytes", ENTRY_LOAD, longLines, 300, 3, FLT_SUCCESS},
        {"load rows over many lines", ENTRY_LOAD, wideRows, 2400, 2, FLT_SUCCESS},
        {"load zero rows", ENTRY_LOAD, chars, 9, 0, FLT_SUCCESS},
        {"load truncated array", ENTRY_LOAD, truncatedArray, 9, 2, FLT_ERR_BAD_TEXT},
        {"save 9 x 2", ENTRY_SAVE, "", 9, 2, FLT_SUCCESS},
        {"save rows over several buffers", ENTRY_SAVE, "", 2400, 2, FLT_SUCCESS},
        {"save last row of 146 bytes", ENTRY_SAVE, "", 1168, 2, FLT_SUCCESS},
        {"save zero rows", ENTRY_SAVE, "", 9, 0, FLT_SUCCESS},
    };
    list.insert(list.end(), more.begin(), more.end());
    return list;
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

// The header reader alone on a text: its result and its calls of each operation.
struct HeaderCalls {
    ResultCode result;
    uint32_t seeks, reads, allocations;
};

HeaderCalls headerCalls(const std::string& text)
{
    const HostFile file = xbmtest::openText(text, "header.xbm");
    hkReset();
    XbmHeader header;
    HeaderCalls calls{};
    calls.result = readXbmHeader(file, &header);
    calls.seeks = hkCallCount(HK_SEEK);
    calls.reads = hkCallCount(HK_READ);
    calls.allocations = hkCallCount(HK_ALLOC);
    hkReset();
    hostClose(file);
    return calls;
}

// What the clean run tells about the roles of the calls.
struct Plan {
    const Scenario* scenario;
    Outcome clean;
    HeaderCalls header;
    uint32_t counts[HK_OPERATION_COUNT];
};

// The results acceptable when the nth call of a kind fails.
std::vector<ResultCode> expectedResults(const Plan& plan, const FaultKind& kind, uint32_t n)
{
    const Scenario& s = *plan.scenario;
    const ResultCode clean = s.unfaulted;
    const bool dxf = s.entry == ENTRY_INFO && s.unfaulted == FLT_ERR_BAD_FORMAT &&
                     plan.counts[HK_SEEK] == 2 && plan.counts[HK_READ] == 1;
    switch (s.entry) {
    case ENTRY_INFO: {
        // The guard's calls come first: one allocation, one seek, one read, and for DXF text a
        // seek back; the header reader's follow.
        const uint32_t guardSeeks = dxf ? 2 : 1;
        if (kind.operation == HK_ALLOC) return {n == 1 ? plan.header.result : FLT_ERR_NO_MEMORY};
        if (kind.operation == HK_READ) return {n == 1 ? plan.header.result : FLT_ERR_READ};
        if (kind.operation == HK_SEEK) {
            if (n <= guardSeeks) return {clean};
            const uint32_t h = n - guardSeeks;  // the header reader's own numbering
            // The entry position query is needed to restore the host's position; the restoring
            // seek itself is not examined.
            if (h == plan.header.seeks) return {clean};
            return {FLT_ERR_SEEK};
        }
        return {clean};
    }
    case ENTRY_LOAD: {
        if (kind.operation == HK_OPEN) return {FLT_ERR_FILE_OPEN};
        // The header's copy of the name and the row buffer.
        if (kind.operation == HK_ALLOC) return {FLT_ERR_NO_MEMORY};
        if (kind.operation == HK_READ) return {FLT_ERR_READ};
        if (kind.operation != HK_SEEK) return {clean};
        if (n <= plan.header.seeks) {
            return {n == plan.header.seeks ? clean : FLT_ERR_SEEK};
        }
        // The seek to the first value, and every seek of the rows: the line reader's position
        // queries and seeks, and the decoder's seek back behind a row's last comma, which the
        // decoder reports because a file left behind the line would lose the values on it.
        return {FLT_ERR_SEEK};
    }
    case ENTRY_SAVE:
        if (kind.operation == HK_OPEN) return {FLT_ERR_FILE_OPEN};
        if (kind.operation == HK_ALLOC) return {FLT_ERR_BUFFER_ALLOC};
        if (kind.operation == HK_SEEK) return {FLT_ERR_SEEK};
        if (kind.operation == HK_WRITE) return {FLT_ERR_WRITE};
        // A close that loses the gathered bytes fails a save whose rows were all written.
        if (kind.operation == HK_CLOSE) return {clean == FLT_SUCCESS ? FLT_ERR_WRITE : clean};
        return {clean};
    }
    return {clean};
}

std::string describe(const std::vector<ResultCode>& results)
{
    std::string text;
    for (ResultCode r : results) text += (text.empty() ? "" : " or ") + std::to_string(r);
    return text;
}

class FaultSweep : public xbmtest::KernelTest {};

TEST_F(FaultSweep, EveryCallFailsOnceWithTheResultOfItsRole)
{
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        Plan plan{};
        plan.scenario = &s;
        plan.header = headerCalls(s.text);

        const uint32_t allocationsBefore = hkLiveAllocationCount();
        const uint32_t filesBefore = hkOpenFileCount();
        hkReset();
        plan.clean.result = run(s, &plan.clean);
        for (int op = 0; op < HK_OPERATION_COUNT; ++op) plan.counts[op] = hkCallCount(op);
        ASSERT_EQ(plan.clean.result, s.unfaulted) << "clean run: have " << plan.clean.result
                                                  << ", want " << s.unfaulted;

        uint32_t runs = 0;
        for (const FaultKind& kind : kFaultKinds) {
            // fltInfo's file is opened by the host, not by the module.
            if (s.entry == ENTRY_INFO && kind.operation == HK_OPEN) continue;
            for (uint32_t n = 1; n <= plan.counts[kind.operation]; ++n) {
                SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " of " +
                             std::to_string(plan.counts[kind.operation]));
                hkReset();
                hkArmFault(kind.operation, kind.fault, n);
                Outcome outcome;
                outcome.result = run(s, &outcome);
                hkReset();
                ++runs;

                const std::vector<ResultCode> want = expectedResults(plan, kind, n);
                EXPECT_NE(std::find(want.begin(), want.end(), outcome.result), want.end())
                    << "have " << outcome.result << ", want " << describe(want);
                EXPECT_EQ(hkLiveAllocationCount(), allocationsBefore)
                    << "have live: " << xbmtest::liveAllocations() << "want none";
                EXPECT_EQ(hkOpenFileCount(), filesBefore) << "files left open";
                if (s.entry == ENTRY_INFO) {
                    EXPECT_TRUE(outcome.hostFileOpen) << "have the host's file closed, want open";
                }
                if (s.entry == ENTRY_SAVE) {
                    EXPECT_EQ(outcome.releaseCalls, 1) << "have release calls "
                                                       << outcome.releaseCalls << ", want 1";
                    EXPECT_TRUE(outcome.releasedAfterClose)
                        << "have release before the close, want after";
                }
                if (testing::Test::HasFailure()) return;
            }
        }
        // Every scenario reaches the kernel; a sweep of nothing would prove nothing.
        EXPECT_GT(runs, 0u) << "have no faulted run, want one per call";
    }
}

}  // namespace

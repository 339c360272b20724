// The callbacks of the save, as the imaging host answers them.
//
// The callbacks receive only 32-bit values besides the bitmap pointers, so they find their
// context through the source bitmap: it is the first member of the host's record of the save.
// Prepare hands out a rendering record, a buffer of one row and a colour record; get-row renders
// the next row of the input straight into that buffer; release gives everything back. The
// picture is never held here: the filter asks for the rows in the direction of the source
// bitmap, top-down for this host's, so row n is asked for right after row n - 1 and is read
// from the input just then. (A bottom-up source would have the filter ask for the last row first,
// and the picture would have to be held whole; this host's source bitmap is top-down always.)
// A source that holds its picture whole anyway (heldRow) hands its rows out from there.
#include "filter_host/xbm_saver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostkernel/hostkernel_services.h"

namespace {

// Black is colour 1 of the rendering, so the colour record says "no complement": zero bits are
// white. Calling them black makes the filter complement every value, which exchanges the colours.
constexpr uint8_t kColourOfZeroBits = 255;
constexpr uint8_t kColourOfZeroBitsInverted = 0;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct Rendering {
    BitmapRecord bitmap{};
    // From calloc: a very wide row's pages are taken only as its pixels arrive.
    std::unique_ptr<uint8_t, FreeDeleter> rowBuffer;
    // Two palette entries (blue, green, red, 0) behind a host header of 8 bytes; byte 10 is the
    // red of the colour that 0 bits stand for, and the filter complements when it is dark.
    uint8_t colourRecord[16] = {};
    size_t rowBytes = 0;
    int32_t nextRow = 0;  // the row that the source gives next
};

struct SaveContext {
    BitmapRecord source;  // first: the callbacks find the context from its address
    RowSource* rows;
    std::unique_ptr<Rendering>* rendering;
    bool invert;
};
static_assert(std::is_standard_layout<SaveContext>::value, "the source bitmap is the context");

SaveContext* contextOf(BitmapRecord* bitmap)
{
    return reinterpret_cast<SaveContext*>(bitmap);
}

ResultCode FLT_CALL prepare(BitmapRecord* bitmap, BitmapRecord** convertedBitmap, int32_t,
                            uint32_t*, uint8_t** rowBuffer, int32_t, uint32_t, uint32_t,
                            uint8_t** colourRecord)
{
    // Nothing may be thrown through the filter.
    try {
        SaveContext* context = contextOf(bitmap);
        RowSource& source = *context->rows;
        auto rendering = std::make_unique<Rendering>();
        rendering->bitmap.width = source.width();
        rendering->bitmap.height = source.height();
        rendering->bitmap.orientation = ORIENTATION_TOP_DOWN;
        rendering->rowBytes = packedRowBytes(static_cast<uint64_t>(source.width()));
        // Never empty, so that the filter always receives a valid pointer.
        rendering->rowBuffer.reset(static_cast<uint8_t*>(std::calloc(rendering->rowBytes + 1, 1)));
        if (rendering->rowBuffer == nullptr) return FLT_ERR_NO_MEMORY;
        const uint8_t zeroBits = context->invert ? kColourOfZeroBitsInverted : kColourOfZeroBits;
        rendering->colourRecord[8] = zeroBits;
        rendering->colourRecord[9] = zeroBits;
        rendering->colourRecord[10] = zeroBits;

        *convertedBitmap = &rendering->bitmap;
        *rowBuffer = rendering->rowBuffer.get();
        *colourRecord = rendering->colourRecord;
        *context->rendering = std::move(rendering);
        return FLT_SUCCESS;
    } catch (const std::bad_alloc&) {
        return FLT_ERR_NO_MEMORY;
    }
}

ResultCode FLT_CALL getRow(BitmapRecord* bitmap, BitmapRecord*, uint8_t* rowBuffer,
                           int32_t rowIndex, int32_t, uint32_t, uint32_t, uint32_t, uint8_t*)
{
    SaveContext* context = contextOf(bitmap);
    Rendering* rendering = context->rendering->get();
    if (rendering == nullptr || rowIndex < 0 || rowIndex >= rendering->bitmap.height) {
        return FLT_ERR_BAD_BUFFER;
    }
    if (const uint8_t* held = context->rows->heldRow(rowIndex)) {
        if (rendering->rowBytes > 0) std::memcpy(rowBuffer, held, rendering->rowBytes);
        return FLT_SUCCESS;
    }
    // Streamed rows come in order only.
    if (rowIndex != rendering->nextRow) return FLT_ERR_BAD_BUFFER;
    // Nothing may be thrown through the filter.
    try {
        if (!context->rows->nextRow(rowBuffer)) return FLT_ERR_READ;
    } catch (const std::bad_alloc&) {
        return FLT_ERR_NO_MEMORY;
    }
    ++rendering->nextRow;
    return FLT_SUCCESS;
}

ResultCode FLT_CALL release(BitmapRecord* bitmap, BitmapRecord** convertedBitmap, uint32_t*,
                            uint8_t** rowBuffer, uint8_t** colourRecord)
{
    contextOf(bitmap)->rendering->reset();
    *convertedBitmap = nullptr;
    *rowBuffer = nullptr;
    *colourRecord = nullptr;
    return FLT_SUCCESS;
}

// The output binding of one save, removed at its end whatever happened.
class BoundOutput {
public:
    BoundOutput(const std::u16string& path, int descriptor)
        : bound_(hkBindOutput(path.c_str(), descriptor) != 0)
    {
    }
    ~BoundOutput()
    {
        if (bound_) hkUnbindOutput();
    }
    BoundOutput(const BoundOutput&) = delete;
    BoundOutput& operator=(const BoundOutput&) = delete;

private:
    bool bound_;
};

}  // namespace

ResultCode saveThroughFilter(const FilterLibrary& filter, RowSource& source,
                             const std::u16string& path, bool invert, int descriptor)
{
    std::unique_ptr<Rendering> rendering;
    auto context = std::make_unique<SaveContext>();
    std::memset(&context->source, 0, sizeof context->source);
    context->source.width = source.width();
    context->source.height = source.height();
    context->source.orientation = ORIENTATION_TOP_DOWN;
    context->rows = &source;
    context->rendering = &rendering;
    context->invert = invert;

    auto request = std::make_unique<SaveRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->fileName = path.c_str();
    request->bitsPerPixel = 1;
    request->bitmap = &context->source;
    request->prepareCallback = &prepare;
    request->getRowCallback = &getRow;
    request->releaseCallback = &release;
    const BoundOutput bound(path, descriptor);
    return filter.save(request.get());
}

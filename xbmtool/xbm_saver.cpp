// The callbacks of the save, as the imaging host answers them.
//
// The callbacks receive only 32-bit values besides the bitmap pointers, so they find their
// context through the source bitmap: it is the first member of the host's record of the save.
// Prepare renders the whole picture at 1 bit per pixel, dark as set bits, and hands out that
// rendering, a buffer of one row and a colour record; get-row copies one rendered row into the
// buffer; release gives everything back.
#include "xbm_saver.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "bilevel_rendering.h"

namespace {

// Black is colour 1 of the rendering, so the colour record says "no complement": zero bits are
// white. Calling them black makes the filter complement every value, which exchanges the colours.
constexpr uint8_t kColourOfZeroBits = 255;
constexpr uint8_t kColourOfZeroBitsInverted = 0;

struct RenderedPicture {
    BitmapRecord bitmap{};
    // A bilevel picture is its own rendering and is read in place; any other is rendered into
    // ownRows once.
    std::vector<uint8_t> ownRows;
    const uint8_t* rows = nullptr;
    std::vector<uint8_t> rowBuffer;
    // Two palette entries (blue, green, red, 0) behind a host header of 8 bytes; byte 10 is the
    // red of the colour that 0 bits stand for, and the filter complements when it is dark.
    uint8_t colourRecord[16] = {};
    size_t rowBytes = 0;
};

struct SaveContext {
    BitmapRecord source;  // first: the callbacks find the context from its address
    const Picture* picture;
    std::unique_ptr<RenderedPicture>* rendered;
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
    SaveContext* context = contextOf(bitmap);
    auto rendered = std::make_unique<RenderedPicture>();
    const Picture& picture = *context->picture;
    rendered->bitmap.width = picture.width;
    rendered->bitmap.height = picture.height;
    rendered->bitmap.orientation = ORIENTATION_TOP_DOWN;
    if (picture.kind == PictureKind::Bilevel) {
        rendered->rows = picture.packed.data();
    } else {
        rendered->ownRows = renderBilevel(picture);
        rendered->rows = rendered->ownRows.data();
    }
    rendered->rowBytes = packedRowBytes(static_cast<uint64_t>(picture.width));
    // Never empty, so that the filter always receives a valid pointer.
    rendered->rowBuffer.assign(rendered->rowBytes + 1, 0);
    const uint8_t zeroBits = context->invert ? kColourOfZeroBitsInverted : kColourOfZeroBits;
    rendered->colourRecord[8] = zeroBits;
    rendered->colourRecord[9] = zeroBits;
    rendered->colourRecord[10] = zeroBits;

    *convertedBitmap = &rendered->bitmap;
    *rowBuffer = rendered->rowBuffer.data();
    *colourRecord = rendered->colourRecord;
    *context->rendered = std::move(rendered);
    return FLT_SUCCESS;
}

ResultCode FLT_CALL getRow(BitmapRecord* bitmap, BitmapRecord*, uint8_t* rowBuffer,
                           int32_t rowIndex, int32_t, uint32_t, uint32_t, uint32_t, uint8_t*)
{
    const RenderedPicture* rendered = contextOf(bitmap)->rendered->get();
    if (rendered == nullptr || rowIndex < 0 || rowIndex >= rendered->bitmap.height) {
        return FLT_ERR_BAD_BUFFER;
    }
    if (rendered->rowBytes > 0) {  // a picture of no columns has no row data at all
        std::memcpy(rowBuffer, rendered->rows + static_cast<size_t>(rowIndex) * rendered->rowBytes,
                    rendered->rowBytes);
    }
    return FLT_SUCCESS;
}

ResultCode FLT_CALL release(BitmapRecord* bitmap, BitmapRecord** convertedBitmap, uint32_t*,
                            uint8_t** rowBuffer, uint8_t** colourRecord)
{
    contextOf(bitmap)->rendered->reset();
    *convertedBitmap = nullptr;
    *rowBuffer = nullptr;
    *colourRecord = nullptr;
    return FLT_SUCCESS;
}

}  // namespace

ResultCode saveThroughFilter(const FilterLibrary& filter, const Picture& picture,
                             const std::u16string& path, bool invert)
{
    std::unique_ptr<RenderedPicture> rendered;
    auto context = std::make_unique<SaveContext>();
    std::memset(&context->source, 0, sizeof context->source);
    context->source.width = picture.width;
    context->source.height = picture.height;
    context->source.orientation = ORIENTATION_TOP_DOWN;
    context->picture = &picture;
    context->rendered = &rendered;
    context->invert = invert;

    auto request = std::make_unique<SaveRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->fileName = path.c_str();
    request->bitmap = &context->source;
    request->bitsPerPixel = 1;
    request->prepareCallback = &prepare;
    request->getRowCallback = &getRow;
    request->releaseCallback = &release;
    return filter.save(request.get());
}

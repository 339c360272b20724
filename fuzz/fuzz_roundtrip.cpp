// Save then load: an arbitrary picture saved under an arbitrary file name must load back with the
// same pixels whenever the identifier that the save derived can be read back, that is when it is
// printable ASCII without blanks, at most XBM_NAME_MAX characters long and free of "#define".
//
// Input layout: width (2 bytes), height (1 byte), flags (1 byte: bit 0 inverts, bit 1 makes the
// name 64 characters longer, bit 2 gives the source bitmap a bottom-up orientation, so that the
// save writes the last row first), name length (1 byte), the name (one 16-bit character per
// byte, so bytes above 0x7F reach the locale's conversion), then the pixels, repeated as needed.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> pixels;
};

struct SaveHost {
    const Picture* picture;
    BitmapRecord source;
    BitmapRecord rendering;
    std::vector<uint8_t> rowBuffer;
    uint8_t colour[16];
    uint32_t filesBefore;
    int releases;
    bool releasedAfterClose;
};

SaveHost* gSave = nullptr;

ResultCode FLT_CALL prepare(BitmapRecord*, BitmapRecord** converted, int32_t, uint32_t*,
                            uint8_t** rowBuffer, int32_t, uint32_t, uint32_t, uint8_t** colour)
{
    *converted = &gSave->rendering;
    *rowBuffer = gSave->rowBuffer.data();
    *colour = gSave->colour;
    return FLT_SUCCESS;
}

ResultCode FLT_CALL getRow(BitmapRecord*, BitmapRecord*, uint8_t* rowBuffer, int32_t index,
                           int32_t, uint32_t, uint32_t, uint32_t, uint8_t*)
{
    const Picture& p = *gSave->picture;
    xbmfuzz::require(index >= 0 && index < p.height, "get-row index within the picture");
    if (p.bytesPerRow > 0) {
        std::memcpy(rowBuffer, p.pixels.data() + static_cast<size_t>(index) * p.bytesPerRow,
                    p.bytesPerRow);
    }
    return FLT_SUCCESS;
}

ResultCode FLT_CALL release(BitmapRecord*, BitmapRecord**, uint32_t*, uint8_t**, uint8_t**)
{
    ++gSave->releases;
    if (hkOpenFileCount() != gSave->filesBefore) gSave->releasedAfterClose = false;
    return FLT_SUCCESS;
}

struct LoadSink {
    const Picture* picture;
    uint8_t mask;
    bool reversed;  // the file holds the picture's rows from the last to the first
    int32_t nextRow;
};

LoadSink* gLoad = nullptr;

ResultCode FLT_CALL takeRow(uint32_t, BitmapRecord*, uint8_t* row, int32_t, int32_t index, int32_t,
                            uint32_t)
{
    const Picture& p = *gLoad->picture;
    xbmfuzz::require(index == gLoad->nextRow && index < p.height, "loaded rows in order");
    const int32_t source = gLoad->reversed ? p.height - 1 - index : index;
    const uint8_t* want = p.pixels.data() + static_cast<size_t>(source) * p.bytesPerRow;
    for (size_t i = 0; i < p.bytesPerRow; ++i) {
        if (row[i] != static_cast<uint8_t>(want[i] ^ gLoad->mask)) {
            std::fprintf(stderr, "row %d byte %zu: have 0x%02x, want 0x%02x\n",
                         static_cast<int>(index), i, row[i], want[i] ^ gLoad->mask);
            xbmfuzz::require(false, "the round trip keeps every pixel");
        }
    }
    ++gLoad->nextRow;
    return FLT_SUCCESS;
}

// The identifier as the save wrote it, from the array's declaration line.
bool savedIdentifier(const std::string& text, std::string* identifier)
{
    const size_t second = text.find('\n', text.find('\n') + 1);
    if (second == std::string::npos) return false;
    const std::string opening = "static unsigned char ";
    const std::string closing = "_bits[] = { ";
    const size_t begin = second + 1;
    if (text.compare(begin, opening.size(), opening) != 0) return false;
    const size_t end = text.find(closing, begin + opening.size());
    if (end == std::string::npos) return false;
    *identifier = text.substr(begin + opening.size(), end - begin - opening.size());
    return true;
}

// A save into memory can fail only for its name: an 8-bit path beyond 259 bytes, or an identifier
// beyond the 222 characters that the array's line holds. Names outside ASCII depend on the locale.
bool mustSave(const std::u16string& path)
{
    if (path.size() > 259) return false;
    size_t identifierStart = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] >= 0x80) return false;
        if (path[i] == u'\\') identifierStart = i + 1;
    }
    return path.size() - identifierStart <= XBM_NAME_MAX + 1;
}

bool readsBack(const std::string& identifier)
{
    if (identifier.size() > XBM_NAME_MAX) return false;
    for (char c : identifier) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return identifier.find("#define") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > (1u << 16)) return 0;
    Picture picture;
    picture.width = 1 + ((data[0] | (data[1] << 8)) % 1600);
    picture.height = data[2] % 24;
    const bool invert = (data[3] & 1) != 0;
    const size_t nameLength = data[4] + ((data[3] & 2) != 0 ? 64u : 0u);
    size_t at = 5;
    std::u16string path = u"mem:";
    for (size_t i = 0; i < nameLength && at < size; ++i, ++at) {
        path.push_back(data[at] == 0 ? u'0' : static_cast<char16_t>(data[at]));
    }
    picture.bytesPerRow = static_cast<size_t>((picture.width + 7) / 8);
    picture.pixels.resize(picture.bytesPerRow * static_cast<size_t>(picture.height));
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = at < size ? data[at + i % (size - at)] : static_cast<uint8_t>(i);
    }

    hkEnableMemoryFiles(1);
    hkRemoveMemoryFile(path.c_str());
    SaveHost host{};
    host.picture = &picture;
    const bool bottomUp = (data[3] & 4) != 0;
    host.source.orientation = bottomUp ? 4 : ORIENTATION_TOP_DOWN;
    host.rendering.orientation = ORIENTATION_TOP_DOWN;
    host.rendering.width = picture.width;
    host.rendering.height = picture.height;
    host.rowBuffer.assign(picture.bytesPerRow, 0);
    host.colour[COLOUR_RECORD_INVERT_OFFSET] = invert ? 100 : 200;
    host.filesBefore = hkOpenFileCount();
    host.releasedAfterClose = true;
    auto request = std::make_unique<SaveRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->fileName = path.c_str();
    request->bitmap = &host.source;
    request->bitsPerPixel = 1;
    request->prepareCallback = prepare;
    request->getRowCallback = getRow;
    request->releaseCallback = release;

    const xbmfuzz::KernelState before = xbmfuzz::kernelState();
    gSave = &host;
    const ResultCode saved = fltSave(request.get());
    gSave = nullptr;
    xbmfuzz::requireSameState(before, "fltSave");
    xbmfuzz::require(host.releases == 1, "release is called exactly once");
    xbmfuzz::require(host.releasedAfterClose, "release comes after the close");

    std::string text;
    const int32_t length = hkMemoryFileSize(path.c_str());
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        hkGetMemoryFile(path.c_str(), &text[0], static_cast<uint32_t>(length));
    }
    std::string identifier;
    const bool declared = savedIdentifier(text, &identifier);
    if (saved != FLT_SUCCESS) {
        xbmfuzz::require(!mustSave(path), "a save in memory succeeds unless its name is too long");
        hkRemoveMemoryFile(path.c_str());
        return 0;
    }
    xbmfuzz::require(declared, "the saved text declares its array");
    if (picture.height == 0 || !readsBack(identifier)) {
        hkRemoveMemoryFile(path.c_str());
        return 0;
    }

    auto bitmap = std::make_unique<BitmapRecord>();
    bitmap->width = picture.width;
    bitmap->height = picture.height;
    LoadSink sink{&picture, static_cast<uint8_t>(invert ? 0xFF : 0x00), bottomUp, 0};
    LoadRequest load{};
    load.fileName = path.c_str();
    load.bitmap = bitmap.get();
    load.rowCallback = takeRow;
    gLoad = &sink;
    const ResultCode loaded = fltLoad(&load);
    gLoad = nullptr;
    xbmfuzz::requireSameState(before, "fltLoad");
    if (loaded != FLT_SUCCESS) {
        std::fprintf(stderr, "identifier \"%s\", %d x %d: load returned %d\n", identifier.c_str(),
                     static_cast<int>(picture.width), static_cast<int>(picture.height),
                     static_cast<int>(loaded));
        xbmfuzz::require(false, "saved text loads back");
    }
    xbmfuzz::require(sink.nextRow == picture.height, "every row loads back");
    hkRemoveMemoryFile(path.c_str());
    return 0;
}

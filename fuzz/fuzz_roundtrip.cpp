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
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> pixels;
};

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
    xbmtest::SaveHost host;
    host.setPixels(picture.width, picture.height, picture.pixels);
    const bool bottomUp = (data[3] & 4) != 0;
    host.source.orientation = bottomUp ? 4 : ORIENTATION_TOP_DOWN;
    host.setColourByte(invert ? 100 : 200);
    auto request = std::make_unique<SaveRequest>(host.request(path));

    const xbmtest::KernelState before = xbmtest::kernelState();
    const ResultCode saved = fltSave(request.get());
    xbmfuzz::requireSameState(before, "fltSave");
    if (!host.argumentsAsExpected) {
        std::fprintf(stderr, "%s\n", host.argumentTrouble.c_str());
        xbmfuzz::require(false, "the callbacks are called with the host's arguments");
    }
    xbmfuzz::require(host.releaseCalls == 1, "release is called exactly once");
    xbmfuzz::require(host.releasedAfterClose(), "release comes after the close");

    const std::string text = xbmtest::memoryFile(path.c_str());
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

    xbmtest::LoadHost sink;
    const ResultCode loaded = sink.load(path, picture.width, picture.height);
    xbmfuzz::requireSameState(before, "fltLoad");
    if (loaded != FLT_SUCCESS) {
        std::fprintf(stderr, "identifier \"%s\", %d x %d: load returned %d\n", identifier.c_str(),
                     static_cast<int>(picture.width), static_cast<int>(picture.height),
                     static_cast<int>(loaded));
        xbmfuzz::require(false, "saved text loads back");
    }
    xbmfuzz::require(sink.inOrder, "loaded rows in order");
    xbmfuzz::require(sink.rowsDelivered == picture.height, "every row loads back");
    // The file holds the picture's rows from the last to the first when the source is bottom-up.
    const uint8_t mask = invert ? 0xFF : 0x00;
    for (const xbmtest::LoadHost::Delivery& delivery : sink.deliveries) {
        const int32_t y = delivery.rowIndex;
        const int32_t source = bottomUp ? picture.height - 1 - y : y;
        const uint8_t* want =
            picture.pixels.data() + static_cast<size_t>(source) * picture.bytesPerRow;
        for (size_t i = 0; i < picture.bytesPerRow; ++i) {
            if (delivery.row[i] != static_cast<uint8_t>(want[i] ^ mask)) {
                std::fprintf(stderr, "row %d byte %zu: have 0x%02x, want 0x%02x\n",
                             static_cast<int>(y), i, delivery.row[i], want[i] ^ mask);
                xbmfuzz::require(false, "the round trip keeps every pixel");
            }
        }
    }
    hkRemoveMemoryFile(path.c_str());
    return 0;
}

#include "pictures/picture_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "os/file_io.h"
#include "pictures/picture_formats.h"
#include "pictures/input_stream.h"

HeldPicture::HeldPicture(Picture picture) : picture_(std::move(picture))
{
    width_ = picture_.width;
    height_ = picture_.height;
}

bool HeldPicture::nextRow(uint8_t* row)
{
    const size_t rowBytes = packedRowBytes(static_cast<uint64_t>(width_));
    if (next_ < height_ && rowBytes > 0) std::memcpy(row, heldRow(next_), rowBytes);
    ++next_;
    return true;
}

const uint8_t* HeldPicture::heldRow(int32_t y) const
{
    return picture_.packed.data() +
           static_cast<size_t>(y) * packedRowBytes(static_cast<uint64_t>(width_));
}

namespace {

// Whether the first bytes open as one of the formats that reader reads.
bool opensAsReadBy(PictureReader reader, const unsigned char* head, size_t count)
{
    for (const PictureFormat& format : pictureFormats()) {
        if (format.reader != reader) continue;
        // Only the magic itself: what follows it is the reader's to judge.
        PictureFormat bare = format;
        if (bare.magicKind == MagicKind::Word) bare.magicKind = MagicKind::Exact;
        if (opensAs(bare, head, count)) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<RowSource> openPicture(const std::string& path, const std::string& format,
                                       const RenderOptions& rendering, std::string* error)
{
    auto in = std::make_unique<InputStream>();
    if (!in->open(path, error)) return nullptr;
    // The first bytes stay in the stream for the reader that takes it.
    const unsigned char* head = nullptr;
    const size_t count = in->peek(&head, 8);
    if (in->readError() != 0) {
        // A directory opens on Linux, and its first read says what it is.
        const bool directory = in->readError() == EISDIR;
        *error = withReason(directory ? "cannot open the file" : "cannot read the file",
                            in->readError());
        return nullptr;
    }
    const PictureFormat* chosen = format.empty() ? nullptr : formatNamed(format);
    if (!format.empty() && (chosen == nullptr || chosen->reader == nullptr)) {
        std::vector<std::string> names;
        for (const PictureFormat* read : formatsRead()) names.push_back(read->name);
        *error = "cannot read \"" + format + "\" pictures (" + listed(names) + ")";
        return nullptr;
    }
    // Unnamed, the format is what the first bytes say; the first reader's, where they say none.
    const std::vector<const PictureFormat*> read = formatsRead();
    for (size_t i = 0; chosen == nullptr && i < read.size(); ++i) {
        if (opensAsReadBy(read[i]->reader, head, count)) chosen = read[i];
    }
    if (chosen == nullptr) chosen = read.front();
    if (!opensAsReadBy(chosen->reader, head, count)) {
        // XBM is read by the filter, which opens it by name: from standard input it is staged
        // first, which only a named format asks for.
        const bool xbm = count >= 2 && ((head[0] == '#' && head[1] == 'd') ||
                                        (head[0] == '/' && head[1] == '*'));
        std::vector<const PictureFormat*> same;
        for (const PictureFormat* other : read) {
            if (other->reader == chosen->reader) same.push_back(other);
        }
        *error = xbm && path == "-" && chosen->reader == read.front()->reader
                     ? "XBM text, it seems: name it with --from xbm to rewrite it"
                     : "not a " + listed(descriptionsOf(same)) + " file";
        return nullptr;
    }
    return chosen->reader(std::move(in), rendering, error);
}

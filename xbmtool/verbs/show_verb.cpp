// xbmtool show: the picture drawn in the terminal. It streams: each row that fltLoad delivers, or
// that the reader of a PBM, PGM, PPM or PNG picture renders at 1 bit per pixel (as convert does
// by default), is drawn as it arrives.
#include <cstdio>
#include <memory>
#include <vector>

#include "pictures/format_sniffer.h"
#include "pictures/inverted_rows.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_reader.h"
#include "files/staged_input.h"
#include "pictures/terminal_view.h"
#include "base/messages.h"
#include "base/user_locale.h"
#include "verbs/verbs.h"
#include "filter_host/xbm_loader.h"

namespace {

// A picture of another format than XBM into sink, row by row; the exit status.
int drawPicture(const std::string& path, const std::string& format, const std::string& shown,
                RowSink& sink)
{
    std::string error;
    const std::unique_ptr<RowSource> picture = openPicture(path, format, RenderOptions{}, &error);
    if (picture == nullptr) {
        reportError(shown, error);
        return 1;
    }
    const std::string sinkName = sink.shownName().empty() ? shown : sink.shownName();
    if (!sink.begin(picture->width(), picture->height(), &error)) {
        reportError(sinkName, error);
        return 1;
    }
    std::vector<uint8_t> row(packedRowBytes(static_cast<uint64_t>(picture->width())));
    for (int32_t y = 0; y < picture->height(); ++y) {
        if (!picture->nextRow(row.data())) {
            reportError(shown, picture->error());
            return 1;
        }
        if (!sink.row(row.data(), y, &error)) {
            reportError(sinkName, error);
            return 1;
        }
    }
    if (!sink.finish(&error)) {
        reportError(sinkName, error);
        return 1;
    }
    return 0;
}

}  // namespace

int runShow(const FilterLibrary& filter, const std::string& file, int columns, bool invert)
{
    std::string error;
    StagedInput input;
    const std::string shown = shownInput(file);
    if (!input.open(file, &error)) {
        reportError(shown, error);
        return 1;
    }
    // A reader that stops early (head) leaves a broken pipe: the write fails and the staged input
    // is removed on the way out, as on any failure.
    installInterruptCleanup();
    TerminalView view(stdout, columns > 0 ? columns : terminalColumns(), userLocaleIsUtf8());
    InvertedRows inverted(view);
    RowSink& sink = invert ? inverted : static_cast<RowSink&>(view);
    // What the first bytes say; the filter judges all else (and says why it is no XBM).
    const std::string format = sniffFileFormat(input.path());
    if (format.empty() || format == kFilterFormat) {
        return loadXbmReported(filter, shown, input.path(), sink);
    }
    return drawPicture(input.path(), format, shown, sink);
}

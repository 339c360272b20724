// xbmtool convert IN.xbm OUT.pbm|OUT.png, and xbmtool show.
//
// Both stream: each row that fltLoad delivers goes straight to the output, so the tool holds one
// row of the picture, never the whole of it.
#include <cstdio>
#include <memory>

#include "inverted_rows.h"
#include "pbm_writer.h"
#include "png_writer.h"
#include "staged_files.h"
#include "terminal_view.h"
#include "tool.h"
#include "xbm_loader.h"

namespace {

#if defined(XBMTOOL_HAS_PNG_OUTPUT)
const char kWritable[] = "pbm or png";
#else
const char kWritable[] = "pbm only";
#endif

// Must pass before sinkFor is called, which falls back to PBM for whatever it does not know: in a
// build without PNG output, "png" would otherwise give a PBM file.
bool canWrite(const std::string& format)
{
#if defined(XBMTOOL_HAS_PNG_OUTPUT)
    if (format == "png") return true;
#endif
    return format == "pbm";
}

std::unique_ptr<RowSink> sinkFor(const std::string& format, const std::string& path)
{
#if defined(XBMTOOL_HAS_PNG_OUTPUT)
    if (format == "png") return std::make_unique<PngWriter>(path);
#endif
    (void)format;
    return std::make_unique<PbmWriter>(path);
}

}  // namespace

int runConvertFromXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    const std::string shownOutput = options.output == "-" ? "standard output" : options.output;
    const std::string shownInput = options.input == "-" ? "standard input" : options.input;
    if (!canWrite(options.toFormat)) {
        reportError(shownOutput, "this build cannot write " + options.toFormat +
                                     " (XBM converts to " + kWritable + ")");
        return 1;
    }

    std::string error;
    // loadXbm needs a path, not a stream: the file is opened once for fltInfo, closed, and opened
    // again by fltLoad under its name.
    StagedInput input;
    if (!input.open(options.input, &error)) {
        reportError(shownInput, error);
        return 1;
    }
    StagedOutput output;
    if (!output.open(options.output, &error)) {
        reportError(shownOutput, error);
        return 1;
    }
    int status;
    {
        // The sink closes its file before the output is moved into place.
        std::unique_ptr<RowSink> sink = sinkFor(options.toFormat, output.path());
        // Refers to the sink, so it is declared after it and destroyed before it.
        InvertedRows inverted(*sink);
        status = loadXbm(filter, shownInput, input.path(), options.invert ? inverted : *sink);
    }
    // loadXbm has reported the failure already; returning ahead of commit keeps a partial picture
    // from being moved into place.
    if (status != 0) return status;
    if (!output.commit(&error)) {
        reportError(shownOutput, error);
        return 1;
    }
    return 0;
}

int runShow(const FilterLibrary& filter, const std::string& file, int columns, bool invert)
{
    std::string error;
    StagedInput input;
    const std::string shown = file == "-" ? "standard input" : file;
    if (!input.open(file, &error)) {
        reportError(shown, error);
        return 1;
    }
    // Zero or a negative count means the terminal's own width: 0 asks terminalColumns(), 60 is
    // taken as it is.
    TerminalView view(stdout, columns > 0 ? columns : terminalColumns());
    InvertedRows inverted(view);
    // The cast gives both branches the type RowSink; in runConvertFromXbm, *sink already has it.
    return loadXbm(filter, shown, input.path(), invert ? inverted : static_cast<RowSink&>(view));
}

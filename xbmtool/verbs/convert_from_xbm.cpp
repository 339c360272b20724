// xbmtool convert IN.xbm OUT.pbm|OUT.png.
//
// The conversion streams: each row that fltLoad delivers goes straight to the output, so the tool
// holds one row of the picture, never the whole of it.
#include <memory>
#include <string>

#include "pictures/inverted_rows.h"
#include "pictures/picture_formats.h"
#include "files/staged_input.h"
#include "files/staged_output.h"
#include "base/messages.h"
#include "base/paths.h"
#include "verbs/verbs.h"
#include "filter_host/xbm_loader.h"

namespace {

// The format's writer (a format that the convert verb found one for).
std::unique_ptr<RowSink> sinkFor(const std::string& format, const StagedOutput& output)
{
    return formatNamed(format)->writer(output.path(), output.descriptor());
}

// A writer whose failures are reported under the output's name, not the input's.
class OutputSink : public RowSink {
public:
    OutputSink(std::unique_ptr<RowSink> writer, const std::string& name)
        : writer_(std::move(writer)), name_(name)
    {
    }
    bool begin(int32_t width, int32_t height, std::string* error) override
    {
        return writer_->begin(width, height, error);
    }
    bool row(const uint8_t* bits, int32_t index, std::string* error) override
    {
        return writer_->row(bits, index, error);
    }
    bool finish(std::string* error) override { return writer_->finish(error); }
    std::string shownName() const override { return name_; }

private:
    std::unique_ptr<RowSink> writer_;
    std::string name_;
};

}  // namespace

int runConvertFromXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    const std::string shownOutput = ::shownOutput(options.output);
    const std::string shownInput = ::shownInput(options.input);
    std::string error;
    // The writers write any file they can open, so a device or FIFO is written in place. The
    // output is opened before any of the input is read (standard input is read whole here), so
    // that its directory is found while the path still means what it meant at the start.
    StagedOutput output(OutputWriter::Stream, options.staging, options.sync);
    if (!output.open(options.output, baseNameOf(options.output), &error)) {
        reportError(shownOutput, error);
        return 1;
    }
    StagedInput input;
    if (!input.open(options.input, &error)) {
        reportError(shownInput, error);
        return 1;
    }
    int status;
    {
        // The sink closes its file before the output is moved into place.
        OutputSink sink(sinkFor(options.toFormat, output), shownOutput);
        InvertedRows inverted(sink);
        status = loadXbmReported(filter, shownInput, input.path(),
                                 options.invert ? inverted : static_cast<RowSink&>(sink));
    }
    input.finished();
    if (status != 0) return status;
    if (!output.commit(&error)) {
        reportError(shownOutput, error);
        return 1;
    }
    return 0;
}

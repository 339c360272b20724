// xbmtool convert IN OUT.xbm: a PBM, PGM, PPM or PNG picture saved through fltSave.
//
// The output is opened first, before any of the input is read, so that its directory is found
// while the path still means what it meant when the tool was started, however long the input
// takes to arrive. Then the input's header is read, its rows while the filter saves them
// (picture_reader.h): a fault in its data ends the save, which then fails as a whole, and is
// reported as the input's.
//
// An XBM input (a new name, --invert, or the text rewritten as the filter writes it) is loaded
// through fltLoad first and held, at one bit per pixel, and then saved through fltSave: the load
// delivers its rows only while the filter's load runs, and the save asks for them only while the
// filter's save runs. Being read whole before the save starts, the input may be the output.
//
// The filter names the picture after the file that it opens, so it is handed a path that ends in
// the target's own name (StagedOutput): one bound to the output's unnamed file where the file
// system makes them, else the file staged under that name. The result is put in place only when
// the save succeeded, its close included: a failed save leaves nothing behind and never touches
// the target.
#include <cstring>
#include <memory>
#include <string>

#include "hostkernel/hostkernel_controls.h"
#include "filter_host/xbm_loader.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_reader.h"
#include "cli/result_text.h"
#include "output/staged_input.h"
#include "output/staged_output.h"
#include "cli/tool_messages.h"
#include "verbs/verbs.h"
#include "cli/user_locale.h"
#include "filter_host/xbm_saver.h"

namespace {

// The name that the picture is saved under: the target's, or for standard output the input's
// with the extension .xbm.
std::string outputName(const ConvertOptions& options)
{
    if (options.output != "-") return baseNameOf(options.output);
    if (options.input == "-") return "noname.xbm";
    return stemOf(options.input) + ".xbm";
}

// Every row that fltLoad delivers, kept.
class HoldingSink : public RowSink {
public:
    bool begin(int32_t width, int32_t height, std::string* /*error*/) override
    {
        picture_.width = width;
        picture_.height = height;
        rowBytes_ = packedRowBytes(static_cast<uint64_t>(width));
        picture_.packed.reserve(rowBytes_ * static_cast<size_t>(height));
        return true;
    }
    bool row(const uint8_t* bits, int32_t /*index*/, std::string* /*error*/) override
    {
        picture_.packed.insert(picture_.packed.end(), bits, bits + rowBytes_);
        return true;
    }
    bool finish(std::string* /*error*/) override { return true; }
    Picture take() { return std::move(picture_); }

private:
    Picture picture_;
    size_t rowBytes_ = 0;
};

// The output opened under the name that the picture is saved under; false after a message.
bool openOutput(const ConvertOptions& options, StagedOutput* output)
{
    std::string error;
    const std::string name = options.name.empty() ? outputName(options) : options.name;
    if (name.empty()) {
        reportError(options.output, "names a directory, not a file");
        return false;
    }
    if (!output->open(options.output, name, &error)) {
        reportError(::shownOutput(options.output), error);
        return false;
    }
    return true;
}

int savePicture(const FilterLibrary& filter, const ConvertOptions& options, RowSource* picture,
                const std::string& shownInput, StagedOutput& output)
{
    std::string error;
    const std::string shownOutput = ::shownOutput(options.output);
    hkClearLastError();  // so that the reason below is this save's
    const ResultCode result =
        saveThroughFilter(filter, *picture, hostPath(output.path()), options.invert,
                          output.descriptor());
    if (result != FLT_SUCCESS && !picture->error().empty()) {
        reportError(shownInput, picture->error());
        return 1;
    }
    if (result != FLT_SUCCESS) {
        // The kernel knows why a file could not be opened or written; the filter only that.
        const int reason = hkLastError();
        reportFailure(shownOutput, result, reason != 0 ? systemErrorText(reason) : std::string());
        return 1;
    }
    if (!output.commit(&error)) {
        reportError(shownOutput, error);
        return 1;
    }
    return 0;
}

int convertXbmToXbm(const FilterLibrary& filter, const ConvertOptions& options,
                    const std::string& shownInput, StagedOutput& output)
{
    std::string error;
    HoldingSink held;
    {
        StagedInput input;
        if (!input.open(options.input, &error)) {
            reportError(shownInput, error);
            return 1;
        }
        const int status = loadXbm(filter, shownInput, input.path(), held);
        input.finished();
        if (status != 0) return status;
    }
    HeldPicture picture(held.take());
    return savePicture(filter, options, &picture, shownInput, output);
}

}  // namespace

int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    const std::string shownInput = ::shownInput(options.input);
    StagedOutput output(OutputWriter::Filter, options.staging, options.sync);
    if (!openOutput(options, &output)) return 1;
    if (options.fromFormat == kFilterFormat) {
        return convertXbmToXbm(filter, options, shownInput, output);
    }
    std::string error;
    // The picture is read from the input as the save takes it, so standard input needs no staging.
    const std::unique_ptr<RowSource> picture =
        openPicture(options.input, options.fromFormat, options.rendering, &error);
    if (picture == nullptr) {
        reportError(shownInput, error);
        return 1;
    }
    return savePicture(filter, options, picture.get(), shownInput, output);
}

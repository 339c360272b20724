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
//
// A layout other than the filter's own (--style x11 or x10), or a hotspot, which the filter does
// not write, makes the filter's text a step: it is staged as the filter writes it (beside the
// target, under the name that gives the identifier), then read back in one pass and rewritten
// into the output (xbm_layout.h), which is staged as a writer of the tool's own stages it. An XBM
// input's hotspot is known only once the input is read, after the output was opened, so an XBM
// input takes that way in every layout unless --hotspot says what to write.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_kernel.h"
#include "hostkernel/hostkernel_services.h"
#include "filter_host/xbm_header_text.h"
#include "filter_host/xbm_layout.h"
#include "filter_host/xbm_loader.h"
#include "os/file_io.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_reader.h"
#include "files/staged_input.h"
#include "files/staged_output.h"
#include "base/messages.h"
#include "verbs/failure_report.h"
#include "base/paths.h"
#include "verbs/verbs.h"
#include "base/user_locale.h"
#include "filter_host/xbm_saver.h"

namespace {

// The name that the picture is saved under: the target's, or for standard output the input's
// with the extension .xbm. In the layouts of X11 and X10 the extension is no part of it, as
// X11's bitmap names a picture, and a picture of standard input is "noname", as netpbm's is.
std::string outputName(const ConvertOptions& options)
{
    const bool stem = options.style != XbmStyle::Host;
    if (options.output != "-") return stem ? stemOf(options.output) : baseNameOf(options.output);
    if (options.input == "-") return stem ? "noname" : "noname.xbm";
    return stemOf(options.input) + (stem ? "" : ".xbm");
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

// Saves the picture through the filter into output, staged already; 0, or 1 with the message.
int saveInto(const FilterLibrary& filter, const ConvertOptions& options, RowSource* picture,
             const std::string& shownInput, const std::string& shownOutput, StagedOutput& output)
{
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
    return 0;
}

// The filter's text in text, staged and saved, rewritten into output in the layout asked for.
bool rewriteInto(StagedOutput& text, StagedOutput& output, const ConvertOptions& options,
                 const RowSource& picture, const XbmHotspot& hotspot, std::string* error)
{
    const int in = text.readBack();
    if (in < 0) {
        *error = withReason("cannot read the result back", errno);
        return false;
    }
    const int out = openForWriting(output.path(), output.descriptor());
    if (out < 0) {
        *error = withReason("cannot write", errno);
        closeFile(in);
        return false;
    }
    bool ok = rewriteXbmText(in, out, options.style, picture.width(), picture.height(), hotspot,
                             error);
    closeFile(in);
    if (!closeWritten(out) && ok) {
        *error = withReason("cannot write", errno);
        ok = false;
    }
    return ok;
}

// Whether the filter's text is a step to the output rather than the output itself.
bool rewrites(const ConvertOptions& options)
{
    if (options.style != XbmStyle::Host) return true;
    if (options.hotspotGiven) return options.hotspot.present;
    return options.fromFormat == kFilterFormat;
}

// Where a conversion writes: the output, and where it rewrites, the filter's text beside it.
struct Outputs {
    bool rewrite;
    StagedOutput output;
    StagedOutput text{OutputWriter::Filter};
    explicit Outputs(const ConvertOptions& options)
        : rewrite(rewrites(options)),
          output(rewrite ? OutputWriter::Stream : OutputWriter::Filter, options.staging,
                 options.sync)
    {
    }
};

// The outputs opened, the filter's under the name that the picture is saved under; false after
// a message.
bool openOutputs(const ConvertOptions& options, Outputs* outputs)
{
    std::string error;
    const std::string name = options.name.empty() ? outputName(options) : options.name;
    if (name.empty()) {
        reportError(options.output, "names a directory, not a file");
        return false;
    }
    const bool opened =
        outputs->rewrite
            ? outputs->output.open(options.output, baseNameOf(options.output), &error) &&
                  outputs->text.openBeside(outputs->output, name, &error)
            : outputs->output.open(options.output, name, &error);
    if (!opened) {
        reportError(::shownOutput(options.output), error);
        return false;
    }
    return true;
}

// inputHotspot: an XBM input's, which is kept unless --hotspot says otherwise.
int savePicture(const FilterLibrary& filter, const ConvertOptions& options, RowSource* picture,
                const std::string& shownInput, Outputs& outputs,
                const XbmHotspot& inputHotspot = XbmHotspot())
{
    std::string error;
    const XbmHotspot hotspot = options.hotspotGiven ? options.hotspot : inputHotspot;
    if (hotspot.present && !hotspotInside(hotspot, picture->width(), picture->height())) {
        const std::string where = std::to_string(hotspot.x) + "," + std::to_string(hotspot.y) +
                                  " lies outside the picture (" +
                                  std::to_string(picture->width()) + " x " +
                                  std::to_string(picture->height()) + " pixels)";
        reportError(shownInput, options.hotspotGiven
                                    ? "--hotspot " + where
                                    : "its hotspot " + where +
                                          "; --hotspot X,Y sets another, --hotspot none drops it");
        return 1;
    }
    const std::string shownOutput = ::shownOutput(options.output);
    StagedOutput& output = outputs.output;
    if (!outputs.rewrite) {
        if (saveInto(filter, options, picture, shownInput, shownOutput, output) != 0) return 1;
        if (!output.commit(&error)) {
            reportError(shownOutput, error);
            return 1;
        }
        return 0;
    }
    if (saveInto(filter, options, picture, shownInput, shownOutput, outputs.text) != 0) return 1;
    if (!rewriteInto(outputs.text, output, options, *picture, hotspot, &error) ||
        !output.commit(&error)) {
        reportError(shownOutput, error);
        return 1;
    }
    return 0;
}

// The hotspot of the XBM file at path, which the filter has just loaded: as the codec's header
// reader reads it, the reader that the load reads the size with.
XbmHotspot hotspotOf(const std::string& path)
{
    XbmHotspot hotspot;
    const HostFile handle = hostOpen(hostPath(path).c_str(), HOST_OPEN_READ_ONLY,
                                     HOST_PERMISSION_READ);
    if (handle == HOST_FILE_INVALID) return hotspot;
    const XbmHeaderText text = readXbmHeaderText(handle);
    hostClose(handle);
    hotspot.present = text.hasHotspot;
    hotspot.x = static_cast<int32_t>(text.xHot);
    hotspot.y = static_cast<int32_t>(text.yHot);
    return hotspot;
}

int convertXbmToXbm(const FilterLibrary& filter, const ConvertOptions& options,
                    const std::string& shownInput, Outputs& outputs)
{
    std::string error;
    HoldingSink held;
    XbmHotspot hotspot;
    {
        StagedInput input;
        if (!input.open(options.input, &error)) {
            reportError(shownInput, error);
            return 1;
        }
        const int status = loadXbmReported(filter, shownInput, input.path(), held);
        if (status == 0) hotspot = hotspotOf(input.path());
        input.finished();
        if (status != 0) return status;
    }
    HeldPicture picture(held.take());
    return savePicture(filter, options, &picture, shownInput, outputs, hotspot);
}

}  // namespace

int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    const std::string shownInput = ::shownInput(options.input);
    Outputs outputs(options);
    if (!openOutputs(options, &outputs)) return 1;
    if (options.fromFormat == kFilterFormat) {
        return convertXbmToXbm(filter, options, shownInput, outputs);
    }
    std::string error;
    // The picture is read from the input as the save takes it, so standard input needs no staging.
    const std::unique_ptr<RowSource> picture =
        openPicture(options.input, options.fromFormat, options.rendering, &error);
    if (picture == nullptr) {
        reportError(shownInput, error);
        return 1;
    }
    return savePicture(filter, options, picture.get(), shownInput, outputs);
}

// xbmtool convert IN OUT.xbm: a PBM, PGM, PPM or PNG picture saved through fltSave.
//
// The input's header is read before the output is opened, its rows while the filter saves them
// (picture_reader.h): a fault in its data ends the save, which then fails as a whole, and is
// reported as the input's.
//
// The filter names the picture after the file that it writes, so the file is staged under the
// target's own name (StagedOutput), and put in place only when the save succeeded, its close
// included: a failed save leaves nothing behind and never touches the target.
#include <cstring>
#include <memory>
#include <string>

#include "../hostkernel/kernel_control.h"
#include "picture_reader.h"
#include "result_text.h"
#include "staged_files.h"
#include "tool.h"
#include "user_locale.h"
#include "xbm_saver.h"

namespace {

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name that the picture is saved under: the target's, or for standard output the input's
// with the extension .xbm.
std::string outputName(const ConvertOptions& options)
{
    if (options.output != "-") return baseNameOf(options.output);
    if (options.input == "-") return "noname.xbm";
    std::string name = baseNameOf(options.input);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + ".xbm";
}

}  // namespace

int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    std::string error;
    // The picture is read from the input as the save takes it, so standard input needs no staging.
    const std::string shownInput = options.input == "-" ? "standard input" : options.input;
    const std::unique_ptr<RowSource> picture = openPicture(
        options.input, options.fromFormat == "xbm" ? "" : options.fromFormat, &error);
    if (picture == nullptr) {
        reportError(shownInput, error);
        return 1;
    }
    const std::string name = options.name.empty() ? outputName(options) : options.name;
    if (name.empty()) {
        reportError(options.output, "names a directory, not a file");
        return 1;
    }
    const std::string shownOutput = options.output == "-" ? "standard output" : options.output;
    StagedOutput output(OutputWriter::Filter);
    if (!output.open(options.output, name, &error)) {
        reportError(shownOutput, error);
        return 1;
    }
    hkClearLastError();  // so that the reason below is this save's
    const ResultCode result =
        saveThroughFilter(filter, *picture, hostPath(output.path()), options.invert);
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

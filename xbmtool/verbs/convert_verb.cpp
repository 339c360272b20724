// xbmtool convert: which conversion the formats ask for. One side must be XBM: towards XBM the
// picture is saved through fltSave (convert_to_xbm.cpp), from XBM it is loaded through fltLoad
// and written as PBM or PNG (convert_from_xbm.cpp).
#include <string>

#include "pictures/format_sniffer.h"
#include "pictures/picture_formats.h"
#include "base/messages.h"
#include "verbs/failure_report.h"
#include "base/paths.h"
#include "filter_host/xbm_loader.h"
#include "os/os_files.h"
#include "verbs/verbs.h"

namespace {

// The format that the table gives path's extension; else the extension itself, for the message
// that no format is so named.
std::string formatByExtension(const std::string& path)
{
    const std::string extension = extensionOf(path);
    const PictureFormat* format = formatOfExtension(extension);
    return format != nullptr ? format->name : extension;
}

// The format of a picture to be saved as XBM when --from is absent: what its first bytes say, else
// its extension. Standard input is looked at by the reader that takes it.
std::string inputFormat(const std::string& input)
{
    if (input == "-") return {};
    const std::string sniffed = sniffFileFormat(input);
    return sniffed.empty() ? formatByExtension(input) : sniffed;
}

// The usage error of a conversion between two formats of which neither is XBM.
int neitherIsXbm(const ConvertOptions& options, const std::string& from)
{
    const PictureFormat* format = formatNamed(from);
    return usageError("convert: one side of a conversion must be XBM, but " +
                          shownInput(options.input) + " is " +
                          (format != nullptr ? format->description : from) + " and " +
                          shownOutput(options.output) + " is " +
                          formatNamed(options.toFormat)->description,
                      "convert");
}

bool isDirectory(const std::string& path)
{
    bool directory = false;
    return lookAtPath(path, &directory) && directory;
}

}  // namespace

int runConvert(const FilterLibrary& filter, ConvertOptions options)
{
    if (options.toFormat.empty() && options.output != "-") {
        options.toFormat = formatByExtension(options.output);
    }
    // Towards PBM or PNG the input is XBM, and the filter is the judge of what XBM is.
    if (options.fromFormat.empty() && options.toFormat == kFilterFormat) {
        options.fromFormat = inputFormat(options.input);
    }
    if (options.toFormat.empty()) {
        if (isDirectory(options.output)) {
            return usageError("convert: " + options.output +
                                  " is a directory; to convert into it, give -o " +
                                  options.output + " and --to FORMAT",
                              "convert");
        }
        return usageError("convert: name the output format with --to", "convert");
    }
    // XBM to XBM too: a new name, --invert, or the text rewritten as the filter writes it.
    if (options.toFormat == kFilterFormat) return runConvertToXbm(filter, options);
    if (!options.name.empty()) {
        return usageError("convert: --name applies to an XBM output only", "convert");
    }
    if (options.renderingGiven) {
        return usageError("convert: --threshold and --dither apply to pictures saved as XBM",
                          "convert");
    }
    if (options.styleGiven || options.hotspotGiven) {
        return usageError("convert: --style and --hotspot apply to an XBM output only", "convert");
    }
    const PictureFormat* to = formatNamed(options.toFormat);
    if (to != nullptr && to->writer != nullptr) {
        // Unnamed, the input is XBM, unless its first bytes say that it is another picture. A
        // file named *.xbm is left to the filter, which says what else it holds: looking first
        // would cost every conversion of a batch an open and a read.
        if (options.fromFormat.empty() && options.input != "-" &&
            formatByExtension(options.input) != kFilterFormat) {
            const std::string sniffed = sniffFileFormat(options.input);
            if (!sniffed.empty() && sniffed != kFilterFormat) return neitherIsXbm(options, sniffed);
        }
        if (options.fromFormat.empty()) options.fromFormat = kFilterFormat;
        const PictureFormat* from = formatNamed(options.fromFormat);
        if (from == nullptr || !convertsTo(*from, options.toFormat)) {
            return neitherIsXbm(options, options.fromFormat);
        }
        return runConvertFromXbm(filter, options);
    }
    return usageError(
        "convert: unknown output format \"" + options.toFormat + "\" (" +
            listed(outputFormatNames()) + ")",
        "convert");
}

int loadXbmReported(const FilterLibrary& filter, const std::string& shownName,
                    const std::string& path, RowSink& sink)
{
    LoadFailure failure;
    if (loadXbm(filter, shownName, path, sink, &failure)) return 0;
    if (failure.code == FLT_SUCCESS) {
        reportError(failure.file, failure.words);
    } else {
        reportModuleFailure(failure.file, failure.path, failure.code,
                            failure.code == FLT_ERR_FILE_OPEN
                                ? openFailureReason(failure.path, failure.openError)
                                : std::string());
    }
    return 1;
}

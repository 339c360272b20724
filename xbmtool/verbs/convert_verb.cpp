// xbmtool convert: which conversion the formats ask for. One side must be XBM: towards XBM the
// picture is saved through fltSave (convert_to_xbm.cpp), from XBM it is loaded through fltLoad
// and written as PBM or PNG (convert_from_xbm.cpp).
#include <sys/stat.h>

#include <string>

#include "pictures/format_sniffer.h"
#include "cli/tool_messages.h"
#include "verbs/verbs.h"

namespace {

// The format of a picture to be saved as XBM when --from is absent: what its first bytes say, else
// its extension. Standard input is looked at by the reader that takes it.
std::string inputFormat(const std::string& input)
{
    if (input == "-") return {};
    const std::string sniffed = sniffFileFormat(input);
    return sniffed.empty() ? extensionOf(input) : sniffed;
}

bool isDirectory(const std::string& path)
{
#if defined(_WIN32)
    const std::u16string wide = hostPath(path);
    struct _stat64 status;
    return _wstat64(reinterpret_cast<const wchar_t*>(wide.c_str()), &status) == 0 &&
           (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

}  // namespace

int runConvert(const FilterLibrary& filter, ConvertOptions options)
{
    if (options.toFormat.empty() && options.output != "-") {
        options.toFormat = extensionOf(options.output);
    }
    // Towards PBM or PNG the input is XBM, and the filter is the judge of what XBM is.
    if (options.fromFormat.empty() && options.toFormat == "xbm") {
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
    if (options.toFormat == "xbm") return runConvertToXbm(filter, options);
    if (!options.name.empty()) {
        return usageError("convert: --name applies to an XBM output only", "convert");
    }
    if (options.renderingGiven) {
        return usageError("convert: --threshold and --dither apply to pictures saved as XBM",
                          "convert");
    }
    if (options.toFormat == "pbm" || options.toFormat == "png") {
        if (options.fromFormat.empty()) options.fromFormat = "xbm";
        if (options.fromFormat != "xbm") {
            return usageError("convert: " + options.fromFormat + " to " + options.toFormat +
                                  " is no conversion of this tool; one side must be XBM",
                              "convert");
        }
        return runConvertFromXbm(filter, options);
    }
    return usageError(
        "convert: unknown output format \"" + options.toFormat + "\" (xbm, pbm or png)", "convert");
}

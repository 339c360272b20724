// xbmtool: the reference host of the XBM filter module.
//
//   xbmtool info FILE...                  what the filter reports for each file
//   xbmtool convert [options] IN OUT      XBM to PBM or PNG, or PBM/PGM/PPM/PNG to XBM
//   xbmtool show [--columns N] FILE       the picture in the terminal
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const char kUsage[] =
    "Usage: xbmtool info FILE...\n"
    "       xbmtool convert [--from FORMAT] [--to FORMAT] IN OUT\n"
    "       xbmtool show [--columns N] FILE\n"
    "       xbmtool --help | --version\n"
    "\n"
    "Reads and writes X BitMap (XBM) pictures through the xbmfilter module, driving it as the\n"
    "imaging host does.\n"
    "\n"
    "  info      print width, height, depth and padded image size of each XBM file\n"
    "  convert   XBM to PBM (raw P4) or PNG, or PBM (P1, P4), PGM, PPM or PNG to XBM;\n"
    "            the formats follow the file extensions, or --from and --to (xbm, pbm, pgm,\n"
    "            ppm, png). \"-\" stands for standard input or output; a format must then be\n"
    "            named. A failed conversion leaves no output file behind.\n"
#if defined(XBMTOOL_NO_PNG)
    "            This build reads and writes no PNG: PBM, PGM, PPM and XBM only.\n"
#elif defined(XBMTOOL_NO_PNG_OUTPUT)
    "            This build writes no PNG: XBM converts to PBM only.\n"
#endif
    "  show      draw the picture in the terminal, two pixel rows per character row\n"
    "\n"
    "The filter module is taken from beside the executable, or from $XBMTOOL_FILTER.\n"
    "Errors go to standard error as \"xbmtool: FILE: what went wrong (code N)\"; the exit\n"
    "status is 1 when anything failed, 2 for a usage error.\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry 'xbmtool --help'.\n", kToolName, message.c_str());
    return 2;
}

bool bindFilter(FilterLibrary* filter)
{
    std::string error;
    if (loadFilterLibrary(filter, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return false;
}

int runConvertCommand(const FilterLibrary& filter, const std::vector<std::string>& args)
{
    ConvertOptions options;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--from" || a == "--to") && i + 1 < args.size()) {
            std::string format = args[++i];
            for (char& c : format) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            (a == "--from" ? options.fromFormat : options.toFormat) = format;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return usageError("convert: unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usageError("convert needs an input and an output");
    options.input = files[0];
    options.output = files[1];
    if (options.fromFormat.empty() && options.input != "-") {
        options.fromFormat = extensionOf(options.input);
    }
    if (options.toFormat.empty() && options.output != "-") {
        options.toFormat = extensionOf(options.output);
    }
    if (options.toFormat.empty()) {
        return usageError("convert: name the output format with --to");
    }
    if (options.toFormat == "xbm") return runConvertToXbm(filter, options);
    if (options.toFormat == "pbm" || options.toFormat == "png") {
        if (options.fromFormat.empty()) options.fromFormat = "xbm";
        if (options.fromFormat != "xbm") {
            return usageError("convert: " + options.fromFormat + " to " + options.toFormat +
                              " is no conversion of this tool; one side must be XBM");
        }
        return runConvertFromXbm(filter, options);
    }
    return usageError("convert: unknown output format \"" + options.toFormat +
                      "\" (xbm, pbm or png)");
}

int run(const std::vector<std::string>& args)
{
    if (args.empty()) return usageError("no command given");
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (verb == "--version") {
        std::printf("xbmtool 1.0.0\n");
        return 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (verb == "info") {
        if (rest.empty()) return usageError("info needs at least one file");
        FilterLibrary filter;
        if (!bindFilter(&filter)) return 1;
        return runInfo(filter, rest);
    }
    if (verb == "convert") {
        FilterLibrary filter;
        if (!bindFilter(&filter)) return 1;
        return runConvertCommand(filter, rest);
    }
    if (verb == "show") {
        int columns = 0;
        std::vector<std::string> files;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == "--columns" && i + 1 < rest.size()) {
                columns = std::atoi(rest[++i].c_str());
            } else {
                files.push_back(rest[i]);
            }
        }
        if (files.size() != 1) return usageError("show needs one file");
        FilterLibrary filter;
        if (!bindFilter(&filter)) return 1;
        return runShow(filter, files[0], columns);
    }
    return usageError("unknown command " + verb);
}

}  // namespace

#if defined(_WIN32)
// Windows hands the command line over as 16-bit text; the tool works in UTF-8.
int wmain(int argc, wchar_t** argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &arg[0], n, nullptr, nullptr);
        args.push_back(arg);
    }
    return run(args);
}
#else
int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif

// xbmtool: the reference host of the XBM filter module.
//
//   xbmtool info [--json] FILE...                 what each picture holds
//   xbmtool convert [options] IN OUT              XBM to PBM or PNG, or PBM/PGM/PPM/PNG to XBM
//   xbmtool convert --to F -o DIR FILE...         many files into DIR, on all cores
//   xbmtool show [--columns N] [--invert] FILE    a picture in the terminal
//
// The command line follows netpbm's and the GNU tools' habits: per-verb --help and -h, values as
// "--opt value" or "--opt=value", "--" ends the options (so that a file may be named "-x"), "-" is
// standard input or output, and a usage error prints "xbmtool: what is wrong" and exits with 2.
#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line_parser.h"
#include "cli/help.h"
#include "pictures/picture_formats.h"
#include "os/file_io.h"
#include "os/interrupt_cleanup.h"
#include "cli/tool_messages.h"
#include "verbs/verbs.h"
#include "base/user_locale.h"

namespace {

bool bindFilter(FilterLibrary* filter)
{
    std::string error;
    if (loadFilterLibrary(filter, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return false;
}

// Whether text holds a byte outside ASCII, which only the user's character set can render.
bool beyondAscii(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

int runConversion(const ConvertOptions& options)
{
    // A save renders the picture's name in the user's character set from the start; the other
    // conversions and verbs take the locale only for an error's words (user_locale.h). A name
    // of ASCII alone is the same in every character set that a locale can have, so a save whose
    // paths and name are ASCII leaves the locale to its first error too.
    const PictureFormat* to = options.toFormat.empty()
                                  ? formatOfExtension(extensionOf(options.output))
                                  : formatNamed(options.toFormat);
    if ((to == nullptr || to->writer == nullptr) &&
        (beyondAscii(options.input) || beyondAscii(options.output) || beyondAscii(options.name))) {
        useUserLocale();
    }
    FilterLibrary filter;
    if (!bindFilter(&filter)) return 1;
    // --from and --to are lower case already: the check hands on the format as it lists it.
    // Memory that cannot be had ends the conversion with a message; what it staged is removed as
    // the exception leaves it.
    try {
        return runConvert(filter, options);
    } catch (const std::bad_alloc&) {
        reportError(shownInput(options.input), "out of memory");
        return 1;
    }
}

int run(int argc, char** argv)
{
    ConvertOptions plain;
    if (readPlainConvert(argc, argv, &plain)) return runConversion(plain);

    // "xbmtool help [VERB]", as before the verbs had their own --help.
    std::vector<char*> helpArgs;
    char helpOption[] = "--help";
    if (argc > 1 && std::string(argv[1]) == "help") {
        helpArgs.push_back(argv[0]);
        if (argc > 2) helpArgs.push_back(argv[2]);
        helpArgs.push_back(helpOption);
        argc = static_cast<int>(helpArgs.size());
        argv = helpArgs.data();
    }
    // CLI11 would call an unknown verb, or an unknown option in front of the verb, a missing verb.
    if (argc > 1 && argv[1][0] == '-') {
        const std::string option = argv[1];
        if (option != "--help" && option != "-h" && option != "--version" &&
            option.compare(0, 10, "--version=") != 0) {
            return usageError("unknown option \"" + option +
                                  "\" (the command comes first: info, convert or show)",
                              "");
        }
    }
    if (argc > 1 && argv[1][0] != '-') {
        const std::string verb = argv[1];
        if (verb != "info" && verb != "convert" && verb != "show") {
            return usageError("unknown command \"" + verb + "\" (info, convert or show)", "");
        }
    }
    // The standard streams, which CLI11 writes help and version to, set up here rather than at
    // every start (command_line_parser.h).
    static const std::ios_base::Init streams;
    CLI::App app(kDescription, kToolName);
    app.footer(kFooter);
    app.set_version_flag("--version", kVersion, "print the version and exit");
    app.require_subcommand(1);
    app.fallthrough(false);
    // "/usr/share/x.xbm" is a file under Wine and on Windows too, never an option as "/help".
    app.allow_windows_style_options(false);

    bool verbose = false;
    const char* verboseHelp = "name the filter's result code in every failure";
    bool json = false;
    std::vector<std::string> infoFiles;
    CLI::App* info = app.add_subcommand("info", "tell what each picture holds");
    info->footer(kInfoFooter);
    info->add_flag("--json", json, "print one JSON object per file, one per line");
    info->add_flag("--verbose", verbose, verboseHelp);
    info->add_option("FILE", infoFiles, formatsHelp::infoFiles())
        ->required()
        ->type_name("");

    ConvertOptions options;
    CLI::App* convert =
        app.add_subcommand("convert", formatsHelp::conversions());
    convert->footer(kConvertFooter);
    convert->formatter(std::make_shared<ConvertFormatter>());
    const std::vector<std::string> inputFormats = inputFormatNames();
    const std::vector<std::string> outputFormats = outputFormatNames();
    convert->add_option("--from", options.fromFormat,
                        "the input's format: " + listed(inputFormats, ", "))
        ->transform(CLI::IsMember(inputFormats, CLI::ignore_case))
        ->type_name("FORMAT");
    convert->add_option("--to", options.toFormat,
                        "the output's format: " + listed(outputFormats))
        ->transform(CLI::IsMember(outputFormats, CLI::ignore_case))
        ->type_name("FORMAT");
    std::string thresholdText, ditherText, lightText;
    CLI::Option* thresholdOption =
        convert->add_option("--threshold", thresholdText,
                            "grey and colour darker than PERCENT (0 to 100) become black; 50")
            ->check(ThresholdValidator())
            ->type_name("PERCENT");
    CLI::Option* ditherOption =
        convert->add_option("--dither", ditherText,
                            "floyd-steinberg (fs), atkinson, ordered or none")
            ->check(DitherValidator())
            ->type_name("METHOD");
    CLI::Option* lightOption =
        convert->add_option("--light", lightText,
                            "dither the light (linear, the default) or the stored values")
            ->check(LightValidator())
            ->type_name("MODEL");
    convert->add_option("--name", options.name, "the C identifier of a saved XBM picture")
        ->check(IdentifierValidator())
        ->type_name("IDENT");
    std::string styleText, hotspotText;
    CLI::Option* styleOption =
        convert->add_option("--style", styleText,
                            "the layout of a saved XBM (below); host by default")
            ->transform(CLI::IsMember(xbmStyleNames(), CLI::ignore_case))
            ->type_name("STYLE");
    CLI::Option* hotspotOption =
        convert->add_option("--hotspot", hotspotText,
                            "the hotspot of a saved XBM, X,Y or none; XBM input keeps its own")
            ->check(HotspotValidator())
            ->type_name("X,Y");
    convert->add_flag("--invert", options.invert, "exchange black and white");
    convert->add_flag("--verbose", verbose, verboseHelp);
    convert->add_flag("--sync", options.sync,
                      "report success once each result is on the disk (fsync), not before");
    std::string outputDirectory;
    CLI::Option* outputDirectoryOption =
        convert->add_option("-o,--output-dir", outputDirectory,
                            "convert every FILE into this directory (with --to)")
            ->type_name("DIR");
    int jobs = 0;
    CLI::Option* jobsOption =
        convert->add_option("--jobs", jobs, "conversions at once with -o (default: the cores)")
            ->check(CountValidator(kMaxConversionsInFlight))
            ->type_name("N");
    // IN and OUT, or with -o the files to convert: the positionals are checked after parsing,
    // where the two forms are told apart.
    std::vector<std::string> moreFiles;
    CLI::Option* inOption =
        convert->add_option("IN", options.input, "the input file; - for standard input")
            ->type_name("");
    CLI::Option* outOption =
        convert->add_option("OUT", options.output, "the output file; - for standard output")
            ->type_name("");
    convert->add_option("FILE", moreFiles, "with -o: IN, OUT and these are all inputs")
        ->type_name("");

    int columns = 0;
    bool showInvert = false;
    std::string showFile;
    CLI::App* show = app.add_subcommand("show", "draw the picture in the terminal");
    show->footer(kShowFooter);
    show->add_option("--columns", columns, "the width to draw in, in characters")
        ->check(CountValidator(10000))
        ->type_name("N");
    show->add_flag("--invert", showInvert, "exchange black and white");
    show->add_flag("--verbose", verbose, verboseHelp);
    show->add_option("FILE", showFile, "the picture; - for standard input")
        ->required()
        ->type_name("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string verb;
        for (const CLI::App* sub : {info, convert, show}) {
            if (sub->parsed()) verb = sub->get_name();
        }
        return usageError(parseErrorText(e), verb);
    }
    setVerboseMessages(verbose);

    if (convert->parsed()) {
        if (thresholdOption->count() > 0) {
            parseThresholdPercent(thresholdText, &options.rendering.thresholdMillionths);
            options.renderingGiven = true;
        }
        if (ditherOption->count() > 0) {
            parseDitherMethod(ditherText, &options.rendering.dither);
            options.renderingGiven = true;
        }
        if (lightOption->count() > 0) {
            parseLight(lightText, &options.rendering.light);
            if (options.rendering.dither == DitherMethod::None) {
                return usageError("convert: --light applies with --dither", "convert");
            }
        }
        if (styleOption->count() > 0) {
            parseXbmStyle(styleText, &options.style);
            options.styleGiven = true;
        }
        if (hotspotOption->count() > 0) {
            parseXbmHotspot(hotspotText, &options.hotspot);
            options.hotspotGiven = true;
        }
        if (thresholdOption->count() > 0 && options.rendering.dither != DitherMethod::None) {
            return usageError("convert: --threshold applies without --dither (or with "
                              "--dither none)",
                              "convert");
        }
    }
    if (convert->parsed() && outputDirectoryOption->count() > 0) {
        std::vector<std::string> inputs;
        if (inOption->count() > 0) inputs.push_back(options.input);
        if (outOption->count() > 0) inputs.push_back(options.output);
        inputs.insert(inputs.end(), moreFiles.begin(), moreFiles.end());
        if (inputs.empty()) return usageError("FILE is required", "convert");
        if (outputDirectory.empty()) return usageError("convert: -o names no directory", "convert");
        if (options.toFormat.empty()) {
            return usageError("convert: name the output format with --to", "convert");
        }
        if ((options.styleGiven || options.hotspotGiven) && options.toFormat != kFilterFormat) {
            return usageError("convert: --style and --hotspot apply to an XBM output only",
                              "convert");
        }
        if (!options.name.empty() && inputs.size() > 1) {
            return usageError("convert: --name applies to one file only", "convert");
        }
        for (const std::string& input : inputs) {
            if (input == "-") {
                return usageError("convert: standard input cannot be converted with -o",
                                  "convert");
            }
        }
        if (jobsOption->count() == 0) {
            jobs = static_cast<int>(std::thread::hardware_concurrency());
            jobs = std::max(1, std::min(jobs, kMaxConversionsInFlight));
        }
        // Taken before the conversions start: setlocale is no call to make while other threads
        // format their error texts.
        useUserLocale();
        FilterLibrary filter;
        if (!bindFilter(&filter)) return 1;
        return runConvertBatch(filter, options, inputs, outputDirectory, jobs);
    }
    if (convert->parsed()) {
        if (inOption->count() == 0) return usageError("IN is required", "convert");
        if (outOption->count() == 0) return usageError("OUT is required", "convert");
        if (jobsOption->count() > 0) {
            return usageError("convert: --jobs applies to -o DIR only", "convert");
        }
        if (!moreFiles.empty()) {
            std::string extra;
            for (const std::string& file : moreFiles) extra += " " + file;
            return usageError(std::string("The following argument") +
                                  (moreFiles.size() > 1 ? "s were" : " was") +
                                  " not expected:" + extra + " (several files need -o DIR)",
                              "convert");
        }
        return runConversion(options);
    }
    FilterLibrary filter;
    if (!bindFilter(&filter)) return 1;
    if (info->parsed()) return runInfo(filter, infoFiles, json);
    return runShow(filter, showFile, columns, showInvert);
}

// The signals set up before anything else (interrupt_cleanup.h: SIGPIPE and SIGXFSZ ignored, so
// that a closed pipe or the file-size limit fails a write rather than ending the process), and a
// last catch for what no conversion caught: memory for the command line or the batch's list.
int runGuarded(int argc, char** argv)
{
    installInterruptCleanup();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", kToolName);
        return 1;
    }
}

}  // namespace

#if defined(_WIN32)
// Windows hands the command line over as 16-bit text; the tool works in UTF-8.
int wmain(int argc, wchar_t** argv)
{
    useUserLocale();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8FromNative(argv[i]));
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    return runGuarded(argc, pointers.data());
}
#else
int main(int argc, char** argv)
{
    return runGuarded(argc, argv);
}
#endif

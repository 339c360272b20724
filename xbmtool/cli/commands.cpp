#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "base/user_locale.h"
#include "base/messages.h"
#include "os/interrupt_cleanup.h"
#include "pictures/picture_formats.h"
#include "verbs/verbs.h"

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
    // Memory that cannot be had ends the conversion with a message; what it staged is removed as
    // the exception leaves it.
    try {
        return runConvert(filter, options);
    } catch (const std::bad_alloc&) {
        reportError(shownInput(options.input), "out of memory");
        return 1;
    }
}

// The settings of convert from its options (each value checked as the parser read it); 0, or
// the status of the usage error that they make together.
int readConvertOptions(const CommandLine& line, ConvertOptions* options)
{
    options->fromFormat = line.of(Option::from);
    options->toFormat = line.of(Option::to);
    options->name = line.of(Option::name);
    options->invert = line.has(Option::invert);
    options->sync = line.has(Option::sync);
    if (line.has(Option::threshold)) {
        parseThresholdPercent(line.of(Option::threshold), &options->rendering.thresholdMillionths);
        options->renderingGiven = true;
    }
    if (line.has(Option::dither)) {
        parseDitherMethod(line.of(Option::dither), &options->rendering.dither);
        options->renderingGiven = true;
    }
    if (line.has(Option::light)) {
        parseLight(line.of(Option::light), &options->rendering.light);
        if (options->rendering.dither == DitherMethod::None) {
            return usageError("convert: --light applies with --dither", "convert");
        }
    }
    if (line.has(Option::style)) {
        parseXbmStyle(line.of(Option::style), &options->style);
        options->styleGiven = true;
    }
    if (line.has(Option::hotspot)) {
        parseXbmHotspot(line.of(Option::hotspot), &options->hotspot);
        options->hotspotGiven = true;
    }
    if (line.has(Option::threshold) && options->rendering.dither != DitherMethod::None) {
        return usageError("convert: --threshold applies without --dither (or with --dither none)",
                          "convert");
    }
    return 0;
}

// xbmtool convert --to FORMAT -o DIR FILE...
int runBatch(const CommandLine& line, const ConvertOptions& options)
{
    const std::vector<std::string>& inputs = line.operands;
    if (inputs.empty()) return usageError("FILE is required", "convert");
    if (line.of(Option::outputDir).empty()) {
        return usageError("convert: -o names no directory", "convert");
    }
    if (options.toFormat.empty()) {
        return usageError("convert: name the output format with --to", "convert");
    }
    if ((options.styleGiven || options.hotspotGiven) && options.toFormat != kFilterFormat) {
        return usageError("convert: --style and --hotspot apply to an XBM output only", "convert");
    }
    if (!options.name.empty() && inputs.size() > 1) {
        return usageError("convert: --name applies to one file only", "convert");
    }
    for (const std::string& input : inputs) {
        if (input == "-") {
            return usageError("convert: standard input cannot be converted with -o", "convert");
        }
    }
    int jobs = 0;
    if (line.has(Option::jobs)) {
        jobs = std::stoi(line.of(Option::jobs));
    } else {
        jobs = static_cast<int>(std::thread::hardware_concurrency());
        jobs = std::max(1, std::min(jobs, kMaxConversionsInFlight));
    }
    // Taken before the conversions start: setlocale is no call to make while other threads
    // format their error texts.
    useUserLocale();
    FilterLibrary filter;
    if (!bindFilter(&filter)) return 1;
    return runConvertBatch(filter, options, inputs, line.of(Option::outputDir), jobs);
}

int runConvertCommand(const CommandLine& line)
{
    ConvertOptions options;
    const int status = readConvertOptions(line, &options);
    if (status != 0) return status;
    if (line.has(Option::outputDir)) return runBatch(line, options);
    const std::vector<std::string>& files = line.operands;
    if (files.empty()) return usageError("IN is required", "convert");
    if (files.size() == 1) return usageError("OUT is required", "convert");
    if (line.has(Option::jobs)) {
        return usageError("convert: --jobs applies to -o DIR only", "convert");
    }
    if (files.size() > 2) {
        return usageError("convert: one IN and one OUT, not also \"" + files[2] +
                              "\" (several files need -o DIR)",
                          "convert");
    }
    options.input = files[0];
    options.output = files[1];
    return runConversion(options);
}

}  // namespace

int runCommand(const CommandLine& line)
{
    setVerboseMessages(line.has(Option::verbose));
    if (line.verb == Verb::convert) return runConvertCommand(line);
    if (line.operands.empty()) return usageError("FILE is required", verbName(line.verb));
    if (line.verb == Verb::show && line.operands.size() > 1) {
        return usageError("show: one FILE, not also \"" + line.operands[1] + "\"", "show");
    }
    FilterLibrary filter;
    if (!bindFilter(&filter)) return 1;
    if (line.verb == Verb::info) return runInfo(filter, line.operands, line.has(Option::json));
    const int columns = line.has(Option::columns) ? std::stoi(line.of(Option::columns)) : 0;
    return runShow(filter, line.operands[0], columns, line.has(Option::invert));
}

#include "cli/arguments.h"

#include <string>
#include <vector>

#include "Common/Tools/xbm_text.h"
#include "cli/tool_messages.h"
#include "pictures/bilevel_rendering.h"
#include "pictures/picture_formats.h"
#include "verbs/verbs.h"

IdentifierValidator::IdentifierValidator()
{
    name_ = "IDENT";
    func_ = [](std::string& text) -> std::string {
        if (text.empty() || text.size() > XBM_NAME_MAX) {
            return "a C identifier of 1 to " + std::to_string(XBM_NAME_MAX) +
                   " characters is wanted, not \"" + text + "\"";
        }
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !(digit && i > 0)) {
                return "\"" + text + "\" is no C identifier (letters, digits and _, no digit "
                       "in front)";
            }
        }
        return {};
    };
}

std::string ConvertFormatter::make_usage(const CLI::App* /*app*/, std::string name) const
{
    return "Usage: " + name + " [OPTIONS] IN OUT\n   or: " + name +
           " [OPTIONS] --to FORMAT -o DIR FILE...\n";
}

ThresholdValidator::ThresholdValidator()
{
    name_ = "PERCENT";
    func_ = [](std::string& text) -> std::string {
        uint32_t millionths = 0;
        if (parseThresholdPercent(text, &millionths)) return {};
        return "a share of 0 to 100 per cent (such as 50 or 37.5) is wanted, not \"" + text +
               "\"";
    };
}

DitherValidator::DitherValidator()
{
    name_ = "METHOD";
    func_ = [](std::string& text) -> std::string {
        DitherMethod method;
        if (parseDitherMethod(text, &method)) return {};
        return "floyd-steinberg (fs), atkinson, ordered or none is wanted, not \"" + text +
               "\"";
    };
}

LightValidator::LightValidator()
{
    name_ = "MODEL";
    func_ = [](std::string& text) -> std::string {
        Light light;
        if (parseLight(text, &light)) return {};
        return "linear or stored is wanted, not \"" + text + "\"";
    };
}

HotspotValidator::HotspotValidator()
{
    name_ = "X,Y";
    func_ = [](std::string& text) -> std::string {
        XbmHotspot hotspot;
        if (parseXbmHotspot(text, &hotspot)) return {};
        return "X,Y (whole numbers from 0, such as 3,1) or none is wanted, not \"" + text + "\"";
    };
}

CountValidator::CountValidator(long max)
{
    name_ = "N";
    func_ = [max](std::string& text) -> std::string {
        bool digits = !text.empty() && text.size() <= 5;
        for (char c : text) digits = digits && c >= '0' && c <= '9';
        const long value = digits ? std::stol(text) : 0;
        if (value < 1 || value > max) {
            return "a whole number of 1 to " + std::to_string(max) + " is wanted, not \"" +
                   text + "\"";
        }
        return {};
    };
}

bool readPlainConvert(int argc, char** argv, ConvertOptions* options)
{
    // --sync, a flag, stands anywhere among the words, as the parser takes it; once.
    std::vector<char*> words;
    bool sync = false;
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && std::string(argv[i]) == "--sync") {
            if (sync) return false;
            sync = true;
            continue;
        }
        words.push_back(argv[i]);
    }
    argc = static_cast<int>(words.size());
    argv = words.data();
    if (argc < 4 || std::string(argv[1]) != "convert") return false;
    ConvertOptions read;
    bool to = false, threshold = false, dither = false, light = false;
    int first = 2;
    // The options in front of IN and OUT, each once, as the parser's checks take their values:
    // anything else, or a value that they refuse, is left to the parser and its message.
    while (first < argc - 2) {
        const std::string word = argv[first];
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
            first += 1;
        } else if (first + 1 < argc - 2) {
            value = argv[first + 1];
            first += 2;
        } else {
            return false;
        }
        if (name == "--to" && !to) {
            read.toFormat = lowerCase(value);
            to = isOutputFormat(read.toFormat);
            if (!to) return false;
        } else if (name == "--threshold" && !threshold) {
            threshold = parseThresholdPercent(value, &read.rendering.thresholdMillionths);
            if (!threshold) return false;
        } else if (name == "--dither" && !dither) {
            dither = parseDitherMethod(value, &read.rendering.dither);
            if (!dither) return false;
        } else if (name == "--light" && !light) {
            light = parseLight(value, &read.rendering.light);
            if (!light) return false;
        } else if (name == "--style" && !read.styleGiven) {
            if (!parseXbmStyle(lowerCase(value), &read.style)) return false;
            read.styleGiven = true;
        } else if (name == "--hotspot" && !read.hotspotGiven) {
            if (!parseXbmHotspot(value, &read.hotspot)) return false;
            read.hotspotGiven = true;
        } else {
            return false;
        }
    }
    // What the parser refuses with a message of its own.
    const bool dithered = read.rendering.dither != DitherMethod::None;
    if (first != argc - 2 || (light && !dithered) || (threshold && dithered)) return false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || (word[0] == '-' && word != "-") || word == "++" || word == "info" ||
            word == "convert" || word == "show") {
            return false;
        }
    }
    read.renderingGiven = threshold || dither;
    read.sync = sync;
    read.input = argv[first];
    read.output = argv[first + 1];
    *options = read;
    return true;
}

std::string parseErrorText(const CLI::ParseError& e)
{
    const std::string what = e.what();
    const std::string extras = "The following argument was not expected: ";
    if (what.compare(0, extras.size(), extras) == 0 && what.size() > extras.size() + 1 &&
        what[extras.size()] == '-' && what[extras.size() + 1] != '\0') {
        return "unknown option \"" + what.substr(extras.size()) + "\"";
    }
    return what;
}

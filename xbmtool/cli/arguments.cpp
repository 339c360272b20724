#include "cli/arguments.h"

#include <string>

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
    if (argc < 4 || std::string(argv[1]) != "convert") return false;
    // The options in front of IN and OUT, the last two words; each value as the parser's check
    // takes it (--to and --style in any case), else the parser reads the line and says why.
    std::string to;
    XbmStyle style = XbmStyle::Host;
    XbmHotspot hotspot;
    bool toGiven = false, styleGiven = false, hotspotGiven = false;
    int first = 2;
    while (first < argc - 2) {
        const std::string word = argv[first];
        const size_t equals = word.find('=');
        const bool joined = word.compare(0, 2, "--") == 0 && equals != std::string::npos;
        if (!joined && first + 1 >= argc - 2) return false;
        const std::string option = joined ? word.substr(0, equals) : word;
        const std::string value = joined ? word.substr(equals + 1) : std::string(argv[first + 1]);
        first += joined ? 1 : 2;
        if (option == "--to" && !toGiven) {
            to = lowerCase(value);
            if (!isOutputFormat(to)) return false;
            toGiven = true;
        } else if (option == "--style" && !styleGiven) {
            if (!parseXbmStyle(lowerCase(value), &style)) return false;
            styleGiven = true;
        } else if (option == "--hotspot" && !hotspotGiven) {
            if (!parseXbmHotspot(value, &hotspot)) return false;
            hotspotGiven = true;
        } else {
            return false;
        }
    }
    if (argc - first != 2) return false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || (word[0] == '-' && word != "-") || word == "++" || word == "info" ||
            word == "convert" || word == "show") {
            return false;
        }
    }
    options->toFormat = to;
    options->style = style;
    options->styleGiven = styleGiven;
    options->hotspot = hotspot;
    options->hotspotGiven = hotspotGiven;
    options->input = argv[first];
    options->output = argv[first + 1];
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

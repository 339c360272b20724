// The command line's parts beyond CLI11's own: the checks of option values, the convert verb's
// usage line, the plain "convert IN OUT" read without the parser, and CLI11's errors in the tool's
// words.
#pragma once

#include <string>

#include "cli/command_line_parser.h"

struct ConvertOptions;

// A C identifier of 1 to XBM_NAME_MAX characters: letters, digits and "_", no digit in front.
struct IdentifierValidator : public CLI::Validator {
    IdentifierValidator();
};
// --threshold's PERCENT.
struct ThresholdValidator : public CLI::Validator {
    ThresholdValidator();
};
// --dither's METHOD.
struct DitherValidator : public CLI::Validator {
    DitherValidator();
};
// --light's MODEL.
struct LightValidator : public CLI::Validator {
    LightValidator();
};

// --hotspot's X,Y (whole numbers from 0) or none.
struct HotspotValidator : public CLI::Validator {
    HotspotValidator();
};
// A whole number of at least 1 and at most max (--jobs; --columns, of 1 to 10000: atoi's "abc" as
// 0 and "-5" are refused).
struct CountValidator : public CLI::Validator {
    explicit CountValidator(long max);
};

// The convert verb's two forms, where CLI11 would show its positionals as one optional list.
class ConvertFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override;
};

// "xbmtool convert [--to FORMAT] [--threshold PERCENT] [--dither METHOD] [--light MODEL]
// [--style STYLE] [--hotspot X,Y] IN OUT" (the options in any order, each once, as "--opt value"
// or "--opt=value", with values that the parser takes; --sync anywhere among the words, once)
// with no other word that the parser reads otherwise than as a file name (another option, "--"
// in front, the subcommand's end "++", a verb): the options as the parser would hand them over.
// Setting the parser up costs more than a small conversion's own work, so the plain command
// lines that scripts run file by file, into a file or through a pipe, are read without it.
bool readPlainConvert(int argc, char** argv, ConvertOptions* options);

// CLI11's words, with an unknown option called so rather than an argument not expected.
std::string parseErrorText(const CLI::ParseError& e);

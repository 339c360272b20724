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

// "xbmtool convert IN OUT" with no word that the parser reads otherwise than as a file name (an
// option or "--" in front, the subcommand's end "++", a verb): the two files, as the parser would
// hand them over. Setting the parser up costs about as much as a small conversion's own work, so
// the plainest command line, the one that scripts run file by file, is read without it.
bool readPlainConvert(int argc, char** argv, ConvertOptions* options);

// CLI11's words, with an unknown option called so rather than an argument not expected.
std::string parseErrorText(const CLI::ParseError& e);

// The words of --help and --version: the tool's and each verb's description and footer.
#pragma once

extern const char kVersion[];
extern const char kDescription[];
extern const char kFooter[];
extern const char kInfoFooter[];
extern const char kConvertFooter[];
extern const char kShowFooter[];

#include <string>

#include "cli/arguments.h"

// The help's words about formats, from the format table (picture_formats.def).
namespace formatsHelp {
// "XBM, PBM, PGM, PPM or PNG files; - for standard input": what info reads.
std::string infoFiles();
// "XBM to PBM or PNG, or PBM, PGM, PPM or PNG to XBM".
std::string conversions();
}  // namespace formatsHelp

// text of the command-line table (command_line.def) with @FROM@, @TO@, @CONVERSIONS@ and
// @INFO_FILES@ filled in from the format table.
std::string tableText(const std::string& text);
// The --help of the verb (Verb::none: of the tool), from the table and the footers above.
std::string helpText(Verb verb);
// Print helpText or the version on standard output; each returns the exit status, 0.
int printHelp(Verb verb);
int printVersion();

// The words of --help and --version: the tool's and each verb's description and footer.
#pragma once

extern const char kVersion[];
extern const char kDescription[];
extern const char kFooter[];
extern const char kInfoFooter[];
extern const char kConvertFooter[];
extern const char kShowFooter[];

#include <string>

// The help's words about formats, from the format table (picture_formats.def).
namespace formatsHelp {
// "XBM, PBM, PGM, PPM or PNG files; - for standard input": what info reads.
std::string infoFiles();
// "XBM to PBM or PNG, or PBM, PGM, PPM or PNG to XBM".
std::string conversions();
}  // namespace formatsHelp

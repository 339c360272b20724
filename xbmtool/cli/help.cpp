/*
 * Builds the help pages and the version line and writes them to standard output. A page is put
 * together from the verb, operand and option tables that the command-line reader also uses,
 * followed by a fixed footer for the verb. Table texts may hold placeholders such as @FROM@, which
 * are filled from the picture formats' own lists, so those passages follow the formats without
 * editing. Building a page is kept apart from printing it, and the printing functions return the
 * exit status that the command-line reader passes on.
 */
#include "cli/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filter_host/filter_library.h"
#include "pictures/picture_formats.h"

// A const at namespace scope is private to its file by default; extern gives this and the texts
// below external linkage, so that other files can refer to them.
extern const char kVersion[] = "xbmtool 1.0.0";

extern const char kDescription[] =
    "Reads and writes X BitMap (XBM) pictures through the xbmfilter module, driving it as the\n"
    "imaging host does.";

// The XBMTOOL_FILTER_ macros must expand to string literals, since they are joined to their
// neighbours at compile time. Footers do not pass through tableText, so a placeholder written in
// one would be printed as it stands.
extern const char kFooter[] =
    "Examples:\n"
    "  xbmtool info picture.xbm photo.png\n"
    "  xbmtool convert picture.xbm picture.png\n"
    "  xbmtool convert --dither fs --name cursor photo.png cursor.xbm\n"
    "  xbmtool convert --name icon --invert picture.xbm icon.xbm\n"
    "  xbmtool show --columns 40 picture.xbm\n"
    "\n"
    "The filter module is the file that " XBMTOOL_FILTER_VARIABLE " names, else\n"
    XBMTOOL_FILTER_FILE " beside the executable" XBMTOOL_FILTER_INSTALLED ".\n"
    "Errors go to standard error as \"xbmtool: FILE: what went wrong\" (--verbose adds the\n"
    "filter's code); the exit status is 1 when anything failed, 2 for a usage error.\n"
    "Run \"xbmtool VERB --help\" for the options of a verb.";

extern const char kInfoFooter[] =
    "Prints for each file its format first; for XBM its identifier, width, height, value\n"
    "width (8 or 16 bits), hotspot if it has one, depth and the padded image size that the\n"
    "filter reports; for a PBM, PGM, PPM or PNG picture its width, height and depth (bits per\n"
    "sample times samples per pixel), for netpbm's formats also plain or raw and the maxval,\n"
    "for PNG its colour type and bits per sample. \"-\" reads standard input.\n"
    "\n"
    "Examples:\n"
    "  xbmtool info picture.xbm\n"
    "  xbmtool info --json picture.xbm photo.png\n"
    "  xbmtool info - < picture.xbm";

// The formats, styles and defaults named here are fixed words, unlike the lists that conversions()
// derives from the format tables. A change to any of them has to be made here by hand.
extern const char kConvertFooter[] =
    "XBM converts to PBM (raw P4) or PNG (1-bit greyscale); PBM (P1, P4), PGM, PPM, PNG and\n"
    "XBM convert to XBM. The formats follow the extensions, or --from and --to; an input whose\n"
    "extension is unknown or disagrees with its first bytes is taken for what those bytes say.\n"
    "XBM to XBM loads the picture through the filter and saves it again: renamed (--name),\n"
    "inverted, or only rewritten in the filter's form; IN and OUT may be the same file.\n"
    "\n"
    "XBM is written in the layout of --style: host (the default, the filter's own), which the\n"
    "filter, libX11, netpbm and C compilers read; x11, that of libX11's XWriteBitmapFile,\n"
    "which ImageMagick and Pillow read too; or x10, 16-bit values as pbmtoxbm -x10 writes\n"
    "them, which all of these but Pillow read. In x11 and x10 the picture is named after OUT\n"
    "without its extension. An XBM input's hotspot is kept; --hotspot X,Y sets one, and\n"
    "--hotspot none drops it.\n"
    "\n"
    "Grey and colour become black and white by --threshold (a pixel darker than PERCENT of\n"
    "full intensity, by its Rec. 601 luma on the stored values, is black; 50 by default) or\n"
    "by --dither: floyd-steinberg (fs), atkinson, or ordered (8 x 8 Bayer), worked in linear\n"
    "light (sRGB decoded, Rec. 709 luminance) so that the result is as dark as the picture\n"
    "looks; --light stored dithers the stored values as they are (a stored mid grey half\n"
    "black, as ImageMagick has it, and lighter than it looks). Transparent pixels stay\n"
    "white; PBM and XBM input is taken as it is.\n"
    "\"-\" stands for standard input or output; name the output's format then. A failed\n"
    "conversion leaves no output file behind.\n"
    "\n"
    "With -o DIR every FILE is converted, several at once, into DIR under its own name\n"
    "with the extension of --to (pics/a.xbm gives DIR/a.png); DIR must exist. One file\n"
    "that fails does not stop the others; its messages are the one-file form's, printed\n"
    "in the order of the files, and the exit status is 1 if any failed. Files that would\n"
    "give the same output name are not converted.\n"
    "\n"
    "Examples:\n"
    "  xbmtool convert picture.xbm picture.pbm\n"
    "  xbmtool convert --to=png picture.xbm - > picture.png\n"
    "  xbmtool convert --name cursor --invert photo.png cursor.xbm\n"
    "  xbmtool convert --threshold 35 photo.png photo.xbm\n"
    "  xbmtool convert --dither atkinson photo.png photo.xbm\n"
    "  xbmtool convert --dither fs --light stored photo.png photo.xbm\n"
    "  xbmtool convert --name icon picture.xbm icon.xbm\n"
    "  xbmtool convert --style x11 --hotspot 1,0 photo.png cursor.xbm\n"
    "  xbmtool convert -- -odd-name.xbm odd.png\n"
    "  xbmtool convert --to png -o . picture.xbm other.xbm";

extern const char kShowFooter[] =
    "Draws a picture of any format that the tool reads (grey and colour rendered as convert\n"
    "renders them by default) in braille cells of 2 x 4 dots, or, where the locale is not\n"
    "UTF-8, in the ASCII shades \" .:-=+*#%@\". It is shrunk by area to the terminal's width\n"
    "(or --columns, or COLUMNS), with a note when it had to be: each cell gets as many dots\n"
    "(or as dark a shade) as its share of black pixels calls for, so that a fine pattern\n"
    "or a dithered picture keeps its tone.\n"
    "\n"
    "Examples:\n"
    "  xbmtool show picture.xbm\n"
    "  xbmtool show --columns 40 - < picture.xbm";

namespace {

// The descriptions of the named formats, those of skipped left out.
std::string describedList(const std::vector<std::string>& names, const std::string& skipped)
{
    // Each name must be one that formatNamed knows, because its result is used without a null
    // check; the callers pass the format lists themselves. The order of names is kept.
    std::vector<std::string> descriptions;
    for (const std::string& name : names) {
        if (name != skipped) descriptions.push_back(formatNamed(name)->description);
    }
    return listed(descriptions);
}

}  // namespace

namespace formatsHelp {

std::string infoFiles()
{
    return describedList(inputFormatNames(), {}) + " files; - for standard input";
}

std::string conversions()
{
    // The filter's format stands on one side of both halves, so it is left out of each list: "F to
    // A and B, or C and D to F" rather than "F to F".
    const std::string filter = formatNamed(kFilterFormat)->description;
    return filter + " to " + describedList(outputFormatNames(), kFilterFormat) + ", or " +
           describedList(inputFormatNames(), kFilterFormat) + " to " + filter;
}

}  // namespace formatsHelp

std::string tableText(const std::string& text)
{
    // All four texts are worked out on each call, whether or not the text holds their
    // placeholders.
    const std::pair<const char*, std::string> fills[] = {
        {"@FROM@", listed(inputFormatNames())},
        {"@TO@", listed(outputFormatNames())},
        {"@CONVERSIONS@", formatsHelp::conversions()},
        {"@INFO_FILES@", formatsHelp::infoFiles()},
    };
    std::string filled = text;
    for (const auto& fill : fills) {
        // Only the first occurrence of each placeholder is replaced; a second one in the same text
        // would reach the user unfilled.
        const size_t at = filled.find(fill.first);
        if (at != std::string::npos) filled.replace(at, std::strlen(fill.first), fill.second);
    }
    return filled;
}

namespace {

// "  NAME    help", the help in a column of its own from the 31st character.
std::string helpRow(const std::string& name, const std::string& help)
{
    // At least two spaces part name and help. A name of 26 characters makes a row of 28 and still
    // fits with two spaces; one of 27 makes 29, so its help moves to the next line, indented by
    // 30.
    constexpr size_t kColumn = 30;
    std::string row = "  " + name;
    row += row.size() + 2 <= kColumn ? std::string(kColumn - row.size(), ' ')
                                     : "\n" + std::string(kColumn, ' ');
    return row + help + "\n";
}

const char* footerOf(Verb verb)
{
    // Verb::none comes after the last verb, so its number equals kVerbCount and would index past
    // the end of the array below.
    if (verb == Verb::none) return kFooter;
    // In the order of the table's verbs.
    const char* const footers[] = {kInfoFooter, kConvertFooter, kShowFooter};
    // This catches a verb added without a footer, but not a changed order: verbs swapped in
    // command_line.def need their footers swapped here too.
    static_assert(sizeof footers / sizeof footers[0] == kVerbCount, "a footer for every verb");
    return footers[static_cast<int>(verb)];
}

}  // namespace

std::string helpText(Verb verb)
{
    std::string text;
    // verbName gives an empty string for Verb::none, so the space is added only in front of a real
    // verb.
    const std::string program =
        std::string("xbmtool") + (verb == Verb::none ? "" : " ") + verbName(verb);
    if (verb == Verb::none) {
        text = std::string(kDescription) + "\nUsage: " + program +
               " [OPTIONS] COMMAND [ARGUMENTS]\n";
    } else {
        const VerbRow& row = kVerbRows[static_cast<int>(verb)];
        text = tableText(row.help) + "\n";
        // The usage forms are printed without tableText, so they cannot hold placeholders.
        std::string usage = row.usage;
        const char* lead = "Usage: ";
        // Each form between bars gets its own line. For "A B|C" (size 5) the first bar is at 3,
        // giving "A B"; the next search finds none, is capped to 5 and gives "C", and start
        // becomes 6, which ends the loop. With <= an empty usage still prints one line.
        for (size_t start = 0; start <= usage.size();) {
            const size_t bar = std::min(usage.find('|', start), usage.size());
            text += lead + program + " " + usage.substr(start, bar - start) + "\n";
            // As wide as "Usage: ", so that the forms line up.
            lead = "   or: ";
            start = bar + 1;
        }
        text += "\nArguments:\n";
        for (int i = 0; i < kOperandCount; ++i) {
            if (kOperandRows[i].verb == verb) {
                text += helpRow(kOperandRows[i].name, tableText(kOperandRows[i].help));
            }
        }
    }
    text += "\nOptions:\n";
    for (const OptionRow& option : kOptionRows) {
        // The same test decides which options readOptions accepts, so a page lists just what its
        // verb takes.
        if (!verbTakes(verb, option)) continue;
        // With a letter this gives "-h, --help"; without one, the empty letter adds nothing and
        // the name starts at "--".
        std::string name = std::string(option.letter[0] != '\0' ? "-" : "") + option.letter +
                           (option.letter[0] != '\0' ? ", " : "") + "--" + option.name;
        if (option.argument[0] != '\0') name += std::string(" ") + option.argument;
        text += helpRow(name, tableText(option.help));
    }
    if (verb == Verb::none) {
        text += "\nCommands:\n";
        for (const VerbRow& row : kVerbRows) text += helpRow(row.name, tableText(row.help));
    }
    // The footers end without a newline, so it is added here.
    return text + "\n" + footerOf(verb) + "\n";
}

int printHelp(Verb verb)
{
    // The page is written with fputs and not as a printf format, since the text holds percent
    // signs, as in the ASCII shades of show's footer.
    std::fputs(helpText(verb).c_str(), stdout);
    // readCommandLine returns this as the exit status; it must not be -1, which there means that a
    // verb is still to run.
    return 0;
}

int printVersion()
{
    std::printf("%s\n", kVersion);
    return 0;
}

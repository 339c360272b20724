#include "cli/arguments.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Tools/xbm_text.h"
#include "base/paths.h"
#include "cli/help.h"
#include "base/messages.h"
#include "filter_host/xbm_layout.h"
#include "os/interrupt_cleanup.h"
#include "pictures/bilevel_rendering.h"
#include "pictures/picture_formats.h"

const VerbRow kVerbRows[kVerbCount] = {
#define COMMAND_VERB(id, help, usage) {#id, help, usage},
#include "cli/command_line.def"
};
const OptionRow kOptionRows[kOptionCount] = {
#define COMMAND_OPTION(id, name, letter, argument, verbs, values, help) \
    {name, letter, argument, verbs, values, help},
#include "cli/command_line.def"
};
const OperandRow kOperandRows[] = {
#define COMMAND_OPERAND(verb, name, help) {Verb::verb, name, help},
#include "cli/command_line.def"
};
const int kOperandCount = static_cast<int>(sizeof kOperandRows / sizeof kOperandRows[0]);

const char* verbName(Verb verb)
{
    return verb == Verb::none ? "" : kVerbRows[static_cast<int>(verb)].name;
}

bool verbTakes(Verb verb, const OptionRow& option)
{
    const std::string verbs = std::string(" ") + option.verbs + " ";
    const std::string name = verb == Verb::none ? "tool" : verbName(verb);
    return verbs.find(" " + name + " ") != std::string::npos;
}

namespace {

// getopt_long's value of a long option: its row, above every letter.
constexpr int kLongBase = 0x100;

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A whole number of 1 to max, in at most five digits (so that "abc", "-5" and "12x" are none).
std::string refusedCount(const std::string& text, long max)
{
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text) digits = digits && c >= '0' && c <= '9';
    const long value = digits ? std::stol(text) : 0;
    if (value >= 1 && value <= max) return {};
    return "a whole number of 1 to " + std::to_string(max) + " is wanted, not " + quoted(text);
}

// A C identifier of 1 to XBM_NAME_MAX characters: letters, digits and "_", no digit in front.
std::string refusedIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > XBM_NAME_MAX) {
        return "a C identifier of 1 to " + std::to_string(XBM_NAME_MAX) +
               " characters is wanted, not " + quoted(text);
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return quoted(text) + " is no C identifier (letters, digits and _, no digit in front)";
        }
    }
    return {};
}

std::string refusedName(const std::vector<std::string>& names, std::string* text)
{
    const std::string lower = lowerCase(*text);
    for (const std::string& name : names) {
        if (name == lower) {
            *text = lower;
            return {};
        }
    }
    return listed(names) + " is wanted, not " + quoted(*text);
}

// Nothing where parse takes text, else what is wanted instead.
template <typename Value>
std::string refusedUnless(bool (*parse)(const std::string&, Value*), const std::string& text,
                          const char* wanted)
{
    Value value;
    if (parse(text, &value)) return {};
    return std::string(wanted) + " is wanted, not " + quoted(text);
}

int rowOfLetter(int letter)
{
    for (int i = 0; i < kOptionCount; ++i) {
        if (kOptionRows[i].letter[0] == letter && letter != 0) return i;
    }
    return -1;
}

// The option's row for what getopt_long returned or named in optopt; -1 for none.
int rowOf(int got)
{
    if (got >= kLongBase && got < kLongBase + kOptionCount) return got - kLongBase;
    return rowOfLetter(got);
}

// Reads the options and operands of words[1..count) (words[0] the verb, or the program for the
// tool's own) by the rows that verb takes. Returns 0, or the status of the usage error printed;
// unknownNote follows the words about an unknown option.
int readOptions(int count, char** words, Verb verb, const std::string& unknownNote,
                CommandLine* line)
{
    const std::string hint = verbName(verb);
    std::vector<option> longs;
    // "-": operands come back in order, each as a 1, whatever POSIXLY_CORRECT says; ":": a
    // missing value comes back as ':'. Errors are the tool's own (opterr 0).
    std::string letters = "-:";
    for (int i = 0; i < kOptionCount; ++i) {
        const OptionRow& row = kOptionRows[i];
        if (!verbTakes(verb, row)) continue;
        const bool takesValue = row.argument[0] != '\0';
        longs.push_back({row.name, takesValue ? required_argument : no_argument, nullptr,
                         kLongBase + i});
        if (row.letter[0] != '\0') letters += std::string(row.letter) + (takesValue ? ":" : "");
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0;  // from the start, in every C library
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(count, words, letters.c_str(), longs.data(), nullptr);
        if (got == -1) {
            // At the end, or behind "--": what is left is operands. A C library that stops at
            // an operand all the same is moved on past it.
            if (optind == at && optind < count) {
                line->operands.push_back(words[optind++]);
                continue;
            }
            for (int i = optind; i < count; ++i) line->operands.push_back(words[i]);
            return 0;
        }
        if (got == 1) {
            line->operands.push_back(optarg);
            continue;
        }
        // The option as written: getopt_long takes any unambiguous beginning of a long name,
        // which the tool does not (a later option would make it ambiguous).
        const std::string word = at < count ? words[at] : "";
        const bool longWord = word.compare(0, 2, "--") == 0;
        const std::string written = word.substr(0, word.find('='));
        const bool failed = got == '?' || got == ':';
        int row = rowOf(failed ? optopt : got);
        if (row >= 0 && !verbTakes(verb, kOptionRows[row])) row = -1;
        if (row >= 0 && longWord && written != "--" + std::string(kOptionRows[row].name)) row = -1;
        if (row < 0) {
            const std::string shown =
                longWord ? written : std::string("-") + static_cast<char>(failed ? optopt : got);
            return usageError("unknown option " + quoted(shown) + unknownNote, hint);
        }
        const OptionRow& option = kOptionRows[row];
        const std::string named = longWord ? written : std::string("-") + option.letter;
        if (failed) {
            return usageError(option.argument[0] != '\0'
                                  ? named + " needs a value (" + option.argument + ")"
                                  : named + " takes no value",
                              hint);
        }
        if (option.argument[0] != '\0') {
            if (line->given[row]) {
                return usageError("--" + std::string(option.name) + " is given more than once",
                                  hint);
            }
            std::string value = optarg;
            const std::string refusal = refusedValue(static_cast<Option>(row), &value);
            if (!refusal.empty()) {
                return usageError("--" + std::string(option.name) + ": " + refusal, hint);
            }
            line->value[row] = value;
        }
        line->given[row] = true;
    }
}

std::string verbList()
{
    std::vector<std::string> names;
    for (const VerbRow& row : kVerbRows) names.push_back(row.name);
    return listed(names);
}

// The verb named, Verb::none for none.
Verb verbNamed(const std::string& name)
{
    for (int i = 0; i < kVerbCount; ++i) {
        if (name == kVerbRows[i].name) return static_cast<Verb>(i);
    }
    return Verb::none;
}

}  // namespace

std::string refusedValue(Option option, std::string* text)
{
    switch (option) {
    case Option::from:
        return refusedName(inputFormatNames(), text);
    case Option::to:
        return refusedName(outputFormatNames(), text);
    case Option::style:
        return refusedName(xbmStyleNames(), text);
    case Option::threshold:
        return refusedUnless<uint32_t>(parseThresholdPercent, *text,
                                       "a share of 0 to 100 per cent (such as 50 or 37.5)");
    case Option::dither:
        return refusedUnless<DitherMethod>(parseDitherMethod, *text,
                                           "floyd-steinberg (fs), atkinson, ordered or none");
    case Option::light:
        return refusedUnless<Light>(parseLight, *text, "linear or stored");
    case Option::hotspot:
        return refusedUnless<XbmHotspot>(parseXbmHotspot, *text,
                                         "X,Y (whole numbers from 0, such as 3,1) or none");
    case Option::name:
        return refusedIdentifier(*text);
    case Option::jobs:
        return refusedCount(*text, kMaxConversionsInFlight);
    case Option::columns:
        return refusedCount(*text, 10000);
    default:
        return {};
    }
}

int readCommandLine(int argc, char** argv, CommandLine* line)
{
    if (argc < 2) return usageError("name a command: " + verbList(), "");
    const std::string first = argv[1];
    // "xbmtool help [VERB]": the tool's help, or the verb's, as other tools take it beside
    // VERB --help.
    if (first == "help") {
        if (argc > 3) return usageError("help: one command, not also " + quoted(argv[3]), "");
        const Verb verb = argc == 3 ? verbNamed(argv[2]) : Verb::none;
        if (argc == 3 && verb == Verb::none) {
            return usageError("unknown command " + quoted(argv[2]) + " (" + verbList() + ")", "");
        }
        return printHelp(verb);
    }
    if (!first.empty() && first[0] == '-') {
        const std::string note = " (the command comes first: " + verbList() + ")";
        CommandLine tool;
        const int status = readOptions(argc, argv, Verb::none, note, &tool);
        if (status != 0) return status;
        // "xbmtool --help VERB": the verb's help.
        if (tool.has(Option::help)) {
            return printHelp(tool.operands.empty() ? Verb::none : verbNamed(tool.operands[0]));
        }
        if (tool.has(Option::version)) return printVersion();
        return usageError("unknown option " + quoted(first) + note, "");
    }
    line->verb = verbNamed(first);
    if (line->verb == Verb::none) {
        return usageError("unknown command " + quoted(first) + " (" + verbList() + ")", "");
    }
    const int status = readOptions(argc - 1, argv + 1, line->verb, "", line);
    if (status != 0) return status;
    if (line->has(Option::help)) return printHelp(line->verb);
    return -1;
}

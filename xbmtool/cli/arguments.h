// The command line, read by the table of verbs and options (cli/command_line.def): the C
// library's getopt_long over each verb's rows, with the tool's own words for every error.
//
// The tool's conventions, as netpbm's and the GNU tools': per-verb --help and -h, values as
// "--opt value" or "--opt=value", options and operands in any order, "--" ends the options (so
// that a file may be named "-x"), "-" is standard input or output. Option names are taken as
// written in full only; POSIXLY_CORRECT changes nothing.
#pragma once

#include <string>
#include <vector>

enum class Verb {
#define COMMAND_VERB(id, help, usage) id,
#include "cli/command_line.def"
    none  // the tool's own options, in front of any verb
};

enum class Option {
#define COMMAND_OPTION(id, name, letter, argument, verbs, values, help) id,
#include "cli/command_line.def"
};

struct VerbRow {
    const char* name;
    const char* help;
    const char* usage;  // its forms separated by "|"
};
struct OperandRow {
    Verb verb;
    const char* name;
    const char* help;
};
struct OptionRow {
    const char* name;      // without "--"
    const char* letter;    // "" for none
    const char* argument;  // "" for a flag
    const char* verbs;     // space-separated; "tool" for the tool's own
    const char* values;
    const char* help;
};

constexpr int kVerbCount = static_cast<int>(Verb::none);
constexpr int kOptionCount = 0
#define COMMAND_OPTION(id, name, letter, argument, verbs, values, help) +1
#include "cli/command_line.def"
    ;
extern const VerbRow kVerbRows[kVerbCount];
extern const OptionRow kOptionRows[kOptionCount];
extern const OperandRow kOperandRows[];
extern const int kOperandCount;

// The verb's name, "" for Verb::none; whether the verb (Verb::none: the tool) takes option.
const char* verbName(Verb verb);
bool verbTakes(Verb verb, const OptionRow& option);

// A command line as read: the verb, each option's value (as checked; --from, --to and --style in
// lower case) and the operands in their order.
struct CommandLine {
    Verb verb = Verb::none;
    bool given[kOptionCount] = {};
    std::string value[kOptionCount];
    std::vector<std::string> operands;

    bool has(Option option) const { return given[static_cast<int>(option)]; }
    const std::string& of(Option option) const { return value[static_cast<int>(option)]; }
};

// Reads argv (argv[0] the program) into *line. Returns -1 where a verb is to run, else the exit
// status of what it did instead: the help or the version printed (0), or a usage error (2).
int readCommandLine(int argc, char** argv, CommandLine* line);

// Why text is no value of option (empty: it is one); a --from, --to or --style value is put in
// lower case.
std::string refusedValue(Option option, std::string* text);

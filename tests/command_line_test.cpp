// The command line as the tool reads it from its one table (xbmtool/cli/command_line.def): what a
// command line sets, and the words in front of which it stops; and the pages that list the
// options, the manual page's OPTIONS and docs/xbmtool.md, say what the table says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void setPosixlyCorrect(bool set)
{
#if defined(_WIN32)
    _putenv_s("POSIXLY_CORRECT", set ? "1" : "");
#else
    if (set) {
        setenv("POSIXLY_CORRECT", "1", 1);
    } else {
        unsetenv("POSIXLY_CORRECT");
    }
#endif
}

struct ReadCase {
    const char* name;
    std::vector<std::string> words;  // behind "xbmtool"
    int status;                      // -1: the verb runs
    std::string operands;            // space-separated, as read
    std::string options;             // the options given, as "name=value" or "name", in table order
};

std::string givenOptions(const CommandLine& line)
{
    std::string given;
    for (int i = 0; i < kOptionCount; ++i) {
        if (!line.given[i]) continue;
        given += (given.empty() ? "" : " ") + std::string(kOptionRows[i].name);
        if (kOptionRows[i].argument[0] != '\0') given += "=" + line.value[i];
    }
    return given;
}

const ReadCase kReadCases[] = {
    {"values both ways, lower case", {"convert", "--to=PNG", "--from", "Xbm", "a", "b"}, -1, "a b",
     "from=xbm to=png"},
    {"options among the operands", {"convert", "a", "--invert", "b", "--sync"}, -1, "a b",
     "invert sync"},
    {"-- ends the options", {"convert", "--", "-x", "--invert"}, -1, "-x --invert", ""},
    {"- is an operand", {"convert", "--to", "pbm", "-", "-"}, -1, "- -", "to=pbm"},
    {"a letter with its value joined", {"convert", "-odir", "a"}, -1, "a", "output-dir=dir"},
    {"a value that starts with -", {"convert", "--to", "pbm", "-o", "-x", "a"}, -1, "a",
     "to=pbm output-dir=-x"},
    {"++ is a file name", {"convert", "++", "b"}, -1, "++ b", ""},
    {"a beginning of a name", {"convert", "--thr", "5", "a", "b"}, 2, "", ""},
    {"a beginning of a flag", {"info", "--js", "a"}, 2, "", ""},
    {"another verb's option", {"convert", "--json", "a", "b"}, 2, "", ""},
    {"another verb's letter", {"info", "-o", "a"}, 2, "", ""},
    {"a flag with a value", {"info", "--json=yes", "a"}, 2, "", ""},
    {"a value missing at the end", {"show", "a", "--columns"}, 2, "", ""},
    {"a value given twice", {"convert", "--dither", "fs", "--dither=none", "a", "b"}, 2, "", ""},
    {"a value refused", {"show", "--columns", "0", "a"}, 2, "", ""},
    {"no verb", {}, 2, "", ""},
    {"an unknown verb", {"frob"}, 2, "", ""},
    {"an option in front of the verb", {"--json", "info"}, 2, "", ""},
    {"a beginning of --version", {"--vers"}, 2, "", ""},
};

// A case by its name: GoogleTest would otherwise print the record's bytes, padding among them.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CommandLineRead, ReadsByTheTable)
{
    const ReadCase& c = GetParam();
    for (const bool posixlyCorrect : {false, true}) {
        setPosixlyCorrect(posixlyCorrect);
        std::vector<std::string> words = {"xbmtool"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        CommandLine line;
        const int status = readCommandLine(static_cast<int>(words.size()), argv.data(), &line);
        const char* posix = posixlyCorrect ? " with POSIXLY_CORRECT" : "";
        EXPECT_EQ(status, c.status) << c.name << posix << ": have status " << status << ", want "
                                    << c.status;
        if (status != -1 || c.status != -1) continue;
        std::string operands;
        for (const std::string& operand : line.operands) {
            operands += (operands.empty() ? "" : " ") + operand;
        }
        EXPECT_EQ(operands, c.operands) << c.name << posix << ": have operands '" << operands
                                        << "', want '" << c.operands << "'";
        EXPECT_EQ(givenOptions(line), c.options) << c.name << posix << ": have options '"
                                                 << givenOptions(line) << "', want '" << c.options
                                                 << "'";
    }
    setPosixlyCorrect(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& param) {
                             std::string name;
                             for (const char ch : std::string(param.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// An option as a page lists it: its letter, its argument and the verbs that take it.
struct Listed {
    std::string letter;
    std::string argument;
    std::string verbs;
};

std::string verbsOf(const OptionRow& row)
{
    const std::string verbs = row.verbs;
    return verbs.compare(0, 5, "tool ") == 0 ? verbs.substr(5) : verbs;
}

// The man page's OPTIONS: each item's term (".B", ".BI", ".BR" behind ".TP") names the option,
// its letter and argument; a line "(verb, verb)" behind it names the verbs where not every verb
// takes it.
std::map<std::string, Listed> manPageOptions(const std::string& page)
{
    std::map<std::string, Listed> options;
    const size_t start = page.find("\n.SH OPTIONS\n");
    const size_t end = page.find("\n.SH ", start + 1);
    std::istringstream lines(page.substr(start, end - start));
    std::vector<std::string> section;
    for (std::string line; std::getline(lines, line);) section.push_back(line);
    for (size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP") continue;
        // \- is a minus sign, \fI and \fR change fonts, quotes group words (", " between names).
        const std::string term = std::regex_replace(
            std::regex_replace(section[i + 1], std::regex(R"(\\-)"), "-"),
            std::regex(R"(\\f[IRB]|^\.[BIR]+ |", "|")"), " ");
        std::istringstream words(term);
        Listed listed;
        std::string name;
        for (std::string word; words >> word;) {
            if (word.compare(0, 2, "--") == 0 && word.size() > 2) {
                name = word.substr(2);
            } else if (word[0] == '-' && word.size() == 2) {
                listed.letter = word.substr(1);
            } else if (word != "--") {
                listed.argument = word;
            }
        }
        if (name.empty()) continue;  // "--", which ends the options
        if (i + 2 < section.size() && section[i + 2].compare(0, 6, ".RB ( ") == 0) {
            const std::string verbs = section[i + 2];
            const std::regex word("[a-z]+");
            for (std::sregex_iterator it(verbs.begin(), verbs.end(), word), done;
                 it != done; ++it) {
                if (it->str() == "with") break;
                listed.verbs += (listed.verbs.empty() ? "" : " ") + it->str();
            }
        }
        EXPECT_EQ(options.count(name), 0u) << "xbmtool.1: --" << name << " is listed twice";
        options[name] = listed;
    }
    return options;
}

TEST(CommandLineTable, ManPageListsTheTable)
{
    const std::string path = std::string(XBM_SOURCE_DIR) + "/packaging/xbmtool.1";
    const std::map<std::string, Listed> listed = manPageOptions(fileText(path));
    std::string allVerbs;
    for (const VerbRow& verb : kVerbRows) {
        allVerbs += (allVerbs.empty() ? "" : " ") + std::string(verb.name);
    }
    std::set<std::string> inTable;
    for (const OptionRow& row : kOptionRows) {
        inTable.insert(row.name);
        const auto found = listed.find(row.name);
        if (found == listed.end()) {
            ADD_FAILURE() << path << ": have no --" << row.name << " in OPTIONS, want it";
            continue;
        }
        const Listed& have = found->second;
        EXPECT_EQ(have.letter, row.letter) << path << ": --" << row.name << "'s letter";
        EXPECT_EQ(have.argument, row.argument) << path << ": --" << row.name << "'s argument";
        // Where every verb takes the option, or the tool alone, the page names no verbs.
        const std::string verbs = verbsOf(row);
        const std::string want = verbs == allVerbs || verbs == "tool" ? "" : verbs;
        EXPECT_EQ(have.verbs, want) << path << ": the verbs of --" << row.name;
    }
    for (const auto& option : listed) {
        EXPECT_EQ(inTable.count(option.first), 1u)
            << path << ": have --" << option.first << " in OPTIONS, which the table lacks";
    }
}

TEST(CommandLineTable, DocsNameEveryOptionOfTheTable)
{
    const std::string path = std::string(XBM_SOURCE_DIR) + "/docs/xbmtool.md";
    const std::string text = fileText(path);
    std::set<std::string> inTable;
    for (const OptionRow& row : kOptionRows) {
        inTable.insert(row.name);
        // Each option with its argument as the help names it, at least once.
        std::string want = std::string("--") + row.name;
        if (row.argument[0] != '\0') want += std::string(" ") + row.argument;
        const std::string letter = std::string("-") + row.letter + " " + row.argument;
        const bool found = text.find(want) != std::string::npos ||
                           (row.letter[0] != '\0' && text.find(letter) != std::string::npos);
        EXPECT_TRUE(found) << path << ": have no '" << want << "', want it";
    }
    // And no option that the table lacks: every "--name" of the page is one of the tool's, but
    // for the example of an unknown one.
    const std::regex named(R"((unknown option \")?--([a-z][a-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), named), done; it != done; ++it) {
        if ((*it)[1].matched) continue;
        EXPECT_EQ(inTable.count((*it)[2].str()), 1u)
            << path << ": have --" << (*it)[2].str() << ", which the table lacks";
    }
}

}  // namespace

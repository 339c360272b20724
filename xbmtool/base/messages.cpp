// What the tool says on standard error (messages.h).
#include "base/messages.h"

#include <cerrno>
#include <cstdio>

#include "base/user_locale.h"

namespace {

// Where this thread's messages go instead of standard error (captureMessages), or null.
thread_local std::string* tCaptured = nullptr;
// Set once from the command line, before any conversion starts.
bool gVerbose = false;

}  // namespace

// A file name may hold any byte: each line is shown escaped, with its newline.
void sayLine(const std::string& line)
{
    const std::string text = shownEscaped(line) + "\n";
    if (tCaptured != nullptr) {
        *tCaptured += text;
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

void captureMessages(std::string* into)
{
    tCaptured = into;
}

void setVerboseMessages(bool verbose)
{
    gVerbose = verbose;
}

bool verboseMessages()
{
    return gVerbose;
}

int usageError(const std::string& message, const std::string& verb)
{
    sayLine(std::string(kToolName) + ": " + message);
    sayLine("Try 'xbmtool" + std::string(verb.empty() ? "" : " ") + verb + " --help'.");
    return 2;
}

void reportError(const std::string& file, const std::string& words)
{
    // A reader that went away (head -1), of standard output or of a pipe named by a path
    // (/dev/stdout), wants no more from the tool, nor a message about it, as with netpbm's and
    // the core utilities' tools: the run ends quietly, with status 1, once the callers have
    // cleaned up.
    if (words.find(systemErrorText(EPIPE)) != std::string::npos) return;
    sayLine(std::string(kToolName) + ": " + file + ": " + words);
}

std::string shownEscaped(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        switch (byte) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case 0x1b: shown += "\\e"; break;
        default:
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 15];
        }
    }
    return shown;
}

std::string shownInput(const std::string& path)
{
    return path == "-" ? "standard input" : path;
}

std::string shownOutput(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

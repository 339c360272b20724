// xbmtool: the reference host of the XBM filter module.
//
//   xbmtool info [--json] FILE...                 what each picture holds
//   xbmtool convert [options] IN OUT              XBM to PBM or PNG, or PBM/PGM/PPM/PNG to XBM
//   xbmtool convert --to F -o DIR FILE...         many files into DIR, on all cores
//   xbmtool show [--columns N] [--invert] FILE    a picture in the terminal
//
// The verbs and options are one table (cli/command_line.def), read by cli/arguments.cpp; a usage
// error prints "xbmtool: what is wrong" and exits with 2.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/user_locale.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "base/messages.h"
#include "os/file_io.h"
#include "os/interrupt_cleanup.h"

namespace {

// The signals set up before anything else (interrupt_cleanup.h: SIGPIPE and SIGXFSZ ignored, so
// that a closed pipe or the file-size limit fails a write rather than ending the process), and a
// last catch for what no conversion caught: memory for the command line or the batch's list.
int run(int argc, char** argv)
{
    installInterruptCleanup();
    try {
        CommandLine line;
        const int status = readCommandLine(argc, argv, &line);
        return status >= 0 ? status : runCommand(line);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", kToolName);
        return 1;
    }
}

}  // namespace

#if defined(_WIN32)
// Windows hands the command line over as 16-bit text; the tool works in UTF-8.
int wmain(int argc, wchar_t** argv)
{
    useUserLocale();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8FromNative(argv[i]));
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    return run(argc, pointers.data());
}
#else
int main(int argc, char** argv)
{
    return run(argc, argv);
}
#endif

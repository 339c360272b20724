// CLI11, the command-line parser of every form but the plain "convert IN OUT", without the cost
// that its headers would put on every start.
//
// CLI11 includes <iostream>, and with the GNU C++ library each file that does holds a static
// object that sets up the eight standard streams and their locale facets before main runs (some
// 0.2 ms of a 1 ms conversion). The tool writes through the C library's stdio; CLI11 writes to
// std::cout only for --help and --version. So <iostream> is left out here, its eight objects
// declared as it declares them, and the parser's caller sets the streams up itself with
// std::ios_base::Init before the parser runs (see run() in main.cpp). Another C++ library gets
// <iostream> as it is.
#ifndef XBMTOOL_COMMAND_LINE_PARSER_H
#define XBMTOOL_COMMAND_LINE_PARSER_H

#include <istream>
#include <ostream>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
extern wistream wcin;
extern wostream wcout;
extern wostream wcerr;
extern wostream wclog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>

#endif

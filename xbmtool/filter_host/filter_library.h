// Loads the filter module at run time by name, as the imaging host does, and binds its exports.
#pragma once

#include <string>

#include "host/filter_exports.h"

// The module's file name, and how the help names the variable that chooses another.
#if defined(_WIN32)
#define XBMTOOL_FILTER_VARIABLE "%XBMTOOL_FILTER%"
#define XBMTOOL_FILTER_FILE "xbmfilter.dll"
#else
#define XBMTOOL_FILTER_VARIABLE "$XBMTOOL_FILTER"
#define XBMTOOL_FILTER_FILE "xbmfilter.so"
#endif
// Where an installation puts the module, for the help: relative to the executable's folder.
#if defined(XBMTOOL_FILTER_FROM_BIN)
#define XBMTOOL_FILTER_INSTALLED \
    ", else " XBMTOOL_FILTER_FROM_BIN "/" XBMTOOL_FILTER_FILE " from the executable's folder\n" \
    "(/usr/lib/xbmfilter/" XBMTOOL_FILTER_FILE " as the package installs it)"
#else
#define XBMTOOL_FILTER_INSTALLED ""
#endif

struct FilterLibrary {
    void* handle = nullptr;
    FltInfoFunction info = nullptr;
    FltLoadFunction load = nullptr;
    FltSaveFunction save = nullptr;
};

// The module beside the running executable (xbmfilter.dll or xbmfilter.so), or the one that the
// environment variable XBMTOOL_FILTER names. False, with a message, when it cannot be bound.
bool loadFilterLibrary(FilterLibrary* library, std::string* error);

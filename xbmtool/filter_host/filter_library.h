// Loads the filter module at run time by name, as the imaging host does, and binds its exports.
#pragma once

#include <string>

#include "host/filter_exports.h"

struct FilterLibrary {
    void* handle = nullptr;
    FltInfoFunction info = nullptr;
    FltLoadFunction load = nullptr;
    FltSaveFunction save = nullptr;
};

// The module beside the running executable (xbmfilter.dll or xbmfilter.so), or the one that the
// environment variable XBMTOOL_FILTER names. False, with a message, when it cannot be bound.
bool loadFilterLibrary(FilterLibrary* library, std::string* error);

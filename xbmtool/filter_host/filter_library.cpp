#include "filter_host/filter_library.h"

#include <cstdlib>

#include "os/os_files.h"

namespace {

constexpr const char* kFilterName = XBMTOOL_FILTER_FILE;

// Where the module is: the file that XBMTOOL_FILTER names; else beside the executable (the build
// tree, the Windows folder); else in the installed library folder, which the build names
// relative to the executable's (bin/../lib/xbmfilter on Linux). Where the executable's folder
// cannot be told, the library folder that the build installs to (Linux), never the current
// directory: empty where there is none.
std::string filterPath()
{
    const char* chosen = std::getenv("XBMTOOL_FILTER");
    if (chosen && *chosen) return chosen;
    const std::string here = executableDirectory();
    if (here.empty()) {
#if defined(XBMTOOL_FILTER_LIBRARY_DIR)
        return std::string(XBMTOOL_FILTER_LIBRARY_DIR) + "/" + kFilterName;
#else
        return {};
#endif
    }
    const std::string beside = here + "/" + kFilterName;
#if defined(XBMTOOL_FILTER_FROM_BIN)
    bool directory = false;
    if (!lookAtPath(beside, &directory)) {
        return here + "/" + XBMTOOL_FILTER_FROM_BIN + "/" + kFilterName;
    }
#endif
    return beside;
}

}  // namespace

bool loadFilterLibrary(FilterLibrary* library, std::string* error)
{
    const std::string path = filterPath();
    if (path.empty()) {
        *error = "cannot find the filter module: the executable's folder cannot be told; "
                 "XBMTOOL_FILTER names it";
        return false;
    }
    std::string why;
    void* module = openModule(path, &why);
    if (module == nullptr) {
        *error = "cannot load the filter module " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    library->handle = module;
    library->info = reinterpret_cast<FltInfoFunction>(exportOf(module, "fltInfo"));
    library->load = reinterpret_cast<FltLoadFunction>(exportOf(module, "fltLoad"));
    library->save = reinterpret_cast<FltSaveFunction>(exportOf(module, "fltSave"));
    if (!library->info || !library->load || !library->save) {
        *error = "the filter module " + path + " lacks fltInfo, fltLoad or fltSave";
        return false;
    }
    return true;
}

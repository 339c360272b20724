#include "filter_host/filter_library.h"

#include <cstdlib>

#include "cli/user_locale.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <climits>
#include <unistd.h>
#endif

namespace {

constexpr const char* kFilterName = XBMTOOL_FILTER_FILE;

std::string executableDirectory()
{
#if defined(_WIN32)
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, n);
    const size_t slash = full.find_last_of("\\/");
#else
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string full(path, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = full.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

// Where the module is: the file that XBMTOOL_FILTER names; else beside the executable (the build
// tree, the Windows folder); else in the installed library folder, which the build names
// relative to the executable's (bin/../lib/xbmfilter on Linux).
std::string filterPath()
{
    const char* chosen = std::getenv("XBMTOOL_FILTER");
    if (chosen && *chosen) return chosen;
    const std::string beside = executableDirectory() + "/" + kFilterName;
#if defined(XBMTOOL_FILTER_FROM_BIN)
    if (access(beside.c_str(), F_OK) != 0) {
        return executableDirectory() + "/" + XBMTOOL_FILTER_FROM_BIN + "/" + kFilterName;
    }
#endif
    return beside;
}

// An export by name, as the generic function type void (*)(void). GetProcAddress hands every
// export out as a FARPROC, and a cast from that straight to an entry point's type joins two
// unrelated function types; the generic type stands for any function, so the cast through it
// says that the conversion is meant.
using AnyFunction = void (*)(void);

#if defined(_WIN32)
AnyFunction exportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
}
#else
AnyFunction exportOf(void* module, const char* name)
{
    return reinterpret_cast<AnyFunction>(dlsym(module, name));
}
#endif

}  // namespace

bool loadFilterLibrary(FilterLibrary* library, std::string* error)
{
    const std::string path = filterPath();
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "cannot load the filter module " + path;
        return false;
    }
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        useUserLocale();  // dlerror words the reason in it
        const char* why = dlerror();
        *error = "cannot load the filter module " + path + (why ? std::string(": ") + why : "");
        return false;
    }
#endif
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

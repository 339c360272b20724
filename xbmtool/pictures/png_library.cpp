#if defined(XBMTOOL_USE_LIBPNG)

#include "pictures/png_library.h"

#include "pictures/system_library.h"

namespace {

#define LIBPNG_NAME_TEXT(x) #x
#define LIBPNG_NUMBER_TEXT(x) LIBPNG_NAME_TEXT(x)
// The library that png.h describes, by its run-time name ("libpng16.so.16").
constexpr const char kLibpngName[] = "libpng" LIBPNG_NUMBER_TEXT(PNG_LIBPNG_VER_DLLNUM) ".so." LIBPNG_NUMBER_TEXT(
    PNG_LIBPNG_VER_SONUM);

struct LoadedLibpng {
    PngFunctions functions{};
    std::string error;  // empty when every function was found
};

LoadedLibpng load()
{
    LoadedLibpng loaded;
    void* library = openSystemLibrary(kLibpngName, "PNG", &loaded.error);
    if (library == nullptr) return loaded;
#define LIBPNG_FUNCTION(name)                                                                   \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(                                \
        systemLibraryFunction(library, kLibpngName, #name, "PNG", &loaded.error));              \
    if (loaded.functions.name == nullptr) return loaded;
    LIBPNG_FUNCTIONS
#undef LIBPNG_FUNCTION
    return loaded;
}

const LoadedLibpng& loadedLibpng()
{
    // Made once, by the first thread that comes here; any other waits for it.
    static const LoadedLibpng loaded = load();
    return loaded;
}

}  // namespace

bool loadLibpng(std::string* error)
{
    const LoadedLibpng& loaded = loadedLibpng();
    if (loaded.error.empty()) return true;
    *error = loaded.error;
    return false;
}

const PngFunctions& libpng()
{
    return loadedLibpng().functions;
}

#endif

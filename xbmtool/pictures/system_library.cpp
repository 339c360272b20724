#include "pictures/system_library.h"

#include "os/os_files.h"

#if defined(_WIN32)
#include <cmath>
#else
#include <gnu/lib-names.h>  // LIBM_SO, libm's run-time name
#endif

void* openSystemLibrary(const char* name, const char* what, std::string* error)
{
    std::string why;
    void* library = openModule(name, &why);
    if (library == nullptr) {
        *error = std::string(what) + " needs " + name + ", which cannot be loaded" +
                 (why.empty() ? std::string() : ": " + why);
    }
    return library;
}

void* systemLibraryFunction(void* library, const char* name, const char* function, const char* what,
                            std::string* error)
{
    void* address = reinterpret_cast<void*>(exportOf(library, function));
    if (address == nullptr) *error = std::string(what) + " needs " + name + " with " + function;
    return address;
}

#if defined(_WIN32)

PowerFunction libmPower(std::string* /*error*/)
{
    // The C runtime has it: nothing to load.
    return [](double base, double exponent) { return std::pow(base, exponent); };
}

#else

namespace {

struct LoadedPower {
    PowerFunction power = nullptr;
    std::string error;
};

LoadedPower loadPower()
{
    LoadedPower loaded;
    constexpr const char kName[] = LIBM_SO;
    constexpr const char kWhat[] = "dithering";
    if (void* library = openSystemLibrary(kName, kWhat, &loaded.error)) {
        loaded.power = reinterpret_cast<PowerFunction>(
            systemLibraryFunction(library, kName, "pow", kWhat, &loaded.error));
    }
    return loaded;
}

}  // namespace

PowerFunction libmPower(std::string* error)
{
    // Made once, by the first thread that comes here; any other waits for it.
    static const LoadedPower loaded = loadPower();
    if (loaded.power == nullptr) *error = loaded.error;
    return loaded.power;
}

#endif

/*
 * Turns a failed library load or function lookup into a message for the user, and libmPower chains
 * the two steps behind a result that is worked out once per process.
 */
#include "pictures/system_library.h"

#include "os/os_files.h"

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

namespace {

// The outcome of the one attempt, kept whole: when power is null, error holds the message for
// every later caller.
struct LoadedPower {
    PowerFunction power = nullptr;
    std::string error;
};

LoadedPower loadPower()
{
    LoadedPower loaded;
    const char* name = nullptr;
    loaded.power = linkedPower(&name);
    if (loaded.power != nullptr) return loaded;  // the C runtime has it: nothing to load
    constexpr const char kWhat[] = "dithering";
    // A failure at either step leaves power null and its message in loaded.error, since the
    // caller's own string would not outlast this call.
    if (void* library = openSystemLibrary(name, kWhat, &loaded.error)) {
        loaded.power = reinterpret_cast<PowerFunction>(
            systemLibraryFunction(library, name, "pow", kWhat, &loaded.error));
    }
    return loaded;
}

}  // namespace

PowerFunction libmPower(std::string* error)
{
    // Made once, by the first thread that comes here; any other waits for it.
    static const LoadedPower loaded = loadPower();
    // A failed load is not retried; error is left untouched on success.
    if (loaded.power == nullptr) *error = loaded.error;
    return loaded.power;
}

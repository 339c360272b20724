// Libraries that only some conversions need, loaded at their first use rather than at every
// start: libpng for a PNG (png_library.h), libm for the light curve of dithering. Loaded with the
// tool, they cost every conversion, an icon's too, about a tenth of the instructions and system
// calls that it makes (bench/README.md).
#pragma once

#include <string>

#include "os/os_files.h"  // PowerFunction

// The library of that run-time name ("libm.so.6"), found as a library that the tool needed at its
// start would be (the system's directories, never the current one) and kept for the rest of the
// process (openModule); null with the message "WHAT needs NAME, which cannot be loaded: ..." where
// it cannot be.
void* openSystemLibrary(const char* name, const char* what, std::string* error);
// The address of function in the library, or null with the message "WHAT needs NAME with FUNCTION".
void* systemLibraryFunction(void* library, const char* name, const char* function, const char* what,
                            std::string* error);

// libm's pow, loaded at the first call in whichever thread makes it (the C runtime's, where the
// tool is linked with it: linkedPower); null, with the message, where libm cannot be loaded.
PowerFunction libmPower(std::string* error);

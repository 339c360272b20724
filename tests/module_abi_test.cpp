// The module as the host meets it: loaded at run time by name, entered through its exports, each
// of which removes its one 4-byte argument from the stack on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/filter_exports.h"
#include "test_support.h"
#include "xbmtool/filter_host/filter_library.h"

namespace {

enum class Export { info, load, save };

#if defined(_WIN32) && defined(__i386__)
// Calls the export with argument and tells how many bytes of arguments the callee left on the
// stack.
int32_t callMeasuringStack(const FilterLibrary& library, Export which, void* argument,
                           int32_t* result)
{
    void* fn = which == Export::info   ? reinterpret_cast<void*>(library.info)
               : which == Export::load ? reinterpret_cast<void*>(library.load)
                                       : reinterpret_cast<void*>(library.save);
    int32_t left = 0;
    int32_t value = 0;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[argument]\n\t"
        "call *%[fn]\n\t"
        "movl %%esi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(value), "=c"(left)
        : [fn] "b"(fn), [argument] "d"(argument)
        : "esi", "memory", "cc");
    *result = value;
    return left;
}
#else
// Without the 32-bit convention there is no stack to measure; the call goes through its own type.
int32_t callMeasuringStack(const FilterLibrary& library, Export which, void* argument,
                           int32_t* result)
{
    switch (which) {
    case Export::info:
        *result = library.info(static_cast<InfoRequest*>(argument));
        break;
    case Export::load:
        *result = library.load(static_cast<LoadRequest*>(argument));
        break;
    case Export::save:
        *result = library.save(static_cast<SaveRequest*>(argument));
        break;
    }
    return 0;
}
#endif

class ModuleAbi : public xbmtest::KernelTest {};

TEST_F(ModuleAbi, ExportsTheThreeEntryPointsAndEachRemovesItsArgument)
{
    // Bound as the reference host binds it: by name, from beside the executable.
    FilterLibrary library;
    std::string error;
    ASSERT_TRUE(loadFilterLibrary(&library, &error)) << error;

    for (const Export which : {Export::info, Export::load, Export::save}) {
        int32_t result = 0;
        EXPECT_EQ(callMeasuringStack(library, which, nullptr, &result), 0);
        EXPECT_EQ(result, FLT_ERR_NULL_REQUEST);
    }

    // A successful call and a failing one take the same care of the stack.
    const HostFile file = open("#define a_width 8\n#define a_height 1\nchar a_bits[] = {0x01};\n");
    auto info = std::make_unique<FileInfo>();
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = file;
    request.fileInfo = info.get();
    int32_t result = 0;
    EXPECT_EQ(callMeasuringStack(library, Export::info, &request, &result), 0);
    EXPECT_EQ(result, FLT_SUCCESS);
    EXPECT_EQ(info->width, 8);

    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    EXPECT_EQ(callMeasuringStack(library, Export::load, &load, &result), 0);
    EXPECT_EQ(result, FLT_ERR_NO_FILE_NAME);
}

}  // namespace

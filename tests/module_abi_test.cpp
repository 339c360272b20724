// The module as the host meets it: loaded at run time by name, entered through its exports, each
// of which removes its one 4-byte argument from the stack on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "host/filter_exports.h"
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Exports {
    void* info = nullptr;
    void* load = nullptr;
    void* save = nullptr;
};

Exports bindModule()
{
    Exports e;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA("xbmfilter.dll");
    if (module == nullptr) return e;
    e.info = reinterpret_cast<void*>(GetProcAddress(module, "fltInfo"));
    e.load = reinterpret_cast<void*>(GetProcAddress(module, "fltLoad"));
    e.save = reinterpret_cast<void*>(GetProcAddress(module, "fltSave"));
#else
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    void* module = dlopen((dir + "xbmfilter.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return e;
    e.info = dlsym(module, "fltInfo");
    e.load = dlsym(module, "fltLoad");
    e.save = dlsym(module, "fltSave");
#endif
    return e;
}

enum class Export { info, load, save };

#if defined(_WIN32) && defined(__i386__)
// Calls fn(argument) and tells how many bytes of arguments the callee left on the stack.
int32_t callMeasuringStack(Export, void* fn, void* argument, int32_t* result)
{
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
int32_t callMeasuringStack(Export which, void* fn, void* argument, int32_t* result)
{
    switch (which) {
    case Export::info:
        *result = reinterpret_cast<FltInfoFunction>(fn)(static_cast<InfoRequest*>(argument));
        break;
    case Export::load:
        *result = reinterpret_cast<FltLoadFunction>(fn)(static_cast<LoadRequest*>(argument));
        break;
    case Export::save:
        *result = reinterpret_cast<FltSaveFunction>(fn)(static_cast<SaveRequest*>(argument));
        break;
    }
    return 0;
}
#endif

class ModuleAbi : public xbmtest::KernelTest {};

TEST_F(ModuleAbi, ExportsTheThreeEntryPointsAndEachRemovesItsArgument)
{
    const Exports e = bindModule();
    ASSERT_NE(e.info, nullptr);
    ASSERT_NE(e.load, nullptr);
    ASSERT_NE(e.save, nullptr);

    const std::pair<Export, void*> exports[] = {
        {Export::info, e.info}, {Export::load, e.load}, {Export::save, e.save}};
    for (const auto& [which, fn] : exports) {
        int32_t result = 0;
        EXPECT_EQ(callMeasuringStack(which, fn, nullptr, &result), 0);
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
    EXPECT_EQ(callMeasuringStack(Export::info, e.info, &request, &result), 0);
    EXPECT_EQ(result, FLT_SUCCESS);
    EXPECT_EQ(info->width, 8);

    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    EXPECT_EQ(callMeasuringStack(Export::load, e.load, &load, &result), 0);
    EXPECT_EQ(result, FLT_ERR_NO_FILE_NAME);
}

}  // namespace

// The least a host of this design can start with: the stand-in kernel linked in and exported,
// as xbmtool carries it, and the filter module loaded from beside the executable and bound, and
// nothing converted. The start-up benchmark prints its time beside the small pictures', as the
// limit that xbmtool's own start-up can approach.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) return 1;
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return 1;
    std::strcpy(slash + 1, "xbmfilter.so");
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr || dlsym(module, "fltLoad") == nullptr) {
        std::fprintf(stderr, "empty_host: cannot load %s\n", path);
        return 1;
    }
    return 0;
}

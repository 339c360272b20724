#include "base/user_locale.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#if !defined(_WIN32)
#include <langinfo.h>
#endif

void useUserLocale()
{
    static bool taken = false;
    if (taken) return;
    taken = true;
    const int saved = errno;
    // What the user's locale changes here: the conversion of wide file names to bytes and back
    // (LC_CTYPE) and the words of the system's error texts (LC_MESSAGES). The other categories
    // would each cost their own locale files at start, for nothing the tool prints.
    std::setlocale(LC_CTYPE, "");
#if defined(LC_MESSAGES)
    std::setlocale(LC_MESSAGES, "");  // Windows words its errors without one
#endif
    errno = saved;
}

std::string systemErrorText(int error)
{
    useUserLocale();
    return std::strerror(error);
}

bool userLocaleIsUtf8()
{
#if defined(_WIN32)
    return true;
#else
    useUserLocale();
    const char* codeset = nl_langinfo(CODESET);
    std::string name;
    for (const char* c = codeset; c != nullptr && *c != '\0'; ++c) {
        if (*c != '-') name += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return name == "utf8";
#endif
}

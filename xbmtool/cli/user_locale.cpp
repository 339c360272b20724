#include "cli/user_locale.h"

#include <cerrno>
#include <clocale>
#include <cstring>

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

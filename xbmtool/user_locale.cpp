/*
 * Words system errors in the user's locale, adopted once on first use.
 */
#include "user_locale.h"

#include <cerrno>
#include <clocale>
#include <cstring>

void useUserLocale()
{
    static bool taken = false;
    if (taken) return;
    taken = true;
    // setlocale may change errno, which callers may still need.
    const int saved = errno;
    std::setlocale(LC_ALL, "");
    errno = saved;
}

std::string systemErrorText(int error)
{
    useUserLocale();
    return std::strerror(error);
}

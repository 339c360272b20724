// The user's locale (LC_ALL, LC_* and LANG), taken when something first depends on it.
//
// Two things in the tool do: the C identifier of a saved picture, which the filter renders from
// the file name in the character set of LC_CTYPE, and the system's words for an error, which
// follow LC_MESSAGES. Taking the locale reads a dozen files where the system has no locale
// archive, more than a small conversion's own work; so a conversion that saves a name beyond
// ASCII takes it at start (ASCII is rendered alike in every locale's character set), and every
// other conversion and verb with its first error text.
#pragma once

#include <string>

// The user's LC_CTYPE and LC_MESSAGES from the environment (setlocale(CATEGORY, "")), once;
// errno is kept.
void useUserLocale();

// The system's words for an errno value, in the user's language; errno is kept.
std::string systemErrorText(int error);

// Whether the user's LC_CTYPE encodes text as UTF-8 (show draws braille then, else ASCII). On
// Windows, whose console the tool switches to UTF-8, always.
bool userLocaleIsUtf8();

// Paths as the tool hands them on: in the host's 16-bit form, and by their name and extension.
#pragma once

#include <string>

// The host's 16-bit form of a path given as UTF-8 (the tool's own text).
std::u16string hostPath(const std::string& utf8);

// text with A to Z in lower case.
std::string lowerCase(std::string text);
// The lower-case extension of a path without its dot, or empty.
std::string extensionOf(const std::string& path);
// The file name of a path: what follows its last "/" (or "\\").
std::string baseNameOf(const std::string& path);
// That file name without its extension (a name that starts with its only dot keeps it).
std::string stemOf(const std::string& path);

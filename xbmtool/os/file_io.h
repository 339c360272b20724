// The reference host's own file access, beneath its writers and its staging: descriptors opened
// by the tool's UTF-8 paths, every byte written or the failure kept with its reason, every close
// checked. A C stream would not do: its buffer may take a short write on a full disk, which a
// successful close then hides.
#pragma once

#include <cstddef>
#include <string>

#if defined(_WIN32)
// The system's 16-bit form of a UTF-8 path.
std::wstring nativePath(const std::string& utf8);
// The UTF-8 form of the system's 16-bit text (a command-line argument, a folder it names).
std::string utf8FromNative(const wchar_t* text);
#endif

// "xbmtool: FILE: " messages name the reason with the system's words for errno.
std::string withReason(const std::string& words, int error);

// The reason of the last failed system call, as an errno value: errno, or on Windows the system's
// own code where its C runtime leaves errno at EINVAL (a full disk, a broken pipe).
int lastSystemError();

// For the tool's writers: opens path for writing as a new document (0666 less the umask; a device
// or FIFO as it is), writes every byte (a short write is retried, so that a full disk is reported,
// not taken for success) and closes. -1 or false with errno set. When the staging holds the output
// open already (staged, an unnamed file that has no path yet), the writer gets a descriptor of its
// own to it instead, to close as it would close a file it opened.
int openForWriting(const std::string& path, int staged = -1);
bool writeFully(int fd, const void* bytes, size_t count);
bool closeWritten(int fd);

// Opens path for reading; -1 with errno set.
int openForReading(const std::string& path);
// Closes fd, whose writes need no checking (a file only read, or one being given up).
bool closeFile(int fd);
// Copies from one descriptor to another until the first one ends, at most limit bytes. On
// failure, false with *readFailed telling which side failed and errno why (EFBIG, counted as the
// reading side's, when there was more than limit).
bool copyAll(int from, int to, bool* readFailed, unsigned long long limit = ~0ull);

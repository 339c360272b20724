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

// ---- Each system's own calls beneath the above (file_io_posix.cpp, file_io_win32.cpp) ----------

// Reads at most count bytes of fd into out: how many, 0 at its end, -1 with errno set. A read
// that a signal interrupted is made again.
ptrdiff_t readSome(int fd, void* out, size_t count);
// Writes at most count bytes to fd: how many went, -1 where none could, its reason left for
// lastSystemError. On Windows the system's own write: the C runtime's takes a short write on a
// full disk for an invalid argument, where the system stores what fits and then reports the full
// disk.
ptrdiff_t writeSome(int fd, const void* bytes, size_t count);
// Copies from one descriptor to another by the system's own copy (Linux: sendfile), which takes
// no trip through this process's memory. True when from has ended; false where the system cannot
// copy these two (nothing copied then), a copy failed, or more than limit came: copyAll's loop
// goes on from where this stopped. *copied counts what went over.
bool copyBySystem(int from, int to, unsigned long long limit, unsigned long long* copied);

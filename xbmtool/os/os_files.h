// The operating system's side of the tool's files: what POSIX and Windows do differently, behind
// one set of declarations. os_files_posix.cpp and os_files_win32.cpp implement them (the build
// compiles the one of its system); the staged files, the batch and the writers above call only
// these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "os/interrupt_cleanup.h"

// This process's number, for names that no other process takes.
unsigned long processId();
// prefix + PID-N + ending, N a number that no other name of this process has taken, so that the
// threads of a batch do not try each other's names first.
std::string uniqueName(const std::string& prefix, const char* ending);

// Why the kernel could not open path: the system's text for osError (errno after the open), or,
// when the open itself succeeded and the kernel refused the file, what kind of file it is.
std::string openFailureReason(const std::string& path, int osError);

// The temporary directory ($TMPDIR or /tmp; on Windows the system's, with its trailing "\").
std::string temporaryDirectory();

// A private directory (mode 0700, the tool's own) that the tool made and holds: on POSIX through
// descriptors of it and of the directory that holds it, on Windows by its path.
struct PrivateDirectory {
    int fd = -1;        // POSIX: the directory
    int parentFd = -1;  // POSIX: the directory that holds it
    std::string name;   // POSIX: its name there
    std::string path;   // Windows: where it is
};
// A new private directory in the temporary directory named prefix + PID-N, registered in cleanup
// in the same step. False with errno set.
bool makeTemporaryDirectory(const std::string& prefix, PrivateDirectory* made,
                            CleanupEntry* cleanup);
// A new file name in it, registered in cleanup before it is made and opened for writing; the name
// by which the kernel opens it in *path. -1 with errno set.
int createPrivateFile(const PrivateDirectory& directory, const char* name, CleanupEntry* cleanup,
                      std::string* path);
// Removes the file name and the directory, takes both out of the cleanup table, lets go of the
// directory; nothing where none was made.
void removePrivateDirectory(PrivateDirectory* directory, const char* name,
                            CleanupEntry* fileCleanup, CleanupEntry* directoryCleanup);
// Standard input read as bytes, not as text (Windows); nothing elsewhere.
void readStandardInputAsBytes();

// The characters that separate a path's directories.
extern const char kNameSeparators[];
// For a batch: the separator that joins a directory and a name.
extern const char kPathSeparator[];
// What an output path names, so that two that write one file are told as the same: the device
// and inode of a file that exists (also through a link, "..", or another case of its name), else
// the path with its directory resolved and a dangling link followed, in lower case where the
// directory does not tell case apart (always on Windows, where only what exists is told by more).
// A batch writes all of its outputs into one directory: directories keeps each one resolved once
// (its real path, whether it tells case apart) rather than once for every file.
struct ResolvedDirectory {
    bool found = false;  // false where its real path could not be had
    bool foldsCase = false;
    std::string realPath;
};
using ResolvedDirectories = std::map<std::string, ResolvedDirectory>;
std::string outputIdentity(const std::string& path, ResolvedDirectories* directories);
// Whether path names something (*isDirectory: a directory; *isRegular: a regular file); false
// with errno set.
bool lookAtPath(const std::string& path, bool* isDirectory, bool* isRegular = nullptr);
bool standardErrorIsTerminal();

// ---- For the readers, the sniffer and the terminal ----------------------------------------------

// The file at path opened for reading; null with errno set.
std::FILE* openFileForReading(const std::string& path);
// The same for a regular file only, looked at by name first (opening a FIFO, even for a moment,
// would let its writer start and then lose what it wrote) and again once open; null otherwise.
std::FILE* openRegularFile(const std::string& path);
// A picture's input opened for reading, "-" standard input (read as bytes): a device without
// waiting for it to open, a FIFO as any of its readers waits for its writer. Null with errno set.
std::FILE* openPictureInput(const std::string& path);
// Whether file is a regular file; its size and where its reading starts (standard input may be a
// file that a caller has read into already) then.
bool regularFileSpan(std::FILE* file, bool standardInput, int64_t* size, int64_t* start);
// count bytes of file at offset where, leaving its position alone; false when fewer are there.
// POSIX only (pread): elsewhere always false, and no reader asks.
bool readFileAt(std::FILE* file, int64_t where, void* out, size_t count);
// The descriptor of a C stream.
int descriptorOf(std::FILE* file);
// The terminal's width in characters on standard output; 0 where it is not told.
int terminalWidth();
// The console shows UTF-8 (Windows); nothing elsewhere.
void consoleShowsUtf8();

// ---- For loading the module ---------------------------------------------------------------------

// The folder of the running executable, found by a means that no other user can steer (never
// from the current directory); empty where it is not told.
std::string executableDirectory();
// The library at path loaded, its symbols bound at once; null where it cannot be, with the
// system's reason (in the user's language) in *why where it gives one.
void* openModule(const std::string& path, std::string* why);
// An export by name, as the generic function type void (*)(void). GetProcAddress hands every
// export out as a FARPROC, and a cast from that straight to an entry point's type joins two
// unrelated function types; the generic type stands for any function, so the cast through it
// says that the conversion is meant.
using AnyFunction = void (*)(void);
AnyFunction exportOf(void* module, const char* name);
// The C library's pow (the light curve of dithering) where the tool is linked with it (Windows'
// C runtime); elsewhere null, and *library the run-time name of the library that holds it
// ("libm.so.6"), for a load at its first use.
using PowerFunction = double (*)(double, double);
PowerFunction linkedPower(const char** library);

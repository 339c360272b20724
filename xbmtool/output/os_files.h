// The operating system's side of the tool's files: what POSIX and Windows do differently, behind
// one set of declarations. os_files_posix.cpp and os_files_win32.cpp implement them (the build
// compiles the one of its system); the staged files, the batch and the writers above call only
// these.
#pragma once

#include <string>

#include "output/interrupt_cleanup.h"

// This process's number, for names that no other process takes.
unsigned long processId();
// prefix + PID-N + ending, N a number that no other name of this process has taken, so that the
// threads of a batch do not try each other's names first.
std::string uniqueName(const std::string& prefix, const char* ending);
// text with A to Z in lower case.
std::string lowerCase(std::string text);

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
std::string outputIdentity(const std::string& path);
// Whether path names something (*isDirectory: a directory); false with errno set.
bool lookAtPath(const std::string& path, bool* isDirectory);
// Memory that conversions give back is kept for the next one rather than returned to the system
// (see the implementation); nothing where the C library has no such setting.
void keepFreedMemory();
bool standardErrorIsTerminal();

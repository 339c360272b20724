// The Windows primitives beneath the staged files (os_files_win32.cpp).
//
// Windows has no descriptor-relative calls that its C runtime reaches, so the steps go by path.
// What keeps the paths from changing is the handles: the target's directory and the private
// staging directory are held open without FILE_SHARE_DELETE while the output is staged, and
// Windows refuses to rename or remove a directory so held. What Windows cannot promise: a
// directory further up may still be renamed; owner and permissions (ACLs) are not carried over;
// a link (a symbolic link, a junction) in the target's place is replaced, not followed.
#pragma once

#include <string>

#include "os/interrupt_cleanup.h"

constexpr char kSeparator = '\\';

// The directory part of path with its separator; empty for a bare name.
std::string directoryOf(const std::string& path);
int removeFile(const std::string& path);
void removeDirectory(const std::string& path);
// A handle that keeps the directory at path from being renamed or removed; null when it cannot
// be had.
void* pinDirectory(const std::string& path);
void unpin(void** handle);
// A new private directory named prefix + PID-N, registered for the interrupt handler in the same
// step, before a signal can see it; its path, or empty with errno set.
std::string makePrivateDirectory(const std::string& prefix, CleanupEntry* cleanup);

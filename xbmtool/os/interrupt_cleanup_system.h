// What the clean-up on interruption (interrupt_cleanup.cpp) asks of each system
// (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp): the registered names in the
// system's own characters, their removal, the handled signals. The calls marked so run in the
// signal handler: they must not allocate, lock or format.
#pragma once

#include <cstddef>
#include <string>

#include "os/interrupt_cleanup.h"

// Enough for the staged input, the staged output and its directory of every conversion that may
// be in flight, and the filter's text with its directory where a save is rewritten into another
// layout (--style, a hotspot), with room to spare.
constexpr int kCleanupSlots = 5 * kMaxConversionsInFlight + 8;
// The longest path the table keeps; longer ones are refused before anything is created.
constexpr size_t kCleanupPathCapacity = 4096;

// Copies path into the name of slot (0 to kCleanupSlots - 1), in the system's characters; false,
// with nothing kept, where it has kCleanupPathCapacity characters or more there.
bool storeCleanupName(int slot, const std::string& path);
// In the handler: removes what slot names, the directory or file (POSIX: relative to
// directoryFd); 0, or -1 with errno set.
int removeCleanupName(int slot, int directoryFd, bool directory);
// In the handler: writes the bytes on standard error, as far as it takes them.
void writeOnStandardError(const char* bytes, size_t count);
// Waits for a signal, or for ever; a thread that may make nothing more waits so for the end of
// the process.
void waitForSignal();
// Sets handler for the handled signals that were not ignored when the tool started, and ignores
// SIGPIPE and SIGXFSZ where the system has them (interrupt_cleanup.h).
void installHandlers(void (*handler)(int));

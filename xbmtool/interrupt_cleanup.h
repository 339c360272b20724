// What the reference host removes when it is interrupted: its temporary files and directories.
//
// A signal can come at any moment, also while a path is being built or a file written, so the
// handler must not allocate, lock or format. The paths are therefore copied in advance into a
// fixed table; the handler only removes what the table holds (files first, then directories),
// restores the signal's default action and raises it again, so that the caller sees the process
// end by the signal as it would have without the handler.
//
// Handled: SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM, and SIGBREAK, on Windows). A signal
// that was ignored when the tool started stays ignored. SIGPIPE is ignored: a write to a pipe
// whose reader has gone then fails with EPIPE, and the tool cleans up, reports "Broken pipe" and
// exits with status 1 like any other write failure.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

// Installs the handlers; later calls do nothing.
void installInterruptCleanup();

// A path removed if the process is interrupted while it is registered. Registering copies the
// path into the table; a path too long for the table, or a full table, is refused (false), and
// the caller must not create what it cannot have removed.
class CleanupEntry {
public:
    CleanupEntry() = default;
    CleanupEntry(const CleanupEntry&) = delete;
    CleanupEntry& operator=(const CleanupEntry&) = delete;
    ~CleanupEntry() { forget(); }

    bool watch(const std::string& path, bool directory);
    // Takes the path out of the table (it was removed, or moved into place).
    void forget();

private:
    int slot_ = -1;
};

// Holds back the handled signals while a file is created and registered, so that nothing is
// created that the handler does not know of. Nests.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    bool restore_ = false;
#if !defined(_WIN32)
    sigset_t saved_;
#endif
};

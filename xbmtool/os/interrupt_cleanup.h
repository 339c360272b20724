// What the reference host removes when it is interrupted: its temporary files and directories.
//
// A signal can come at any moment, also while a path is being built or a file written, so the
// handler must not allocate, lock or format. The names are therefore copied in advance into a
// fixed table; the handler only removes what the table holds (files first, then directories),
// restores the signal's default action and raises it again, so that the caller sees the process
// end by the signal as it would have without the handler.
//
// On POSIX systems each entry is a name inside a directory that the tool holds open, removed
// relative to that directory's descriptor: a directory renamed, or replaced by a link, while the
// tool runs cannot steer the removal anywhere else.
//
// Handled: SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM, and SIGBREAK, on Windows). A signal
// that was ignored when the tool started stays ignored. SIGPIPE is ignored: a write to a pipe
// whose reader has gone then fails with EPIPE, and the tool cleans up and exits with status 1,
// without a message. SIGXFSZ is ignored too: a write beyond the file-size limit then fails with
// EFBIG ("File too large"), which ends that conversion only.
//
// Several conversions may run at once on threads of their own (xbmtool convert -o DIR): each
// thread registers its own paths, and the handler, which then runs on the thread that started
// the others, first waits until no thread is between making a file and registering it, and makes
// every later attempt wait for the end.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

// Installs the handlers; later calls do nothing.
void installInterruptCleanup();

// A line that the handler writes on standard error once it has removed what was registered
// (a batch's "812 converted, 3 failed, 1.20 s, interrupted"); empty: none. Call from the thread
// on which the handler runs (HandlerOnThisThreadOnly): it switches between two buffers, so that
// the handler never sees one half written.
void setInterruptNote(const std::string& line);

// The most conversions that may stage their files at once: the table has room for each one's
// staged input, staged output and its directory.
constexpr int kMaxConversionsInFlight = 64;

// A file or directory removed if the process is interrupted while it is registered. Registering
// copies the name into the table; a name too long for the table, or a full table, is refused
// (false), and the caller must not create what it cannot have removed.
class CleanupEntry {
public:
    CleanupEntry() = default;
    CleanupEntry(const CleanupEntry&) = delete;
    CleanupEntry& operator=(const CleanupEntry&) = delete;
    ~CleanupEntry() { forget(); }

#if defined(_WIN32)
    bool watch(const std::string& path, bool directory);
#else
    // name inside the directory open as directoryFd, which must stay open while registered.
    bool watch(int directoryFd, const std::string& name, bool directory);
#endif
    // Takes the path out of the table (it was removed, or moved into place).
    void forget();

private:
    // What both systems' watch do: directoryFd -1 where the path is not relative to one.
    bool take(int directoryFd, const std::string& path, bool directory);

    int slot_ = -1;
};

// What the two below keep: the calling thread's signal mask to put back, where they changed it.
class SavedSignalMask {
public:
    SavedSignalMask(const SavedSignalMask&) = delete;
    SavedSignalMask& operator=(const SavedSignalMask&) = delete;

protected:
    SavedSignalMask() = default;
    ~SavedSignalMask() = default;
    // The handled signals held back on this thread; the mask as it was put back.
    void holdBack();
    void putBack();

private:
    bool restore_ = false;
#if !defined(_WIN32)
    sigset_t saved_;
#endif
};

// Holds back the handled signals on this thread while a file is created and registered, and keeps
// the handler from removing until it is done, so that nothing is created that the handler does
// not know of. Nests.
class InterruptsHeld : private SavedSignalMask {
public:
    InterruptsHeld();
    ~InterruptsHeld();
};

// Held by the thread that starts worker threads, around their start: they begin with the handled
// signals held back, so that the handler runs on this thread, which makes no files itself, and
// never on a worker in the middle of its work. The destructor lets them reach this thread again.
class HandlerOnThisThreadOnly : private SavedSignalMask {
public:
    HandlerOnThisThreadOnly();
    ~HandlerOnThisThreadOnly();
};

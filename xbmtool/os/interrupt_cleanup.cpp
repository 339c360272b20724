#include "os/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <direct.h>
#include <windows.h>

#include "hostside/utf16_text.h"
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// Enough for the staged input, the staged output and its directory of every conversion that may
// be in flight, and the filter's text with its directory where a save is rewritten into another
// layout (--style, a hotspot), with room to spare.
constexpr int kSlots = 5 * kMaxConversionsInFlight + 8;
// The longest path the table keeps; longer ones are refused before anything is created.
constexpr size_t kPathCapacity = 4096;

enum SlotState : int { kFree = 0, kFilling, kReady };

struct Slot {
    std::atomic<int> state;  // kReady only once path is complete; lock-free, so the handler may read it
    bool directory;
    int directoryFd;  // what path is relative to (POSIX)
    NativeChar path[kPathCapacity];
};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the handler reads the slots' states");

// The table the handler reads. Slots are claimed and filled inside a creation section (below),
// by any thread; the handler reads only slots that are ready.
Slot gSlots[kSlots];
std::atomic<int> gInstalled{0};

// Creation sections: a directory or file is made and registered inside one (InterruptsHeld). The
// handler sets gStopping and waits until no section is open, so that it neither misses what
// another thread is making nor reads a slot half written; a section that would open afterwards
// waits for the process to end instead. On Linux a section also holds back the signals on its
// own thread, so the handler never waits for the thread that it interrupted.
std::atomic<int> gOpenSections{0};
std::atomic<int> gStopping{0};
thread_local int tSectionDepth = 0;

[[noreturn]] void waitForTheEnd()
{
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

int removePath(const Slot& slot)
{
#if defined(_WIN32)
    return slot.directory ? _wrmdir(slot.path) : _wunlink(slot.path);
#else
    return unlinkat(slot.directoryFd, slot.path, slot.directory ? AT_REMOVEDIR : 0);
#endif
}

// Files first, then directories. Other threads may go on writing until the process ends, but
// they write only into registered directories: once those are gone nothing can be made in them,
// so a pass that finds a directory still full (a file made behind the first pass) goes again.
void removeRegistered()
{
    for (int round = 0; round < 100; ++round) {
        bool allGone = true;
        for (int pass = 0; pass < 2; ++pass) {
            for (Slot& slot : gSlots) {
                if (slot.state.load() != kReady || slot.directory != (pass == 1)) continue;
                if (removePath(slot) != 0 && slot.directory && errno != ENOENT) allGone = false;
            }
        }
        if (allGone) return;
    }
}

// The note, in two buffers: the one that gNote names is complete.
constexpr size_t kNoteCapacity = 256;
char gNotes[2][kNoteCapacity];
size_t gNoteLengths[2];
std::atomic<int> gNote{0};

void writeNote()
{
    const int n = gNote.load();
    if (gNoteLengths[n] == 0) return;
#if defined(_WIN32)
    _write(2, gNotes[n], static_cast<unsigned>(gNoteLengths[n]));
#else
    const ssize_t ignored = write(2, gNotes[n], gNoteLengths[n]);
    (void)ignored;
#endif
}

extern "C" void onInterrupt(int signalNumber)
{
    const int savedErrno = errno;
    gStopping.store(1);
    while (gOpenSections.load() != 0) {
    }
    removeRegistered();
    writeNote();
    errno = savedErrno;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

#if defined(_WIN32)
const int kHandled[] = {SIGINT, SIGTERM, SIGBREAK};
#else
const int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
#endif

#if defined(_WIN32)
bool toNative(const std::string& text, NativeChar* out)
{
    const std::u16string wide = utf16text::fromWtf8(text);
    if (wide.size() >= kPathCapacity) return false;
    for (size_t i = 0; i <= wide.size(); ++i) out[i] = static_cast<NativeChar>(wide.c_str()[i]);
    return true;
}
#else
bool toNative(const std::string& path, NativeChar* out)
{
    if (path.size() >= kPathCapacity) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}
#endif

}  // namespace

void installInterruptCleanup()
{
    if (gInstalled.exchange(1) != 0) return;
#if defined(_WIN32)
    for (int signalNumber : kHandled) {
        const auto previous = std::signal(signalNumber, onInterrupt);
        if (previous == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigfillset(&action.sa_mask);  // one clean-up at a time
    for (int signalNumber : kHandled) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // Started with the signal ignored (nohup, a background job): it stays so.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

void setInterruptNote(const std::string& line)
{
    const int next = 1 - gNote.load();
    const size_t length = line.size() < kNoteCapacity ? line.size() : kNoteCapacity;
    std::memcpy(gNotes[next], line.data(), length);
    gNoteLengths[next] = length;
    gNote.store(next);
}

#if defined(_WIN32)
bool CleanupEntry::watch(const std::string& path, bool directory)
{
    const int directoryFd = -1;
#else
bool CleanupEntry::watch(int directoryFd, const std::string& path, bool directory)
{
#endif
    forget();
    installInterruptCleanup();
    InterruptsHeld held;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gSlots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        if (!toNative(path, slot.path)) {
            slot.state.store(kFree);
            return false;
        }
        slot.directory = directory;
        slot.directoryFd = directoryFd;
        slot.state.store(kReady);
        slot_ = i;
        return true;
    }
    return false;
}

void CleanupEntry::forget()
{
    if (slot_ < 0) return;
    gSlots[slot_].state.store(kFree);
    slot_ = -1;
}

#if !defined(_WIN32)
namespace {

// Holds back the handled signals on the calling thread; true when *saved holds the mask to restore.
bool holdBackHandled(sigset_t* saved)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kHandled) sigaddset(&held, signalNumber);
    return pthread_sigmask(SIG_BLOCK, &held, saved) == 0;
}

}  // namespace
#endif

void SavedSignalMask::holdBack()
{
#if !defined(_WIN32)
    restore_ = holdBackHandled(&saved_);
#endif
}

void SavedSignalMask::putBack()
{
#if !defined(_WIN32)
    if (restore_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
#endif
    restore_ = false;
}

InterruptsHeld::InterruptsHeld()
{
    holdBack();
    if (tSectionDepth++ > 0) return;
    gOpenSections.fetch_add(1);
    if (gStopping.load() != 0) {
        // The handler is removing what is registered: nothing more may be made.
        gOpenSections.fetch_sub(1);
        waitForTheEnd();
    }
}

InterruptsHeld::~InterruptsHeld()
{
    if (--tSectionDepth == 0) gOpenSections.fetch_sub(1);
    putBack();
}

HandlerOnThisThreadOnly::HandlerOnThisThreadOnly()
{
    holdBack();
}

HandlerOnThisThreadOnly::~HandlerOnThisThreadOnly()
{
    putBack();
}

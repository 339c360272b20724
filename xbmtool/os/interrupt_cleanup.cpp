// What both systems' clean-up on interruption shares (interrupt_cleanup.h): the table, the
// creation sections and the handler. Each system's names, removal and signals are in
// interrupt_cleanup_posix.cpp and interrupt_cleanup_win32.cpp.
#include "os/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "os/interrupt_cleanup_system.h"

namespace {

enum SlotState : int { kFree = 0, kFilling, kReady };

// The name that a slot registers is the system's (storeCleanupName), kept beside the table.
struct Slot {
    std::atomic<int> state;  // kReady only once the name is complete; lock-free, so the handler may read it
    bool directory;
    int directoryFd;  // what the name is relative to (POSIX)
};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the handler reads the slots' states");

// The table the handler reads. Slots are claimed and filled inside a creation section (below),
// by any thread; the handler reads only slots that are ready.
Slot gSlots[kCleanupSlots];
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
    for (;;) waitForSignal();
}

// Files first, then directories. Other threads may go on writing until the process ends, but
// they write only into registered directories: once those are gone nothing can be made in them,
// so a pass that finds a directory still full (a file made behind the first pass) goes again.
void removeRegistered()
{
    for (int round = 0; round < 100; ++round) {
        bool allGone = true;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < kCleanupSlots; ++i) {
                const Slot& slot = gSlots[i];
                if (slot.state.load() != kReady || slot.directory != (pass == 1)) continue;
                if (removeCleanupName(i, slot.directoryFd, slot.directory) != 0 && slot.directory &&
                    errno != ENOENT) {
                    allGone = false;
                }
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
    if (gNoteLengths[n] != 0) writeOnStandardError(gNotes[n], gNoteLengths[n]);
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

}  // namespace

void installInterruptCleanup()
{
    if (gInstalled.exchange(1) != 0) return;
    installHandlers(onInterrupt);
}

void setInterruptNote(const std::string& line)
{
    const int next = 1 - gNote.load();
    const size_t length = line.size() < kNoteCapacity ? line.size() : kNoteCapacity;
    std::memcpy(gNotes[next], line.data(), length);
    gNoteLengths[next] = length;
    gNote.store(next);
}

bool CleanupEntry::take(int directoryFd, const std::string& path, bool directory)
{
    forget();
    installInterruptCleanup();
    InterruptsHeld held;
    for (int i = 0; i < kCleanupSlots; ++i) {
        Slot& slot = gSlots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        if (!storeCleanupName(i, path)) {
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

#include "interrupt_cleanup.h"

#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// Enough for the staged input, the staged output and its directory, with room to spare.
constexpr int kSlots = 8;
// The longest path the table keeps; longer ones are refused before anything is created.
constexpr size_t kPathCapacity = 4096;

struct Slot {
    volatile std::sig_atomic_t used;  // set only once path is complete, cleared before reuse
    bool directory;
    NativeChar path[kPathCapacity];
};

// The table the handler reads: written only by the main thread, read only by the handler.
Slot gSlots[kSlots];
volatile std::sig_atomic_t gInstalled = 0;

void removeRegistered()
{
    for (int pass = 0; pass < 2; ++pass) {
        for (Slot& slot : gSlots) {
            if (!slot.used || slot.directory != (pass == 1)) continue;
#if defined(_WIN32)
            if (slot.directory) {
                _wrmdir(slot.path);
            } else {
                _wunlink(slot.path);
            }
#else
            if (slot.directory) {
                rmdir(slot.path);
            } else {
                unlink(slot.path);
            }
#endif
        }
    }
}

extern "C" void onInterrupt(int signalNumber)
{
    removeRegistered();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

#if defined(_WIN32)
const int kHandled[] = {SIGINT, SIGTERM, SIGBREAK};
#else
const int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
#endif

#if defined(_WIN32)
bool toNative(const std::string& utf8, NativeChar* out)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out,
                                      static_cast<int>(kPathCapacity));
    return n > 0;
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
    if (gInstalled) return;
    gInstalled = 1;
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
#endif
}

bool CleanupEntry::watch(const std::string& path, bool directory)
{
    forget();
    installInterruptCleanup();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gSlots[i];
        if (slot.used) continue;
        if (!toNative(path, slot.path)) return false;
        slot.directory = directory;
        slot.used = 1;
        slot_ = i;
        return true;
    }
    return false;
}

void CleanupEntry::forget()
{
    if (slot_ < 0) return;
    gSlots[slot_].used = 0;
    slot_ = -1;
}

InterruptsHeld::InterruptsHeld()
{
#if !defined(_WIN32)
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kHandled) sigaddset(&held, signalNumber);
    restore_ = sigprocmask(SIG_BLOCK, &held, &saved_) == 0;
#endif
}

InterruptsHeld::~InterruptsHeld()
{
#if !defined(_WIN32)
    if (restore_) sigprocmask(SIG_SETMASK, &saved_, nullptr);
#endif
}

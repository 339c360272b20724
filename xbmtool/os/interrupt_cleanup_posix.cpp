// The POSIX side of the clean-up on interruption (interrupt_cleanup_system.h): names relative to
// held directories, removed with unlinkat; the handled signals held back per thread.
#include "os/interrupt_cleanup.h"
#include "os/interrupt_cleanup_system.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

const int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

// The registered names, by slot.
char gNames[kCleanupSlots][kCleanupPathCapacity];

// Holds back the handled signals on the calling thread; true when *saved holds the mask to restore.
bool holdBackHandled(sigset_t* saved)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kHandled) sigaddset(&held, signalNumber);
    return pthread_sigmask(SIG_BLOCK, &held, saved) == 0;
}

}  // namespace

bool storeCleanupName(int slot, const std::string& path)
{
    if (path.size() >= kCleanupPathCapacity) return false;
    std::memcpy(gNames[slot], path.c_str(), path.size() + 1);
    return true;
}

int removeCleanupName(int slot, int directoryFd, bool directory)
{
    return unlinkat(directoryFd, gNames[slot], directory ? AT_REMOVEDIR : 0);
}

void writeOnStandardError(const char* bytes, size_t count)
{
    const ssize_t ignored = write(2, bytes, count);
    (void)ignored;
}

void waitForSignal()
{
    pause();
}

void installHandlers(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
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
}

bool CleanupEntry::watch(int directoryFd, const std::string& name, bool directory)
{
    return take(directoryFd, name, directory);
}

void SavedSignalMask::holdBack()
{
    restore_ = holdBackHandled(&saved_);
}

void SavedSignalMask::putBack()
{
    if (restore_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    restore_ = false;
}

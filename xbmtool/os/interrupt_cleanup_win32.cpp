// The Windows side of the clean-up on interruption (interrupt_cleanup_system.h): paths in the
// system's 16-bit form, removed by path; the C runtime's signals, which have no mask of a thread
// to be held back by.
#include "os/interrupt_cleanup.h"
#include "os/interrupt_cleanup_system.h"

#include <direct.h>
#include <io.h>
#include <windows.h>

#include <csignal>

#include "hostside/utf16_text.h"

namespace {

const int kHandled[] = {SIGINT, SIGTERM, SIGBREAK};

// The registered paths, by slot.
wchar_t gNames[kCleanupSlots][kCleanupPathCapacity];

}  // namespace

bool storeCleanupName(int slot, const std::string& path)
{
    const std::u16string wide = utf16text::fromWtf8(path);
    if (wide.size() >= kCleanupPathCapacity) return false;
    wchar_t* out = gNames[slot];
    for (size_t i = 0; i <= wide.size(); ++i) out[i] = static_cast<wchar_t>(wide.c_str()[i]);
    return true;
}

int removeCleanupName(int slot, int, bool directory)
{
    return directory ? _wrmdir(gNames[slot]) : _wunlink(gNames[slot]);
}

void writeOnStandardError(const char* bytes, size_t count)
{
    _write(2, bytes, static_cast<unsigned>(count));
}

void waitForSignal()
{
    Sleep(INFINITE);
}

void installHandlers(void (*handler)(int))
{
    for (int signalNumber : kHandled) {
        const auto previous = std::signal(signalNumber, handler);
        if (previous == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
}

bool CleanupEntry::watch(const std::string& path, bool directory)
{
    return take(-1, path, directory);
}

void SavedSignalMask::holdBack() {}

void SavedSignalMask::putBack()
{
    restore_ = false;
}

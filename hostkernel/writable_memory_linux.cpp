// The operating system's check that a memory range is writable, which Windows offers and Linux
// does not. The range is probed page by page without faulting: one byte of each page is read and
// written back through the kernel's cross-process copy, which honours page protections. Ranges
// inside the calling thread's stack, where the filter keeps its line buffers, and inside a live
// allocation of the stand-in kernel, such as the load's row buffer, need no probe: the probe
// makes two system calls, which the load would otherwise make for every row.
#if !defined(_WIN32)

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/host_kernel.h"
#include "stand_in_state.h"

namespace {

struct StackRange {
    uintptr_t high = 0;  // the end of the stack; every byte from the current frame up to it is
                         // the thread's own, mapped and writable (0 while not known, which no
                         // range lies below)
    bool known = false;
};

thread_local StackRange tStack;

}  // namespace

// The C library's record of where the main thread's stack stood when the program started: every
// byte below it, down to the current frame, is that thread's stack.
extern "C" void* __libc_stack_end;

namespace {

// Where the calling thread's stack ends, found once per thread. The main thread's is the C
// library's record of it; pthread_getattr_np would read the process's memory map for it, which
// costs a small conversion 5 % of its time (bench/README.md). Another thread's is the C
// library's answer, which it holds.
const StackRange& currentStack()
{
    if (!tStack.known) {
        tStack.known = true;
        if (syscall(SYS_gettid) == getpid()) {
            tStack.high = reinterpret_cast<uintptr_t>(__libc_stack_end);
            return tStack;
        }
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
                tStack.high = reinterpret_cast<uintptr_t>(base) + size;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    return tStack;
}

constexpr size_t kPagesPerCall = 64;

// False when some page of the range cannot be read and written back.
bool probe(uintptr_t address, size_t size)
{
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t lastPage = (address + size - 1) & ~(pageSize - 1);
    const pid_t self = getpid();
    uintptr_t page = address & ~(pageSize - 1);
    bool more = true;
    while (more) {
        unsigned char saved[kPagesPerCall];
        iovec local[kPagesPerCall];
        iovec remote[kPagesPerCall];
        size_t n = 0;
        while (more && n < kPagesPerCall) {
            const uintptr_t probeAt = page < address ? address : page;
            local[n] = {&saved[n], 1};
            remote[n] = {reinterpret_cast<void*>(probeAt), 1};
            ++n;
            more = page != lastPage;
            page += pageSize;
        }
        ssize_t got = process_vm_readv(self, local, n, remote, n, 0);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) return true;  // cannot tell
        if (got != static_cast<ssize_t>(n)) return false;
        got = process_vm_writev(self, local, n, remote, n, 0);
        if (got != static_cast<ssize_t>(n)) return false;
    }
    return true;
}

// Where the calling function's frame begins: its callers' frames lie between it and the stack's
// end. The stack pointer where it can be read without a frame of this function's own, which
// would cost a push and a pop on every check.
inline uintptr_t stackPointer()
{
#if defined(__x86_64__)
    uintptr_t pointer;
    __asm__("movq %%rsp, %0" : "=r"(pointer));
    return pointer;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// The check of any range but a non-empty one on the stack whose end is known: kept out of line,
// so that the check of a line buffer on the stack, which the load makes for every line, makes no
// call and saves no registers. frame is the exported function's stack pointer.
[[gnu::noinline]] int checkElsewhere(void* address, size_t size, uintptr_t frame)
{
    if (size == 0) return 0;
    if (address == nullptr) return 1;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    if (begin + size < begin) return 1;
    // A thread's first check finds its stack's end.
    if (begin >= frame && begin + size <= currentStack().high) return 0;
    if (hostKernelOwnsRange(address, size)) return 0;
    return probe(begin, size) ? 0 : 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int hostPlatformIsBadWritePtr(void* address,
                                                                                size_t size)
{
    // A range of one byte or more that ends above where it begins (so that it does not wrap)
    // and lies between this function's frame and the stack's end: the callers' frames.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = begin + size;
    const uintptr_t frame = stackPointer();
    if (begin >= frame && end > begin && end <= tStack.high) return 0;
    return checkElsewhere(address, size, frame);
}

#endif

// The batch's settings of the C library's allocator (batch_memory.h). They are glibc's; every
// other C library is left as it is.
#include "os/batch_memory.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Each conversion takes its buffers (the kernel's file windows among them: up to 256 KiB for
// reading, 1 MiB for writing) and gives them back. With the C library's defaults, a buffer that
// size is mapped and unmapped for every file and a thread's heap shrinks and grows again around
// it, and each of those changes to the process's memory map stops every other thread's page
// faults, which the reading of each file's text takes: on 15 threads that waiting held a batch
// back more than its work. Memory given back stays in the threads' heaps for the next file
// instead.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);  // a thread's heap grows once, not a page at a time
#endif
}

// The C library maps a thread's heap at the thread's first allocation. A batch's workers make
// theirs before any of them reads a file, so that no later change to the memory map holds up
// the page faults of the others' reading.
void makeThreadHeap()
{
#if defined(__GLIBC__)
    // Held in a volatile, so that the compiler cannot leave the unused pair out.
    void* volatile block = std::malloc(1);
    std::free(block);
#endif
}

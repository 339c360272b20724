// What a batch (xbmtool convert -o DIR, verbs/convert_batch.cpp) asks of the C library's memory
// allocator: its settings for many conversions on many threads at once. Where the C library has
// no such settings (Windows' C runtime, a C library other than glibc), nothing.
#pragma once

// Memory that conversions give back is kept for the next one rather than returned to the system
// (see the implementation). Call before the workers start.
void keepFreedMemory();
// This thread's own heap made now rather than at its first allocation (see the implementation).
void makeThreadHeap();

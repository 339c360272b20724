// The host kernel library's operations that the filter uses. On Windows they are bound by
// ordinal (the numbers below); the callee removes the arguments.
//
// Reads and writes move the file's bytes unchanged, with no line-end translation. Only the
// results documented here are examined by callers. C99 and C++.
//
// What a kernel must promise about writes, since the save reports success only on its word:
// - hostWrite returns the count asked only when the bytes are stored, or gathered to be stored
//   later; a write that the kernel already knows cannot be stored (an earlier gathered write was
//   lost, the disk is full, a size limit is reached) returns another count.
// - hostClose returns a negative value when any byte written through the handle is not stored:
//   the last gathered writes could not be flushed, or the system's close failed. The handle is
//   released all the same. It returns 0 or more only when every byte that hostWrite accepted is
//   in the file.
// - A file opened for reading reports nothing at its close that a caller must act on.
//
// What a kernel must promise about threads, since a host may run several loads and saves at once
// (the module keeps no state between calls, and each call uses handles of its own): every
// operation may be called from several threads at once, provided that one handle is used by one
// thread at a time. Opening and closing one file never disturbs another thread's handles, and a
// buffer from hostAlloc may be freed by any thread.
#ifndef XBMFILTER_HOST_KERNEL_H
#define XBMFILTER_HOST_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "host_records.h"

// Open codes, with the Windows C runtime's meaning: one access (HOST_OPEN_ACCESS_MASK picks it
// out of the code) and any of the flags CREATE, TRUNCATE and EXCLUSIVE (with CREATE: fail when
// the file exists). The module opens read-only, or read-write with HOST_OPEN_CREATE.
enum {
    HOST_OPEN_READ_ONLY = 0x0000,
    HOST_OPEN_WRITE_ONLY = 0x0001,
    HOST_OPEN_READ_WRITE = 0x0002,
    HOST_OPEN_ACCESS_MASK = 0x0003,
    HOST_OPEN_CREATE = 0x0100,
    HOST_OPEN_TRUNCATE = 0x0200,
    HOST_OPEN_EXCLUSIVE = 0x0400,
    HOST_PERMISSION_READ = 0x0100,
    HOST_PERMISSION_WRITE = 0x0080
};

// Seek origins; the module seeks from the start and the current position only.
enum { HOST_SEEK_START = 0, HOST_SEEK_CURRENT = 1, HOST_SEEK_END = 2 };

FLT_EXTERN_C_BEGIN

// ordinal 184: a HostFile, or HOST_FILE_INVALID when the file cannot be opened.
HostFile FLT_CALL hostOpen(const HostChar16* path, int32_t access, int32_t permission);
// ordinal 183
int32_t FLT_CALL hostClose(HostFile file);
// ordinal 187: the new position from the start, negative on failure. Offset 0 from the current
// position asks for the position.
int32_t FLT_CALL hostSeek(HostFile file, int32_t offset, int32_t origin);
// ordinal 185: bytes read; 0 at the end of the data; -1 on failure.
int32_t FLT_CALL hostRead(HostFile file, void* buffer, int32_t count);
// ordinal 188: bytes written; any count other than the one asked is a failure.
int32_t FLT_CALL hostWrite(HostFile file, const void* buffer, int32_t count);
// ordinal 135: count * size bytes, or null. Every allocation names its source.
void* FLT_CALL hostAlloc(uint32_t count, uint32_t size, int32_t line, const HostChar16* tag);
// ordinal 137: a non-null pointer from hostAlloc.
void FLT_CALL hostFree(void* memory, int32_t line, const HostChar16* tag);
// ordinal 146
void FLT_CALL hostFill(void* destination, int32_t value, uint32_t count);
// ordinal 144: the ranges never overlap.
void FLT_CALL hostCopy(void* destination, const void* source, uint32_t count);
// ordinal 216: entry i (three colour bytes and a zero byte) becomes palette colour i.
int32_t FLT_CALL hostSetColors(BitmapRecord* bitmap, const uint8_t* entries, int32_t count);

#if !defined(_WIN32)
// Native builds only, bound by name: the writable-memory check that the module makes before it
// fills a caller's buffer or record, with the meaning of Windows' IsBadWritePtr, which the DLL
// calls instead. Non-zero when any byte of [address, address + size) cannot be written; a size
// of 0 is never bad. The C calling convention.
int hostPlatformIsBadWritePtr(void* address, size_t size);
#endif

FLT_EXTERN_C_END

#endif

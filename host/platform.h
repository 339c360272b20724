/* The calling convention shared by the host and the module, and the compile-time helpers of the
 * host's headers. C99 and C++. */
#ifndef XBMFILTER_HOST_PLATFORM_H
#define XBMFILTER_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define FLT_CALL __stdcall
#else
#define FLT_CALL
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_HOST_ABI_32 1
#else
#define FLT_HOST_ABI_32 0
#endif

#if defined(__cplusplus)
#define FLT_EXTERN_C_BEGIN extern "C" {
#define FLT_EXTERN_C_END }
#else
#define FLT_EXTERN_C_BEGIN
#define FLT_EXTERN_C_END
#endif

/* A check at compile time: static_assert in C++ and C11, a negative array size in C99. */
#if defined(__cplusplus)
#define FLT_STATIC_ASSERT(condition, what) static_assert(condition, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define FLT_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#else
#define FLT_STATIC_ASSERT_NAME2(line) flt_static_assert_##line
#define FLT_STATIC_ASSERT_NAME(line) FLT_STATIC_ASSERT_NAME2(line)
#define FLT_STATIC_ASSERT(condition, what) \
    typedef char FLT_STATIC_ASSERT_NAME(__LINE__)[(condition) ? 1 : -1]
#endif

/* File names travel as NUL-terminated 16-bit text: char16_t in C++; C99 has no such type, and
 * the same 16-bit unit is uint16_t. */
#if defined(__cplusplus)
typedef char16_t HostChar16;
#else
typedef uint16_t HostChar16;
#endif

#endif

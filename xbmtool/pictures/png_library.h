// libpng, loaded when the first PNG is read or written rather than at every start
// (system_library.h). The calls go through this table of the library's own functions, each named
// and typed as png.h declares it, so that the code that uses it reads as libpng's documentation
// does: libpng().png_read_row(...).
#pragma once

#include <string>

#include <png.h>

// LIBPNG_FUNCTION(name): every libpng function that the tool calls.
#define LIBPNG_FUNCTIONS                          \
    LIBPNG_FUNCTION(png_create_info_struct)       \
    LIBPNG_FUNCTION(png_create_read_struct)       \
    LIBPNG_FUNCTION(png_create_write_struct)      \
    LIBPNG_FUNCTION(png_destroy_read_struct)      \
    LIBPNG_FUNCTION(png_destroy_write_struct)     \
    LIBPNG_FUNCTION(png_error)                    \
    LIBPNG_FUNCTION(png_get_channels)             \
    LIBPNG_FUNCTION(png_get_error_ptr)            \
    LIBPNG_FUNCTION(png_get_image_height)         \
    LIBPNG_FUNCTION(png_get_image_width)          \
    LIBPNG_FUNCTION(png_get_interlace_type)       \
    LIBPNG_FUNCTION(png_get_io_ptr)               \
    LIBPNG_FUNCTION(png_init_io)                  \
    LIBPNG_FUNCTION(png_longjmp)                  \
    LIBPNG_FUNCTION(png_read_info)                \
    LIBPNG_FUNCTION(png_read_row)                 \
    LIBPNG_FUNCTION(png_read_update_info)         \
    LIBPNG_FUNCTION(png_set_IHDR)                 \
    LIBPNG_FUNCTION(png_set_add_alpha)            \
    LIBPNG_FUNCTION(png_set_compression_level)    \
    LIBPNG_FUNCTION(png_set_compression_strategy) \
    LIBPNG_FUNCTION(png_set_expand)               \
    LIBPNG_FUNCTION(png_set_filter)               \
    LIBPNG_FUNCTION(png_set_gray_to_rgb)          \
    LIBPNG_FUNCTION(png_set_longjmp_fn)           \
    LIBPNG_FUNCTION(png_set_read_fn)              \
    LIBPNG_FUNCTION(png_set_strip_16)             \
    LIBPNG_FUNCTION(png_set_user_limits)          \
    LIBPNG_FUNCTION(png_set_write_fn)             \
    LIBPNG_FUNCTION(png_write_end)                \
    LIBPNG_FUNCTION(png_write_info)               \
    LIBPNG_FUNCTION(png_write_row)

struct PngFunctions {
#define LIBPNG_FUNCTION(name) decltype(&::name) name;
    LIBPNG_FUNCTIONS
#undef LIBPNG_FUNCTION
};

// Loads libpng at the first call, in whichever thread makes it; later calls return the same
// table. False, with the message, where the library or one of its functions cannot be had.
bool loadLibpng(std::string* error);
// The loaded table: only after loadLibpng returned true.
const PngFunctions& libpng();

// What png_jmpbuf(png) is, through the table.
#define PNG_JUMP_BUFFER(png) (*libpng().png_set_longjmp_fn((png), longjmp, sizeof(jmp_buf)))

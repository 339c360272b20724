/* Result codes of every entry point and codec routine. The host interprets the numbers, so the
 * values are fixed: 1 is success, every failure is negative. A failure is passed up unchanged.
 *
 * FLT_RESULT_CODES is the one table of the codes: the enumeration below, the reference host's
 * names and sentences, and the tables of the README and docs/abi.md are made from it or checked
 * against it.
 * C99 and C++. */
#ifndef XBMFILTER_HOST_RESULT_CODES_H
#define XBMFILTER_HOST_RESULT_CODES_H

#include <stdint.h>

typedef int32_t ResultCode;

/*     name                    value  raised when,
 *                                    then the reference host's sentence for a user */
#define FLT_RESULT_CODES(X)                                                                      \
    X(FLT_SUCCESS,               1, "the operation completed", "success") \
    X(FLT_ERR_NO_MEMORY,        -1, "an entry point, the DXF guard, the header reader or the row decoder (the macros of a value) cannot allocate memory", "out of memory") \
    X(FLT_ERR_BUFFER_ALLOC,     -3, "the header writer or row encoder cannot allocate its text buffer", "cannot allocate a text buffer") \
    X(FLT_ERR_SEEK,             -4, "a seek or position query on the file fails", "cannot position within the file") \
    X(FLT_ERR_WRITE,            -5, "a write stores fewer bytes than asked, or the saved file cannot be closed whole", "cannot write the file") \
    X(FLT_ERR_READ,             -7, "a read on the file fails", "cannot read the file") \
    X(FLT_ERR_NO_FILE_NAME,     -8, "a load or save request carries no file name", "no file name was given") \
    X(FLT_ERR_BAD_FORMAT,       -9, "DXF text, an array of neither char nor short, a width or height that is not positive, a padded image size beyond 32 bits, or C that the reader does not read as C means it (a name that the file does not define, a cast or call, a literal of no C type or base, values without a comma between them, an unbalanced conditional, more than 256 defines or 32 nested conditionals)", "not an XBM picture") \
    X(FLT_ERR_FILE_OPEN,       -10, "the file cannot be opened", "cannot open the file") \
    X(FLT_ERR_NULL_REQUEST,    -13, "an entry point receives a null request", "the filter got no request") \
    X(FLT_ERR_BITS_PER_PIXEL,  -27, "a save asks for a depth other than 1 bit per pixel", "only pictures of 1 bit per pixel can be saved") \
    X(FLT_ERR_BAD_BUFFER,      -34, "a buffer is not writable, or a row buffer does not fit the row", "the row buffer does not fit the picture's rows") \
    X(FLT_ERR_BAD_TEXT,        -37, "the text ends early or the array's brace closes it early, holds a byte outside printable ASCII outside comments (tab, form feed, vertical tab, CR and LF allowed), or runs 255 bytes with no line end, comma or blank; the header record is not writable; a save's identifier is too long for the head", "malformed XBM text")

#define FLT_RESULT_CODE_ENUMERATOR(name, value, meaning, sentence) name = value,
enum FltResultCode { FLT_RESULT_CODES(FLT_RESULT_CODE_ENUMERATOR) };
#undef FLT_RESULT_CODE_ENUMERATOR

#endif

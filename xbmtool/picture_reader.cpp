/*
 * Reads a whole picture file or standard input into memory, then lets its first bytes and the
 * named format decide which parser gets it. A named format never overrides the content: bytes that
 * do not fit it are refused before any parser runs.
 */
#include "picture_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "file_io.h"
#include "format_sniffer.h"
#include "netpbm_reader.h"
#include "png_reader.h"

namespace {

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error)
{
    // "-" is standard input, read as it comes: it needs no named copy.
    const bool standardInput = path == "-";
#if defined(_WIN32)
    // Text mode would turn CR LF pairs into LF and take a Ctrl-Z byte for the end, which spoils
    // binary pictures.
    if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
#if defined(_WIN32)
    // The path is UTF-8; the narrow open would read it in the ANSI code page.
    std::FILE* in = standardInput ? stdin : _wfopen(nativePath(path).c_str(), L"rb");
#else
    std::FILE* in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
#endif
    if (in == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    if (!standardInput) std::fclose(in);
    if (failed) *error = std::string("cannot read the file: ") + std::strerror(readError);
    return !failed;
}

}  // namespace

bool readPicture(const std::string& path, const std::string& format, Picture* picture,
                 std::string* error)
{
    std::string bytes;
    if (!readWholeFile(path, &bytes, error)) return false;
    const bool png =
        hasPngSignature(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The size is tested first, so that an empty or one-byte file is not read past its end. P1 to
    // P6 pass, P7 does not.
    const bool netpbm = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
    if (format == "png" || (format.empty() && png)) {
        if (!png) {
            *error = "not a PNG file";
            return false;
        }
        return readPng(bytes, picture, error);
    }
    // An empty format gets here only if the bytes are no PNG.
    if (format == "pbm" || format == "pgm" || format == "ppm" || format == "pnm" || format.empty()) {
        if (!netpbm) {
            *error = "not a PBM, PGM or PPM file";
            return false;
        }
        return readNetpbm(bytes, picture, error);
    }
    *error = "cannot read \"" + format + "\" pictures (pbm, pgm, ppm or png)";
    return false;
}

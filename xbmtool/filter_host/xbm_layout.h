// The layouts in which the reference host writes XBM text (--style), and the hotspot it writes.
//
// The filter writes its own layout, which the imaging host's files have: blanks behind the size
// lines and around the commas (" 0xff , 0x01 ,"). netpbm, libX11 and C compilers read it;
// ImageMagick and Pillow do not. So the picture always goes through fltSave, whose rows are the
// pixels, and its text is then rewritten, in one pass over it, into the layout asked for:
// - host: the filter's text as it stands; a hotspot goes in as two more lines behind the height
//   line, in the form of the size lines ("#define NAME_x_hot X " and a line end).
// - x11: what libX11's XWriteBitmapFile writes: no blanks behind the defines, the hotspot's
//   defines behind the height line, "static unsigned char NAME_bits[] = {", twelve values a line
//   indented by three blanks, ", " between them, "};" behind the last.
// - x10: what netpbm's "pbmtoxbm -x10" writes: "static short NAME_bits[] = {", 16-bit values of
//   which the low byte holds the left pixels, eleven a line behind one blank, "," between them;
//   a hotspot as X11 writes it, behind the height line.
// In x11 and x10 the bits behind the last pixel of a row are written clear, as both references
// write them; the host layout keeps the filter's values as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class XbmStyle { Host, X11, X10 };

// The styles' names as --style takes them, in the order of the enum.
std::vector<std::string> xbmStyleNames();
// The style of a name from xbmStyleNames (lower case); false for any other text.
bool parseXbmStyle(const std::string& name, XbmStyle* style);

struct XbmHotspot {
    bool present = false;
    int32_t x = 0;
    int32_t y = 0;
};

// --hotspot's value: "X,Y" (whole numbers of 0 to 2147483647) or "none" (no hotspot).
bool parseXbmHotspot(const std::string& text, XbmHotspot* hotspot);
// Whether the hotspot lies on a pixel of a picture of width x height.
bool hotspotInside(const XbmHotspot& hotspot, int32_t width, int32_t height);

// Reads the filter's text of a picture of width x height (as fltSave writes it) from the
// descriptor in, from where it stands to its end, and writes it to out in style's layout, under
// the identifier that the filter wrote, with the hotspot where present. Reads and writes pieces
// of 64 KiB: nothing of the picture is held. False with the message: "cannot read the result
// back" or "cannot write" with the system's reason, or where the text is not the filter's.
bool rewriteXbmText(int in, int out, XbmStyle style, int32_t width, int32_t height,
                    const XbmHotspot& hotspot, std::string* error);

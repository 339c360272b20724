// The rewrite of the filter's text into the layouts of --style (rewriteXbmText): the filter's own
// with a hotspot's lines behind the height line, X11's and netpbm's X10 with the bits behind each
// row's last pixel cleared, a picture of no rows, and text that is not the filter's refused.
// (tests/scripts/xbm_styles.sh compares whole files with libX11's and netpbm's own.)
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "xbmtool/filter_host/xbm_layout.h"
#include "xbmtool/os/file_io.h"

namespace {

// The filter's text of a 9 x 2 picture, its second row 0xa5 0x00 (as "C:\a\b c.xbm" would name
// it), and the same with the bits behind the ninth pixel set, as --invert leaves them.
const char kNineByTwo[] =
    "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n"
    "static unsigned char b_c_xbm_bits[] = { \n 0xff , 0x01 ,\n 0xa5 , 0x00 }; \n";
const char kNineByTwoPadded[] =
    "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n"
    "static unsigned char b_c_xbm_bits[] = { \n 0xff , 0xff ,\n 0xa5 , 0xfe }; \n";

struct Case {
    const char* name;
    const char* text;  // what the filter wrote
    int32_t width, height;
    XbmStyle style;
    XbmHotspot hotspot;
    bool ok;
    const char* want;  // the rewritten text, or the message
};

const Case kCases[] = {
    {"host with a hotspot", kNineByTwo, 9, 2, XbmStyle::Host, {true, 3, 1}, true,
     "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n#define b_c_xbm_x_hot 3 \n"
     "#define b_c_xbm_y_hot 1 \nstatic unsigned char b_c_xbm_bits[] = { \n 0xff , 0x01 ,\n"
     " 0xa5 , 0x00 }; \n"},
    {"host keeps the filter's padding bits", kNineByTwoPadded, 9, 2, XbmStyle::Host,
     {true, 0, 0}, true,
     "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n#define b_c_xbm_x_hot 0 \n"
     "#define b_c_xbm_y_hot 0 \nstatic unsigned char b_c_xbm_bits[] = { \n 0xff , 0xff ,\n"
     " 0xa5 , 0xfe }; \n"},
    {"x11", kNineByTwo, 9, 2, XbmStyle::X11, {}, true,
     "#define b_c_xbm_width 9\n#define b_c_xbm_height 2\n"
     "static unsigned char b_c_xbm_bits[] = {\n   0xff, 0x01, 0xa5, 0x00};\n"},
    {"x11 with a hotspot, padding cleared", kNineByTwoPadded, 9, 2, XbmStyle::X11, {true, 8, 1},
     true,
     "#define b_c_xbm_width 9\n#define b_c_xbm_height 2\n#define b_c_xbm_x_hot 8\n"
     "#define b_c_xbm_y_hot 1\nstatic unsigned char b_c_xbm_bits[] = {\n"
     "   0xff, 0x01, 0xa5, 0x00};\n"},
    {"x10, padding cleared", kNineByTwoPadded, 9, 2, XbmStyle::X10, {}, true,
     "#define b_c_xbm_width 9\n#define b_c_xbm_height 2\n"
     "static short b_c_xbm_bits[] = {\n 0x01ff,0x00a5};\n"},
    {"x10 with a hotspot", kNineByTwo, 9, 2, XbmStyle::X10, {true, 2, 0}, true,
     "#define b_c_xbm_width 9\n#define b_c_xbm_height 2\n#define b_c_xbm_x_hot 2\n"
     "#define b_c_xbm_y_hot 0\nstatic short b_c_xbm_bits[] = {\n 0x01ff,0x00a5};\n"},
    // An identifier that holds "_width" itself, and a picture of no rows, whose array the filter
    // leaves open.
    {"no rows, x11", "#define a_width_width 3 \n#define a_width_height 0 \n"
                     "static unsigned char a_width_bits[] = { ",
     3, 0, XbmStyle::X11, {}, true,
     "#define a_width_width 3\n#define a_width_height 0\n"
     "static unsigned char a_width_bits[] = {};\n"},
    {"fewer values than pixels", "#define a_width 9 \n#define a_height 2 \n"
                                 "static unsigned char a_bits[] = { \n 0xff , 0x01 }; \n",
     9, 2, XbmStyle::X11, {}, false, "the filter wrote text of another layout than its own"},
    {"another width", kNineByTwo, 8, 2, XbmStyle::X10, {}, false,
     "the filter wrote text of another layout than its own"},
    {"no line end", "#define a_width 9 ", 9, 2, XbmStyle::Host, {true, 1, 1}, false,
     "the filter wrote text of another layout than its own"},
};

using XbmLayoutTest = xbmtest::ScratchDirectoryTest;

TEST_F(XbmLayoutTest, RewritesTheFiltersText)
{
    const std::string textPath = (dir_ / "text.xbm").string();
    const std::string outPath = (dir_ / "out.xbm").string();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(textPath, std::ios::binary | std::ios::trunc) << c.text;
        const int in = openForReading(textPath);
        const int out = openForWriting(outPath);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        std::string error;
        const bool ok = rewriteXbmText(in, out, c.style, c.width, c.height, c.hotspot, &error);
        closeFile(in);
        closeWritten(out);
        EXPECT_EQ(ok, c.ok) << "have " << ok << " (" << error << "), want " << c.ok;
        const std::string have = c.ok ? xbmtest::fileBytes(outPath) : error;
        EXPECT_EQ(have, c.want) << "have \"" << have << "\", want \"" << c.want << "\"";
    }
}

// --hotspot's values and the check against the picture's size.
TEST(XbmHotspotTest, ParsesAndPlaces)
{
    struct Row {
        const char* text;
        bool ok;
        bool present;
        int32_t x, y;
    };
    const Row rows[] = {
        {"3,1", true, true, 3, 1},       {"0,0", true, true, 0, 0},
        {"none", true, false, 0, 0},     {"2147483647,7", true, true, 2147483647, 7},
        {"2147483648,0", false, false, 0, 0}, {"-1,0", false, false, 0, 0},
        {"3", false, false, 0, 0},       {"3,1,2", false, false, 0, 0},
        {" 3,1", false, false, 0, 0},    {"", false, false, 0, 0},
        {"None", false, false, 0, 0},    {"3,", false, false, 0, 0},
    };
    for (const Row& row : rows) {
        XbmHotspot hotspot;
        const bool ok = parseXbmHotspot(row.text, &hotspot);
        EXPECT_EQ(ok, row.ok) << "\"" << row.text << "\": have " << ok << ", want " << row.ok;
        if (!ok) continue;
        EXPECT_EQ(hotspot.present, row.present) << row.text;
        EXPECT_EQ(hotspot.x, row.x) << row.text;
        EXPECT_EQ(hotspot.y, row.y) << row.text;
    }
    EXPECT_TRUE(hotspotInside({true, 8, 1}, 9, 2));
    EXPECT_FALSE(hotspotInside({true, 9, 1}, 9, 2));
    EXPECT_FALSE(hotspotInside({true, 8, 2}, 9, 2));
    EXPECT_FALSE(hotspotInside({true, -1, 0}, 9, 2));
    EXPECT_FALSE(hotspotInside({true, 0, -1}, 9, 2));
}

}  // namespace

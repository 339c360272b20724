#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "Common/xbm/xbm_entry.h"

namespace {

std::string identifierOf(const std::u16string& path)
{
    char area[XBM_PATH_AREA + 16];
    std::memset(area, '#', sizeof area);
    makeXbmIdentifier(path.c_str(), area);
    // Nothing behind the area is touched.
    for (size_t i = XBM_PATH_AREA; i < sizeof area; ++i) EXPECT_EQ(area[i], '#') << "byte " << i;
    return area;
}

std::u16string wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

bool madeOfIdentifierBytes(const std::string& id)
{
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

struct IdentifierCase {
    const char* path;
    const char* identifier;
};

#if defined(_WIN32)
#define SEP "\\"
#else
#define SEP "/"
#endif

const IdentifierCase kCases[] = {
    {"C:" SEP "x" SEP "my pic.xbm", "my_pic_xbm"},
    {"C:" SEP "a" SEP "b c.xbm", "b_c_xbm"},
    {"pic.old.xbm", "pic_old_xbm"},
    {"pic.xbm", "pic_xbm"},
    {"9lives.xbm", "_9lives_xbm"},  // a leading digit gets a "_" in front
    {"1abc.xbm", "_1abc_xbm"},  // a leading digit would not be C
    {"-1.xbm", "_1_xbm"},
    {"dir" SEP, ""},
    {"", ""},
    {"a[]={0};int x.xbm", "a____0__int_x_xbm"},  // no C source from a file name
    {"#define x.xbm", "_define_x_xbm"},
    {"short{char}.xbm", "short_char__xbm"},
    {"a-b+c\"d'e\\f.xbm", SEP[0] == '/' ? "a_b_c_d_e_f_xbm" : "f_xbm"},
    {"tab\there\r\n.xbm", "tab_here___xbm"},
#if defined(_WIN32)
    {"C:/x/y.xbm", "C__x_y_xbm"},  // only the backslash separates here
#else
    {"C:\\x\\y.xbm", "C__x_y_xbm"},  // only the slash separates here
    {"C:/x/y.xbm", "y_xbm"},
#endif
};

TEST(Identifier, FromTheFileName)
{
    for (const IdentifierCase& c : kCases) {
        EXPECT_EQ(identifierOf(wide(c.path)), c.identifier) << "path \"" << c.path << "\"";
    }
}

TEST(Identifier, LongNamesAreShortened)
{
    // 240 characters: more than the head can carry and still read back.
    const std::string name(236, 'n');
    const std::string id = identifierOf(wide("C:" SEP "d" SEP + name + ".xbm"));
    EXPECT_EQ(id.size(), XBM_NAME_MAX);
    EXPECT_EQ(id, std::string(XBM_NAME_MAX, 'n'));

    // A name whose 8-bit form would overrun the path area is cut there, and then to the limit.
    EXPECT_EQ(identifierOf(wide(std::string(400, 'q'))), std::string(XBM_NAME_MAX, 'q'));

    // The "_" in front of a leading digit counts against the limit.
    EXPECT_EQ(identifierOf(wide("7" + std::string(300, 'd'))), "_7" + std::string(XBM_NAME_MAX - 2, 'd'));
    EXPECT_EQ(XBM_NAME_MAX, 219u) << "libX11 reads no longer prefix";
}

TEST(Identifier, LongDirectoriesDoNotCrowdOutTheName)
{
    std::string path;
    for (int i = 0; i < 40; ++i) path += "directory" SEP;  // 400 characters in front
    EXPECT_EQ(identifierOf(wide(path + "pic.xbm")), "pic_xbm");
}

// Non-ASCII letters need a locale that can render them; each of their bytes becomes "_".
class IdentifierInLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previous_ = previous != nullptr ? previous : "C";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }
    std::string previous_;
};

TEST_F(IdentifierInLocale, NonAsciiLetters)
{
#if defined(_WIN32)
    if (std::setlocale(LC_ALL, ".1252") == nullptr) GTEST_SKIP() << "no code page 1252";
    const std::string want = "caf__xbm";  // one byte per letter
#else
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string want = "caf___xbm";  // two bytes of UTF-8
#endif
    EXPECT_EQ(identifierOf(u"caf\u00e9.xbm"), want);
    const std::string id = identifierOf(u"\u00fcber " + std::u16string(240, u'\u00e4') + u".xbm");
    EXPECT_LE(id.size(), XBM_NAME_MAX);
    EXPECT_TRUE(madeOfIdentifierBytes(id)) << "have " << id;
}

TEST_F(IdentifierInLocale, UnrenderableNameGivesAnEmptyIdentifier)
{
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(identifierOf(u"\u4e00\u4e01.xbm"), "");
#if defined(_WIN32)
    // The Windows C runtime's "C" locale renders every character up to U+00FF as one byte.
    EXPECT_EQ(identifierOf(u"\u00e9.xbm"), "__xbm");
#else
    EXPECT_EQ(identifierOf(u"\u00e9.xbm"), "");
#endif
#if !defined(_WIN32)
    EXPECT_EQ(identifierOf(u"a\xd800" u"b.xbm"), "");  // a lone surrogate
#endif
}

}  // namespace

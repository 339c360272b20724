// Pictures saved through fltSave read back through fltInfo and fltLoad with the same pixels, and
// names that the identifier rules rewrite still give files that read back.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::LoadHost;
using xbmtest::SaveHost;
using xbmtest::savePath;

class SaveLoadRoundTrip : public xbmtest::KernelTest {
protected:
    // Saves the host's picture under name and loads it back; the pixels of every row must match.
    // With complemented set, the rendering's 0 bits are dark and the load gives the complement.
    void roundTrip(SaveHost& host, const std::string& name, bool complemented = false)
    {
        const std::u16string path = savePath(name);
        hkRemoveMemoryFile(path.c_str());
        SaveRequest save = host.request(path);
        ASSERT_EQ(fltSave(&save), FLT_SUCCESS) << name;
        const std::string text = xbmtest::savedFile(name);
        const size_t idEnd = text.find("_width ");
        ASSERT_NE(idEnd, std::string::npos) << name;
        const std::string id = text.substr(8, idEnd - 8);
        EXPECT_LE(id.size(), XBM_NAME_MAX) << name;
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_"),
                  std::string::npos)
            << "identifier " << id;

        // What fltInfo reports, for a host that opens the file itself.
        const HostFile f = xbmtest::openForReading(path.c_str());
        ASSERT_NE(f, HOST_FILE_INVALID);
        FileInfo fileInfo{};
        const ResultCode infoResult = xbmtest::infoOf(f, &fileInfo);
        hostClose(f);
        ASSERT_EQ(infoResult, FLT_SUCCESS) << name << "\n" << xbmtest::savedFile(name).substr(0, 300);
        EXPECT_EQ(fileInfo.width, host.rendering.width) << name;
        EXPECT_EQ(fileInfo.height, host.rendering.height) << name;

        LoadHost loaded;
        ASSERT_EQ(loaded.load(path, host.rendering.width, host.rendering.height), FLT_SUCCESS)
            << name;
        ASSERT_TRUE(loaded.inOrder) << name;
        ASSERT_EQ(loaded.deliveries.size(), host.rows.size()) << name;

        const uint8_t lastMask =
            static_cast<uint8_t>(0xFF00u >> (8 - (host.rendering.width - 1) % 8 - 1));
        for (size_t y = 0; y < host.rows.size(); ++y) {
            std::vector<uint8_t> want = host.rows[y];
            std::vector<uint8_t> have = loaded.deliveries[y].row;
            ASSERT_EQ(have.size(), want.size()) << name << " row " << y;
            if (complemented) {
                for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
            }
            want.back() &= lastMask;
            have.back() &= lastMask;
            ASSERT_EQ(have, want) << name << ": width " << host.rendering.width << ", row " << y;
        }
        hkRemoveMemoryFile(path.c_str());
    }
};

TEST_F(SaveLoadRoundTrip, RandomPictures)
{
    std::mt19937 random(20261222);
    std::vector<int32_t> widths = {1, 7, 8, 9, 15, 16, 17, 1167, 2000};
    for (int32_t w = 1161; w <= 1176; ++w) widths.push_back(w);  // the encoder's buffer edge
    for (int i = 0; i < 20; ++i) widths.push_back(1 + static_cast<int32_t>(random() % 2000));
    for (int32_t width : widths) {
        for (int32_t invert : {0, 1}) {
            SaveHost host;
            const int32_t height = 1 + static_cast<int32_t>(random() % 12);
            host.setPicture(width, height, std::vector<uint8_t>(static_cast<size_t>(width + 7) / 8));
            for (auto& row : host.rows) {
                for (uint8_t& b : row) b = static_cast<uint8_t>(random());
            }
            // A rendering whose 0 bits are dark: the file stores the complement, and the load,
            // which reads set bits as black, gives the complement back.
            host.setColourByte(invert ? 0 : 255);
            roundTrip(host, "random.xbm", invert != 0);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(SaveLoadRoundTrip, NamesThatTheIdentifierRewrites)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
#if defined(_WIN32)
    std::setlocale(LC_ALL, ".1252");
#else
    std::setlocale(LC_ALL, "C.UTF-8");
#endif
    const std::string names[] = {
        "my pic.old.xbm", "caf\xe9.xbm", "\xfc\xe4 \xf6.xbm", "short.xbm", "shortcut char.xbm", "a{b}.xbm",
        "#define.xbm", "a[]={0};int x.xbm", "x\"*( )+-%.xbm", std::string(236, 'n') + ".xbm",
    };
    for (const std::string& name : names) {
        SaveHost host;
        host.setPicture(11, 3, {0xA5, 0xC0});
        host.setColourByte(255);
        roundTrip(host, name);
        if (HasFatalFailure()) break;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace

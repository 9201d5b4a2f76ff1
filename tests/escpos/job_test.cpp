#include <gtest/gtest.h>

#include "escpos/escpos.h"
#include "py/py.h"

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

pil::Image white(int64_t w, int64_t h) { return pil::New("L", w, h, 255); }

// Keeps the module-wide cut feed of one test from leaking into the next.
struct CutFeedGuard {
    int64_t old = escpos::CutFeed;
    explicit CutFeedGuard(int64_t v) { escpos::CutFeed = v; }
    ~CutFeedGuard() { escpos::CutFeed = old; }
};

TEST(Raster, BandsOfAFullWidthPage) {
    const std::string r = escpos::Raster(white(576, 300), 256);
    ASSERT_EQ(r.size(), 8u + 256 * 72 + 8 + 44 * 72);
    EXPECT_EQ(r.substr(0, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x00, 0x01}));
    EXPECT_EQ(r.substr(8 + 256 * 72, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x2C, 0x00}));
    // A white page sets no bit.
    EXPECT_EQ(r.substr(8, 256 * 72), std::string(256 * 72, '\0'));
}

TEST(Raster, OddWidthPadsTheLastByteWithZeros) {
    pil::Image page = pil::New("L", 385, 2, 0);  // all black
    const std::string r = escpos::Raster(page, 256);
    ASSERT_EQ(r.size(), 8u + 2 * 49);
    EXPECT_EQ(static_cast<uint8_t>(r[4]), 49);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(static_cast<uint8_t>(r[8 + row * 49 + 47]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(r[8 + row * 49 + 48]), 0x80);
    }
}

TEST(Raster, ThresholdAndBitOrder) {
    pil::Image page = white(8, 1);
    page.PutPixel(0, 0, 127);  // black: leftmost bit
    page.PutPixel(1, 0, 128);  // white
    page.PutPixel(7, 0, 0);    // black: rightmost bit
    const std::string r = escpos::Raster(page, 10);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(r[8]), 0x81);
}

TEST(Raster, OneBitPageReadsAsBlackAndWhite) {
    pil::Image page = pil::New("1", 8, 1, 255);
    page.PutPixel(3, 0, 0);
    const std::string r = escpos::Raster(page, 256);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(r[8]), 0x10);
}

TEST(Raster, BandHeights) {
    EXPECT_EQ(escpos::Raster(white(8, 0), 256), "");
    EXPECT_EQ(escpos::Raster(white(8, 5), -1), "");
    try {
        escpos::Raster(white(8, 5), 0);
        FAIL() << "band 0 accepted";
    } catch (const py::Exception& e) {
        EXPECT_EQ(e.Type, "ValueError");
        EXPECT_EQ(e.Msg, "range() arg 3 must not be zero");
    }
}

TEST(Job, OnePageWithALongFeedAndACut) {
    CutFeedGuard g(64);
    const pil::Image page = white(8, 1);
    const std::string job = escpos::Job({page}, true, 600, 256);
    const std::string want = bytes({0x1B, 0x40}) + escpos::Raster(page, 256) +
                             bytes({0x1B, 0x64, 0xFF, 0x1B, 0x64, 0xFF, 0x1B, 0x64, 0x5A}) +
                             bytes({0x1D, 0x56, 0x42, 0x40});
    EXPECT_EQ(job, want);
}

TEST(Job, PagesAreSeparatedByAFeedAndACut) {
    CutFeedGuard g(64);
    pil::Image a = white(8, 1), b = pil::New("L", 16, 2, 0);
    const std::string cut = bytes({0x1D, 0x56, 0x42, 0x40});
    EXPECT_EQ(escpos::Job({a, b}, true, 0, 256), bytes({0x1B, 0x40}) + escpos::Raster(a, 256) +
                                                     bytes({0x1B, 0x4A, 0x18}) + cut +
                                                     escpos::Raster(b, 256) + cut);
    const std::string plain = escpos::Job({a, b}, false, 0, 256);
    EXPECT_EQ(plain, bytes({0x1B, 0x40}) + escpos::Raster(a, 256) + bytes({0x1B, 0x4A, 0x18}) +
                         escpos::Raster(b, 256));
    EXPECT_EQ(escpos::Job({}, true, -3, 256), bytes({0x1B, 0x40}) + cut);
}

TEST(Job, CutFeedIsClamped) {
    struct Case {
        int64_t feed;
        int want;
    };
    for (const Case& c : {Case{300, 0xFF}, Case{-5, 0x00}, Case{255, 0xFF}, Case{0, 0}}) {
        CutFeedGuard g(c.feed);
        const std::string job = escpos::Job({}, true, 0, 256);
        EXPECT_EQ(job, bytes({0x1B, 0x40, 0x1D, 0x56, 0x42, c.want})) << c.feed;
    }
}

TEST(Scan, FindsNothingInABuiltJobEvenInsideImageData) {
    CutFeedGuard g(64);
    // Image bytes 0x07 and 0x1B 0x37 look like BEL and ESC 7.
    pil::Image page = white(16, 2);
    for (int x : {5, 6, 7}) page.PutPixel(x, 0, 0);            // 0x07 in byte 0
    for (int x : {11, 12, 13, 15}) page.PutPixel(x, 0, 0);     // 0x1D
    for (int x : {3, 4}) page.PutPixel(x, 1, 0);                // 0x18
    for (int x : {10, 11, 13, 14, 15}) page.PutPixel(x, 1, 0);  // 0x37
    const std::string job = escpos::Job({page, page}, true, 300, 1);
    EXPECT_TRUE(escpos::Scan(job).empty());
}

TEST(Scan, Cases) {
    using F = escpos::Finding;
    struct Case {
        std::string name;
        std::string data;
        std::vector<F> want;
    };
    const std::vector<Case> cases = {
        {"bel twice then netum", bytes({0x1B, 0x40, 0x07, 0x07, 0x1F, 0x1B, 0x1F}),
         {{"BEL", 2, 2}, {"US ESC US (NETUM settings)", 4, 1}}},
        {"header running past the end hides the rest",
         bytes({0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 0x07, 0x1B, 0x37}), {}},
        {"short A cut at the end is no command", bytes({0x1D, 0x56, 0x41}), {}},
        {"ESC d at the end is not stepped over", bytes({0x1B, 0x64}), {}},
        {"heat and density", bytes({0x41, 0x1B, 0x37, 0x12, 0x23, 0x1B, 0x37}),
         {{"ESC 7 (heat)", 1, 2}, {"DC2 # (density)", 3, 1}}},
        {"buzzer commands", bytes({0x1B, 0x28, 0x41, 0x1B, 0x42, 0x1D, 0x7C, 0x1D, 0x28, 0x4B}),
         {{"ESC ( A (buzzer)", 0, 1}, {"ESC B (buzzer)", 3, 1}, {"GS | (density)", 5, 1},
          {"GS ( K (speed/density)", 7, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::Scan(c.data), c.want) << c.name;
}

TEST(Known, Lengths) {
    struct Case {
        std::string b;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}) + std::string(6, 'x'), 14},
        {bytes({0x1D, 0x76, 0x30, 0x09, 0x02, 0x00, 0x03, 0x00}), 8},  // runs past: capped
        {bytes({0x1B, 0x40}), 2},
        {bytes({0x1B, 0x64}), 0},
        {bytes({0x1B, 0x4A, 0x18}), 3},
        {bytes({0x1D, 0x56, 0x42, 0x40}), 4},
        {bytes({0x1D, 0x56, 0x41}), 0},
        {bytes({0x1D, 0x56, 0x31}), 3},
        {bytes({0x1D, 0x56, 0x00}), 3},
        {bytes({0x07, 0x07, 0x07}), 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::known(c.b), c.want) << testing::PrintToString(c.b);
}

}  // namespace

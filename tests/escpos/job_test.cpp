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

// Every grey value at every place in a byte, at widths around whole bytes and words: the
// word-wide packing sets exactly the bits that pixel-by-pixel packing sets.
TEST(Raster, PackedAWordAtATimeAsPixelByPixel) {
    for (int64_t w : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 383, 384, 385, 576}) {
        pil::Image page = white(w, 70);
        for (int64_t y = 0; y < page.H; ++y)
            for (int64_t x = 0; x < w; ++x) page.PutPixel(x, y, static_cast<uint8_t>((x * 37 + y * 101 + x * y) % 256));
        const int64_t xBytes = (w + 7) / 8;
        std::string want;
        for (int64_t y0 = 0; y0 < page.H; y0 += 32) {
            const int64_t rows = std::min<int64_t>(32, page.H - y0);
            want += bytes({0x1D, 0x76, 0x30, 0x00, static_cast<int>(xBytes & 0xFF), static_cast<int>(xBytes >> 8),
                           static_cast<int>(rows), 0});
            for (int64_t y = y0; y < y0 + rows; ++y)
                for (int64_t b = 0; b < xBytes; ++b) {
                    int byte = 0;
                    for (int64_t i = 0; i < 8 && 8 * b + i < w; ++i)
                        if (page.row(y)[8 * b + i] < 128) byte |= 0x80 >> i;
                    want += static_cast<char>(byte);
                }
        }
        EXPECT_EQ(escpos::Raster(page, 32), want) << w;

        // Row by row into a job, the bands come out the same.
        std::string out = escpos::JobStart();
        escpos::RasterRows rows(out, w, 32);
        for (int64_t y = 0; y < page.H; ++y) rows.Row(page.row(y));
        EXPECT_EQ(rows.Finish(), page.H);
        const CutFeedGuard guard(64);
        out += escpos::JobEnd(true, 300);
        EXPECT_EQ(out, escpos::Job({page}, true, 300, 32)) << w;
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
    // Without cuts the pages are fed apart, and the last one past the tear bar by the cut's feed.
    const std::string plain = escpos::Job({a, b}, false, 0, 256);
    EXPECT_EQ(plain, bytes({0x1B, 0x40}) + escpos::Raster(a, 256) + bytes({0x1B, 0x4A, 0x18}) +
                         escpos::Raster(b, 256) + bytes({0x1B, 0x4A, 0x40}));
    EXPECT_EQ(escpos::Job({}, true, -3, 256), bytes({0x1B, 0x40}) + cut);
}

// A job that is not cut still feeds its last lines out as far as a cut would, so the page can
// be torn off whole: the feed lines, then ESC J with the cut's feed.
TEST(Job, WithoutACutEndsWithTheCutsFeed) {
    struct Case {
        int64_t cutFeed, feed;
        std::string tail;
    };
    const Case cases[] = {
        {64, 0, bytes({0x1B, 0x4A, 0x40})},
        {64, 3, bytes({0x1B, 0x64, 0x03, 0x1B, 0x4A, 0x40})},
        {300, 0, bytes({0x1B, 0x4A, 0xFF})},
        {0, 2, bytes({0x1B, 0x64, 0x02})},
        {-5, 0, ""},
    };
    const pil::Image page = white(8, 1);
    for (const Case& c : cases) {
        CutFeedGuard g(c.cutFeed);
        const std::string job = escpos::Job({page}, false, c.feed, 256);
        EXPECT_EQ(job, bytes({0x1B, 0x40}) + escpos::Raster(page, 256) + c.tail) << c.cutFeed << " " << c.feed;
        EXPECT_EQ(job.find("\x1D\x56"), std::string::npos);
    }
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

// A stream, by name, and the findings its scan must give.
struct ScanCase {
    std::string name;
    std::string data;
    std::vector<escpos::Finding> want;
};

void expectScans(const std::vector<ScanCase>& cases) {
    for (const ScanCase& c : cases) EXPECT_EQ(escpos::Scan(c.data), c.want) << c.name;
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
    const std::vector<ScanCase> cases = {
        {"bel twice then netum", bytes({0x1B, 0x40, 0x07, 0x07, 0x1F, 0x1B, 0x1F}),
         {{"BEL", 2, 2}, {"US ESC US (NETUM settings)", 4, 1}}},
        // A printer refuses an image whose data isn't all there and reads on as commands.
        {"header running past the end is no image",
         bytes({0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 0x07, 0x1B, 0x37}),
         {{"BEL", 8, 1}, {"ESC 7 (heat)", 9, 1}}},
        {"short A cut at the end is no command", bytes({0x1D, 0x56, 0x41}), {}},
        {"ESC d at the end is not stepped over", bytes({0x1B, 0x64}), {}},
        {"heat and density", bytes({0x41, 0x1B, 0x37, 0x12, 0x23, 0x1B, 0x37}),
         {{"ESC 7 (heat)", 1, 2}, {"DC2 # (density)", 3, 1}}},
        {"buzzer commands", bytes({0x1B, 0x28, 0x41, 0x1B, 0x42, 0x1D, 0x7C, 0x1D, 0x28, 0x4B}),
         {{"ESC ( A (buzzer)", 0, 1}, {"ESC B (buzzer)", 3, 1}, {"GS | (density)", 5, 1},
          {"GS ( K (speed/density)", 7, 1}}},
    };
    expectScans(cases);
}

// The commands that rewrite what a printer keeps, beyond the first eight rows: each alone,
// then in one stream, where they follow the order of their first occurrence.
TEST(Scan, CommandsThatRewriteStoredSettings) {
    const std::string nv = "GS ( L (NV graphics)", nv8 = "GS 8 L (NV graphics)";
    const std::vector<ScanCase> cases = {
        {"memory switch", bytes({0x1D, 0x28, 0x45, 0x03, 0x00, 0x03, 0x01}),
         {{"GS ( E (memory switches, density, speed, paper width)", 0, 1}}},
        {"save settings", bytes({0x1D, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}), {{"GS ( M (save settings)", 0, 1}}},
        {"user memory", bytes({0x1D, 0x28, 0x43, 0x05, 0x00}), {{"GS ( C (NV user memory)", 0, 1}}},
        {"FS g 1", bytes({0x1C, 0x67, 0x31, 0x00}), {{"FS g 1 (NV user memory)", 0, 1}}},
        {"FS g 2 reads, and passes", bytes({0x1C, 0x67, 0x32, 0x00}), {}},
        {"FS q", bytes({0x1C, 0x71, 0x01}), {{"FS q (NV bit image)", 0, 1}}},
        {"FS p prints, and passes", bytes({0x1C, 0x70, 0x01, 0x00}), {}},
        // GS ( L pL pH m fn: any lengths, fn 65 to 68 stores.
        {"fn 65", bytes({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x41, 0x4B}), {{nv, 0, 1}}},
        {"fn 67", bytes({0x1D, 0x28, 0x4C, 0xFF, 0x7F, 0x30, 0x43, 0x30}), {{nv, 0, 1}}},
        {"fn 68", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x44}), {{nv, 0, 1}}},
        {"fn 64 lists, and passes", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x40}), {}},
        {"fn 69 prints, and passes", bytes({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x45, 0x20, 0x20}), {}},
        {"fn 112 prints, and passes", bytes({0x1D, 0x28, 0x4C, 0x0B, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01}), {}},
        {"fn 67 too short to say", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30}), {}},
        // GS 8 L p1 p2 p3 p4 m fn.
        {"GS 8 L fn 66", bytes({0x1D, 0x38, 0x4C, 0x04, 0x00, 0x00, 0x00, 0x30, 0x42}), {{nv8, 0, 1}}},
        {"GS 8 L fn 67", bytes({0x1D, 0x38, 0x4C, 0x10, 0x20, 0x00, 0x00, 0x30, 0x43}), {{nv8, 0, 1}}},
        {"GS 8 L fn 112 passes", bytes({0x1D, 0x38, 0x4C, 0x10, 0x00, 0x00, 0x00, 0x30, 0x70}), {}},
        {"the fn byte of GS 8 L is not that of GS ( L",
         bytes({0x1D, 0x38, 0x4C, 0x04, 0x00, 0x30, 0x43, 0x00, 0x70}), {}},
        {"one name for every stored function, counted together",
         bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x41, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x43}), {{nv, 0, 2}}},
        {"in the order they first occur",
         bytes({0x1C, 0x71, 0x1D, 0x28, 0x4D, 0x12, 0x23, 0x1C, 0x71}),
         {{"FS q (NV bit image)", 0, 2}, {"GS ( M (save settings)", 2, 1}, {"DC2 # (density)", 5, 1}}},
        // A raster image in a mode no printer draws hides nothing.
        {"GS v 0 mode 5 hiding NETUM settings", bytes({0x1D, 0x76, 0x30, 0x05, 0x03, 0x00, 0x01, 0x00, 0x1F, 0x1B, 0x1F}),
         {{"US ESC US (NETUM settings)", 8, 1}}},
        {"GS v 0 mode 51 steps over its image", bytes({0x1D, 0x76, 0x30, 0x33, 0x03, 0x00, 0x01, 0x00, 0x1F, 0x1B, 0x1F}),
         {}},
    };
    expectScans(cases);
}

// A header claiming 4 GB of image data in a short file hides nothing behind it.
TEST(Scan, AHeaderClaimingMoreThanTheFileHoldsHidesNothing) {
    std::string blinded = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 1000; ++i) blinded += bytes({0x1B, 0x42, 0x03, 0x02});
    EXPECT_EQ(escpos::Scan(blinded), (std::vector<escpos::Finding>{{"ESC B (buzzer)", 10, 1000}}));
    EXPECT_EQ(escpos::RasterDots(blinded), 0);
}

// An image wider than the paper is no image to the printer: its data is scanned as commands.
// The scan reads as a printer parses: a command takes its parameters, so a header that a
// command swallowed is no picture and its "data" runs as commands; parameters that look like
// settings commands are none.
TEST(Scan, ParametersAreTakenAsAPrinterTakesThem) {
    const std::string image = bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x07, 0x1B, 0x42});
    const std::vector<ScanCase> cases = {
        {"a whole picture hides its data", bytes({0x1B, 0x40}) + image, {}},
        {"ESC ! takes the header's first byte", bytes({0x1B, 0x40, 0x1B, 0x21}) + image,
         {{"BEL", 13, 1}, {"ESC B (buzzer)", 14, 1}}},
        {"ESC ! n with a whole picture after it", bytes({0x1B, 0x21, 0x00}) + image, {}},
        {"parameters that look like settings are none", bytes({0x1B, 0x21, 0x07, 0x1D, 0x21, 0x12, 0x1B, 0x61, 0x07}), {}},
        {"a command it doesn't know leaves the picture after it unread",
         bytes({0x1B, 0x8F}) + image, {{"BEL", 11, 1}, {"ESC B (buzzer)", 12, 1}}},
        {"a bar code's data is data", bytes({0x1D, 0x6B, 0x49, 0x05, 0x7B, 0x41, 0x07, 0x12, 0x23}), {}},
        {"a counted command runs to its count", bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x07, 0x07, 0x07}),
         {{"BEL", 8, 1}}},
    };
    expectScans(cases);
}

// The decoy: a picture header inside the glyph data of ESC & (3 bytes high, character 32, 12
// dots wide: 36 bytes), whose "image" holds ESC 7, DC2 # and BEL. A printer takes the 36
// bytes as the glyph and runs the three as commands.
std::string decoy() {
    return bytes({0x1B, 0x40, 0x1B, 0x26, 0x03, 0x20, 0x20, 0x0C}) + std::string(14, '\0') +
           bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x28, 0x00}) + std::string(14, '\0') +
           bytes({0x1B, 0x37, 0x0F, 0xFF, 0x02, 0x12, 0x23, 0xFF, 0x07}) + std::string(17, '\0') +
           bytes({0x1B, 0x64, 0x03});
}

TEST(Scan, APictureInsideACommandsParametersHidesNothing) {
    const std::vector<escpos::Finding> three = {{"ESC 7 (heat)", 44, 1}, {"DC2 # (density)", 49, 1}, {"BEL", 52, 1}};
    // A header well past an unknown command's first bytes: whatever the command takes, the
    // picture may be its parameters, so its "data" is looked at.
    const std::string header = bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00});
    const std::vector<ScanCase> cases = {
        {"the ESC & decoy", decoy(), three},
        {"an unknown command 20 bytes before the picture", bytes({0x1B, 0x8F}) + std::string(20, '\0') + header + bytes({0x07, 0x00}),
         {{"BEL", 30, 1}}},
        {"an unknown command 2000 bytes before the picture",
         bytes({0x1D, 0x99}) + std::string(2000, '\0') + header + bytes({0x1B, 0x42}), {{"ESC B (buzzer)", 2010, 1}}},
        // DC2 and US lead commands of their own on some printers.
        {"an unknown DC2 command", bytes({0x12, 0x2A}) + std::string(40, '\0') + header + bytes({0x07, 0x00}),
         {{"BEL", 50, 1}}},
        // After a settings command the printer may be anywhere; what follows is looked at.
        {"a picture after a settings command", bytes({0x12, 0x23, 0x00}) + header + bytes({0x07, 0x07}),
         {{"DC2 # (density)", 0, 1}, {"BEL", 11, 2}}},
        // After a command it can't measure, parameters are looked at too: the printer may
        // not take them as such.
        {"parameters after an unknown command", bytes({0x1B, 0x8F, 0x1B, 0x21, 0x07}), {{"BEL", 4, 1}}},
    };
    expectScans(cases);
    EXPECT_EQ(escpos::Scan(decoy(), 576), three);
    // A picture wider than the paper may be refused: where the printer goes on is unknown, so
    // a whole picture after it hides nothing either.
    const std::string wide = header.substr(0, 4) + bytes({0xFF, 0x00, 0x01, 0x00}) + std::string(255, '\0');
    EXPECT_TRUE(escpos::Scan(wide + header + bytes({0x07, 0x00})).empty());
    EXPECT_EQ(escpos::Scan(wide + header + bytes({0x07, 0x00}), 576), (std::vector<escpos::Finding>{{"BEL", 271, 1}}));
}

// The commands whose length a printer computes from their parameters, measured as it does:
// their data is stepped over when they are within what every printer takes, and looked at
// when they are not (a printer may refuse the command and run its "data").
TEST(Scan, CommandsMeasuredAsAPrinterMeasuresThem) {
    const std::string bel = bytes({0x07});
    const std::vector<escpos::Finding> found = {{"BEL", 0, 1}};
    // Each case's command, and whether its 07 bytes are its data (found: none) or run.
    struct Case {
        std::string name, data;
        bool data_is_data;
    };
    const std::vector<Case> cases = {
        // ESC & y c1 c2 [x d1 ... d(y × x)]: two characters, 2 and 1 dots wide.
        {"ESC & two characters", bytes({0x1B, 0x26, 0x03, 0x41, 0x42, 0x02, 7, 7, 7, 7, 7, 7, 0x01, 7, 7, 7}), true},
        {"ESC & a character of no width", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x00}), true},
        {"ESC & 2 bytes high", bytes({0x1B, 0x26, 0x02, 0x41, 0x41, 0x01, 7, 7}), false},
        {"ESC & codes backwards", bytes({0x1B, 0x26, 0x03, 0x42, 0x41, 0x01, 7, 7, 7}), false},
        {"ESC & a control code", bytes({0x1B, 0x26, 0x03, 0x07, 0x07, 0x01, 7, 7, 7}), false},
        {"ESC & wider than font A", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x0D}) + std::string(39, '\x07'), false},
        {"ESC & 12 dots wide in font B", bytes({0x1B, 0x4D, 0x01, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x0C}) + std::string(36, '\x07'),
         false},
        {"ESC & 12 dots wide in font A again",
         bytes({0x1B, 0x21, 0x01, 0x1B, 0x40, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x0C}) + std::string(36, '\x07'), true},
        {"ESC & 9 dots wide in font B", bytes({0x1B, 0x21, 0x01, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x09}) + std::string(27, '\x07'),
         true},
        {"ESC & cut short", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x02, 7, 7}), false},
        // GS k m d1 ... dk NUL: printable data.
        {"GS k to its NUL", bytes({0x1D, 0x6B, 0x04, 0x41, 0x42, 0x00, 0x12, 0x23}), false},
        {"GS k with a control byte", bytes({0x1D, 0x6B, 0x04, 0x41, 0x07, 0x00}), false},
        {"GS k without its NUL", bytes({0x1D, 0x6B, 0x04, 0x41, 0x42}) + bel, false},
        // GS k m n d1 ... dn.
        {"GS k counted", bytes({0x1D, 0x6B, 0x45, 0x02, 0x41, 0x42}) + bel, false},
        {"GS k CODE128 with controls", bytes({0x1D, 0x6B, 0x49, 0x04, 0x7B, 0x41, 0x07, 0x07}), true},
        {"GS k CODE93 with controls", bytes({0x1D, 0x6B, 0x48, 0x02, 0x07, 0x07}), true},
        {"GS k CODE128 without its code set", bytes({0x1D, 0x6B, 0x49, 0x02, 0x07, 0x07}), false},
        {"GS k CODE39 with controls", bytes({0x1D, 0x6B, 0x45, 0x02, 0x07, 0x07}), false},
        {"GS k in no form", bytes({0x1D, 0x6B, 0x20, 0x02, 0x41, 0x41}) + bel, false},
        {"GS k counting past the end", bytes({0x1D, 0x6B, 0x49, 0x09, 0x7B, 0x41, 0x07}), false},
        // GS ( fn pL pH, whatever the function.
        {"GS ( with its length", bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x07, 0x07, 0x07}), true},
        {"GS ( counting past the end", bytes({0x1D, 0x28, 0x6B, 0x09, 0x00, 0x31, 0x07}), false},
        // FS commands.
        {"FS ? c1 c2", bytes({0x1C, 0x3F, 0x07, 0x07}), true},
        {"FS S n1 n2", bytes({0x1C, 0x53, 0x07, 0x07}), true},
        {"FS p n m", bytes({0x1C, 0x70, 0x07, 0x07}), true},
        {"FS ! n", bytes({0x1C, 0x21, 0x07}), true},
        {"FS ( L", bytes({0x1C, 0x28, 0x4C, 0x02, 0x00, 0x07, 0x07}), true},
        {"FS g 2 reads user memory", bytes({0x1C, 0x67, 0x32, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}), true},
        {"FS 2 defines a character of a size it can't say", bytes({0x1C, 0x32, 0x41, 0x41, 0x07}), false},
        // Other measured commands.
        {"ESC * a column a byte", bytes({0x1B, 0x2A, 0x00, 0x02, 0x00, 0x07, 0x07}), true},
        {"ESC * three bytes a column", bytes({0x1B, 0x2A, 0x21, 0x01, 0x00, 0x07, 0x07, 0x07}), true},
        {"ESC * in no mode", bytes({0x1B, 0x2A, 0x05, 0x01, 0x00, 0x07, 0x07, 0x07}), false},
        {"DLE DC4 clears the buffers", bytes({0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08}), true},
        {"DLE DC4 sounds the buzzer", bytes({0x10, 0x14, 0x03, 0x07, 0x07, 0x07, 0x07, 0x07}), true},
        {"DLE DC4 of no function", bytes({0x10, 0x14, 0x09, 0x07}), false},
    };
    for (const Case& c : cases) {
        const std::vector<escpos::Finding> got = escpos::Scan(c.data);
        if (c.data_is_data) {
            EXPECT_TRUE(got.empty()) << c.name << ": " << testing::PrintToString(got);
            // What follows is read as commands again.
            EXPECT_EQ(escpos::Scan(c.data + bel), (std::vector<escpos::Finding>{{"BEL", int64_t(c.data.size()), 1}}))
                << c.name;
        } else {
            ASSERT_FALSE(got.empty()) << c.name;
            EXPECT_TRUE(got[0].Name == "BEL" || got[0].Name == "DC2 # (density)") << c.name;
        }
    }
}

// A picture whose header claims more data than the stream holds: the printer would wait
// for the rest. Found where the printer would read the header, nowhere else.
TEST(TruncatedPicture, Cases) {
    CutFeedGuard g(64);
    const std::string whole = escpos::Job({white(576, 10)}, true, 3, 256);
    EXPECT_FALSE(escpos::TruncatedPicture(whole));
    const std::string cut = whole.substr(0, 2 + 8 + 72 * 4);
    const std::optional<escpos::Truncated> t = escpos::TruncatedPicture(cut);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Offset, 2);
    EXPECT_EQ(t->Need, 720);
    EXPECT_EQ(t->Have, 288);
    // 256 rows of 72 bytes claimed over 10.
    const std::string claims = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x00, 0x01}) + std::string(720, '\0');
    ASSERT_TRUE(escpos::TruncatedPicture(claims));
    EXPECT_EQ(escpos::TruncatedPicture(claims)->Need, 18432);
    // A header inside a whole picture's data, or a command's parameters, is not read as one.
    std::string inside = bytes({0x1D, 0x76, 0x30, 0x00, 0x08, 0x00, 0x01, 0x00, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(escpos::TruncatedPicture(inside));
    EXPECT_FALSE(escpos::TruncatedPicture(bytes({0x1D, 0x6B, 0x49, 0x08, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})));
}

TEST(Scan, AnImageWiderThanThePaperIsScanned) {
    CutFeedGuard g(64);
    pil::Image page = white(576, 1);
    for (int x : {5, 6, 7}) page.PutPixel(x, 0, 0);  // 0x07 in the first byte of the row
    const std::string wide = escpos::Job({page}, false, 0, 256);
    EXPECT_TRUE(escpos::Scan(wide).empty());
    EXPECT_TRUE(escpos::Scan(wide, 576).empty());
    EXPECT_EQ(escpos::Scan(wide, 384), (std::vector<escpos::Finding>{{"BEL", 10, 1}}));
    // Double width doubles the dots: 2 bytes a row print 32 dots.
    const std::string twice = bytes({0x1D, 0x76, 0x30, 0x01, 0x02, 0x00, 0x01, 0x00, 0x07, 0x07});
    EXPECT_TRUE(escpos::Scan(twice, 32).empty());
    EXPECT_EQ(escpos::Scan(twice, 31), (std::vector<escpos::Finding>{{"BEL", 8, 2}}));
}

TEST(RasterDots, TheWidestImage) {
    CutFeedGuard g(64);
    struct Case {
        std::string name;
        std::string data;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {"an 80 mm page", escpos::Job({white(576, 3)}, true, 2, 2), 576},
        {"a 58 mm page", escpos::Job({white(384, 3)}, true, 2, 2), 384},
        {"a 385-dot page fills its last byte", escpos::Job({white(385, 1)}, false, 0, 256), 392},
        {"the widest of two pages", escpos::Job({white(384, 1), white(576, 1)}, false, 0, 256), 576},
        {"GS v 1 is no raster image", bytes({0x1D, 0x76, 0x31, 0x31, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}), 0},
        {"mode 3 is double width", bytes({0x1D, 0x76, 0x30, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}), 32},
        {"an image whose data is missing", bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x01, 0x00}), 0},
        {"no image", bytes({0x1B, 0x40, 0x07}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::RasterDots(c.data), c.want) << c.name;
}

TEST(PaperStatus, Bytes) {
    struct Case {
        uint8_t b;
        std::string text;
        bool out, nearEnd;
    };
    const std::vector<Case> cases = {
        {0x00, "paper ok", false, false},       {0x12, "paper ok", false, false},
        {0x0C, "paper near end", false, true},  {0x04, "paper near end", false, true},
        {0x08, "paper near end", false, true},  {0x60, "paper out", true, false},
        {0x20, "paper out", true, false},       {0x40, "paper out", true, false},
        {0x6C, "paper out", true, true},        {0xFF, "paper out", true, true},
    };
    for (const Case& c : cases) {
        const escpos::PaperStatus s = escpos::DecodePaperStatus(c.b);
        EXPECT_EQ(s.Text, c.text) << int(c.b);
        EXPECT_EQ(s.Out, c.out) << int(c.b);
        EXPECT_EQ(s.NearEnd, c.nearEnd) << int(c.b);
    }
}

TEST(NetumBuzzer, RowsInOrder) {
    auto joined = [](const std::vector<escpos::NetumSetting>& rows) {
        std::string names, all;
        for (const auto& r : rows) {
            names += r.Name + ";";
            all += r.Bytes;
        }
        return std::pair{names, all};
    };
    auto [offNames, off] = joined(escpos::NetumBuzzer(false, false));
    EXPECT_EQ(offNames, "job-arrival alarm off (LED on);cutter alarm off;");
    EXPECT_EQ(off, bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x02, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13, 0x14,
                          0x00, 0x04, 0x02, 0x03, 0x0A, 0x00}));
    auto [onNames, on] = joined(escpos::NetumBuzzer(true, true));
    EXPECT_EQ(onNames, "job-arrival alarm on (LED on);cutter alarm on;idle reminder on;");
    EXPECT_EQ(on, bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13, 0x14,
                         0x01, 0x04, 0x02, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE2, 0x13, 0x14, 0x01, 0x06, 0x0A,
                         0x14, 0x0A, 0x00}));
    EXPECT_EQ(joined(escpos::NetumBuzzer(false, true)).second.substr(21),
              bytes({0x1F, 0x1B, 0x1F, 0xE2, 0x13, 0x14, 0x00, 0x06, 0x0A, 0x14, 0x0A, 0x00}));
    EXPECT_EQ(joined(escpos::NetumBuzzer(true, false)).second, on.substr(0, 21));
    // The guard refuses every one of them in a file.
    EXPECT_EQ(escpos::Scan(on), (std::vector<escpos::Finding>{{"US ESC US (NETUM settings)", 0, 3}}));
}

TEST(Known, Lengths) {
    struct Case {
        std::string b;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}) + std::string(6, 'x'), 14},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}), 0},  // its data runs past the end
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}) + std::string(5, 'x'), 0},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x00, 0x00, 0x03, 0x00}), 8},  // no data at all
        // The modes a printer draws, as numbers or digits; any other is no image.
        {bytes({0x1D, 0x76, 0x30, 0x03, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x30, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x33, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x04, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x34, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x2F, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x13, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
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

// Raster bands and whole jobs as the job builder writes them, and the printer's replies.
#include <gtest/gtest.h>

#include "py/py.h"
#include "testing.h"

namespace {

using escpostest::bytes;
using escpostest::CutFeedGuard;
using escpostest::white;

// Each row of 576 dots packs into 72 bytes, and 300 rows split into bands of 256 and 44. Each band
// has its own 8-byte header, with bytes per row and then rows, low byte first: 0x48 is 72, 00 01
// is 256 and 2C 00 is 44.
TEST(Raster, BandsOfAFullWidthPage) {
    const std::string r = escpos::Raster(white(576, 300), 256);
    ASSERT_EQ(r.size(), 8u + 256 * 72 + 8 + 44 * 72);
    EXPECT_EQ(r.substr(0, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x00, 0x01}));
    EXPECT_EQ(r.substr(8 + 256 * 72, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x2C, 0x00}));
    // A white page sets no bit.
    EXPECT_EQ(r.substr(8, 256 * 72), std::string(256 * 72, '\0'));
}

// 385 dots are 48 whole bytes and one dot more, so a row takes 49 bytes. On a black page byte 47
// is full, while byte 48 holds just the leftmost bit, 0x80; the seven padding bits stay clear so
// that no dots print beyond the page.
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

// Grey values below 128 print. Dots 0 and 7 give 0x80 | 0x01 = 0x81, and dot 1, exactly at 128,
// stays clear.
TEST(Raster, ThresholdAndBitOrder) {
    pil::Image page = white(8, 1);
    page.PutPixel(0, 0, 127);  // black: leftmost bit
    page.PutPixel(1, 0, 128);  // white
    page.PutPixel(7, 0, 0);    // black: rightmost bit
    const std::string r = escpos::Raster(page, 10);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(r[8]), 0x81);
}

// A page of mode "1" goes through the same packing: the black dot at column 3 becomes 0x80 >> 3,
// or 0x10.
TEST(Raster, OneBitPageReadsAsBlackAndWhite) {
    pil::Image page = pil::New("1", 8, 1, 255);
    page.PutPixel(3, 0, 0);
    const std::string r = escpos::Raster(page, 256);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(r[8]), 0x10);
}

TEST(Raster, BandHeights) {
    // The bands follow Python's range() with the band height as its step: no rows or a negative
    // step gives no bands, and a zero step raises ValueError with Python's own wording.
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

// No band is taller than printers take in one header, whatever the band height; a smaller
// band height still chooses smaller bands. Bands are read back as whole pictures.
TEST(Raster, BandsAreNeverTallerThanPrintersTake) {
    // The cut's feed is a setting outside Job's arguments, so it is fixed here for every job the
    // test builds.
    CutFeedGuard g(64);
    struct Case {
        int64_t band, rows;
        std::vector<int64_t> want;
    };
    const std::vector<Case> cases = {
        {65535, 5408, {2303, 2303, 802}},
        {2304, 2304, {2303, 1}},
        {2303, 4606, {2303, 2303}},
        {1000, 2500, {1000, 1000, 500}},
        {65535, 10, {10}},
    };
    for (const Case& c : cases) {
        const pil::Image page = white(384, c.rows);
        // Dropping the two bytes of ESC @ makes the job start at a raster header, so the same loop
        // can walk both outputs.
        for (const std::string& out : {escpos::Raster(page, c.band), escpos::Job({page}, true, 0, c.band).substr(2)}) {
            std::vector<int64_t> got;
            // The walk needs a full header before it reads the row count. In the job it stops at
            // the closing cut, which is just 4 bytes long.
            for (size_t at = 0; at + 8 <= out.size() && out.compare(at, 3, "\x1D\x76\x30") == 0;) {
                // The row count is stored low byte first: 2303 is FF 08, read as 255 + 256 * 8.
                const int64_t rows = static_cast<uint8_t>(out[at + 6]) + 256 * static_cast<uint8_t>(out[at + 7]);
                got.push_back(rows);
                // A row of 384 dots is 48 bytes, so a band of 2303 rows moves the position on by 8
                // + 110544 bytes.
                at += 8 + static_cast<size_t>(rows) * 48;
            }
            EXPECT_EQ(got, c.want) << c.band << " " << c.rows;
        }
        const std::string job = escpos::Job({page}, true, 0, c.band);
        const escpos::Reading read = escpos::Read(job, 384);
        EXPECT_TRUE(read.Found.empty() && !read.Open && read.Widest == 384) << c.band;
    }
}

// Every grey value at every place in a byte, at widths around whole bytes and words: the
// word-wide packing sets exactly the bits that pixel-by-pixel packing sets.
TEST(Raster, PackedAWordAtATimeAsPixelByPixel) {
    for (int64_t w : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 383, 384, 385, 576}) {
        // 70 rows in bands of 32 give 32, 32 and 6, so a short last band is tested at every width.
        pil::Image page = white(w, 70);
        for (int64_t y = 0; y < page.H; ++y)
            for (int64_t x = 0; x < w; ++x) page.PutPixel(x, y, static_cast<uint8_t>((x * 37 + y * 101 + x * y) % 256));
        // Rounds up to whole bytes: 64 dots take 8 bytes and 65 take 9.
        const int64_t xBytes = (w + 7) / 8;
        std::string want;
        for (int64_t y0 = 0; y0 < page.H; y0 += 32) {
            const int64_t rows = std::min<int64_t>(32, page.H - y0);
            want += bytes({0x1D, 0x76, 0x30, 0x00, static_cast<int>(xBytes & 0xFF), static_cast<int>(xBytes >> 8),
                           static_cast<int>(rows), 0});
            for (int64_t y = y0; y < y0 + rows; ++y)
                for (int64_t b = 0; b < xBytes; ++b) {
                    int byte = 0;
                    // The bound on w leaves the padding bits of the last byte clear, which the
                    // word-wide packing must match.
                    for (int64_t i = 0; i < 8 && 8 * b + i < w; ++i)
                        if (page.row(y)[8 * b + i] < 128) byte |= 0x80 >> i;
                    want += static_cast<char>(byte);
                }
        }
        EXPECT_EQ(escpos::Raster(page, 32), want) << w;

        // Row by row into a job, the bands come out the same.
        std::string out = escpos::JobStart();
        // RasterRows is given the width and band height but no page height, so the short third
        // band is known to be complete only at Finish. Finish must therefore come before JobEnd
        // appends the feed and cut; it returns the number of rows taken.
        escpos::RasterRows rows(out, w, 32);
        for (int64_t y = 0; y < page.H; ++y) rows.Row(page.row(y));
        EXPECT_EQ(rows.Finish(), page.H);
        // JobEnd and Job both write the cut's feed, so both must run under the same setting.
        const CutFeedGuard guard(64);
        out += escpos::JobEnd(true, 300);
        EXPECT_EQ(out, escpos::Job({page}, true, 300, 32)) << w;
    }
}

TEST(Job, OnePageWithALongFeedAndACut) {
    CutFeedGuard g(64);
    const pil::Image page = white(8, 1);
    // ESC d carries its line count in one byte, so 600 lines are split into 255 + 255 + 90, the
    // last being 0x5A.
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
    // ESC J 24 stands between the pages, before the first cut. The last page gets its cut alone,
    // as the requested feed is 0.
    EXPECT_EQ(escpos::Job({a, b}, true, 0, 256), bytes({0x1B, 0x40}) + escpos::Raster(a, 256) +
                                                     bytes({0x1B, 0x4A, 0x18}) + cut +
                                                     escpos::Raster(b, 256) + cut);
    // Without cuts the pages are fed apart, and the last one past the tear bar by the cut's feed.
    const std::string plain = escpos::Job({a, b}, false, 0, 256);
    EXPECT_EQ(plain, bytes({0x1B, 0x40}) + escpos::Raster(a, 256) + bytes({0x1B, 0x4A, 0x18}) +
                         escpos::Raster(b, 256) + bytes({0x1B, 0x4A, 0x40}));
    // With no pages the job still resets the printer and cuts, and a negative feed writes no ESC
    // d.
    EXPECT_EQ(escpos::Job({}, true, -3, 256), bytes({0x1B, 0x40}) + cut);
}

// A job that is not cut still feeds its last lines out as far as a cut would, so the page can
// be torn off whole: the feed lines, then ESC J with the cut's feed.
TEST(Job, WithoutACutEndsWithTheCutsFeed) {
    struct Case {
        int64_t cutFeed, feed;
        std::string tail;
    };
    // The closing ESC J is capped at 255 and left out altogether when the cut's feed is zero or
    // negative; it is never written with a count of 0.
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
        // The page is white, so its zero data bytes can't imitate GS V and a match would be a real
        // cut.
        EXPECT_EQ(job.find("\x1D\x56"), std::string::npos);
    }
}

TEST(Job, CutFeedIsClamped) {
    struct Case {
        int64_t feed;
        int want;
    };
    // The feed is held to 0 to 255. Here a zero is still written, unlike in an uncut job, because
    // GS V B needs its parameter byte.
    for (const Case& c : {Case{300, 0xFF}, Case{-5, 0x00}, Case{255, 0xFF}, Case{0, 0}}) {
        CutFeedGuard g(c.feed);
        const std::string job = escpos::Job({}, true, 0, 256);
        EXPECT_EQ(job, bytes({0x1B, 0x40, 0x1D, 0x56, 0x42, c.want})) << c.feed;
    }
}


TEST(PaperStatus, Bytes) {
    struct Case {
        uint8_t b;
        std::string text;
        bool out, nearEnd;
    };
    // Either bit of 0x0C means near end and either bit of 0x60 means out; other bits, such as
    // those of 0x12, change nothing. Both flags can be set at once, as for 0x6C, and then the text
    // reports the paper as out.
    const std::vector<Case> cases = {
        {0x00, "paper ok", false, false},       {0x12, "paper ok", false, false},
        {0x0C, "paper near end", false, true},  {0x04, "paper near end", false, true},
        {0x08, "paper near end", false, true},  {0x60, "paper out", true, false},
        {0x20, "paper out", true, false},       {0x40, "paper out", true, false},
        {0x6C, "paper out", true, true},        {0xFF, "paper out", true, true},
    };
    for (const Case& c : cases) {
        const escpos::PaperStatus s = escpos::DecodePaperStatus(c.b);
        // The cast makes a failure print the byte as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(s.Text, c.text) << int(c.b);
        EXPECT_EQ(s.Out, c.out) << int(c.b);
        EXPECT_EQ(s.NearEnd, c.nearEnd) << int(c.b);
    }
}

TEST(NetumBuzzer, RowsInOrder) {
    // Joining names and bytes separately checks the order of the rows as well as their content.
    auto joined = [](const std::vector<escpos::NetumSetting>& rows) {
        std::string names, all;
        for (const auto& r : rows) {
            names += r.Name + ";";
            all += r.Bytes;
        }
        return std::pair{names, all};
    };
    // The first argument switches the alarms; the second decides whether the idle reminder's row
    // is written at all. Without it there are two rows, of 9 and 12 bytes.
    auto [offNames, off] = joined(escpos::NetumBuzzer(false, false));
    EXPECT_EQ(offNames, "job-arrival alarm off (LED on);cutter alarm off;");
    EXPECT_EQ(off, bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x02, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13, 0x14,
                          0x00, 0x04, 0x02, 0x03, 0x0A, 0x00}));
    auto [onNames, on] = joined(escpos::NetumBuzzer(true, true));
    EXPECT_EQ(onNames, "job-arrival alarm on (LED on);cutter alarm on;idle reminder on;");
    EXPECT_EQ(on, bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13, 0x14,
                         0x01, 0x04, 0x02, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE2, 0x13, 0x14, 0x01, 0x06, 0x0A,
                         0x14, 0x0A, 0x00}));
    // Skipping the first 21 bytes leaves the reminder's row. Its seventh byte follows the first
    // argument: 00 here, 01 when the alarms are on.
    EXPECT_EQ(joined(escpos::NetumBuzzer(false, true)).second.substr(21),
              bytes({0x1F, 0x1B, 0x1F, 0xE2, 0x13, 0x14, 0x00, 0x06, 0x0A, 0x14, 0x0A, 0x00}));
    EXPECT_EQ(joined(escpos::NetumBuzzer(true, false)).second, on.substr(0, 21));
    // The guard refuses every one of them in a file.
    EXPECT_EQ(escpos::Scan(on), (std::vector<escpos::Finding>{{"US ESC US (NETUM settings)", 0, 3}}));
}
}  // namespace

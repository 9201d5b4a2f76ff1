/*
 * Checks QR pictures in two ways: pixel by pixel against the encoder's module grid, and by letting
 * zbarimg read them back from disk. The grid tests also fix how a level letter is chosen, how a
 * requested side becomes a whole module size, and that impossible requests end in pil::Error. For
 * the read-back, a picture gets its white border in writePgm, goes through decode, and must return
 * the same bytes that were encoded. That part is skipped where zbarimg is not installed.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "qr/qr.h"
#include "render/qrimage.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;

TEST(QRLevel, LettersMapToTheEncoderLevels) {
    EXPECT_EQ(render::QRLevel("L"), qr::kLevelL);
    EXPECT_EQ(render::QRLevel("M"), qr::kLevelM);
    EXPECT_EQ(render::QRLevel("Q"), qr::kLevelQ);
    EXPECT_EQ(render::QRLevel("H"), qr::kLevelH);
    // The whole string must match, case included: "h" gives M, not H, and "LL" gives M, not L.
    for (const char* other : {"", "m", "h", "X", "LL", "M "}) EXPECT_EQ(render::QRLevel(other), qr::kLevelM) << other;
}

// Each module becomes an m x m square, dark 0 and light 255, starting at the top left.
TEST(QRImage, DrawsModulesAsSquares) {
    struct Case {
        const char* text;
        int64_t side;
        const char* level;
        int64_t module;
    };
    // The side is rounded down to whole modules. This text at level M has 21 modules a side, so
    // 104 still gives 4 pixels per module and a picture 84 wide, while 105 gives 5.
    const Case cases[] = {
        {"01234567", 10, "M", 2},                 // the two-pixel floor: 42 wide, not 10
        {"01234567", -5, "M", 2},                 // a negative side as well
        {"01234567", 100, "M", 4},                // 100 / 21
        {"01234567", 104, "M", 4},
        {"01234567", 105, "M", 5},
        {"https://example.org/a?b=c", 200, "H", 200 / 29},
        {"Grüße 😀", 77, "X", 3},                 // an unknown letter is level M
    };
    for (const Case& c : cases) {
        const auto grid = qr::Matrix(c.text, render::QRLevel(c.level));
        const auto n = static_cast<int64_t>(grid.size());
        const pil::Image img = render::QRImage(c.text, c.side, c.level);
        // The size checks are fatal because the loops below index the grid by pixel / module, and
        // a larger picture would run off its end. They also show that the picture has no border of
        // its own.
        ASSERT_EQ(img.Mode, "L");
        ASSERT_EQ(img.W, n * c.module) << c.text << " " << c.side;
        ASSERT_EQ(img.H, n * c.module);
        const auto bytes = img.Bytes();
        for (int64_t y = 0; y < img.H; y++)
            for (int64_t x = 0; x < img.W; x++)
                ASSERT_EQ(bytes[static_cast<std::size_t>(y * img.W + x)],
                          grid[y / c.module][x / c.module] ? 0 : 255)
                    << c.text << " at " << x << "," << y;
    }
}

TEST(QRImage, EncoderErrorsBecomeImagingErrors) {
    try {
        // One byte over the limit: 4 mode bits, 16 length bits and 2954 * 8 data bits make 23652.
        // With 2953 bytes it would be 23644, which fits.
        render::QRImage(std::string(2954, 'a'), 300, "L");
        FAIL() << "no error";
    } catch (const pil::Error& e) {
        EXPECT_STREQ(e.what(),
                     "the data is too long for a QR code: it needs 23652 bits and the largest code holds 23648 at "
                     "this error correction level");
    }
    // A side that would need more memory than a picture may have is refused, not allocated.
    EXPECT_THROW(render::QRImage("x", int64_t(1) << 40, "M"), pil::Error);
    // At this side the width times the height no longer fits in 64 bits, so a limit tested on a
    // wrapped product could let it through.
    EXPECT_THROW(render::QRImage("x", INT64_MAX, "M"), pil::Error);
}

// ---- Read back by zbar ----

// The picture with a quiet zone of four modules, as a binary PGM.
void writePgm(const fs::path& path, const pil::Image& img, int64_t module) {
    // The width serves as the height too, so the picture must be square. With 4 pixels per module,
    // a picture 84 wide gets 16 on each side and becomes 116.
    const int64_t q = 4 * module, w = img.W + 2 * q;
    std::ofstream f(path, std::ios::binary);
    f << "P5 " << w << " " << w << " 255\n";
    // Holds q complete rows, so the same string serves as the top and the bottom band.
    const std::string white(static_cast<std::size_t>(w * q), '\xff');
    f << white;
    const auto bytes = img.Bytes();
    const std::string margin(static_cast<std::size_t>(q), '\xff');
    for (int64_t y = 0; y < img.H; y++) {
        f << margin;
        f.write(reinterpret_cast<const char*>(bytes.data() + y * img.W), img.W);
        f << margin;
    }
    f << white;
}

// Sets status to -1 if the pipe cannot be opened, and otherwise to what pclose returns, which is 0
// only when the command exits with success.
std::string decode(const fs::path& path, int& status) {
    const std::string cmd = "/usr/bin/zbarimg -q --raw -Sbinary '" + path.string() + "' 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    // Appending by count, not as a C string, keeps zero bytes in the decoded text.
    for (std::size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
    status = pclose(p);
    return out;
}

TEST(QRImage, ZbarReadsTheTextBack) {
    if (!fs::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg is missing (zbar-tools)";
    const std::string digits(1200, '7');
    // (Built by insert: GCC 12 warns wrongly about string + literal here.)
    std::string mixed = " THE END 0123456789012345678901234";
    mixed.insert(0, 500, 'x');
    // Whole blocks of zero bytes, whose check codewords are zero.
    std::string zeros = "end";
    zeros.insert(0, 300, '\0');
    struct Case {
        std::string_view text;
        const char* level;
    };
    // The cases hold views of digits, mixed and zeros, so those strings must outlive the table and
    // stay unchanged. A view carries its length, so the leading zero bytes do not cut the last
    // text short.
    const Case cases[] = {
        {"https://example.org/orders?id=12345&lang=el", "M"},
        {"WIFI:T:WPA;S:Kitchen;P:correct horse battery staple;;", "Q"},
        {"HELLO WORLD 2026", "H"},
        {"Καλημέρα κόσμε · مرحبا بالعالم · שלום · 你好 · 😀✓", "L"},
        {"ORDER 00000000000000012345 ok\nline two\n", "M"},
        {digits, "L"},
        {mixed, "Q"},
        {zeros, "H"},
    };
    const support::TempDir tmp("qrimage");
    const fs::path dir = tmp.root;
    int i = 0;
    for (const Case& c : cases) {
        // Encoded once just to learn the module count: a side of n * 4 then gives exactly 4 pixels
        // per module, the figure writePgm needs for its border.
        const auto n = static_cast<int64_t>(qr::Matrix(c.text, render::QRLevel(c.level)).size());
        const int64_t module = 4;
        const pil::Image img = render::QRImage(c.text, n * module, c.level);
        const fs::path file = dir / ("code" + std::to_string(i++) + ".pgm");
        writePgm(file, img, module);
        int status = 0;
        const std::string got = decode(file, status);
        EXPECT_EQ(status, 0) << c.text.substr(0, 40);
        EXPECT_EQ(got, c.text);
    }
}

}  // namespace

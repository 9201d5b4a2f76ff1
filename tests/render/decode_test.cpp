#include "render/decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../support/pictures.h"
#include "../support/run.h"
#include "../support/temp.h"
#include "../support/usage.h"
#include "pil/budget.h"
#include "pil/jpeg.h"
#include "text/format.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Small picture files written by fixtures/make_fixtures.py.
Bytes fixture(const std::string& name) {
    const char* src = std::getenv("SCRIVLET_SOURCE_DIR");
    const fs::path p = fs::path(src ? src : SCRIVLET_SOURCE_DIR) / "tests/render/fixtures" / name;
    std::ifstream f(p, std::ios::binary);
    EXPECT_TRUE(f.good()) << p;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes rgbaOf(std::initializer_list<std::array<uint8_t, 4>> px) {
    Bytes out;
    for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Decode, ModesAndPixelsOfEveryFormat) {
    struct Case {
        const char* file;
        const char* mode;
        int64_t w, h;
        Bytes px;  // the image bytes; empty: not checked here
    };
    const Case cases[] = {
        {"grey8.png", "L", 3, 2, {0, 50, 100, 150, 200, 255}},
        {"grey16.png", "L", 3, 1, {0, 1, 0x12}},  // the high byte, as 16-bit colours
        {"grey2.png", "L", 4, 1, {0, 85, 170, 255}},
        {"grey8-trns.png", "L", 2, 1, {50, 60}},  // the transparent grey level is dropped
        {"rgb8-trns.png", "RGB", 2, 1, {10, 20, 30, 255, 1, 2, 3, 255}},
        {"rgb16.png", "RGB", 2, 1, {0x12, 0xFF, 0x00, 255, 0x80, 0x01, 0xAB, 255}},
        {"ga8.png", "LA", 2, 1, {90, 90, 90, 0, 200, 200, 200, 128}},
        {"ga16.png", "LA", 1, 1, {0x7F, 0x7F, 0x7F, 0x80}},
        {"rgba8.png", "RGBA", 2, 1, {255, 0, 0, 0, 10, 20, 30, 40}},
        {"rgba16.png", "RGBA", 1, 1, {0x12, 0x56, 0x9A, 0xDE}},
        {"pal4.png", "P", 4, 1, {0, 1, 2, 5}},
        {"pal.gif", "P", 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"pal8.bmp", "P", 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"bits1.bmp", "P", 10, 2, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"rgb24.bmp", "RGB", 3, 2,
         {1, 2, 3, 255, 40, 50, 60, 255, 255, 0, 128, 255, 7, 8, 9, 255, 100, 110, 120, 255, 0, 0, 0, 255}},
        {"rgba32.bmp", "RGBA", 2, 1, {10, 20, 30, 255, 40, 50, 60, 128}},
        {"grey.tif", "L", 3, 2, {0, 50, 100, 150, 200, 255}},
        {"grey16.tif", "L", 3, 1, {0, 1, 0x12}},
        {"pal.tif", "P", 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"rgb.tif", "RGB", 3, 2,
         {1, 2, 3, 255, 40, 50, 60, 255, 255, 0, 128, 255, 7, 8, 9, 255, 100, 110, 120, 255, 0, 0, 0, 255}},
        {"rgba.tif", "RGBA", 2, 1, {10, 20, 30, 255, 40, 50, 60, 128}},
        {"cmyk.tif", "RGB", 1, 1, {255, 0, 255, 255}},
        {"opaque.webp", "RGB", 3, 2,
         {1, 2, 3, 255, 40, 50, 60, 255, 255, 0, 128, 255, 7, 8, 9, 255, 100, 110, 120, 255, 0, 0, 0, 255}},
        {"alpha.webp", "RGBA", 2, 1, {10, 20, 30, 255, 40, 50, 60, 128}},
        {"lossy-alpha.webp", "RGB", 16, 16, {}},
        {"grey.jpg", "L", 16, 16, {}},
        {"exif6.jpg", "RGB", 16, 8, {}},
    };
    for (const auto& c : cases) {
        render::Source s;
        try {
            s = render::Decode(fixture(c.file));
        } catch (const render::DecodeError& e) {
            ADD_FAILURE() << c.file << ": " << e.what();
            continue;
        }
        EXPECT_EQ(s.Mode, c.mode) << c.file;
        EXPECT_EQ(s.Im.Mode, std::string(c.mode) == "P" ? "L" : c.mode) << c.file;
        EXPECT_EQ(s.Im.W, c.w) << c.file;
        EXPECT_EQ(s.Im.H, c.h) << c.file;
        if (!c.px.empty()) {
            EXPECT_EQ(s.Im.Bytes(), c.px) << c.file;
        }
        if (s.Mode == "RGB") {
            const Bytes px = s.Im.Bytes();
            for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << c.file;
        }
        if (s.Mode != "P") {
            for (const auto& e : s.Palette) ASSERT_EQ(e, (std::array<uint8_t, 4>{})) << c.file;
        }
    }
}

TEST(Decode, InterlacedPictures) {
    const render::Source png = render::Decode(fixture("rgb8-interlaced.png"));
    ASSERT_EQ(png.Mode, "RGB");
    Bytes want;
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) want.insert(want.end(), {uint8_t(x * 20), uint8_t(y * 20), uint8_t(x * y), 255});
    EXPECT_EQ(png.Im.Bytes(), want);

    const render::Source gif = render::Decode(fixture("interlaced.gif"));
    ASSERT_EQ(gif.Mode, "P");
    const Bytes rgba = gif.RGBA().Bytes();
    for (int y = 0; y < 11; y++) {
        const int k = y % 4;
        for (int x = 0; x < 3; x++) {
            const std::size_t i = static_cast<std::size_t>((y * 3 + x) * 4);
            EXPECT_EQ(Bytes(rgba.begin() + i, rgba.begin() + i + 4),
                      (Bytes{uint8_t(k * 60), uint8_t(255 - k * 60), 7, 255}))
                << "row " << y;
        }
    }
}

TEST(Decode, PalettesLookUpEveryIndex) {
    struct Case {
        const char* file;
        Bytes rgba;
    };
    const Case cases[] = {
        // Entries 0 and 1 carry tRNS alpha; index 5 lies past the three colours.
        {"pal4.png", rgbaOf({{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}})},
        // Index 2 is the transparent one.
        {"pal.gif", rgbaOf({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, {10, 200, 10, 255},
                            {10, 200, 10, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}})},
        {"pal8.bmp", rgbaOf({{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 10, 10, 255}, {10, 200, 10, 255},
                             {10, 200, 10, 255}, {200, 10, 10, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}})},
        {"pal.tif", rgbaOf({{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 10, 10, 255}, {10, 200, 10, 255},
                            {10, 200, 10, 255}, {200, 10, 10, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}})},
    };
    for (const auto& c : cases) {
        const render::Source s = render::Decode(fixture(c.file));
        const pil::Image im = s.RGBA();
        EXPECT_EQ(im.Mode, "RGBA") << c.file;
        EXPECT_EQ(im.Bytes(), c.rgba) << c.file;
    }
}

TEST(Decode, JPEGGoesThroughTheImagingCore) {
    for (const char* name : {"grey.jpg", "exif6.jpg"}) {
        const Bytes file = fixture(name);
        const render::Source s = render::Decode(file);
        const pil::JPEGResult r = pil::DecodeJPEG(file);
        ASSERT_TRUE(r.Ok) << name;
        EXPECT_EQ(s.Im.Bytes(), r.Im->Bytes()) << name;
        EXPECT_EQ(s.Mode, r.Im->Mode) << name;
    }
}

TEST(Decode, JPEGWithoutAMarkerAfterItsStartTakesTheGeneralRoad) {
    // FF D8 followed by a stray byte: not the imaging core's signature (FF D8 FF), so the
    // general decoders take it, and their failures are not OpenErrors.
    const Bytes file = fixture("grey.jpg");
    Bytes stray = file;
    stray.insert(stray.begin() + 2, 0x00);
    const render::Source s = render::Decode(stray);
    EXPECT_EQ(s.Mode, "L");
    EXPECT_EQ(s.Im.Bytes(), render::Decode(file).Im.Bytes());

    const Bytes cut(stray.begin(), stray.end() - 40);
    try {
        render::Decode(cut);
        ADD_FAILURE() << "decoded";
    } catch (const render::OpenError& e) {
        ADD_FAILURE() << e.what();
    } catch (const render::DecodeError& e) {
        EXPECT_STREQ(e.what(), "image file is truncated");
    }
}

TEST(Decode, Failures) {
    const Bytes jpeg = fixture("exif6.jpg");
    Bytes badHuffman = jpeg;
    for (std::size_t i = 2; i + 1 < badHuffman.size(); i++)
        if (badHuffman[i] == 0xFF && badHuffman[i + 1] == 0xC4) {
            for (int k = 0; k < 16; k++) badHuffman[i + 5 + k] = 0xFF;
            break;
        }
    const std::string text = "just some words, not a picture\n";
    const Bytes png = fixture("rgb8-interlaced.png");
    const Bytes gif = fixture("interlaced.gif");
    const Bytes bmp = fixture("rgb24.bmp");

    struct Case {
        const char* name;
        Bytes data;
        bool open;        // a render::OpenError
        const char* msg;  // exact message, or null to only check the kind
    };
    const Case cases[] = {
        {"text", Bytes(text.begin(), text.end()), false, "image: unknown format"},
        {"empty", Bytes{}, false, "image: unknown format"},
        {"JPEG cut in its scan", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) * 3 / 4), true,
         "the JPEG file is cut short"},
        {"JPEG without its end marker", Bytes(jpeg.begin(), jpeg.end() - 2), true, "the JPEG file is cut short"},
        {"JPEG with a corrupt Huffman table", badHuffman, true, "the JPEG data is damaged"},
        {"PNG cut short", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) / 2), false, nullptr},
        {"GIF cut short", Bytes(gif.begin(), gif.begin() + 30), false, nullptr},
        {"BMP cut short", Bytes(bmp.begin(), bmp.begin() + 60), false, "bmp: unexpected end of file"},
        {"TIFF header only", Bytes{'I', 'I', '*', 0, 8, 0, 0, 0}, false, nullptr},
        {"WebP header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}, false,
         nullptr},
    };
    for (const auto& c : cases) {
        try {
            render::Decode(c.data);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const render::OpenError& e) {
            EXPECT_TRUE(c.open) << c.name << ": " << e.what();
            if (c.msg) {
                EXPECT_STREQ(e.what(), c.msg) << c.name;
            }
        } catch (const render::DecodeError& e) {
            EXPECT_FALSE(c.open) << c.name << ": " << e.what();
            if (c.msg) {
                EXPECT_STREQ(e.what(), c.msg) << c.name;
            }
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
}

uint32_t be32(const Bytes& b, std::size_t p) {
    return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
}

// A PNG chunk with its length and checksum.
Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes c;
    const uint32_t n = static_cast<uint32_t>(data.size());
    c.insert(c.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    c.insert(c.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    return c;
}

// grey8.png with its header chunk replaced: width, height, bit depth and colour type.
Bytes pngDeclaring(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
    Bytes png = fixture("grey8.png");
    png.erase(png.begin() + 8, png.begin() + 33);
    const Bytes ihdr = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24),
                        uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), depth, type, 0, 0, 0};
    const Bytes chunk = pngChunk("IHDR", ihdr);
    png.insert(png.begin() + 8, chunk.begin(), chunk.end());
    return png;
}

// A little-endian TIFF fixture with the long values of its width and height entries replaced.
Bytes tiffDeclaring(const std::string& name, uint32_t w, uint32_t h) {
    Bytes b = fixture(name);
    EXPECT_EQ(b[0], 'I');
    const std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::size_t(b[7]) << 24;
    const std::size_t n = b[ifd] | b[ifd + 1] << 8;
    for (std::size_t i = 0; i < n; i++) {
        const std::size_t e = ifd + 2 + 12 * i;
        const unsigned tag = b[e] | b[e + 1] << 8;
        if (tag != 0x100 && tag != 0x101) continue;
        EXPECT_EQ(b[e + 2], 4) << "a LONG entry";
        const uint32_t v = tag == 0x100 ? w : h;
        for (int k = 0; k < 4; k++) b[e + 8 + k] = uint8_t(v >> (8 * k));
    }
    return b;
}

TEST(Decode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    Bytes gif = fixture("pal.gif");
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // the logical screen: 65535 x 65535

    Bytes bmp = fixture("rgb24.bmp");
    bmp[18] = 0xA0, bmp[19] = 0x86, bmp[20] = 0x01, bmp[21] = 0;
    bmp[22] = 0xA0, bmp[23] = 0x86, bmp[24] = 0x01, bmp[25] = 0;

    // No columns and more than a billion rows.
    Bytes thin = fixture("rgb24.bmp");
    thin[18] = thin[19] = thin[20] = thin[21] = 0;
    thin[22] = 0, thin[23] = 0, thin[24] = 0, thin[25] = 0x50;

    // A lossless WebP of 16384 x 16384, the most its 14-bit sides can say.
    Bytes webp = fixture("alpha.webp");
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    webp[21] = webp[22] = webp[23] = 0xFF;
    webp[24] = static_cast<uint8_t>((webp[24] & 0x10) | 0x0F);

    // The JPEG decoder's refusal is not damage: it keeps its own message.
    Bytes jpeg = fixture("grey.jpg");
    for (std::size_t i = 2; i + 8 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xC0, jpeg[i + 6] = jpeg[i + 8] = 0;  // 49152 x 49152
            break;
        }

    const std::string tooShort = "png: the file is too short for its picture size";
    struct Row {
        std::string name;
        Bytes bytes;
        std::string want;
    } rows[] = {
        // The largest sides a PNG can declare, in 16-bit colour with alpha, in 73 bytes.
        {"png 2147483647 square", pngDeclaring(0x7FFFFFFF, 0x7FFFFFFF, 16, 6), pil::kPictureTooLarge},
        {"png 100000 square", pngDeclaring(100000, 100000, 8, 0), pil::kPictureTooLarge},
        // Within the pixel limit, but no deflate stream of this size holds that much.
        {"png 9000 square", pngDeclaring(9000, 9000, 8, 0), tooShort},
        // Rows are held whole by the decoders: millions of pixels in one are refused first.
        {"png one row of 89478485", pngDeclaring(89478485, 1, 16, 6),
         "the picture is 89478485 pixels wide; pictures up to 4194304 pixels wide are read"},
        {"gif", gif, pil::kPictureTooLarge},
        {"bmp", bmp, pil::kPictureTooLarge},
        {"bmp without columns", thin, pil::kPictureTooLarge},
        {"tiff", tiffDeclaring("grey.tif", 100000, 100000), pil::kPictureTooLarge},
        {"tiff one row", tiffDeclaring("grey.tif", 0x7FFFFFFF, 1), pil::kPictureTooLarge},
        {"webp", webp, pil::kPictureTooLarge},
        {"jpeg", jpeg, pil::kPictureTooLarge},
    };
    // Measured in a child of its own: refusing must cost neither memory nor time, no more time
    // than decoding a small picture does.
    const Bytes small = fixture("grey.jpg");
    for (const Row& r : rows) {
        const support::Weighed w = support::Weigh(
            [&] {
                return support::MeasureForked([&]() -> std::string {
                    try {
                        render::Decode(r.bytes);
                        return "decoded";
                    } catch (const render::OpenError& e) {
                        return std::string("damaged: ") + e.what();
                    } catch (const render::DecodeError& e) {
                        return e.what();
                    }
                });
            },
            [&] { return support::MeasureForked([&] { return std::to_string(render::Decode(small).Im.W); }); }, 10);
        ASSERT_TRUE(w.work.ok) << r.name;
        EXPECT_EQ(w.work.result, r.want) << r.name;
        if (!support::kSanitized) {
            EXPECT_LT(w.work.peakBytes, 200 << 20) << r.name;
            EXPECT_TRUE(w.within()) << r.name << ": " << w.describe();
        }
    }
}

// ---- Orientation --------------------------------------------------------------------------

// A TIFF block with one directory entry; `order` is "MM" or "II".
Bytes tiffBlock(const char* order, uint16_t tag, uint16_t value) {
    const bool le = order[0] == 'I';
    Bytes b = {uint8_t(order[0]), uint8_t(order[1])};
    auto u16 = [&](uint16_t v) {
        if (le)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto u32 = [&](uint32_t v) {
        if (le) {
            u16(uint16_t(v)), u16(uint16_t(v >> 16));
        } else {
            u16(uint16_t(v >> 16)), u16(uint16_t(v));
        }
    };
    u16(42);
    u32(8);
    u16(2);  // two entries: a width, then the wanted tag
    u16(0x0100), u16(3), u32(1), u16(16), u16(0);
    u16(tag), u16(3), u32(1), u16(value), u16(0);
    u32(0);
    return b;
}

Bytes withApp1(const Bytes& jpeg, const Bytes& payload) {
    Bytes seg = {0xFF, 0xE1, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    Bytes out = jpeg;
    out.insert(out.begin() + 2, seg.begin(), seg.end());
    return out;
}

Bytes exifPayload(const Bytes& tiff) {
    Bytes p = {'E', 'x', 'i', 'f', 0, 0};
    p.insert(p.end(), tiff.begin(), tiff.end());
    return p;
}

// grey.jpg has no Exif segment of its own.
int64_t jpegOrientation(const Bytes& payload) { return render::Decode(withApp1(fixture("grey.jpg"), payload)).Orientation; }

TEST(Orientation, FromJPEGExifSegments) {
    for (const char* order : {"MM", "II"})
        for (uint16_t v = 0; v <= 9; v++) EXPECT_EQ(jpegOrientation(exifPayload(tiffBlock(order, 0x0112, v))), v) << order << v;
    EXPECT_EQ(render::Decode(fixture("exif6.jpg")).Orientation, 6);
    EXPECT_EQ(render::Decode(fixture("grey.jpg")).Orientation, 1);

    Bytes pastEnd = tiffBlock("II", 0x0112, 6);
    pastEnd[4] = 200;  // the directory offset points past the block
    Bytes cutEntry = tiffBlock("MM", 0x0112, 6);
    cutEntry.erase(cutEntry.end() - 10, cutEntry.end());  // the orientation entry does not fit
    Bytes badOrder = tiffBlock("MM", 0x0112, 6);
    badOrder[0] = badOrder[1] = 'X';
    struct Case {
        const char* name;
        Bytes payload;
    };
    const Case ones[] = {
        {"directory past the end", exifPayload(pastEnd)},
        {"entry cut short", exifPayload(cutEntry)},
        {"unknown byte order", exifPayload(badOrder)},
        {"no orientation tag", exifPayload(tiffBlock("MM", 0x0101, 6))},
        {"not Exif", Bytes{'h', 't', 't', 'p', ':', '/', '/'}},
        {"short block", exifPayload(Bytes{'M', 'M', 0, 42})},
    };
    for (const auto& c : ones) EXPECT_EQ(jpegOrientation(c.payload), 1) << c.name;

    // Only the first Exif segment counts.
    const Bytes twice = withApp1(withApp1(fixture("grey.jpg"), exifPayload(tiffBlock("MM", 0x0112, 3))),
                                 exifPayload(tiffBlock("MM", 0x0112, 8)));
    EXPECT_EQ(render::Decode(twice).Orientation, 8);
}

TEST(Orientation, JPEGSegmentLengthBelowTwoStopsTheScan) {
    // Scanned by hand: the decoder itself would refuse such a segment, so the scan is fed a
    // valid picture followed by a bad segment that it meets before the Exif one.
    const Bytes good = withApp1(fixture("grey.jpg"), exifPayload(tiffBlock("MM", 0x0112, 6)));
    Bytes bad = good;
    const Bytes zeroLength = {0xFF, 0xE2, 0x00, 0x01};
    bad.insert(bad.begin() + 2, zeroLength.begin(), zeroLength.end());
    EXPECT_EQ(render::Decode(good).Orientation, 6);
    try {
        EXPECT_EQ(render::Decode(bad).Orientation, 1);
    } catch (const render::OpenError&) {
        // libjpeg may refuse the segment too; either way no orientation comes from it.
    }
}

TEST(Orientation, FromPNGeXIfChunks) {
    const Bytes png = fixture("grey8.png");
    const std::size_t afterIHDR = 8 + 25;
    std::size_t iend = png.size() - 12;
    ASSERT_EQ(be32(png, iend + 4), 0x49454E44u);  // "IEND"
    auto with = [&](std::size_t at, const Bytes& data) {
        const Bytes c = pngChunk("eXIf", data);
        Bytes out = png;
        out.insert(out.begin() + static_cast<long>(at), c.begin(), c.end());
        return out;
    };
    EXPECT_EQ(render::Decode(with(afterIHDR, tiffBlock("MM", 0x0112, 5))).Orientation, 5);
    EXPECT_EQ(render::Decode(with(afterIHDR, exifPayload(tiffBlock("II", 0x0112, 7)))).Orientation, 7);
    // After the image data it is too late.
    EXPECT_EQ(render::Decode(with(iend, tiffBlock("MM", 0x0112, 5))).Orientation, 1);
    EXPECT_EQ(render::Decode(png).Orientation, 1);
}

TEST(Orientation, RightingTransposesTheImage) {
    const render::Source base = render::Decode(fixture("grey8.png"));  // 3 x 2
    struct Case {
        int64_t orientation;
        int op;  // -1: unchanged
    };
    const Case cases[] = {{1, -1}, {2, 0}, {3, 3}, {4, 1}, {5, 5}, {6, 4}, {7, 6}, {8, 2}, {0, -1}, {9, -1}};
    for (const auto& c : cases) {
        render::Source s = base;
        s.Orientation = c.orientation;
        const render::Source r = s.ExifTranspose();
        const pil::Image want = c.op < 0 ? base.Im : base.Im.TransposeOp(c.op);
        EXPECT_EQ(r.Im.W, want.W) << c.orientation;
        EXPECT_EQ(r.Im.Bytes(), want.Bytes()) << c.orientation;
        EXPECT_EQ(r.Orientation, c.op < 0 ? c.orientation : 1) << c.orientation;
        EXPECT_EQ(r.Mode, base.Mode);
    }
    // A paletted picture keeps its palette.
    render::Source p = render::Decode(fixture("pal.gif"));
    p.Orientation = 6;
    const render::Source pr = p.ExifTranspose();
    EXPECT_EQ(pr.Mode, "P");
    EXPECT_EQ(pr.Palette, p.Palette);
    EXPECT_EQ(pr.Im.W, 2);

    const render::Source exif = render::Decode(fixture("exif6.jpg")).ExifTranspose();
    EXPECT_EQ(exif.Im.W, 8);
    EXPECT_EQ(exif.Im.H, 16);
    EXPECT_EQ(exif.Orientation, 1);
}

// ---- Flattening ---------------------------------------------------------------------------

TEST(Flatten, GreyOverWhite) {
    struct Case {
        const char* file;
        Bytes grey;
    };
    const Case cases[] = {
        {"grey8.png", {0, 50, 100, 150, 200, 255}},
        // (90, alpha 0) is white; 200 at half alpha over white (values from Pillow).
        {"ga8.png", {255, 227}},
        // Transparent red is white; (10, 20, 30) at alpha 40 over white is light.
        {"rgba8.png", {255, 218}},
        {"pal4.png", {255, 202, 29, 255}},
        // The weighted grey of (1, 2, 3) and so on.
        {"rgb24.bmp", {2, 48, 91, 8, 108, 0}},
    };
    for (const auto& c : cases) {
        const pil::Image l = render::Decode(fixture(c.file)).ToL();
        EXPECT_EQ(l.Mode, "L") << c.file;
        EXPECT_EQ(l.Bytes(), c.grey) << c.file;
    }
}

TEST(Flatten, RGBAOfEveryMode) {
    struct Case {
        const char* file;
        Bytes rgba;
    };
    const Case cases[] = {
        {"grey2.png", rgbaOf({{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}})},
        {"ga8.png", rgbaOf({{90, 90, 90, 0}, {200, 200, 200, 128}})},
        {"rgb8-trns.png", rgbaOf({{10, 20, 30, 255}, {1, 2, 3, 255}})},
        {"rgba8.png", rgbaOf({{255, 0, 0, 0}, {10, 20, 30, 40}})},
    };
    for (const auto& c : cases) EXPECT_EQ(render::Decode(fixture(c.file)).RGBA().Bytes(), c.rgba) << c.file;
}

}  // namespace

// ---- Large pictures read reduced ----------------------------------------------------------

// A picture of many more pixels than its user needs keeps only every few rows and columns:
// the middle one of each run, the rest decoded and dropped, at least twice the need a side.
TEST(Decode, LargePicturesAreReadReducedToWhatTheyNeed) {
    support::TempDir t("scrivlet-reduce");
    // Grey value of pixel (x, y); steps of 8 so that a wrong row or column shows.
    t.put("make.py", R"(
import sys
from PIL import Image
w, h = 3000, 2000
im = Image.new('L', (w, h))
im.putdata([(x // 8 + 3 * (y // 8)) % 256 for y in range(h) for x in range(w)])
out = sys.argv[1]
im.save(out + '/g.png')
im.save(out + '/g.gif')
im.save(out + '/g.bmp')
im.save(out + '/g.tif')
im.convert('RGB').save(out + '/g.webp', lossless=True)
im.resize((5000, 4000)).save(out + '/g.jpg', quality=90)
)");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + t.p("make.py") + " " + t.root).c_str()), 0);
    auto value = [](int64_t x, int64_t y) { return static_cast<uint8_t>((x / 8 + 3 * (y / 8)) % 256); };
    struct Row {
        std::string file;
        int64_t w, h;  // what is kept
        bool exact;    // kept pixels are the file's own (the WebP library scales as it decodes)
    } rows[] = {
        // Needed 200 x 100: every 7th column (3000 / 400) and every 10th row (2000 / 200).
        {"g.png", 429, 200, true},
        {"g.gif", 429, 200, true},
        {"g.bmp", 429, 200, true},
        {"g.tif", 429, 200, true},
        {"g.webp", 429, 200, false},
        // Decoded at an eighth: 625 x 500 is still twice 200 x 100.
        {"g.jpg", 625, 500, false},
    };
    for (const Row& r : rows) {
        const std::string bytes = t.read(r.file);
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::vector<std::array<int64_t, 3>> asked;
        const render::Planner plan = [&](int64_t w, int64_t h, int64_t o) {
            asked.push_back({w, h, o});
            return render::Need{200, 100};
        };
        const render::Source s = render::Decode(data, true, plan);
        const int64_t fw = r.file == "g.jpg" ? 5000 : 3000, fh = r.file == "g.jpg" ? 4000 : 2000;
        ASSERT_EQ(asked.size(), 1u) << r.file;
        EXPECT_EQ(asked[0], (std::array<int64_t, 3>{fw, fh, 1})) << r.file;
        EXPECT_EQ(s.FileW, fw) << r.file;
        EXPECT_EQ(s.FileH, fh) << r.file;
        ASSERT_EQ(s.Im.W, r.w) << r.file;
        ASSERT_EQ(s.Im.H, r.h) << r.file;
        const pil::Image g = s.ToL();
        int wrong = 0, far = 0;
        for (int64_t i = 0; i < r.h; i++) {
            for (int64_t j = 0; j < r.w; j++) {
                const uint8_t got = g.row(i)[j];
                if (r.exact) {
                    // The middle pixel of each run of 7 columns and 10 rows.
                    wrong += got != value(std::min<int64_t>(fw - 1, j * 7 + 3), std::min<int64_t>(fh - 1, i * 10 + 4));
                } else {
                    // Near the file's own pixel where it came from, away from the wrap to 0.
                    const int64_t x = j * fw / r.w, y = i * fh / r.h;
                    const int want = (x * 3000 / fw) / 8 % 256 + 3 * ((y * 2000 / fh) / 8) % 256;
                    if (want % 256 > 16 && want % 256 < 240) far += std::abs(int(got) - (want % 256)) > 12;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << r.file;
        EXPECT_LT(far, r.w * r.h / 50) << r.file;

        // Without a planner, or needed at nearly its size, the picture is read whole.
        const render::Source whole = render::Decode(data, true);
        EXPECT_EQ(whole.Im.W, fw) << r.file;
        const render::Source near = render::Decode(data, true, [&](int64_t, int64_t, int64_t) {
            return render::Need{fw * 2 / 3, fh * 2 / 3};
        });
        EXPECT_EQ(near.Im.W, fw) << r.file;
        EXPECT_EQ(near.Im.H, fh) << r.file;
    }
}

// A planner's refusal stops the decoding where the header is read: nothing is allocated.
TEST(Decode, APlannerRefusesFromTheHeader) {
    auto sides = [](const Bytes& b) {
        const render::Source s = render::Decode(b);
        return std::to_string(s.Im.W) + " x " + std::to_string(s.Im.H);
    };
    const struct {
        Bytes bytes;
        std::string want;
    } rows[] = {
        {pngDeclaring(1, 200000, 8, 0), "1 x 200000"},
        {fixture("grey.jpg"), sides(fixture("grey.jpg"))},
        {fixture("rgb24.bmp"), sides(fixture("rgb24.bmp"))},
        {fixture("interlaced.gif"), sides(fixture("interlaced.gif"))},
    };
    for (const auto& r : rows) {
        const support::Usage u = support::MeasureForked([&]() -> std::string {
            try {
                render::Decode(r.bytes, true, [](int64_t w, int64_t h, int64_t) -> render::Need {
                    throw render::DecodeError("refused at " + std::to_string(w) + " x " + std::to_string(h));
                });
                return "decoded";
            } catch (const render::DecodeError& e) {
                return e.what();
            }
        });
        ASSERT_TRUE(u.ok) << r.want;
        EXPECT_EQ(u.result, "refused at " + r.want);
        if (!support::kSanitized) {
            EXPECT_LT(u.peakBytes, 100 << 20) << r.want;
        }
    }
}

namespace {

// Pictures of many rows in every layout the decoders deliver, made by Pillow and zlib: rows
// of noise so that each row differs, alpha that changes down the picture (opaque at the top,
// half-transparent below), and sizes that take several strips of a megabyte.
const support::TempDir& manyRows() {
    static support::TempDir* t = [] {
        auto* d = new support::TempDir("scrivlet-rows");
        d->put("make.py", R"(
import random, struct, sys, zlib
from PIL import Image
out = sys.argv[1]
random.seed(7)
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
def png(name, w, h, depth, ctype, channels):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            for c in range(channels):
                v = (x * 7 + y * 3 + c * 50 + random.randrange(16)) % 256
                if c == channels - 1 and channels in (2, 4):
                    v = 255 if y < h // 3 else (x + y) % 256
                raw += bytes([v, (v * 31) % 256]) if depth == 16 else bytes([v])
    open(out + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' +
        chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0)) +
        chunk(b'IDAT', zlib.compress(bytes(raw), 6)) + chunk(b'IEND', b''))
png('rgba16.png', 300, 900, 16, 6, 4)
png('ga16.png', 300, 900, 16, 4, 2)
png('rgb8.png', 700, 700, 8, 2, 3)
png('grey16.png', 300, 900, 16, 0, 1)
im = Image.frombytes('RGBA', (400, 900), bytes(random.randrange(256) if i % 4 < 3 or i < 400 * 300 * 4 else (i // 7) % 256
                                                   for i in range(400 * 900 * 4)))
im.save(out + '/rgba.tif')
im.save(out + '/rgba.webp', lossless=True)
im.save(out + '/rgba32.bmp')
im.convert('P', palette=Image.ADAPTIVE).save(out + '/pal.gif', interlace=True)
im.convert('P', palette=Image.ADAPTIVE).save(out + '/flat.gif', interlace=False)
im.convert('RGB').save(out + '/rgb.jpg', quality=90)
)");
        const int rc = std::system(("/usr/bin/python3 " + d->p("make.py") + " " + d->root).c_str());
        EXPECT_EQ(rc, 0);
        return d;
    }();
    return *t;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes hexBytes(const std::string& h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// PNG and TIFF pictures of random samples in every bit depth and layout read sample by
// sample, against what every_depth.py works out from the samples it wrote (and checks with
// Pillow): 16-bit samples give their high byte in grey as in colour, fewer bits scale to 255.
TEST(Decode, EveryBitDepthAgreesWithTheRules) {
    if (!support::havePython("PIL.Image")) GTEST_SKIP() << "no Pillow";
    const support::TempDir t("scrivlet-depths");
    const char* src = std::getenv("SCRIVLET_SOURCE_DIR");
    const std::string script = std::string(src ? src : SCRIVLET_SOURCE_DIR) + "/tests/render/every_depth.py";
    const support::Ran made = support::runProgram({"/usr/bin/python3", script, t.root});
    ASSERT_EQ(made.status, 0) << made.out;
    std::istringstream manifest(t.read("manifest.txt"));
    int n = 0;
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream in(line);
        std::string name, mode, hex, palHex;
        int64_t w = 0, h = 0;
        in >> name >> mode >> w >> h >> hex >> palHex;
        const Bytes want = hexBytes(hex == "-" ? "" : hex);
        const Bytes file = bytesOf(t.read(name));
        const render::Source s = render::Decode(file);
        EXPECT_EQ(s.Mode, mode) << name;
        ASSERT_EQ(s.Im.W, w) << name;
        ASSERT_EQ(s.Im.H, h) << name;
        EXPECT_EQ(s.Im.Bytes(), want) << name;
        if (mode == "P") {
            Bytes pal;
            for (const auto& e : s.Palette) pal.insert(pal.end(), e.begin(), e.end());
            EXPECT_EQ(pal, hexBytes(palHex)) << name;
        }
        // Made grey as it is decoded, a picture gives the grey of the whole.
        EXPECT_EQ(render::Decode(file, true).Im.Bytes(), s.ToL().Bytes()) << name;
        n++;
    }
    EXPECT_EQ(n, 400);
}


// A picture wanted grey is made grey a strip of rows at a time as it is decoded, never held
// whole in its own samples: the grey is that of the whole picture, pixel for pixel, in every
// layout, with transparency that changes from strip to strip and rows that arrive out of order.
TEST(Decode, GreyAsDecodedIsTheGreyOfTheWholePicture) {
    std::vector<std::pair<std::string, Bytes>> pictures;
    for (const char* f : {"grey8.png", "grey16.png", "grey2.png", "grey8-trns.png", "rgb8-trns.png", "rgb16.png",
                          "ga8.png", "ga16.png", "rgba8.png", "rgba16.png", "pal4.png", "rgb8-interlaced.png", "pal.gif",
                          "interlaced.gif", "pal8.bmp", "bits1.bmp", "rgb24.bmp", "rgba32.bmp", "grey.tif", "grey16.tif",
                          "pal.tif", "rgb.tif", "rgba.tif", "cmyk.tif", "opaque.webp", "alpha.webp", "lossy-alpha.webp",
                          "grey.jpg", "exif6.jpg"})
        pictures.emplace_back(f, fixture(f));
    for (const char* f : {"rgba16.png", "ga16.png", "rgb8.png", "grey16.png", "rgba.tif", "rgba.webp", "rgba32.bmp",
                          "pal.gif", "flat.gif", "rgb.jpg"})
        pictures.emplace_back(std::string("many rows: ") + f, bytesOf(manyRows().read(f)));
    for (const auto& [name, bytes] : pictures) {
        const render::Source whole = render::Decode(bytes);
        const render::Source grey = render::Decode(bytes, true);
        EXPECT_EQ(grey.Mode, "L") << name;
        EXPECT_EQ(grey.Orientation, whole.Orientation) << name;
        const pil::Image want = whole.ToL();
        ASSERT_EQ(grey.Im.W, want.W) << name;
        ASSERT_EQ(grey.Im.H, want.H) << name;
        EXPECT_TRUE(grey.Im.Bytes() == want.Bytes()) << name;
    }
}

// A reduced reading made afterwards from a picture read whole is the reduced reading.
TEST(Decode, ReduceIsAReducedReading) {
    const Bytes png = bytesOf(manyRows().read("rgb8.png"));
    const render::Source whole = render::Decode(png, true);
    // Small pictures are read whole, and reduced only when asked.
    EXPECT_EQ(render::Reduce(whole.Im, {100, 100}).W, 700);
    const pil::Image kept = render::Reduce(whole.Im, {100, 100}, true);
    EXPECT_EQ(kept.W, 234);  // every third column: twice the need at least
    EXPECT_EQ(kept.H, 234);
    for (int64_t y = 0; y < kept.H; y += 17)
        for (int64_t x = 0; x < kept.W; x += 13)
            ASSERT_EQ(kept.row(y)[x], whole.Im.row(std::min<int64_t>(699, 3 * y + 1))[std::min<int64_t>(699, 3 * x + 1)]);
    // Of a picture too large to read whole, what a reduced reading keeps.
    support::TempDir t("scrivlet-reduce-again");
    ASSERT_EQ(support::python("from PIL import Image\nImage.effect_noise((3000, 2000), 80).save('" + t.p("n.png") + "')\n")
                  .status,
              0);
    const Bytes large = bytesOf(t.read("n.png"));
    const render::Source all = render::Decode(large, true);
    const render::Source read =
        render::Decode(large, true, [](int64_t, int64_t, int64_t) { return render::Need{200, 100}; });
    const pil::Image again = render::Reduce(all.Im, {200, 100});
    EXPECT_EQ(again.W, read.Im.W);
    EXPECT_EQ(again.H, read.Im.H);
    EXPECT_TRUE(again.Bytes() == read.Im.Bytes());
}

// Decoding is charged to the budget before the first pixel: a budget that can't pay refuses
// the picture having decoded nothing, and one that can counts the picture and its pixels.
TEST(Decode, TheBudgetPaysBeforeAnyPixel) {
    for (const char* f : {"rgba16.png", "rgb8.png", "rgba.tif", "rgba.webp", "rgba32.bmp", "pal.gif", "rgb.jpg"}) {
        const Bytes bytes = bytesOf(manyRows().read(f));
        pil::Budget poor(1000);
        EXPECT_THROW(render::Decode(bytes, true, {}, &poor), pil::OverBudget) << f;
        EXPECT_EQ(poor.Spent(), 0) << f;
        EXPECT_EQ(poor.Decodes(), 0) << f;
        pil::Budget b;
        const render::Source s = render::Decode(bytes, true, {}, &b);
        EXPECT_EQ(b.Decodes(), 1) << f;
        EXPECT_EQ(b.DecodedPixels(), s.FileW * s.FileH) << f;
        // A unit a pixel at the least, eight at the most (and a JPEG's coded bytes besides).
        EXPECT_GE(b.SpentOn(pil::Spend::Decode), s.FileW * s.FileH) << f;
        EXPECT_LE(b.SpentOn(pil::Spend::Decode), 8 * s.FileW * s.FileH + 30 * static_cast<int64_t>(bytes.size())) << f;
        EXPECT_EQ(b.Spent(), b.SpentOn(pil::Spend::Decode)) << f;
    }
}

// A progressive JPEG of more scans than the decoder takes says so, before it is decoded: not
// that the data is damaged.
TEST(Decode, TooManyScansIsSaidAsSuch) {
    support::TempDir t("scrivlet-scans");
    t.put("make.py", std::string(support::kRepeatedScansPy) + R"(
import io, sys
from PIL import Image
open(sys.argv[1], 'wb').write(repeatedScans(256, 520))
)");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + t.p("make.py") + " " + t.p("scans.jpg")).c_str()), 0);
    const Bytes bytes = bytesOf(t.read("scans.jpg"));
    pil::Budget b;
    try {
        render::Decode(bytes, true, {}, &b);
        ADD_FAILURE() << "decoded";
    } catch (const render::OpenError& e) {
        ADD_FAILURE() << "said to be damaged: " << e.what();
    } catch (const render::DecodeError& e) {
        EXPECT_EQ(e.Msg(), pil::kTooManyScans);
    }
    EXPECT_EQ(b.Decodes(), 0);
}

// A picture that prints near the length limit, read for a width of 520 dots, is read whole: as
// grey a strip at a time, never as its 16-bit samples (a hundred megabytes) and a colour copy.
TEST(Decode, ALongDeepPictureIsNeverHeldInItsSamples) {
    support::TempDir t("scrivlet-long");
    t.put("make.py", R"(
import struct, sys, zlib
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
w, h = 600, 20800
co = zlib.compressobj(9)
row = b'\0' + bytes([200, 0, 30, 0, 60, 0, 255, 255]) * w
idat = b''.join(co.compress(row) for _ in range(h)) + co.flush()
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 16, 6, 0, 0, 0)) +
                              chunk(b'IDAT', idat) + chunk(b'IEND', b''))
)");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + t.p("make.py") + " " + t.p("long.png")).c_str()), 0);
    const Bytes bytes = bytesOf(t.read("long.png"));
    ASSERT_LT(bytes.size(), 1u << 20);
    const int64_t before = support::residentBytes();
    const support::Usage u = support::MeasureForked([&] {
        pil::Budget b;
        const render::Source s =
            render::Decode(bytes, true, [](int64_t, int64_t, int64_t) { return render::Need{520, 18027}; }, &b);
        return text::Format("%d %d %s %d", s.Im.W, s.Im.H, s.Mode, int(s.Im.row(20000)[300]));
    });
    ASSERT_TRUE(u.ok);
    // The grey of (200, 30, 60), opaque.
    EXPECT_EQ(u.result, "600 20800 L 84");
    if (!support::kSanitized) {
        // The grey picture is 12.5 MB; its 16-bit samples alone would be 100 MB.
        EXPECT_LT(u.peakBytes - before, 40 << 20);
    }
}

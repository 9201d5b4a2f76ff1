#include "pil/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/usage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How the test encoder writes a picture.
struct Enc {
    int comps = 3;             // 1, 3 or 4 samples per pixel in `px`
    J_COLOR_SPACE in = JCS_RGB;
    J_COLOR_SPACE space = JCS_YCbCr;
    int quality = 90;
    bool progressive = false;
    bool optimize = false;
    bool arith = false;
    int restart = 0;           // MCUs between restart markers
    int jfif = -1, adobe = -1;  // -1: as the colour space sets them
    bool subsample = true;     // 2x2 chroma for YCbCr
};

// A JPEG file from w x h pixels, through libjpeg's own encoder; fixtures made here need no
// committed files.
Bytes encode(int w, int h, const Bytes& px, const Enc& e) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = e.comps;
    c.in_color_space = e.in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, e.space);
    jpeg_set_quality(&c, e.quality, TRUE);
    if (!e.subsample)
        for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (e.progressive) jpeg_simple_progression(&c);
    c.optimize_coding = e.optimize ? TRUE : FALSE;
    c.arith_code = e.arith ? TRUE : FALSE;
    c.restart_interval = static_cast<unsigned>(e.restart);
    if (e.jfif >= 0) c.write_JFIF_header = e.jfif ? TRUE : FALSE;
    if (e.adobe >= 0) c.write_Adobe_marker = e.adobe ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data()) + static_cast<std::size_t>(c.next_scanline) * w * e.comps;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes file(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

Bytes pattern(int w, int h, int comps) {
    Bytes px(static_cast<std::size_t>(w * h * comps));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int b = 0; b < comps; b++) {
                int v = (x * (9 + 4 * b) + y * (6 + b)) % 256;
                if ((x / 5 + y / 3) % 4 == b) v = 255 - v;
                px[static_cast<std::size_t>((y * w + x) * comps + b)] = static_cast<uint8_t>(v);
            }
    return px;
}

Bytes flat(int w, int h, const Bytes& colour) {
    Bytes px;
    for (int i = 0; i < w * h; i++) px.insert(px.end(), colour.begin(), colour.end());
    return px;
}

pil::Image decoded(const Bytes& file) {
    pil::JPEGResult r = pil::DecodeJPEG(file);
    if (!r.Ok) {
        ADD_FAILURE() << (r.Err ? r.Err->what() : "declined");
        return pil::Image();
    }
    EXPECT_FALSE(r.Err.has_value());
    return *r.Im;
}

std::string failure(const Bytes& file) {
    pil::JPEGResult r = pil::DecodeJPEG(file);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Im.has_value());
    return r.Err ? r.Err->what() : "(no error)";
}

TEST(DecodeJPEG, GreyAndColourPictures) {
    const pil::Image g = decoded(encode(21, 13, pattern(21, 13, 1), {.comps = 1, .in = JCS_GRAYSCALE, .space = JCS_GRAYSCALE}));
    EXPECT_EQ(g.Mode, "L");
    EXPECT_EQ(g.W, 21);
    EXPECT_EQ(g.H, 13);

    const pil::Image c = decoded(encode(21, 13, pattern(21, 13, 3), {}));
    EXPECT_EQ(c.Mode, "RGB");
    EXPECT_EQ(c.W, 21);
    EXPECT_EQ(c.H, 13);
    const Bytes px = c.Bytes();
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << i;
}

TEST(DecodeJPEG, CodingVariantsGiveTheSamePixels) {
    // Progressive scans, restart markers and optimised Huffman tables code the same
    // coefficients, so the samples must come out the same as from the plain baseline file.
    const Bytes px = pattern(45, 29, 3);
    const Bytes base = decoded(encode(45, 29, px, {})).Bytes();
    const Enc variants[] = {
        {.progressive = true},
        {.restart = 1},
        {.restart = 3, .subsample = true},
        {.optimize = true},
        {.progressive = true, .restart = 2},
    };
    for (const Enc& e : variants) {
        EXPECT_EQ(decoded(encode(45, 29, px, e)).Bytes(), base)
            << "progressive " << e.progressive << " restart " << e.restart << " optimize " << e.optimize;
    }
}

TEST(DecodeJPEG, AdobeCMYK) {
    // Adobe files store 255 minus the ink; flat 16x16 blocks at quality 100 survive exactly.
    struct Case {
        Bytes ink;   // C, M, Y, K
        Bytes want;  // R, G, B
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255}},
        {{0, 0, 0, 255}, {0, 0, 0}},
        {{200, 17, 90, 255}, {0, 0, 0}},
        {{128, 0, 255, 64}, {95, 191, 0}},
    };
    for (const auto& c : cases) {
        Bytes stored;
        for (uint8_t v : c.ink) stored.push_back(static_cast<uint8_t>(255 - v));
        const Bytes file = encode(16, 16, flat(16, 16, stored),
                                  {.comps = 4, .in = JCS_CMYK, .space = JCS_CMYK, .quality = 100});
        const pil::Image im = decoded(file);
        EXPECT_EQ(im.Mode, "RGB");
        const Bytes px = im.Bytes();
        ASSERT_EQ(px.size(), 16u * 16 * 4);
        EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{c.want[0], c.want[1], c.want[2], 255}))
            << int(c.ink[0]) << "," << int(c.ink[1]) << "," << int(c.ink[2]) << "," << int(c.ink[3]);
    }
}

TEST(DecodeJPEG, GreyAsDecodedIsTheGreyOfTheColourPicture) {
    // Made grey row by row, every kind of file gives the bytes of its colour picture converted
    // to "L" afterwards; a grey file comes back as it is.
    Bytes cmyk = pattern(37, 23, 4);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"YCbCr 2x2", encode(37, 23, pattern(37, 23, 3), {})},
        {"YCbCr 1x1", encode(37, 23, pattern(37, 23, 3), {.subsample = false})},
        {"progressive", encode(37, 23, pattern(37, 23, 3), {.progressive = true, .restart = 2})},
        {"RGB", encode(37, 23, pattern(37, 23, 3), {.space = JCS_RGB, .jfif = 0, .adobe = 0})},
        {"Adobe CMYK", encode(37, 23, cmyk, {.comps = 4, .in = JCS_CMYK, .space = JCS_CMYK})},
        {"Adobe YCCK", encode(37, 23, cmyk, {.comps = 4, .in = JCS_CMYK, .space = JCS_YCCK})},
        {"grey", encode(37, 23, pattern(37, 23, 1), {.comps = 1, .in = JCS_GRAYSCALE, .space = JCS_GRAYSCALE})},
        {"one row", encode(40, 1, pattern(40, 1, 3), {})},
    };
    for (const Case& c : cases) {
        const pil::Image colour = decoded(c.file);
        pil::JPEGResult r = pil::DecodeJPEG(c.file, true);
        ASSERT_TRUE(r.Ok && r.Im) << c.name;
        EXPECT_EQ(r.Im->Mode, "L") << c.name;
        EXPECT_EQ(r.Im->Bytes(), colour.Convert("L").Bytes()) << c.name;
    }
    // A file cut short fails the same way.
    Bytes cut = encode(40, 30, pattern(40, 30, 3), {});
    cut.resize(cut.size() / 2);
    pil::JPEGResult r = pil::DecodeJPEG(cut, true);
    EXPECT_FALSE(r.Ok);
    ASSERT_TRUE(r.Err.has_value());
    EXPECT_STREQ(r.Err->what(), "image file is truncated");
}

TEST(DecodeJPEG, FourComponentsNeedTheAdobeMarker) {
    const Bytes file = encode(8, 8, flat(8, 8, {1, 2, 3, 4}), {.comps = 4, .in = JCS_CMYK, .space = JCS_CMYK, .adobe = 0});
    EXPECT_EQ(failure(file), "unknown color model: 4-component JPEG doesn't have Adobe APP14 metadata");
}

TEST(DecodeJPEG, ColourSpaceOfThreeComponents) {
    // (200, 30, 90) stored without conversion: as RGB it comes back as it was; read as YCbCr
    // (because a JFIF marker says so) it goes through the library's fixed-point tables:
    // R = 200 + ((91881 * -38 + 32768) >> 16) = 147, G clips at 255,
    // B = 200 + ((116130 * -98 + 32768) >> 16) = 26.
    const Bytes px = flat(16, 16, {200, 30, 90});
    struct Case {
        const char* name;
        Enc enc;
        Bytes want;
    };
    const Case cases[] = {
        {"ids R, G, B", {.space = JCS_RGB, .quality = 100, .jfif = 0, .adobe = 0}, {200, 30, 90, 255}},
        {"Adobe transform 0", {.space = JCS_RGB, .quality = 100, .jfif = 0, .adobe = 1}, {200, 30, 90, 255}},
        {"ids R, G, B with JFIF", {.space = JCS_RGB, .quality = 100, .jfif = 1, .adobe = 0}, {147, 255, 26, 255}},
    };
    for (const auto& c : cases) {
        const Bytes out = decoded(encode(16, 16, px, c.enc)).Bytes();
        ASSERT_EQ(out.size(), 16u * 16 * 4) << c.name;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), c.want) << c.name;
    }
}

TEST(DecodeJPEG, TruncatedFiles) {
    const Bytes file = encode(40, 30, pattern(40, 30, 3), {});
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    const Bytes prog = encode(40, 30, pattern(40, 30, 3), {.progressive = true});
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"first half", Bytes(file.begin(), file.begin() + file.size() / 2)},
        {"inside the first marker segment", Bytes(file.begin(), file.begin() + 9)},
        {"only the end marker missing", Bytes(file.begin(), file.end() - 2)},
        {"one byte short", Bytes(file.begin(), file.end() - 1)},
        {"start of image only", Bytes{0xFF, 0xD8, 0xFF}},
        {"progressive, after the first scans", Bytes(prog.begin(), prog.begin() + prog.size() * 3 / 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.data), "image file is truncated") << c.name;
}

TEST(DecodeJPEG, DamagedFilesGiveTheDecodersMessage) {
    const Bytes file = encode(16, 16, pattern(16, 16, 3), {});
    auto find = [&](uint8_t marker) {
        for (std::size_t i = 2; i + 1 < file.size(); i++)
            if (file[i] == 0xFF && file[i + 1] == marker) return i;
        return std::size_t(0);
    };
    const std::size_t sof = find(0xC0), dht = find(0xC4);
    ASSERT_GT(sof, 0u);
    ASSERT_GT(dht, 0u);

    Bytes precision = file;
    precision[sof + 4] = 12;
    Bytes huffman = file;
    for (int i = 0; i < 16; i++) huffman[dht + 5 + i] = 0xFF;  // far more codes than fit
    Bytes garbage = {0xFF, 0xD8, 0xFF, 0x02};
    garbage.insert(garbage.end(), 64, 0x00);

    struct Case {
        const char* name;
        Bytes data;
        const char* msg;
    };
    const Case cases[] = {
        {"not a JPEG", Bytes{'h', 'e', 'l', 'l', 'o', '!'}, "Not a JPEG file: starts with 0x68 0x65"},
        {"12-bit samples", precision, "Unsupported JPEG data precision 12"},
        {"arithmetic coding", encode(16, 16, pattern(16, 16, 3), {.arith = true}), "Unsupported JPEG process: SOF type 0xc9"},
        {"impossible Huffman table", huffman, "Bogus Huffman table definition"},
        {"garbage markers", garbage, "Unsupported marker type 0x02"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.data), c.msg) << c.name;
    EXPECT_NE(failure(Bytes{}), "image file is truncated");
}

TEST(DecodeJPEG, HugeDeclaredSizeIsRefusedBeforeDecoding) {
    Bytes file = encode(16, 16, pattern(16, 16, 1), {.comps = 1, .in = JCS_GRAYSCALE, .space = JCS_GRAYSCALE});
    std::size_t sof = 0;
    for (std::size_t i = 2; i + 1 < file.size() && !sof; i++)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) sof = i;
    ASSERT_GT(sof, 0u);
    // 40000 x 40000: 1.6 gigapixels declared in a file of a few hundred bytes.
    Bytes huge = file;
    huge[sof + 5] = 0x9C, huge[sof + 6] = 0x40, huge[sof + 7] = 0x9C, huge[sof + 8] = 0x40;
    EXPECT_EQ(failure(huge), pil::kPictureTooLarge);

    // 8000 x 8000 is allowed, but the data ends within the first row of blocks: the answer
    // comes at once, before the picture's 64 MB would be allocated and filled. Decoded in a
    // child of its own, whose memory and processor time are counted: no more time than the
    // same file cut short at its own 16 x 16 takes.
    Bytes large = file, small = file;
    large[sof + 5] = 0x1F, large[sof + 6] = 0x40, large[sof + 7] = 0x1F, large[sof + 8] = 0x40;
    small.resize(small.size() - 10);
    const int64_t before = support::residentBytes();
    const support::Weighed w = support::Weigh([&] { return support::MeasureForked([&] { return failure(large); }); },
                                              [&] {
                                                  const support::Usage u =
                                                      support::MeasureForked([&] { return failure(small); });
                                                  EXPECT_EQ(u.result, "image file is truncated");
                                                  return u;
                                              },
                                              10);
    ASSERT_TRUE(w.work.ok);
    EXPECT_EQ(w.work.result, "image file is truncated");
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
        EXPECT_LT(w.work.peakBytes - before, 32 << 20);
    }
}

// The file with its last scan repeated until it has `scans` scans: a progressive file's last
// scan refines every coefficient by a bit, and repeated it refines them again and again, the
// way hostile files burn a decoder's time in a few bytes.
Bytes withScans(const Bytes& file, int scans) {
    std::vector<std::pair<std::size_t, std::size_t>> found;  // each scan's start and end
    std::size_t p = 2;
    while (p + 4 <= file.size() && file[p] == 0xFF && file[p + 1] != 0xD9) {
        const std::size_t len = std::size_t(file[p + 2]) << 8 | file[p + 3];
        const std::size_t start = p;
        p += 2 + len;
        if (file[start + 1] != 0xDA) continue;
        while (p + 1 < file.size() && !(file[p] == 0xFF && file[p + 1] != 0 && (file[p + 1] < 0xD0 || file[p + 1] > 0xD7)))
            p++;
        found.emplace_back(start, p);
    }
    EXPECT_GT(found.size(), 2u);
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(found.back().second));
    for (int i = static_cast<int>(found.size()); i < scans; i++)
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(found.back().first),
                   file.begin() + static_cast<std::ptrdiff_t>(found.back().second));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// Scans past the cap are refused before anything is decoded, and the decoding of the scans
// below it is charged first: each scan reads every block of its component, so 490 scans of a
// picture cost 490 times its blocks.
TEST(DecodeJPEG, ScansAreCountedAndChargedBeforeDecoding) {
    const int side = 512, blocks = (side / 8) * (side / 8);
    const Bytes file = encode(side, side, flat(side, side, {128}),
                              {.comps = 1, .in = JCS_GRAYSCALE, .space = JCS_GRAYSCALE, .progressive = true});

    // 501 scans: refused with the cap's own message, nothing charged, nothing decoded.
    pil::Budget b(INT64_MAX / 2);
    pil::JPEGResult over = pil::DecodeJPEG(withScans(file, 501), false, 1, &b);
    EXPECT_FALSE(over.Ok);
    ASSERT_TRUE(over.Err.has_value());
    EXPECT_EQ(over.Err->Msg(), pil::kTooManyScans);
    EXPECT_EQ(b.Spent(), 0);
    EXPECT_EQ(b.Decodes(), 0);
    EXPECT_EQ(failure(withScans(file, 501)), pil::kTooManyScans);

    // 500 scans decode, and cost at least the blocks of every scan: refinement scans of a
    // progressive file are the dearest, 32 units a block.
    const Bytes many = withScans(file, 500);
    pil::JPEGResult ok = pil::DecodeJPEG(many, false, 1, &b);
    ASSERT_TRUE(ok.Ok) << (ok.Err ? ok.Err->Msg() : "");
    EXPECT_EQ(b.Decodes(), 1);
    EXPECT_EQ(b.DecodedPixels(), int64_t(side) * side);
    EXPECT_GE(b.SpentOn(pil::Spend::Decode), int64_t(500) * blocks * 32 + int64_t(side) * side * 3);
    EXPECT_EQ(b.Spent(), b.SpentOn(pil::Spend::Decode));

    // A budget that can't pay refuses before the decoder starts: nothing spent, nothing made.
    pil::Budget small(int64_t(400) * blocks * 32);
    EXPECT_THROW(pil::DecodeJPEG(many, false, 1, &small), pil::OverBudget);
    EXPECT_EQ(small.Spent(), 0);
    EXPECT_EQ(small.Decodes(), 0);

    // The same picture with its dozen scans costs a dozen scans' blocks.
    pil::Budget plain;
    ASSERT_TRUE(pil::DecodeJPEG(file, false, 1, &plain).Ok);
    EXPECT_LT(plain.Spent(), int64_t(20) * blocks * 32 + int64_t(side) * side * 3 + 30 * int64_t(file.size()));
}

}  // namespace

/*
 * Holds what assets::Find and assets::List give against the source tree, and against what libpng
 * and FreeType read from the same bytes. Two tables, kIcons and kFonts, state the expected
 * pictures and fonts. Some tests walk a table and open each entry, others list the folders and
 * compare the result with the table, so a file added or removed needs its table changed too. Small
 * structs own the libpng and FreeType handles, because an ASSERT leaves the test early and would
 * skip a release written at its end.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Binary mode keeps line ends as stored, so the comparison is byte for byte. A file that can't be
// opened gives an empty string, not an error, and then shows up as a mismatch with the bytes
// found.
std::string readSource(const std::string& rel) {
    std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/assets/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Assets, FindGivesTheFileBytes) {
    for (const char* rel : {"icons/LICENSE-lucide.txt", "icons/zap.png", "fonts/Inter-Regular.ttf",
                            "fontpack/Caveat-Bold.ttf"}) {
        auto got = assets::Find(rel);
        // ASSERT, not EXPECT: the next line dereferences the optional, which must hold a value.
        ASSERT_TRUE(got.has_value()) << rel;
        EXPECT_EQ(std::string(*got), readSource(rel)) << rel;
    }
}

// A name must match a whole stored path: a folder alone, a doubled folder and a real file name
// under the wrong folder are all misses.
TEST(Assets, FindMissing) {
    EXPECT_FALSE(assets::Find("icons/no-such.png").has_value());
    EXPECT_FALSE(assets::Find("").has_value());
    EXPECT_FALSE(assets::Find("icons").has_value());
    EXPECT_FALSE(assets::Find("fonts/fonts/Inter-Bold.ttf").has_value());
    EXPECT_FALSE(assets::Find("fonts/Caveat-Regular.ttf").has_value());  // hand fonts live apart
}

TEST(Assets, ListIsSortedAndFlat) {
    auto names = assets::List("icons");
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& n : names) EXPECT_EQ(n.find('/'), std::string::npos) << n;
    // A slash after the folder name makes no difference to the listing.
    EXPECT_EQ(assets::List("icons/"), names);
    EXPECT_TRUE(assets::List("no-such-folder").empty());
}

// --- icons

const std::vector<std::string> kIcons = {
    "activity", "badge-check", "bell", "bike", "calendar", "chef-hat", "circle-check-big",
    "circle-question-mark", "clipboard-list", "clock", "coffee", "dumbbell", "flame",
    "footprints", "hand-heart", "heart", "house", "info", "lightbulb", "list-checks", "map-pin",
    "message-square", "notebook-pen", "package", "pill", "quote", "refrigerator", "repeat",
    "scissors", "shopping-cart", "sparkles", "star", "stethoscope", "sticky-note", "timer",
    "triangle-alert", "truck", "user", "users", "weight", "zap"};

// The names are compared in the order List gives them, without sorting here. That order is of full
// file names, where "-" comes before ".": a "bell-ring.png" would be listed before "bell.png", so
// kIcons would need "bell-ring" ahead of "bell".
TEST(Icons, TheFortyOneAreListedInOrder) {
    std::vector<std::string> pngs;
    for (const auto& n : assets::List("icons")) {
        // The folder also holds a licence text, which the suffix test leaves out. The length test
        // drops a file named just ".png".
        if (n.size() > 4 && n.ends_with(".png")) pngs.push_back(n.substr(0, n.size() - 4));
    }
    ASSERT_EQ(kIcons.size(), 41u);
    EXPECT_EQ(pngs, kIcons);
}

// libpng's simplified reader wants the struct zeroed and its version set before reading begins.
// The destructor releases the reader's state when an ASSERT returns between the begin and finish
// calls.
struct PngImage {
    png_image img{};
    PngImage() { img.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&img); }
};

TEST(Icons, AreRgbaPicturesOf192WithInk) {
    for (const auto& name : kIcons) {
        SCOPED_TRACE(name);
        auto data = assets::Find("icons/" + name + ".png");
        ASSERT_TRUE(data.has_value());
        // The header as stored: 8-bit samples, colour type 6 (RGBA), 192 x 192.
        ASSERT_GT(data->size(), 33u);
        // Plain char may be signed, and 192 (0xC0) would then read as -64 and spoil the sums
        // below.
        auto u = [&](std::size_t i) { return static_cast<unsigned char>((*data)[i]); };
        EXPECT_EQ(data->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(data->substr(12, 4), "IHDR");
        // PNG stores numbers with the highest byte first: the width's bytes 0, 0, 0, 192 give 192.
        // Width starts at byte 16, after the 8-byte signature and the chunk's length and type;
        // height follows at 20.
        EXPECT_EQ((u(16) << 24 | u(17) << 16 | u(18) << 8 | u(19)), 192);
        EXPECT_EQ((u(20) << 24 | u(21) << 16 | u(22) << 8 | u(23)), 192);
        EXPECT_EQ(u(24), 8);
        EXPECT_EQ(u(25), 6);

        // It decodes, and its alpha has both empty and fully covered pixels.
        PngImage p;
        ASSERT_TRUE(png_image_begin_read_from_memory(&p.img, data->data(), data->size()))
            << p.img.message;
        // The format must be set after the begin call, which fills in the file's own, and before
        // PNG_IMAGE_SIZE, which depends on it: 192 x 192 x 4 = 147,456 bytes.
        p.img.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> px(PNG_IMAGE_SIZE(p.img));
        ASSERT_TRUE(png_image_finish_read(&p.img, nullptr, px.data(), 0, nullptr)) << p.img.message;
        // Each bound starts at the opposite extreme, so a picture of one even alpha fails: fully
        // covered leaves lo at 255, fully empty leaves hi at 0.
        int lo = 255, hi = 0;
        // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
        for (std::size_t i = 3; i < px.size(); i += 4) {
            lo = std::min<int>(lo, px[i]);
            hi = std::max<int>(hi, px[i]);
        }
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
    }
}

TEST(Icons, LucideLicenceSitsBesideThem) {
    for (const char* rel : {"icons/LICENSE-lucide.txt", "licenses/ISC-Lucide.txt"}) {
        auto text = assets::Find(rel);
        ASSERT_TRUE(text.has_value()) << rel;
        EXPECT_NE(text->find("ISC License"), std::string_view::npos) << rel;
        EXPECT_NE(text->find("Lucide Contributors"), std::string_view::npos) << rel;
    }
}

// --- fonts

struct FontFile {
    const char* path;
    const char* family;
    const char* style;
};

// Family and style are the names FreeType reports from inside the file, which need not follow the
// file name: "SemiBoldItalic" in a path is "SemiBold Italic" here. The table is also the complete
// list of fonts the two folders may hold.
const FontFile kFonts[] = {
    {"fonts/Inter-Regular.ttf", "Inter", "Regular"},
    {"fonts/Inter-Medium.ttf", "Inter", "Medium"},
    {"fonts/Inter-SemiBold.ttf", "Inter", "SemiBold"},
    {"fonts/Inter-Bold.ttf", "Inter", "Bold"},
    {"fonts/Inter-ExtraBold.ttf", "Inter", "ExtraBold"},
    {"fonts/Inter-Black.ttf", "Inter", "Black"},
    {"fonts/Inter-Italic.ttf", "Inter", "Italic"},
    {"fonts/NotoSerifDisplay-Regular.ttf", "Noto Serif Display", "Regular"},
    {"fonts/NotoSerifDisplay-Bold.ttf", "Noto Serif Display", "Bold"},
    {"fonts/NotoSerifDisplay-Italic.ttf", "Noto Serif Display", "Italic"},
    {"fonts/NotoSerifDisplay-SemiBoldItalic.ttf", "Noto Serif Display", "SemiBold Italic"},
    {"fonts/JetBrainsMono-Regular.ttf", "JetBrains Mono", "Regular"},
    {"fonts/JetBrainsMono-Bold.ttf", "JetBrains Mono", "Bold"},
    {"fonts/NotoSans-CondensedBlack.ttf", "Noto Sans", "Condensed Black"},
    {"fonts/NotoSans-CondensedBold.ttf", "Noto Sans", "Condensed Bold"},
    {"fontpack/PlaypenSans-Regular.ttf", "Playpen Sans", "Regular"},
    {"fontpack/PlaypenSans-Bold.ttf", "Playpen Sans", "Bold"},
    {"fontpack/Caveat-Regular.ttf", "Caveat", "Regular"},
    {"fontpack/Caveat-Bold.ttf", "Caveat", "Bold"},
};

// Declare it before any Face: locals are destroyed in reverse order, and a face must be closed
// while its library still exists.
struct Library {
    FT_Library lib = nullptr;
    // EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
    // constructor.
    Library() { EXPECT_EQ(FT_Init_FreeType(&lib), 0); }
    ~Library() { FT_Done_FreeType(lib); }
};

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        // The handle is still null when opening failed.
        if (face) FT_Done_Face(face);
    }
};

TEST(Fonts, EveryFaceFileIsThereAndOpens) {
    Library ft;
    for (const auto& f : kFonts) {
        SCOPED_TRACE(f.path);
        auto data = assets::Find(f.path);
        ASSERT_TRUE(data.has_value());
        ASSERT_GE(data->size(), 4u);
        auto tag = data->substr(0, 4);
        // The length is spelled out because the tag begins with a zero byte and would otherwise
        // make an empty view. "OTTO" marks CFF outlines, the other two TrueType ones.
        EXPECT_TRUE(tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true");

        Face face;
        // FreeType reads the caller's bytes in place without copying them, so they must stay valid
        // until the face is closed.
        ASSERT_EQ(FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(data->data()),
                                     static_cast<FT_Long>(data->size()), 0, &face.face),
                  0);
        EXPECT_STREQ(face.face->family_name, f.family);
        EXPECT_STREQ(face.face->style_name, f.style);
        EXPECT_TRUE(FT_IS_SCALABLE(face.face));
        // FT_Get_Char_Index gives 0 for a character the font has no glyph for.
        for (FT_ULong c : {U'A', U'z', U'0', U'&', U'é', U'ß'})
            EXPECT_NE(FT_Get_Char_Index(face.face, c), 0u) << "U+" << std::hex << c;
    }
}

// Checks the character set from both sides: glyphs that must be present give a nonzero index, and
// one that must be absent gives 0.
TEST(Fonts, HandFontsKeepLatinExtendedAndDropOtherScripts) {
    Library ft;
    for (const char* path : {"fontpack/PlaypenSans-Regular.ttf", "fontpack/PlaypenSans-Bold.ttf",
                             "fontpack/Caveat-Regular.ttf", "fontpack/Caveat-Bold.ttf"}) {
        SCOPED_TRACE(path);
        auto data = assets::Find(path);
        ASSERT_TRUE(data.has_value());
        Face face;
        ASSERT_EQ(FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(data->data()),
                                     static_cast<FT_Long>(data->size()), 0, &face.face),
                  0);
        // Latin Extended-A and -B, and the punctuation Latin text needs.
        for (FT_ULong c : {U'ő', U'ł', U'ș', U'—', U'“', U'€', U'…'})
            EXPECT_NE(FT_Get_Char_Index(face.face, c), 0u) << "U+" << std::hex << c;
        // Cyrillic is left to the fallback faces.
        EXPECT_EQ(FT_Get_Char_Index(face.face, U'Ж'), 0u);
    }
}

TEST(Fonts, TheStoresHoldNoOtherFonts) {
    std::vector<std::string> want;
    for (const auto& f : kFonts) want.emplace_back(f.path);
    std::vector<std::string> got;
    for (const char* folder : {"fonts", "fontpack"})
        for (const auto& n : assets::List(folder))
            if (n.ends_with(".ttf")) got.push_back(std::string(folder) + "/" + n);
    // The listing goes folder by folder and the table is grouped by family, so both are sorted
    // before comparing. Vector equality then catches missing, extra and repeated files alike.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST(Fonts, LicenceTexts) {
    auto ofl = assets::Find("fonts/OFL.txt");
    ASSERT_TRUE(ofl.has_value());
    EXPECT_NE(ofl->find("SIL OPEN FONT LICENSE Version 1.1"), std::string_view::npos);
    for (const char* owner : {"The Inter Project Authors", "The JetBrains Mono Project Authors",
                              "Google Inc."})
        EXPECT_NE(ofl->find(owner), std::string_view::npos) << owner;

    // One text for each of the six families in kFonts; a new family needs its name here. The
    // search is case-sensitive, and these texts are matched by the mixed-case title, unlike the
    // capitals looked for in OFL.txt.
    for (const char* name : {"OFL-Inter", "OFL-NotoSerifDisplay", "OFL-JetBrainsMono", "OFL-PlaypenSans",
                             "OFL-Caveat", "OFL-NotoSans"}) {
        auto text = assets::Find(std::string("licenses/") + name + ".txt");
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_NE(text->find("SIL Open Font License"), std::string_view::npos) << name;
    }
}

}  // namespace

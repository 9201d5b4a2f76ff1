/*
 * Checks how a face name and a size become a shared font: the size is cut to a whole number, the
 * name is looked up in the face table and the font stores or, for an absolute path, on disk, and
 * the result is kept in a cache keyed by name, whole size and generation. Further tests cover the
 * fallback chain, the choice of bold and italic variants, synthetic bold and slant, and many
 * threads asking at once. The cache belongs to the process, so tests can meet fonts that earlier
 * ones left in it.
 */
#include "render/faces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "assets/fonts.h"
#include "support/errors.h"
#include "support/temp.h"
#include "support/wait.h"

namespace {

using support::errorText;

// A scratch folder of the test's own, removed afterwards.
struct TempDir : support::TempDir {
    TempDir() : support::TempDir("facestest") {}
    // Another name for the base's root, not a copy, so it follows the folder the base made.
    const std::string& path = root;
};

// Copies the stored bytes into a string, so that a test can write a real font to disk under a name
// of its choice.
std::string inter() { return std::string(*assets::Font("Inter-Regular.ttf")); }

TEST(Faces, TablesHoldEveryFace) {
    EXPECT_EQ(render::FaceFiles.size(), 19u);
    // Fallback lists hold face names, not file names, so every entry must be a key of FaceFiles.
    for (const auto& [face, list] : render::FaceFallbacks)
        for (const auto& f : list) EXPECT_TRUE(render::FaceFiles.count(f)) << face;
    for (const auto& f : render::BaseFaces) EXPECT_TRUE(render::FaceFiles.count(f));
    // Every face of the table is served by one of the stores.
    for (const auto& [face, file] : render::FaceFiles)
        EXPECT_TRUE(assets::Font(file) || fontpack::Font(file)) << face;
    EXPECT_EQ(render::FitAllowance.at("script"), 0.12);
}

TEST(Faces, WholeSizes) {
    struct Row {
        double size;
        int64_t whole;
    };
    // Sizes are cut down, not rounded (12.9 gives 12), and whatever ends below 1 becomes 1. NaN
    // and both infinities also give 1, so a size that isn't a number still yields a usable key.
    const Row rows[] = {{12.9, 12}, {12.1, 12}, {0.5, 1}, {0, 1}, {-3, 1}, {NAN, 1}, {INFINITY, 1}, {-INFINITY, 1}, {1, 1}};
    for (const Row& r : rows) EXPECT_EQ(render::wholeSize(r.size), r.whole) << r.size;
}

TEST(Faces, PlainFontsAreSharedPerWholeSize) {
    auto a = render::plainFont("sans", 12.9);
    auto b = render::plainFont("sans", 12.1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Size, 12);
    EXPECT_NE(render::plainFont("sans", 13), a);
    for (double s : std::vector<double>{0.5, 0, -3, NAN, INFINITY}) {
        auto f = render::plainFont("sans", s);
        EXPECT_EQ(f->Size, 1) << s;
        EXPECT_EQ(f, render::plainFont("sans", 1));
    }
    // The key is the name as asked: the file name opens its own font.
    auto byFile = render::plainFont("Inter-Regular.ttf", 12);
    // Same glyphs and lengths, yet two objects, because the cache doesn't resolve a face to its
    // file before making the key.
    EXPECT_NE(byFile, a);
    EXPECT_EQ(byFile->GetLength("Same file"), a->GetLength("Same file"));
    // Fonts made by plainFont sit under generation 0, the third part of the key.
    EXPECT_EQ(render::cachedFont({"sans", 12, 0}), a);
}

TEST(Faces, SizeFactors) {
    struct Row {
        const char* face;
        double size;
        double px;
    };
    // The fraction goes before the face's factor is applied: script-bold at 20.7 gives the 26 px
    // that script gives at 20, while 20.7 scaled by 33/25 would reach 27.3. The scaled size is
    // whole again, as hand at 25 giving 24 shows.
    const Row rows[] = {
        {"hand", 25, 24},   {"hand", 20, 19},       {"script", 25, 33}, {"script", 20, 26},
        {"script-bold", 20.7, 26}, {"sans", 20.7, 20}, {"Caveat-Regular.ttf", 20, 20}, {"hand-bold", 25, 24},
    };
    for (const Row& r : rows) EXPECT_EQ(render::plainFont(r.face, r.size)->Size, r.px) << r.face << " " << r.size;
    // The hand store's file by name: no factor, no fallbacks.
    auto caveat = render::plainFont("Caveat-Regular.ttf", 20);
    EXPECT_EQ(caveat->GetLength("abc"), pil::OpenFont(*fontpack::Font("Caveat-Regular.ttf"), 20)->GetLength("abc"));
}

// script at 20 is Caveat at 26 px; what Caveat lacks comes from hand (Playpen Sans at 19 px),
// then sans (Inter at 20 px); what none has is glyph 0 of Caveat, reported nowhere.
TEST(Faces, FaceFallbacksOfScript) {
    auto script = render::plainFont("script", 20);
    auto caveat = pil::OpenFont(*fontpack::Font("Caveat-Regular.ttf"), 26);
    auto hand = render::plainFont("hand", 20);
    auto sans = render::plainFont("sans", 20);
    ASSERT_EQ(hand->Size, 19);
    // Encodes one code point in two or three bytes, enough for the range searched below. U+2192
    // becomes E2 86 92.
    auto utf8 = [](char32_t c) {
        if (c < 0x800) return std::string{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        return std::string{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    };
    char32_t handOnly = 0, sansOnly = 0;
    // Looks for one character per fallback step instead of naming them, so the test holds for
    // whatever the font files cover. Zero means not found yet, and the search ends once both are
    // set.
    for (char32_t c = 0xA0; c < 0x3000 && (!handOnly || !sansOnly); c++) {
        if (c >= 0xD800 && c < 0xE000) continue;
        if (caveat->Has(c)) continue;
        if (!handOnly && hand->Has(c)) handOnly = c;
        // A character that hand also has would be drawn by hand, which comes earlier in the chain,
        // so it can't show that sans is reached.
        if (!sansOnly && !hand->Has(c) && sans->Has(c)) sansOnly = c;
    }
    ASSERT_NE(handOnly, 0u);
    ASSERT_NE(sansOnly, 0u);
    // Lengths stand in for the choice of font: script must measure a character exactly as the font
    // expected to supply it does at its own size.
    EXPECT_EQ(script->GetLength("a"), caveat->GetLength("a"));
    EXPECT_EQ(script->GetLength(utf8(handOnly)), hand->GetLength(utf8(handOnly)));
    EXPECT_EQ(script->GetLength(utf8(sansOnly)), sans->GetLength(utf8(sansOnly)));
    // A Unicode noncharacter, which fonts have no reason to map.
    std::string none = "\xef\xb7\x90";  // U+FDD0
    EXPECT_EQ(script->GetLength(none), caveat->GetLength(none));
}

TEST(Faces, OpeningFailures) {
    struct Row {
        std::string name, err;
    };
    // Two kinds of failure: a name that can't be opened is repeated in the message, while OFL.txt
    // is found but its contents aren't a font. The first row shows that a folder before a name
    // isn't stripped.
    const Row rows[] = {
        {"fonts/Inter-Bold.ttf", "can't open the font fonts/Inter-Bold.ttf"},
        {"NoSuchFont.ttf", "can't open the font NoSuchFont.ttf"},
        {"", "can't open the font "},
        {"/no/such/dir/font.ttf", "can't open the font /no/such/dir/font.ttf"},
        {"/", "can't open the font /"},
        {"/dev/null", "can't open the font /dev/null"},
        {"OFL.txt", "the font file isn't a TrueType or OpenType font"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(errorText<pil::Error>([&] { render::plainFont(r.name, 12); }), r.err) << r.name;
        // tryFont turns the same failure into a null pointer instead of an exception.
        EXPECT_EQ(render::tryFont(r.name, 12), nullptr) << r.name;
    }
    // The lock was released on every failure.
    EXPECT_NE(render::plainFont("sans-bold", 12), nullptr);
}

// A relative name is only ever looked for in the stores, never on disk.
TEST(Faces, RelativeNamesNeverReadTheDisk) {
    TempDir dir;
    ::mkdir((dir.path + "/my").c_str(), 0755);
    // The file is a good font, so only the rule about relative names can make the opening fail.
    dir.put("my/font.ttf", inter());
    // Declared after dir and so destroyed before it: the working folder is left before the scratch
    // folder goes.
    const support::InFolder in(dir.path);
    EXPECT_EQ(errorText<pil::Error>([] { render::plainFont("my/font.ttf", 12); }), "can't open the font my/font.ttf");
}

TEST(Faces, AbsolutePathsOpenOnlyRegularFiles) {
    TempDir dir;
    std::string good = dir.put("Good-Regular.ttf", inter());
    auto f = render::plainFont(good, 14);
    ASSERT_NE(f, nullptr);
    // The file holds the same bytes as the sans face, so equal lengths show that its contents were
    // really used.
    EXPECT_EQ(f->GetLength("abc"), render::plainFont("sans", 14)->GetLength("abc"));

    // A pipe with no writer must not hang the render.
    std::string fifo = dir.path + "/pipe.ttf";
    // Opening a FIFO for reading normally blocks until something opens it for writing, which
    // nobody does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(render::tryFont(fifo, 12), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, support::kHang);

    EXPECT_EQ(render::tryFont(dir.path, 12), nullptr);  // a folder

    // A file over the cap is refused without being read.
    std::string huge = dir.path + "/huge.ttf";
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, one byte past the limit, the smallest size that must
    // be refused.
    ASSERT_EQ(::ftruncate(fd, render::kMaxFontFileBytes + 1), 0);
    ::close(fd);
    EXPECT_EQ(errorText<pil::Error>([&] { render::plainFont(huge, 12); }), "can't open the font " + huge);

    // An unreadable file.
    if (::geteuid() != 0) {
        // Permission bits don't stop root, so this case runs just for other users.
        std::string locked = dir.put("locked.ttf", inter());
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(render::tryFont(locked, 12), nullptr);
    }
    // A link to a font file is followed.
    std::string link = dir.path + "/link.ttf";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    EXPECT_NE(render::tryFont(link, 12), nullptr);
}

TEST(Faces, FaceOf) {
    struct Row {
        const char* name;
        bool bold, italic;
    };
    // The weight and slope come from the words in the name: semibold, xbold, black and heavy count
    // as bold, medium doesn't, oblique counts as italic and sbi as both. With a path, the folders
    // are ignored: /Bold/x.ttf is neither.
    const Row rows[] = {
        {"serif-sbi", true, true},        {"sans-medium", false, false},   {"cond-bold", true, false},
        {"cond-black", true, false},      {"sans-semibold", true, false},  {"sans-xbold", true, false},
        {"sans-black", true, false},      {"mono-bold", true, false},      {"hand-bold", true, false},
        {"sans-italic", false, true},     {"serif-italic", false, true},   {"sans", false, false},
        {"/x/Arial Black.ttf", true, false}, {"/x/Foo Oblique.ttf", false, true}, {"/Bold/x.ttf", false, false},
        {"/f/NotoSans-HeavyItalic.ttf", true, true},
    };
    for (const Row& r : rows) {
        auto f = render::faceOf(r.name);
        EXPECT_EQ(f.bold, r.bold) << r.name;
        EXPECT_EQ(f.italic, r.italic) << r.name;
    }
}

TEST(Faces, VariantOfBuiltInFaces) {
    struct Row {
        const char* name;
        bool bold, italic;
        const char* want;
    };
    // When a family lacks the exact pair, bold wins over italic: sans with both gives sans-bold,
    // whereas serif has serif-sbi. With no match the name comes back unchanged, as it does for a
    // file name.
    const Row rows[] = {
        {"sans", true, true, "sans-bold"}, {"mono", false, true, "mono"},       {"hand", true, false, "hand"},
        {"cond-bold", true, false, "cond-bold"}, {"serif", false, false, "serif"}, {"sans-bold", true, false, "sans-bold"},
        {"serif", true, true, "serif-sbi"}, {"serif", false, true, "serif-italic"}, {"mono", true, true, "mono-bold"},
        {"Inter-Regular.ttf", true, false, "Inter-Regular.ttf"},
    };
    for (const Row& r : rows) EXPECT_EQ(render::variant(r.name, r.bold, r.italic), r.want) << r.name;
}

TEST(Faces, VariantOfPathsFindsSiblingFiles) {
    TempDir dir;
    const std::string d = dir.path;
    // One byte is enough as contents, since variant goes by which files exist and doesn't open
    // them as fonts.
    dir.put("NotoSansHebrew-Regular.ttf", "x");
    dir.put("NotoSansHebrew-Bold.ttf", "x");
    dir.put("Thonburi.ttc", "x");
    dir.put("Thonburi-Bold.ttc", "x");
    dir.put("Plain-BoldItalic.ttf", "x");
    dir.put("Plain-Bold.ttf", "x");
    dir.put("Solo-Bold.ttf", "x");
    ::mkdir((d + "/a-b").c_str(), 0755);
    dir.put("a-b/c.ttf", "x");
    dir.put("a-b/c-Italic.ttf", "x");
    dir.put("a-Italic.ttf", "x");  // what a prefix taken from the folder name would find
    struct Row {
        std::string name;
        bool bold, italic;
        std::string want;
    };
    // The file asked about need not exist: Plain-Regular.ttf isn't there, yet its siblings are
    // found. Bold italic falls back to bold when there is no BoldItalic file, and a name without a
    // sibling returns as it came.
    const Row rows[] = {
        {d + "/NotoSansHebrew-Regular.ttf", true, false, d + "/NotoSansHebrew-Bold.ttf"},
        {d + "/NotoSansHebrew-Regular.ttf", false, true, d + "/NotoSansHebrew-Regular.ttf"},
        {d + "/Thonburi.ttc", true, false, d + "/Thonburi-Bold.ttc"},
        {d + "/Plain-Regular.ttf", true, true, d + "/Plain-BoldItalic.ttf"},
        {d + "/Solo-Regular.ttf", true, true, d + "/Solo-Bold.ttf"},
        {d + "/a-b/c.ttf", false, true, d + "/a-b/c-Italic.ttf"},
        {d + "/Missing-Regular.ttf", true, false, d + "/Missing-Regular.ttf"},
        {d + "/Solo-Bold.ttf", true, false, d + "/Solo-Bold.ttf"},
    };
    for (const Row& r : rows) EXPECT_EQ(render::variant(r.name, r.bold, r.italic), r.want) << r.name;
}

TEST(Faces, MatchFaceAddsWhatTheCandidateLacks) {
    auto f = render::plainFont("sans", 20);
    struct Row {
        render::face cand, want;
        double size;
        int64_t bolden;
        double slant;
    };
    // The bold values agree with 0.06 of the size, rounded, and at least 1: 24.9 gives 1.494 and
    // so 1, 25 gives 1.5 and so 2, 8 gives 0.48 and is raised to 1. Slant is the fixed 0.18 when
    // italic is missing.
    const Row rows[] = {
        {{false, false}, {true, false}, 24.9, 1, 0}, {{false, false}, {true, false}, 25, 2, 0},
        {{false, false}, {true, false}, 8, 1, 0},    {{false, false}, {true, false}, 41.7, 3, 0},
        {{false, false}, {true, true}, 25, 2, 0.18}, {{false, false}, {false, true}, 25, 0, 0.18},
        {{true, false}, {true, true}, 25, 0, 0.18},
    };
    for (const Row& r : rows) {
        // The size passed here sets the emboldening, not the font's own 20 px.
        auto m = render::matchFace(f, r.cand, r.want, r.size);
        ASSERT_NE(m, f) << r.size;
        EXPECT_EQ(m->Bolden(), r.bolden) << r.size;
        EXPECT_EQ(m->Slant(), r.slant) << r.size;
    }
    // With nothing to add the same pointer comes back, so no needless copy of the font is made.
    EXPECT_EQ(render::matchFace(f, {false, true}, {false, true}, 25), f);
    EXPECT_EQ(render::matchFace(f, {true, true}, {true, true}, 25), f);
    EXPECT_EQ(render::matchFace(f, {false, false}, {false, false}, 25), f);
    // Synthetic values replace, they do not add up.
    auto twice = render::matchFace(render::matchFace(f, {}, {true, false}, 41.7), {}, {true, false}, 25);
    EXPECT_EQ(twice->Bolden(), 2);
}

TEST(Faces, CacheHoldsChainedFontsByGeneration) {
    // A generation that no chain installed by another test of this process reaches: the cache
    // is the process's own, and those tests fill it too.
    const int64_t gen = std::numeric_limits<int64_t>::max();
    // A font object distinct from the plain one that plainFont cached, so the last check can tell
    // the two generations apart.
    auto f = render::plainFont("serif", 16)->WithFallback(nullptr, nullptr);
    EXPECT_EQ(render::cachedFont({"serif", 16, gen}), nullptr);
    render::cacheFont({"serif", 16, gen}, f);
    EXPECT_EQ(render::cachedFont({"serif", 16, gen}), f);
    EXPECT_NE(render::cachedFont({"serif", 16, 0}), f);
}

// Many threads open, measure and render the same faces at once: one font per key, the same
// results everywhere.
TEST(FacesThreads, CacheAndFontsAreSafeUnderLoad) {
    const std::vector<std::string> faces = {"sans", "serif-bold", "script", "hand", "mono", "cond-black"};
    const std::vector<double> sizes = {11, 14.5, 20, 31};
    std::atomic<int> bad{0};
    // One slot per thread, made before the threads start, so they can write without a lock.
    std::vector<std::vector<pil::FontPtr>> seen(8);
    auto work = [&](int t, bool keep) {
        for (std::size_t i = 0; i < faces.size() * sizes.size(); i++) {
            // Threads start five places apart in the 24 pairs of face and size, so they ask for
            // different keys at the same moment. Thread 1 begins at k = 5, which is serif-bold at
            // 14.5.
            std::size_t k = (i + t * 5) % (faces.size() * sizes.size());
            auto f = render::plainFont(faces[k / sizes.size()], sizes[k % sizes.size()]);
            if (keep) seen[t].push_back(f);
            double len = f->GetLength("Text \xe2\x86\x92 42");
            auto m = f->render("Text \xe2\x86\x92 42", 1, "ls", 0.5, 0);
            // Written as a negation so that a NaN length counts as bad too. Failures are counted
            // here and checked once the threads have joined.
            if (!(len > 0) || m.Mask.W <= 0) bad++;
        }
    };
    // The first round fills the cache and its fonts aren't kept; the second starts after the join,
    // when the keys are already present.
    for (bool keep : {false, true}) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) threads.emplace_back(work, t, keep);
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(bad.load(), 0);
    // After the race settles, every thread was handed the cached font of each key.
    for (int t = 0; t < 8; t++)
        for (std::size_t i = 0; i < seen[t].size(); i++) {
            std::size_t k = (i + t * 5) % (faces.size() * sizes.size());
            // The key holds the whole size asked for, before the face's factor: script at 20 is
            // stored under 20 though its font is 26 px.
            EXPECT_EQ(seen[t][i], render::cachedFont({faces[k / sizes.size()], render::wholeSize(sizes[k % sizes.size()]), 0}));
        }
}

}  // namespace

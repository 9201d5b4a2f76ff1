#include "render/chain.h"
#include "render/faces.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "assets/fonts.h"
#include "render/faces.h"
#include "render/sysfonts.h"
#include "support/temp.h"
#include "support/wait.h"

namespace {

// A scratch folder of the test's own, removed afterwards.
struct TempDir : support::TempDir {
    TempDir() : support::TempDir("chaintest") {}
    const std::string& path = root;
};

// Embedded fonts to copy into font folders. Inter has Ж (the sample of the search for any
// script) but no Hebrew; Playpen Sans has neither, but maps U+A7CB, which none of the base
// faces has (a letter of Unicode 16, of no script in 15.0).
std::string inter() { return std::string(*assets::Font("Inter-Regular.ttf")); }
std::string interBold() { return std::string(*assets::Font("Inter-Bold.ttf")); }
std::string playpen() { return std::string(*fontpack::Font("PlaypenSans-Regular.ttf")); }

constexpr char32_t kRamshorn = 0xA7CB;  // in Playpen Sans only
constexpr char32_t kAlef = 0x05D0;      // in no embedded font

using Names = std::vector<std::string>;

TEST(Chain, Scripts) {
    struct Row {
        char32_t c;
        std::string script;
    };
    const Row rows[] = {
        {0x41, ""},        {0x7E, ""},         {0x00, ""},        {0x7F, ""},
        {0xE9, "latin"},   {0x0416, "cyrillic"}, {0x03A9, "greek"}, {0x1F00, "greek"},
        {0x65E5, "han"},   {0x3042, "han"},    {0x30AB, "han"},   {0x3105, "han"},
        {0x3001, "han"},   {0x3000, "han"},    {0x303F, "han"},   {0xFF21, "han"},
        {0xFF76, "han"},   {0xFFA1, "han"},    {0xFFEF, "han"},   {0xFFF0, ""},
        {0xD55C, "hangul"}, {0x1100, "hangul"}, {0x0E01, "thai"},  {0x05D0, "hebrew"},
        {0xFB1D, "hebrew"}, {0x0639, "arabic"}, {0xFEFB, "arabic"}, {0x0915, "devanagari"},
        {0x0995, "bengali"}, {0x0BA4, "tamil"}, {0x0531, "armenian"}, {0x10D0, "georgian"},
        {0x12A0, "ethiopic"}, {0x1F600, "emoji"}, {0x1F000, "emoji"}, {0x1FAFF, "emoji"},
        {0x1FB00, "symbols"},  // a So character just past the emoji range
        {0x2602, "symbols"}, {0xA9, "symbols"}, {0xD7, "symbols"}, {0x2211, "symbols"},
        {0x20AC, ""},        // a currency sign
        {0xA0, ""},          {0x0301, ""},       {0x200B, ""},      {0xE000, ""},
        {0x10FFFF, ""},      {0xA7CB, ""},  // a Latin letter only from Unicode 16  {0x1E900, ""},     // Adlam: not listed
        {0x1F1E6, "emoji"},  // a regional indicator
        {0x16A0, ""},        // Runic
    };
    for (const Row& r : rows) EXPECT_EQ(render::Script(r.c), r.script) << std::hex << uint32_t(r.c);
}

TEST(Chain, ScriptNames) {
    struct Row {
        std::string script, name;
    };
    const Row rows[] = {
        {"han", "Chinese or Japanese"}, {"hangul", "Korean"},   {"", "other"},
        {"emoji", "emoji"},             {"symbols", "symbol"},  {"thai", "Thai"},
        {"hebrew", "Hebrew"},           {"arabic", "Arabic"},   {"devanagari", "Devanagari"},
        {"bengali", "Bengali"},         {"tamil", "Tamil"},     {"armenian", "Armenian"},
        {"georgian", "Georgian"},       {"ethiopic", "Ethiopic"}, {"greek", "Greek"},
        {"cyrillic", "Cyrillic"},       {"latin", "Latin"},
    };
    for (const Row& r : rows) EXPECT_EQ(render::ScriptName(r.script), r.name) << r.script;
}

TEST(Chain, MissingCharacters) {
    render::SetChain({});
    for (char32_t c : {0x20, 0xA0, 0x0A, 0x09, 0x85, 0x00, 0x1F, 0x7F, 0x9F, 0x200B, 0x200D, 0xFEFF, 0x3000, 0x2028})
        render::noteMissing(c);
    EXPECT_TRUE(render::TakeMissing().empty());

    // Marks print as boxes like letters when no font has them (Mn, Mc and the selectors alike).
    for (char32_t c : {0x0E01, 0x05D0, 0x0E01, 0xE000, 0x41, 0x1F600, 0x0903, 0x0E31, 0x0301, 0xFE0F})
        render::noteMissing(c);
    EXPECT_EQ(render::TakeMissing(),
              (std::vector<char32_t>{0x41, 0x0301, 0x05D0, 0x0903, 0x0E01, 0x0E31, 0xE000, 0xFE0F, 0x1F600}));
    EXPECT_TRUE(render::TakeMissing().empty());

    // An installation starts a fresh set.
    render::noteMissing(0x05D0);
    render::SetChain({});
    EXPECT_TRUE(render::TakeMissing().empty());
}

// Cleared, the chain is gone: fonts are the plain ones again, which fall back to nothing and
// so note nothing missing; installing a chain afterwards works as the first time.
TEST(Chain, ClearedTheFontsArePlainAgain) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    render::SetChain({});
    render::Font("sans", 20)->GetLength(hebrew);
    EXPECT_FALSE(render::TakeMissing().empty());
    const int64_t g = render::ChainGeneration();
    render::ClearChain();
    EXPECT_EQ(render::ChainGeneration(), g + 1);
    render::ClearChain();  // nothing installed: nothing changes
    EXPECT_EQ(render::ChainGeneration(), g + 1);
    render::Font("sans", 20)->GetLength(hebrew);
    EXPECT_TRUE(render::TakeMissing().empty());
    render::SetChain({});
    render::Font("sans", 20)->GetLength(hebrew);
    EXPECT_FALSE(render::TakeMissing().empty());
}

// What the render road reports: the missing characters grouped by the names of their scripts.
TEST(Chain, MissingNamedByScript) {
    render::SetChain({});
    render::Font("sans", 20)->GetLength(
        "Shalom \u05E9\u05DC\u05D5\u05DD, \u0E17\u0E14 \u65E5\u672C \uD55C \u2602 \U0001F600 \U0001E900 \u20AC");
    std::map<std::string, std::string> byScript;
    for (char32_t c : render::TakeMissing()) {
        std::string& list = byScript[render::ScriptName(render::Script(c))];
        list += (list.empty() ? "" : " ") + std::to_string(uint32_t(c));
    }
    std::map<std::string, std::string> want = {
        {"Hebrew", "1493 1500 1501 1513"},
        {"Thai", "3604 3607"},
        {"Chinese or Japanese", "26085 26412"},
        {"Korean", "54620"},
        {"symbol", "9730"},
        {"emoji", "128512"},
        {"other", "125184"},  // Adlam, a script of no list; the euro sign is in Inter
    };
    EXPECT_EQ(byScript, want);
}

TEST(Chain, CandidateOrder) {
    render::Chain empty;
    render::Chain c;
    c.Files = {"F", "G"};
    c.Scripts = {{"hebrew", "H"}, {"thai", ""}, {"", "ANY"}};
    struct Row {
        std::string face, script;
        const render::Chain* chain;
        Names want;
    };
    const Row rows[] = {
        {"script", "hebrew", &c, {"hand", "sans", "sans", "serif", "mono", "cond-bold", "H", "F", "G"}},
        {"cond-bold", "latin", &empty, {"sans", "serif", "mono"}},
        {"hand", "", &empty, {"sans", "sans", "serif", "mono", "cond-bold"}},
        {"hand", "", &c, {"sans", "sans", "serif", "mono", "cond-bold", "ANY", "F", "G"}},
        {"hand-bold", "hebrew", &c, {"sans-bold", "sans", "serif", "mono", "cond-bold", "H", "F", "G"}},
        {"script-bold", "greek", &empty, {"hand-bold", "sans-bold", "sans", "serif", "mono", "cond-bold"}},
        {"sans", "hebrew", &c, {"serif", "mono", "cond-bold", "H", "F", "G"}},
        {"serif", "latin", &c, {"sans", "mono", "cond-bold", "F", "G"}},
        {"mono", "thai", &c, {"sans", "serif", "cond-bold", "F", "G"}},  // an empty entry is skipped
        {"sans-bold", "", &empty, {"sans", "serif", "mono", "cond-bold"}},
        {"/x/Font.ttf", "arabic", &c, {"sans", "serif", "mono", "cond-bold", "F", "G"}},
        {"Hebrew", "Hebrew", &c, {"sans", "serif", "mono", "cond-bold", "F", "G"}},  // exact names
    };
    for (const Row& r : rows) EXPECT_EQ(render::chainNames(*r.chain, r.face, r.script), r.want) << r.face << " " << r.script;
}

// A chain that searches the given folder.
render::Chain systemChain(const std::string& dir) {
    render::Chain c;
    c.System = true;
    c.Dirs = {dir};
    return c;
}

// The system entries that chainNames adds for a script after the base faces of "sans".
Names systemNames(const render::Chain& c, const std::string& script) {
    Names n = render::chainNames(c, "sans", script);
    return Names(n.begin() + 3, n.end());
}

TEST(Chain, SystemSearchOrder) {
    struct Row {
        std::string why;
        std::vector<std::pair<std::string, std::string (*)()>> files;
        std::string want;  // relative to the folder; empty: none
    };
    auto garbage = [] { return std::string("not a font at all"); };
    const Row rows[] = {
        {"prefix order first, then the sorted paths",
         {{"a/arial.ttf", inter}, {"z/y/NotoSans-Regular.ttf", inter}, {"b/DejaVuSans.ttf", inter}},
         "z/y/NotoSans-Regular.ttf"},
        {"a dot sorts before a capital C",
         {{"f/DejaVuSansCondensed.ttf", inter}, {"f/DejaVuSans.ttf", inter}, {"f/arial.ttf", inter}},
         "f/DejaVuSans.ttf"},
        {"an oblique face is not upright, though a hyphen sorts before a dot",
         {{"f/DejaVuSans.ttf", inter}, {"f/DejaVuSans-Oblique.ttf", inter}},
         "f/DejaVuSans.ttf"},
        {"the style words skip a file; .otf is never considered",
         {{"NotoSans-Regular-Bold.ttf", inter}, {"NotoSans-RegularLight.ttf", inter}, {"NotoSans-Regular-Thin.ttf", inter},
          {"NotoSans-Regular-Italic.ttf", inter}, {"NotoSans-Regular-OBLIQUE.ttf", inter},
          {"NotoSans-Regular.otf", inter}, {"LiberationSans-Regular.ttf", inter}},
         "LiberationSans-Regular.ttf"},
        {"names and extensions compared lower-cased",
         {{"ARIAL.TTF", inter}, {"notosans-regular.TTC", inter}},
         "notosans-regular.TTC"},
        {"a font without the sample is passed over",
         {{"NotoSans-Regular.ttf", playpen}, {"DejaVuSans.ttf", garbage}, {"arial.ttf", inter}},
         "arial.ttf"},
        {"nothing covers",
         {{"NotoSans-Regular.ttf", playpen}, {"Inter.ttf", inter}, {"DejaVuSans-Bold.ttf", inter}},
         ""},
        {"a folder named like a font is walked, not taken",
         {{"arial.ttf/DejaVuSans.ttf", inter}},
         "arial.ttf/DejaVuSans.ttf"},
    };
    for (const Row& r : rows) {
        TempDir t;
        for (const auto& [name, bytes] : r.files) t.put(name, bytes());
        render::Chain c = systemChain(t.path);
        render::SetChain(c);
        Names want;
        if (!r.want.empty()) want = {t.path + "/" + r.want};
        EXPECT_EQ(systemNames(c, ""), want) << r.why;
        // A script without prefixes gets only the font for any script.
        EXPECT_EQ(systemNames(c, "latin"), want) << r.why;
    }
}

TEST(Chain, SystemSearchTakesDejaVuUpright) {
    // DejaVu as Debian installs it (fonts-dejavu-core and -extra, which tools/setup-deps
    // installs): every style sits in one folder, and the oblique face covers every sample
    // that the upright one does.
    const std::string dir = "/usr/share/fonts/truetype/dejavu";
    ASSERT_TRUE(std::filesystem::exists(dir + "/DejaVuSans-Oblique.ttf")) << "fonts-dejavu-extra is missing";
    render::Chain c = systemChain(dir);
    render::SetChain(c);
    // Scripts with a DejaVuSans prefix of their own get the font twice: by script and for any.
    for (const std::string script : {"hebrew", "arabic", "armenian", "georgian", "symbols", ""}) {
        const Names got = systemNames(c, script);
        EXPECT_FALSE(got.empty()) << script;
        for (const std::string& f : got) EXPECT_EQ(f, dir + "/DejaVuSans.ttf") << script;
    }
}

TEST(Chain, SystemSearchPerScript) {
    TempDir t;
    // A "Hebrew" font that has no Hebrew is not taken for Hebrew.
    t.put("NotoSansHebrew-Regular.ttf", inter());
    t.put("NotoSans-Regular.ttf", inter());
    render::Chain c = systemChain(t.path);
    render::SetChain(c);
    EXPECT_EQ(systemNames(c, "hebrew"), Names{t.path + "/NotoSans-Regular.ttf"});
    EXPECT_EQ(systemNames(c, "cyrillic"), Names{t.path + "/NotoSans-Regular.ttf"});

    // System false: nothing searched.
    c.System = false;
    EXPECT_EQ(systemNames(c, "hebrew"), Names{});
}

TEST(Chain, SystemSearchOncePerGeneration) {
    TempDir t;
    t.put("arial.ttf", inter());
    render::Chain c = systemChain(t.path);
    render::SetChain(c);
    EXPECT_EQ(systemNames(c, ""), Names{t.path + "/arial.ttf"});
    EXPECT_EQ(systemNames(c, "thai"), Names{t.path + "/arial.ttf"});
    // A better font appears; the choices of this generation stand, also for a new script.
    t.put("NotoSans-Regular.ttf", inter());
    EXPECT_EQ(systemNames(c, ""), Names{t.path + "/arial.ttf"});
    EXPECT_EQ(systemNames(c, "hebrew"), Names{t.path + "/arial.ttf"});
    // Installing the same chain again looks no further (a server installs it for every
    // render); a changed chain looks again.
    render::SetChain(c);
    EXPECT_EQ(systemNames(c, "thai"), Names{t.path + "/arial.ttf"});
    render::Chain changed = c;
    changed.Files = {"mono"};
    render::SetChain(changed);
    EXPECT_EQ(systemNames(changed, "thai"), (Names{"mono", t.path + "/NotoSans-Regular.ttf"}));
    // A failed search is remembered too.
    render::Chain d = systemChain(t.path + "/none");
    render::SetChain(d);
    EXPECT_EQ(systemNames(d, ""), Names{});
    std::system(("mkdir -p '" + t.path + "/none' && cp '" + t.path + "/arial.ttf' '" + t.path + "/none/'").c_str());
    EXPECT_EQ(systemNames(d, ""), Names{});
}

TEST(Chain, DefaultFontFolders) {
    TempDir t;
    t.put("fonts/DejaVuSans.ttf", inter());
    auto saved = render::fontDirs;
    render::fontDirs = [&] { return std::vector<std::string>{t.path + "/nothing", t.path + "/fonts"}; };
    render::Chain c;
    c.System = true;
    render::SetChain(c);
    EXPECT_EQ(systemNames(c, "armenian"), Names{t.path + "/fonts/DejaVuSans.ttf"});
    render::fontDirs = saved;
}

TEST(Chain, Covers) {
    TempDir t;
    std::string in = t.put("Inter.ttf", inter());
    std::string junk = t.put("junk.ttf", "junk");
    std::string pipe = t.path + "/pipe.ttf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_TRUE(render::covers(in, 0x0416));
    EXPECT_TRUE(render::covers(in, 'A'));
    EXPECT_FALSE(render::covers(in, kAlef));
    EXPECT_FALSE(render::covers(junk, 'A'));
    EXPECT_FALSE(render::covers(pipe, 'A'));  // never waits on a pipe
    EXPECT_FALSE(render::covers(t.path, 'A'));
    EXPECT_FALSE(render::covers(t.path + "/missing.ttf", 'A'));
}

TEST(Chain, FallbackFontsOfBoldFace) {
    TempDir t;
    std::string regular = t.put("f/NotoSansHebrew-Regular.ttf", inter());
    render::Chain c;
    c.Scripts = {{"hebrew", regular}};
    const double size = 25;

    std::vector<pil::FontPtr> list = render::fallbackFonts(c, "sans-bold", size, "hebrew");
    ASSERT_EQ(list.size(), 5u);
    const char* bold[] = {"sans-bold", "serif-bold", "mono-bold", "cond-bold"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i], render::plainFont(bold[i], size)) << bold[i];
        EXPECT_EQ(list[i]->Bolden(), 0);
    }
    // No bold sibling: the regular file, made bold by max(1, round(0.06 × 25)) = 2 pixels.
    EXPECT_NE(list[4], render::plainFont(regular, size));
    EXPECT_EQ(list[4]->Bolden(), 2);
    EXPECT_EQ(list[4]->Slant(), 0);
    EXPECT_EQ(list[4]->Size, size);

    // With the bold sibling: that file, as it is.
    std::string boldFile = t.put("f/NotoSansHebrew-Bold.ttf", interBold());
    list = render::fallbackFonts(c, "sans-bold", size, "hebrew");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4], render::plainFont(boldFile, size));
    EXPECT_EQ(list[4]->Bolden(), 0);

    // Synthetic bold is sized by the requested size, not the whole one.
    list = render::fallbackFonts({}, "sans-xbold", 41.7, "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], render::plainFont("sans-bold", 41));
}

TEST(Chain, FallbackFontsOfItalicFace) {
    std::vector<pil::FontPtr> list = render::fallbackFonts({}, "sans-italic", 20, "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], render::plainFont("sans-italic", 20));
    EXPECT_EQ(list[1], render::plainFont("serif-italic", 20));
    // No italic mono: mono slanted.
    EXPECT_EQ(list[2]->Slant(), 0.18);
    EXPECT_EQ(list[2]->Bolden(), 0);
    EXPECT_EQ(list[2]->GetLength("m"), render::plainFont("mono", 20)->GetLength("m"));
    // cond-bold is bold already; only the slant is added.
    EXPECT_EQ(list[3]->Slant(), 0.18);
    EXPECT_EQ(list[3]->Bolden(), 0);

    // serif-sbi is bold and italic: sans gives sans-bold slanted, serif gives serif-sbi.
    list = render::fallbackFonts({}, "serif-sbi", 20, "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->Slant(), 0.18);
    EXPECT_EQ(list[0]->Bolden(), 0);
    EXPECT_EQ(list[1], render::plainFont("serif-sbi", 20));
    EXPECT_EQ(list[2]->Slant(), 0.18);  // mono-bold, slanted
    EXPECT_EQ(list[2]->GetLength("m"), render::plainFont("mono-bold", 20)->GetLength("m"));
}

TEST(Chain, FallbackFontsLeaveOutWhatCannotOpen) {
    TempDir t;
    std::string junk = t.put("junk.ttf", "junk");
    render::Chain c;
    c.Files = {"/no/such/font.ttf", junk, "NoSuchEmbedded.ttf", "Caveat-Regular.ttf", ""};
    std::vector<pil::FontPtr> list = render::fallbackFonts(c, "sans", 20, "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3], render::plainFont("Caveat-Regular.ttf", 20));
}

TEST(Chain, NoChainInstalled) {
    // Before the first installation: ctest runs each test in a process of its own, but a
    // run of the whole program has installed chains in earlier tests.
    if (render::Font("sans", 20) != render::plainFont("sans", 20)) GTEST_SKIP() << "a chain is installed";
    EXPECT_EQ(render::Font("sans", 20.6), render::plainFont("sans", 20));
    EXPECT_EQ(render::Font("hand", 20), render::plainFont("hand", 20));
    pil::FontPtr plain = render::plainFont("sans", 20);
    EXPECT_EQ(render::withChain(plain, "sans", 20), plain);
    render::Font("sans", 20)->GetLength("\u05D0\u0E01");
    EXPECT_TRUE(render::TakeMissing().empty());
    EXPECT_EQ(render::Which("sans", 'A'), "sans");
    EXPECT_EQ(render::Which("hand", 0x0416), "sans");  // Playpen lacks Ж; its face fallback has it
    EXPECT_EQ(render::Which("mono", kRamshorn), "");
    EXPECT_EQ(render::Which("sans", kAlef), "");
}

TEST(Chain, ChainedFonts) {
    render::Chain c;
    c.Files = {"PlaypenSans-Regular.ttf"};
    render::SetChain(c);

    pil::FontPtr f = render::Font("sans", 20.7);
    EXPECT_NE(f, render::plainFont("sans", 20));
    EXPECT_EQ(render::Font("sans", 20.2), f);  // one font per whole size and generation
    EXPECT_EQ(f->Size, render::plainFont("sans", 20)->Size);
    EXPECT_NE(render::Font("sans-bold", 20), f);
    EXPECT_NE(render::Font("sans", 21), f);

    // A character of a chain file is drawn from it; an unknown one is recorded.
    double playpen20 = render::plainFont("PlaypenSans-Regular.ttf", 20.7)->GetLength("\uA7CB");
    EXPECT_GT(playpen20, 0);
    EXPECT_EQ(f->GetLength("\uA7CB"), playpen20);
    EXPECT_TRUE(render::TakeMissing().empty());
    f->GetLength("a\u05D0 \u200B\u0E01\u05D0");
    EXPECT_EQ(render::TakeMissing(), (std::vector<char32_t>{0x05D0, 0x0E01}));

    // A plain font records nothing.
    render::plainFont("sans", 20)->GetLength("\u05D0");
    EXPECT_TRUE(render::TakeMissing().empty());

    // A face that cannot be opened raises.
    EXPECT_THROW(render::Font("no-such-face", 20), pil::Error);

    // A new chain: new fonts; the old font keeps its chain.
    render::SetChain({});
    pil::FontPtr g = render::Font("sans", 20.7);
    EXPECT_NE(g, f);
    g->GetLength("\uA7CB");
    EXPECT_EQ(render::TakeMissing(), std::vector<char32_t>{kRamshorn});
    f->GetLength("\uA7CB");
    EXPECT_TRUE(render::TakeMissing().empty());
}

TEST(Chain, WithChainCopiesThePlainFont) {
    render::Chain c;
    c.Files = {"PlaypenSans-Regular.ttf"};
    render::SetChain(c);
    pil::FontPtr plain = render::plainFont("script", 20);
    pil::FontPtr chained = render::withChain(plain, "script", 20);
    EXPECT_NE(chained, plain);
    // The face fallbacks come first anyway: Caveat has no Ж, and both take it from sans.
    EXPECT_EQ(chained->GetLength("\u0416"), plain->GetLength("\u0416"));
    EXPECT_EQ(chained->GetLength("\uA7CB"), render::plainFont("hand", 20)->GetLength("\uA7CB"));
    EXPECT_TRUE(render::TakeMissing().empty());
}

TEST(Chain, Which) {
    TempDir t;
    std::string sys = t.put("NotoSans-Regular.ttf", inter());
    render::Chain c;
    c.Files = {"/no/such.ttf", "PlaypenSans-Regular.ttf"};
    c.System = true;
    c.Dirs = {t.path};
    render::SetChain(c);
    struct Row {
        std::string face;
        char32_t c;
        std::string want;
    };
    const Row rows[] = {
        {"sans", 'A', "sans"},
        {"sans-bold", 0x0416, "sans-bold"},
        {"hand", 0x0416, "sans"},
        {"mono", kRamshorn, "PlaypenSans-Regular.ttf"},
        {"sans", kAlef, ""},
        {"Caveat-Regular.ttf", 0x0416, "sans"},
        {"no-such-face", 'A', "sans"},
    };
    for (const Row& r : rows) EXPECT_EQ(render::Which(r.face, r.c), r.want) << r.face << " " << uint32_t(r.c);

    // A face that lacks what only the system font has.
    render::Chain only;
    only.System = true;
    only.Dirs = {t.path};
    render::SetChain(only);
    EXPECT_EQ(render::Which("hand", 'A'), "hand");
    EXPECT_EQ(render::Which("no-such-face", 0x0416), "sans");
}

// Fonts asked for and used from several threads while chains are installed and replaced.
TEST(Chain, ManyThreadsWhileChainsChange) {
    TempDir t;
    t.put("NotoSans-Regular.ttf", inter());
    t.put("NotoSansHebrew-Regular.ttf", playpen());
    render::Chain a;
    a.Files = {"PlaypenSans-Regular.ttf"};
    render::Chain b = systemChain(t.path);
    b.Scripts = {{"latin", "hand"}};
    render::SetChain(a);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int64_t> laid{0};
    const char* faces[] = {"sans", "sans-bold", "serif-italic", "script", "hand-bold", "mono"};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; !stop || n < 50; ++n) {
                const char* face = faces[(i + n) % 6];
                double size = 12 + (n % 5) + 0.5;
                pil::FontPtr f = render::Font(face, size);
                double w = f->GetLength("Aé\u0416\u05D0\uA7CB\u0E01\u65E5 x");
                if (!(w > 0)) ++bad;
                if (n % 7 == 0) f->render("\u05D0\uA7CB", 0, "la", 0, 0);
                if (n % 11 == 0) render::Which(face, 0x05D0 + n % 3);
                ++laid;
                if (n > 100000) break;
            }
        });
    }
    // Each new chain is used by a few renders before the next replaces it.
    for (int round = 0; round < 40; ++round) {
        render::SetChain(round % 2 ? a : b);
        render::TakeMissing();
        const int64_t target = laid + 8;
        EXPECT_TRUE(support::eventually([&] { return laid >= target; })) << "round " << round;
    }
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GE(laid, 300);

    // Afterwards the state is whole: one more render reports exactly its own misses.
    render::SetChain(a);
    render::Font("sans", 18)->GetLength("\u05D0\uA7CB\u0E01");
    EXPECT_EQ(render::TakeMissing(), (std::vector<char32_t>{0x05D0, 0x0E01}));
}

}  // namespace

// A long-running process installs its chain before every render: the same chain keeps the
// fonts it has, and a new one leaves no font of the old behind.
TEST(Chain, OnlyAChangedChainIsInstalled) {
    render::Chain a;
    a.Files = {"sans"};
    render::SetChain(a);
    const int64_t g = render::ChainGeneration();
    const pil::FontPtr f = render::Font("serif", 21);
    const std::size_t fonts = render::cachedFonts();
    for (int i = 0; i < 50; ++i) {
        render::SetChain(a);
        EXPECT_EQ(render::Font("serif", 21), f);
    }
    EXPECT_EQ(render::ChainGeneration(), g);
    EXPECT_EQ(render::cachedFonts(), fonts);

    // Each new chain makes its own fonts; the old generations' fonts go.
    for (int i = 0; i < 20; ++i) {
        render::Chain b = a;
        b.Files.push_back(i % 2 ? "mono" : "serif");
        render::SetChain(b);
        EXPECT_NE(render::Font("serif", 21), f);
        EXPECT_LE(render::cachedFonts(), fonts + 1);
    }
    EXPECT_EQ(render::ChainGeneration(), g + 20);
    // The missing characters are forgotten at every installation, changed or not.
    render::noteMissing(0x05D0);
    render::SetChain(a);
    render::noteMissing(0x05D1);
    render::SetChain(a);
    EXPECT_TRUE(render::TakeMissing().empty());
}

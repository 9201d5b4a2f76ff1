/*
 * Checks how font settings turn into what a render and the font downloader use, and what the user
 * is told when a font or a character is missing. The fixture writes settings and font files into a
 * temporary folder, loads a configuration from them, and hands it with the same environment to the
 * functions of road. Table rows share one fixture, so a row that needs an empty folder has to
 * clear it first. The warnings about missing characters rest on process-wide state instead: a
 * chain is set, text is measured, and the record is then read, in that order.
 */
#include "road/fonts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "assets/fonts.h"
#include "fontfetch/internal.h"
#include "render/chain.h"
#include "road/errors.h"
#include "scrivcfg/scrivcfg.h"
#include "support/temp.h"
#include "sys/env.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// A home folder, a working folder with a project, and whatever settings files a case writes,
// all under one temporary folder; "@" in a path or an expectation stands for that folder.
class FontChainTest : public ::testing::Test {
protected:
    // Both folders are there even for a row that writes no files. The tables also call this by
    // hand, after TearDown, so it must work more than once on the same root.
    void SetUp() override {
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/work/.scrivlet");
    }
    // Empties the folder, so that a row of a table starts afresh with SetUp.
    void TearDown() override {
        // The error code keeps a failed removal from throwing out of TearDown. The root folder
        // itself stays, because tmp owns it and the next row goes on using it.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    }

    std::string at(std::string s) const {
        // The search goes on behind the inserted text, so an @ in the root's own path isn't
        // expanded again, which would never end. With the root /t/x, "@/a" becomes "/t/x/a" and
        // the next search starts at index 4.
        for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + root.size()))
            s.replace(i, 1, root);
        return s;
    }
    // Takes a path relative to root, makes the folders above it and returns the full path. An
    // existing file is overwritten.
    std::string put(const std::string& rel, const std::string& bytes) const {
        fs::path f = root + "/" + rel;
        fs::create_directories(f.parent_path());
        // The stream is a temporary, so it is closed at the end of this statement and the bytes
        // can be read back as soon as put returns.
        std::ofstream(f, std::ios::binary) << bytes;
        return f.string();
    }
    // The values are expanded and the keys are not, which suits both variables and tables of
    // script to file.
    Map at(const Map& m) const {
        Map out;
        for (const auto& [k, v] : m) out[k] = at(v);
        return out;
    }
    Strings at(const Strings& l) const {
        Strings out;
        for (const std::string& s : l) out.push_back(at(s));
        return out;
    }

    // Loads the configuration the way a run does, from the command line's settings, the
    // variables and the files the case wrote.
    scrivcfg::Config load(const Map& flags = {}, const Map& vars = {}, const std::string& config = "") {
        // Assigned afresh, so that variables of an earlier row don't linger. HOME comes first, so
        // a case may override it. The filled env stays in the fixture for the road function that
        // the test calls next.
        env.Vars = {{"HOME", root + "/home"}};
        for (const auto& [k, v] : vars) env.Vars[k] = at(v);
        env.Dir = root + "/work";
        scrivcfg::Options o;
        o.Env = &env;
        o.Cwd = env.Dir;
        // Flags go in as written, without expanding @: what the command line gives is expected to
        // come out unchanged.
        o.Flags = std::map<std::string, std::string>(flags.begin(), flags.end());
        o.Config = at(config);
        scrivcfg::Loaded l = scrivcfg::Load(o);
        // A load error is reported but doesn't stop the test, so the checks that follow run on
        // whatever configuration came back.
        EXPECT_FALSE(l.Err);
        return l.Config;
    }

    // These three paths are relative to root, as put expects. They match the HOME and the working
    // folder that load sets; change them together.
    static constexpr const char* kGlobal = "home/.config/scrivlet/config.yaml";
    static constexpr const char* kProject = "work/.scrivlet/config.yaml";
    static constexpr const char* kPacks = "home/.local/share/scrivlet/fonts";  // the default folder

    // Must stay above root: members are initialised in the order they are declared, and root
    // copies its path from tmp.
    support::TempDir tmp{"fontchain-test"};
    std::string root = tmp.root;
    sys::MapEnv env;
};

// File names are resolved against the settings file they stand in, and scripts without a
// configured file are filled from the installed packs. In the row with the long list, eight items
// give four files: null, the empty text, the nested list and the mapping drop out, while the
// number 7 is read as the name "7".
TEST_F(FontChainTest, ChainFromSettings) {
    struct Row {
        const char* why;
        Map files;  // relative path -> contents
        Map flags;
        Map vars;
        Strings wantFiles;
        Map wantScripts;
        // Most rows say nothing about fonts.system and expect it on, so this default spares them
        // the last column.
        bool wantSystem = true;
    };
    // Copies as std::string, because the rows build paths with + and two character pointers can't
    // be added.
    const std::string g = kGlobal, p = kProject, packs = kPacks;
    const Row rows[] = {
        {"nothing set, nothing installed", {}, {}, {}, {}, {}},
        {"~/ is the home folder", {{g, "fonts:\n  fallback: ~/Fonts/Extra.ttf\n"}}, {}, {}, {"@/home/Fonts/Extra.ttf"}, {}},
        {"relative to the settings file", {{p, "fonts:\n  fallback: fonts/Extra.ttf\n"}}, {}, {},
         {"@/work/.scrivlet/fonts/Extra.ttf"}, {}},
        {"a list, in order; null, empty and nested items name nothing",
         {{p, "fonts:\n  fallback: [a.ttf, /abs/b.ttf, ~/c.ttf, null, '', [d.ttf], {e: f.ttf}, 7]\n"}}, {}, {},
         {"@/work/.scrivlet/a.ttf", "/abs/b.ttf", "@/home/c.ttf", "@/work/.scrivlet/7"}, {}},
        {"a mapping names no file", {{p, "fonts:\n  fallback: {a: b.ttf}\n"}}, {}, {}, {}, {}},
        {"the project's list replaces the global one",
         {{g, "fonts:\n  fallback: [g1.ttf, g2.ttf]\n"}, {p, "fonts:\n  fallback: [p.ttf]\n"}}, {}, {},
         {"@/work/.scrivlet/p.ttf"}, {}},
        {"a null in the project lets the global value through",
         {{g, "fonts:\n  fallback: g.ttf\n"}, {p, "fonts:\n  fallback: null\n"}}, {}, {},
         {"@/home/.config/scrivlet/g.ttf"}, {}},
        {"the command line stays relative to the working folder",
         {{p, "fonts:\n  fallback: p.ttf\n"}}, {{"fonts.fallback", "x/cli.ttf"}}, {}, {"x/cli.ttf"}, {}},
        {"a --config file", {{"cfg/my.yaml", "fonts:\n  fallback: c.ttf\n"}}, {}, {{"SCRIVLET_CONFIG", "@/cfg/my.yaml"}},
         {"@/cfg/c.ttf"}, {}},

        {"only the highest mapping of scripts counts",
         {{g, "fonts:\n  scripts: {hebrew: a.ttf, thai: b.ttf}\n"}, {p, "fonts:\n  scripts: {arabic: c.ttf}\n"}}, {}, {},
         {}, {{"arabic", "@/work/.scrivlet/c.ttf"}}},
        {"hebrew and thai from installed packs, arabic from the settings",
         {{g, "fonts:\n  scripts: {hebrew: a.ttf, thai: b.ttf}\n"},
          {p, "fonts:\n  scripts: {arabic: c.ttf}\n"},
          {packs + "/NotoSansHebrew-Regular.ttf", "h"},
          {packs + "/NotoSansThai-Regular.ttf", "t"},
          {packs + "/NotoSansThai-Bold.ttf", "tb"}},
         {}, {}, {},
         {{"arabic", "@/work/.scrivlet/c.ttf"},
          {"hebrew", "@/" + packs + "/NotoSansHebrew-Regular.ttf"},
          {"thai", "@/" + packs + "/NotoSansThai-Regular.ttf"}}},
        {"a configured file wins over an installed pack",
         {{g, "fonts:\n  scripts:\n    hebrew: ~/My Hebrew.ttf\n"}, {packs + "/NotoSansHebrew-Regular.ttf", "h"}}, {}, {},
         {}, {{"hebrew", "@/home/My Hebrew.ttf"}}},
        {"a scripts value that is no mapping hides the lower mappings",
         {{g, "fonts:\n  scripts: {hebrew: a.ttf}\n"}, {p, "fonts:\n  scripts: x.ttf\n"},
          {packs + "/NotoSansArmenian-Regular.ttf", "a"}},
         {}, {}, {}, {{"armenian", "@/" + packs + "/NotoSansArmenian-Regular.ttf"}}},
        {"entries that name no file leave the script to the packs",
         {{p, "fonts:\n  scripts: {hebrew: '', thai: null, arabic: [a.ttf], tamil: /t.ttf}\n"},
          {packs + "/NotoSansHebrew-Regular.ttf", "h"}},
         {}, {}, {},
         {{"hebrew", "@/" + packs + "/NotoSansHebrew-Regular.ttf"}, {"tamil", "/t.ttf"}}},
        {"packs in fonts.dir, relative to its settings file",
         {{p, "fonts:\n  dir: packs\n"}, {"work/.scrivlet/packs/NotoSansSymbols2-Regular.ttf", "s"},
          {packs + "/NotoSansHebrew-Regular.ttf", "h"}},
         {}, {}, {}, {{"symbols", "@/work/.scrivlet/packs/NotoSansSymbols2-Regular.ttf"}}},
        {"packs in the data folder the environment names",
         {{"data/scrivlet/fonts/NotoSansGeorgian-Regular.ttf", "k"}}, {}, {{"XDG_DATA_HOME", "@/data"}}, {},
         {{"georgian", "@/data/scrivlet/fonts/NotoSansGeorgian-Regular.ttf"}}},
        {"fonts.system off", {{g, "fonts:\n  system: no\n"}}, {}, {}, {}, {}, false},
        {"fonts.system: the project wins", {{g, "fonts:\n  system: off\n"}, {p, "fonts:\n  system: YES\n"}}, {}, {}, {},
         {}, true},
        {"fonts.system: a word that is no switch keeps the default", {{g, "fonts:\n  system: maybe\n"}}, {}, {}, {}, {},
         true},
        {"fonts.system from the command line", {}, {{"fonts.system", "false"}}, {}, {}, {}, false},
    };
    for (const Row& r : rows) {
        // Starts the row with an empty folder. Otherwise a settings file or a pack from the row
        // before would still be found and change the result.
        TearDown();
        SetUp();
        for (const auto& [path, bytes] : r.files) put(path, bytes);
        std::string config;
        Map vars = r.vars;
        // In this table SCRIVLET_CONFIG is just a way for a row to carry the path of an explicit
        // settings file. It is taken out of the variables and passed as the Config option, so the
        // environment doesn't hold it.
        if (auto it = vars.find("SCRIVLET_CONFIG"); it != vars.end()) {
            config = it->second;
            vars.erase(it);
        }
        render::Chain c = road::fontChain(load(r.flags, vars, config), env);
        EXPECT_EQ(c.Files, at(r.wantFiles)) << r.why;
        // Copied into the test's own map type, so that the two sides compare whatever container
        // Scripts is.
        EXPECT_EQ(Map(c.Scripts.begin(), c.Scripts.end()), at(r.wantScripts)) << r.why;
        EXPECT_EQ(c.System, r.wantSystem) << r.why;
        // Dirs stays empty whether System is on or off: the chain carries the switch, not a list
        // of folders.
        EXPECT_TRUE(c.Dirs.empty()) << r.why;
    }
}

TEST_F(FontChainTest, FetchOptions) {
    struct Row {
        const char* why;
        Map files;
        Map flags;
        Map vars;
        std::string dir;
        // The defaults let rows about fonts.dir leave out the mirror and offline columns.
        std::string mirror = "";
        bool offline = false;
    };
    // Still holds the @, which the comparison below expands along with the rest of the row.
    const std::string p = kProject, g = kGlobal, def = std::string("@/") + kPacks;
    const Row rows[] = {
        {"no settings", {}, {}, {}, def, "", false},
        {"fonts.dir relative to the project file", {{p, "fonts:\n  dir: fonts\n"}}, {}, {}, "@/work/.scrivlet/fonts"},
        {"fonts.dir ~/Fonts", {{g, "fonts:\n  dir: ~/Fonts\n"}}, {}, {}, "@/home/Fonts"},
        {"fonts.dir absolute", {{g, "fonts:\n  dir: /opt/fonts\n"}}, {}, {}, "/opt/fonts"},
        {"a lone ~ is a relative name", {{p, "fonts:\n  dir: '~'\n"}}, {}, {}, "@/work/.scrivlet/~"},
        {"cleaned when joined", {{p, "fonts:\n  dir: ./a/../b/\n"}}, {}, {}, "@/work/.scrivlet/b"},
        {"from the command line unchanged", {{p, "fonts:\n  dir: p\n"}}, {{"fonts.dir", "rel/f"}}, {}, "rel/f"},
        {"empty text counts as unset", {{g, "fonts:\n  dir: /g\n"}, {p, "fonts:\n  dir: ''\n"}}, {}, {}, def},
        {"a mapping counts as unset", {{p, "fonts:\n  dir: {a: b}\n"}}, {}, {}, def},
        {"a number is text", {{p, "fonts:\n  dir: 12\n"}}, {}, {}, "@/work/.scrivlet/12"},
        {"XDG_DATA_HOME moves the default", {}, {}, {{"XDG_DATA_HOME", "@/data"}}, "@/data/scrivlet/fonts"},
        {"a relative XDG_DATA_HOME is ignored", {}, {}, {{"XDG_DATA_HOME", "data"}}, def},
        {"mirror ~/ expanded", {{g, "fonts:\n  mirror: ~/mirror\n"}}, {}, {}, def, "@/home/mirror"},
        {"mirror address never expanded", {{g, "fonts:\n  mirror: file://~/m\n"}}, {}, {}, def, "file://~/m"},
        {"mirror server", {{g, "fonts:\n  mirror: https://fonts.test/~/x/\n"}}, {}, {}, def, "https://fonts.test/~/x/"},
        {"a relative mirror folder stays relative", {{p, "fonts:\n  mirror: mirror\n"}}, {}, {}, def, "mirror"},
        {"a mirror list counts as unset", {{p, "fonts:\n  mirror: [a, b]\n"}}, {}, {}, def, ""},
        {"SCRIVLET_FONTS_MIRROR", {{p, "fonts:\n  mirror: /p\n"}}, {}, {{"SCRIVLET_FONTS_MIRROR", "~/env"}}, def,
         "@/home/env"},
        {"offline from the settings", {{p, "fonts:\n  offline: yes\n"}}, {}, {}, def, "", true},
        {"offline: no switch word", {{p, "fonts:\n  offline: sometimes\n"}}, {}, {}, def, "", false},
        {"--offline over the settings", {{p, "fonts:\n  offline: false\n"}}, {{"fonts.offline", "true"}}, {}, def, "",
         true},
        {"SCRIVLET_OFFLINE over the settings", {{p, "fonts:\n  offline: false\n"}}, {}, {{"SCRIVLET_OFFLINE", "1"}},
         def, "", true},
    };
    for (const Row& r : rows) {
        TearDown();
        SetUp();
        for (const auto& [path, bytes] : r.files) put(path, bytes);
        // fetchOptions throws when a project's fonts.dir leads outside the project, so the rows
        // that name such folders set them in the global file. Here the variables all reach the
        // environment, since some rows test them.
        fontfetch::Options o = road::fetchOptions(load(r.flags, r.vars), env);
        EXPECT_EQ(o.Dir, at(r.dir)) << r.why;
        EXPECT_EQ(o.Mirror, at(r.mirror)) << r.why;
        EXPECT_EQ(o.Offline, r.offline) << r.why;
    }
}

// A catalogue of the test's own whose digests match the files the test makes.
TEST_F(FontChainTest, InstalledScripts) {
    // The digest is taken over "font " plus the name, the same bytes that good returns below. The
    // two must change together, or Check no longer finds the packs installed.
    auto file = [](const std::string& name, bool bold) {
        return fontfetch::File{"m/" + name, name, 4, fontfetch::sum("font " + name), bold};
    };
    std::vector<fontfetch::Pack> packs(3);
    packs[0] = {"pack-a", "alpha", "A", "1.0", "alpha", {file("A-Regular.ttf", false), file("A-Bold.ttf", true), file("A-OFL.txt", false)}};
    // The regular face comes last here and has no "Regular" in its name. So the choice has to pass
    // over the bold face and the licence, and can't rest on the order or on the file name.
    packs[1] = {"pack-b", "beta", "B", "1.0", "beta", {file("B-Bold.ttf", true), file("B-OFL.txt", false), file("B-Plain.ttf", false)}};
    packs[2] = {"pack-c", "gamma", "C", "1.0", "gamma", {file("C-Regular.ttf", false), file("C-OFL.txt", false)}};
    auto good = [](const std::string& name) { return "font " + name; };

    // Besides plain contents a row can ask for two other things: a value starting with "->" makes
    // a link, and a name ending in a slash makes a folder.
    struct Row {
        const char* why;
        Map files;  // name in the install folder -> contents; "->X" a link to X
        Map want;   // script -> name
    };
    const Row rows[] = {
        {"empty folder", {}, {}},
        {"all installed",
         {{"A-Regular.ttf", good("A-Regular.ttf")}, {"A-Bold.ttf", good("A-Bold.ttf")}, {"A-OFL.txt", good("A-OFL.txt")},
          {"B-Bold.ttf", good("B-Bold.ttf")}, {"B-OFL.txt", good("B-OFL.txt")}, {"B-Plain.ttf", good("B-Plain.ttf")},
          {"C-Regular.ttf", good("C-Regular.ttf")}, {"C-OFL.txt", good("C-OFL.txt")}},
         {{"alpha", "A-Regular.ttf"}, {"beta", "B-Plain.ttf"}, {"gamma", "C-Regular.ttf"}}},
        {"bold and licence alone count for nothing", {{"A-Bold.ttf", "x"}, {"A-OFL.txt", "x"}, {"B-Bold.ttf", "x"}}, {}},
        {"whatever the regular file holds", {{"C-Regular.ttf", "not a font"}}, {{"gamma", "C-Regular.ttf"}}},
        {"a link to a file counts", {{"target", "x"}, {"A-Regular.ttf", "->target"}}, {{"alpha", "A-Regular.ttf"}}},
        {"a dangling link does not", {{"A-Regular.ttf", "->nowhere"}}, {}},
        {"anything there counts, a folder too", {{"C-Regular.ttf/", ""}}, {{"gamma", "C-Regular.ttf"}}},
    };
    for (const Row& r : rows) {
        // The row's index, from the pointer difference, gives each row a folder of its own, so
        // nothing has to be cleared in between.
        const std::string dir = root + "/packs-" + std::to_string(&r - rows);
        fs::create_directories(dir);
        // The map goes through the names in sorted order, so the link A-Regular.ttf is made before
        // the file "target" it points to. That works because a link needs no existing target.
        for (const auto& [name, bytes] : r.files) {
            // The folder case is tested first, by name, as its contents are empty. For a plain
            // file the root and its slash are cut off again, because put adds them.
            if (name.ends_with("/"))
                fs::create_directories(dir + "/" + name);
            else if (bytes.starts_with("->"))
                fs::create_symlink(dir + "/" + bytes.substr(2), dir + "/" + name);
            else
                put(dir.substr(root.size() + 1) + "/" + name, bytes);
        }
        Map want;
        for (const auto& [script, name] : r.want) want[script] = dir + "/" + name;
        EXPECT_EQ(road::installedScripts(dir, packs), want) << r.why;
        // installedScripts goes by what is present, while Check is asked here about whole packs.
        // Running it on the full row shows that the catalogue and the files made for it really
        // agree.
        if (std::string(r.why) == "all installed") {
            for (const fontfetch::Pack& p : packs) EXPECT_EQ(fontfetch::Check(p, dir), fontfetch::Installed) << p.Name;
        }
    }
    // A folder that doesn't exist gives an empty result, like an empty one, and no error.
    EXPECT_EQ(road::installedScripts(root + "/not-there", packs), Map{});
}

// Without a second argument the built-in catalogue is used. The folder is asked twice: bold face
// and licence alone give nothing, and the regular file then adds the script. The result is keyed
// by script, so NotoSansSymbols2 is found under "symbols".
TEST_F(FontChainTest, InstalledScriptsOfTheCatalogue) {
    const std::string dir = root + "/packs";
    put("packs/NotoSansHebrew-Bold.ttf", "b");
    put("packs/NotoSansHebrew-OFL.txt", "l");
    EXPECT_EQ(road::installedScripts(dir), Map{});
    put("packs/NotoSansHebrew-Regular.ttf", "whatever");
    put("packs/NotoSansSymbols2-Regular.ttf", "whatever");
    EXPECT_EQ(road::installedScripts(dir), (Map{{"hebrew", dir + "/NotoSansHebrew-Regular.ttf"},
                                               {"symbols", dir + "/NotoSansSymbols2-Regular.ttf"}}));
}

// A project's fonts.dir outside it: the fonts commands refuse it, and a render reads the packs
// of the default folder instead and says why.
TEST_F(FontChainTest, AProjectsFontFolderOutsideIt) {
    // The two folders hold packs of different scripts, so the scripts in the chain tell which
    // folder was read.
    put(std::string(kPacks) + "/NotoSansHebrew-Regular.ttf", "default");
    put("elsewhere/NotoSansArabic-Regular.ttf", "elsewhere");
    // Relative to work/.scrivlet, two steps up is the temporary root, so this names its
    // "elsewhere" folder, beside the project and not in it. The dir entry stands on the second
    // line, which the message below repeats as ":2".
    const std::string cfg = put(kProject, "fonts:\n  dir: ../../elsewhere\n");
    const scrivcfg::Config c = load();
    try {
        (void)road::fetchOptions(c, env);
        // Reached when fetchOptions returns normally; without it the test would pass although
        // nothing was refused.
        ADD_FAILURE() << "taken";
    } catch (const road::ExitError& e) {
        EXPECT_EQ(e.Code, 2);
        EXPECT_TRUE(std::string(e.what()).starts_with("fonts.dir: \"../../elsewhere\" (" + cfg + ":2) is outside the project folder "))
            << e.what();
    }
    const render::Chain chain = road::fontChain(c, env);
    // The whole map is compared, so an Arabic entry from the outside folder would fail here.
    EXPECT_EQ(Map(chain.Scripts.begin(), chain.Scripts.end()), (Map{{"hebrew", at("@/") + kPacks + "/NotoSansHebrew-Regular.ttf"}}));
    const Strings said = road::fontFileWarnings(c, env);
    // Stops the test when there is no message, since said[0] would then read past the end.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("fonts.dir: \"../../elsewhere\" (")) << said[0];
    EXPECT_TRUE(said[0].ends_with("; the font packs of " + at("@/") + kPacks + " are used instead")) << said[0];
}

// Every pack serves a script that the renderer names, so the advice can point at it.
TEST(FontPacks, ScriptsAreRendererScripts) {
    // One character for each script that a pack serves. A pack for a further script needs an entry
    // here, or the lookup below fails.
    const std::map<std::string, char32_t> sample = {
        {"hebrew", 0x05D0},   {"arabic", 0x0628},   {"thai", 0x0E01},     {"devanagari", 0x0915}, {"bengali", 0x0995},
        {"tamil", 0x0B95},    {"armenian", 0x0531}, {"georgian", 0x10D0}, {"ethiopic", 0x1200},   {"symbols", 0x2602},
    };
    for (const fontfetch::Pack& p : fontfetch::Packs()) {
        auto it = sample.find(p.Script);
        // Has to stop the test, because the iterator is used right after. The next check ties the
        // two names together: the renderer's name for the character must equal the one the pack is
        // listed under.
        ASSERT_NE(it, sample.end()) << p.Script;
        EXPECT_EQ(render::Script(it->second), p.Script);
    }
}

// What a render leaves missing, through the plain chain: the embedded fonts draw Latin,
// Greek and Cyrillic and none of the characters below.
std::vector<std::string> missingAfter(const std::string& s) {
    // Measuring is enough to record a missing character; nothing has to be drawn. Reading the
    // warnings also empties the record, so one call doesn't see the characters of the call before.
    render::SetChain({});
    render::Font("sans", 20)->GetLength(s);
    return road::glyphWarnings();
}

// Characters are grouped by the advice that fits them, and within a message they stand in code
// point order, each once. The Thai word with marks has ten code points, but U+0E2A and U+0E31
// occur twice, so eight are named. In the last row the text starts with Korean, yet Hebrew,
// U+05D0, is reported first.
TEST(GlyphWarnings, Messages) {
    struct Row {
        const char* text;
        Strings want;
    };
    const Row rows[] = {
        {"all there: Ab\u00e9\u0416\u03a9 1 2 3", {}},
        {"\u05d0\u05d1",
         {"no font has \u05d0 U+05D0, \u05d1 U+05D1; they print as boxes. scrivlet fonts fetch hebrew downloads one, or "
          "set fonts.scripts.hebrew in the config"}},
        {"\u0e01\u0e02\u0e04\u0e07\u0e08\u0e09\u0e0a\u0e0b",
         {"no font has \u0e01 U+0E01, \u0e02 U+0E02, \u0e04 U+0E04, \u0e07 U+0E07, \u0e08 U+0E08, \u0e09 U+0E09, \u0e0a "
          "U+0E0A, \u0e0b U+0E0B; they print as boxes. scrivlet fonts fetch thai downloads one, or set "
          "fonts.scripts.thai in the config"}},
        // Every box is named: a mark too, on a dotted circle.
        {"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a",
         {"no font has \u0e04 U+0E04, \u0e14 U+0E14, \u0e1a U+0E1A, \u0e23 U+0E23, \u0e27 U+0E27, \u0e2a U+0E2A, "
          "\u25cc\u0e31 U+0E31, \u25cc\u0e35 U+0E35; they print as boxes. scrivlet fonts fetch thai downloads one, or "
          "set fonts.scripts.thai in the config"}},
        {"\u0e0b\u0e0a\u0e09\u0e08\u0e07\u0e01",
         {"no font has \u0e01 U+0E01, \u0e07 U+0E07, \u0e08 U+0E08, \u0e09 U+0E09, \u0e0a U+0E0A, \u0e0b U+0E0B; they "
          "print as boxes. scrivlet fonts fetch thai downloads one, or set fonts.scripts.thai in the config"}},
        {"\U0001F600 \u65e5",
         {"no font has \u65e5 U+65E5; they print as boxes. add a font for Chinese or Japanese text to fonts.scripts.han "
          "or fonts.fallback in the config",
          "no font has \U0001F600 U+1F600; they print as boxes. colour emoji can't print; use an icon instead (scrivlet "
          "icons)"}},
        {"\U0001E900",
         {"no font has \U0001E900 U+1E900; they print as boxes. add a TrueType font that has them to fonts.fallback in "
          "the config"}},
        {"\ud55c\u2602\u05d0\u05d0",
         {"no font has \u05d0 U+05D0; they print as boxes. scrivlet fonts fetch hebrew downloads one, or set "
          "fonts.scripts.hebrew in the config",
          "no font has \u2602 U+2602; they print as boxes. scrivlet fonts fetch symbols downloads one, or set "
          "fonts.scripts.symbols in the config",
          "no font has \ud55c U+D55C; they print as boxes. add a font for Korean text to fonts.scripts.hangul or "
          "fonts.fallback in the config"}},
    };
    for (const Row& r : rows) EXPECT_EQ(missingAfter(r.text), r.want) << r.text;
}

// A page of a script with hundreds of letters names forty and counts the rest.
TEST(GlyphWarnings, ManyAreCounted) {
    std::string han;
    // The hundred letters run from U+4E00 to U+4E63. Forty are named, so the last one is U+4E00
    // plus 39, which is U+4E27, and 60 are left to count. U+4E28 is the first that must not
    // appear.
    for (char32_t c = 0x4E00; c < 0x4E00 + 100; ++c) text::AppendRune(han, c);
    const Strings got = missingAfter(han);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\u4e27 U+4E27 and 60 more; they print as boxes."), std::string::npos) << got[0];
    EXPECT_EQ(got[0].find("U+4E28"), std::string::npos) << got[0];
}

TEST(GlyphWarnings, EachRenderReportsItsOwn) {
    // missingAfter has already read the warnings once, so the next line finds an empty record
    // although nothing new was measured.
    EXPECT_EQ(missingAfter("\u05d0").size(), 1u);
    EXPECT_EQ(road::glyphWarnings(), Strings{});
    // Measured directly, without setting the chain again, so that no call but glyphWarnings can
    // have cleared the Hebrew letter.
    render::Font("sans", 20)->GetLength("\u0e01");
    Strings again = road::glyphWarnings();
    ASSERT_EQ(again.size(), 1u);
    // The semicolon right after the code point matters: it shows that no second character follows
    // in the list.
    EXPECT_TRUE(again[0].starts_with("no font has \u0e01 U+0E01;")) << again[0];
}

TEST_F(FontChainTest, FontFilesThatCantBeUsedAreSaid) {
    // A real font from the embedded ones, so that good.ttf is accepted and any message is about
    // the other files.
    put("work/.scrivlet/good.ttf", std::string(*assets::Font("Inter-Regular.ttf")));
    put("work/.scrivlet/junk.ttf", "not a font");
    fs::create_directories(root + "/work/.scrivlet/folder.ttf");
    // Past the largest font file read, without taking the room on disk.
    const std::string big = put("work/.scrivlet/big.ttf", "");
    // One byte more than 128 MB, or 134,217,729 bytes, so the check is tried right at its edge.
    fs::resize_file(big, (uint64_t(128) << 20) + 1);
    // missing.ttf stands twice in the list and is reported once for it, but again for hebrew, as
    // that is another setting. The messages follow the list's order, with the scripts after it.
    put(kProject,
        "fonts:\n  fallback: [good.ttf, missing.ttf, junk.ttf, folder.ttf, big.ttf, missing.ttf]\n"
        "  scripts: {hebrew: missing.ttf, thai: good.ttf}\n");
    // This string hides the fixture's function of the same name, so paths in this test are joined
    // by hand.
    const std::string at = root + "/work/.scrivlet/";
    EXPECT_EQ(road::fontFileWarnings(load(), env),
              (Strings{"fonts.fallback: " + at + "missing.ttf is left out: there is no such file",
                       "fonts.fallback: " + at + "junk.ttf is left out: it isn't a font scrivlet can read",
                       "fonts.fallback: " + at + "folder.ttf is left out: it isn't a file",
                       "fonts.fallback: " + at + "big.ttf is left out: it is larger than 128 MB",
                       "fonts.scripts.hebrew: " + at + "missing.ttf is left out: there is no such file"}));
    // Overwrites the settings while the bad files stay on disk. No message is expected, because
    // only files that the settings name are looked at.
    put(kProject, "fonts:\n  fallback: good.ttf\n");
    EXPECT_EQ(road::fontFileWarnings(load(), env), Strings{});
}

// The road of a render: the chain from the settings, installed, finds a character the
// embedded faces lack in the file that fonts.fallback names.
TEST_F(FontChainTest, ChainInstalledForARender) {
    const std::string ramshorn = "\uA7CB";  // in Playpen Sans only
    // Shows first that the plain chain lacks the character. Without this the empty result further
    // down would prove nothing.
    EXPECT_EQ(missingAfter(ramshorn).size(), 1u);

    put("work/.scrivlet/fonts/Extra.ttf", std::string(*fontpack::Font("PlaypenSans-Regular.ttf")));
    // System fonts are switched off so that a font on the machine running the test can't supply
    // the character in place of Extra.ttf.
    put(kProject, "fonts:\n  fallback: fonts/Extra.ttf\n  system: false\n");
    render::SetChain(road::fontChain(load(), env));
    render::Font("sans", 20)->GetLength(ramshorn);
    EXPECT_EQ(road::glyphWarnings(), Strings{});
    // The chain is process-wide and names a file in the temporary folder, which is gone after the
    // test. Later tests must not inherit it.
    render::SetChain({});
}

}  // namespace

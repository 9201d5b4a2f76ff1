// The fonts command through cli::run: a home and settings of the test's own, the catalogue
// with bytes the test makes, and mirror servers on 127.0.0.1.
#include "cli/fonts.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "../support/fontpacks.h"
#include "capture.h"
#include "cli/errors.h"
#include "fontfetch/zip.h"
#include "support/run.h"
#include "support/wait.h"

namespace {

using support::shellQuote;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using Strings = std::vector<std::string>;

// The comma operator runs noNetwork() while this file's globals are initialised, before any test
// body starts; the constant itself just holds true and gives the call a place to happen.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// Every TEST_F gets a fresh object of this class, so the folder, captured output and catalogue
// aren't shared between tests. What is shared is the process: its environment and the one object
// behind cli::fontsSetup(). Both are changed here, so a test that changes more of the setup
// (deadline, client, packs) relies on TearDown to put it back.
class Fonts : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last: members go in reverse order, and the ones after it
    // may still rely on paths in the folder.
    testsupport::TempFolder tmp{"fonts-cmd"};
    // Holds what the latest run printed. The next run replaces it, so a test that compares two
    // runs must copy cap.out first.
    clitest::Capture cap;
    // Keeps each pack together with the bytes of its files. The command sees copies of the packs;
    // the bytes stay here, for install() and serve() to write out and for tests to compare with.
    std::vector<testsupport::TestPack> cat = testsupport::testCatalogue();
    // Copied while the fixture is constructed, which is before SetUp swaps in the test's packs, so
    // it still has the setup the process had before this test.
    cli::FontsSetup saved = cli::fontsSetup();
    support::SavedEnv vars;

    void SetUp() override {
        // The run reads the process environment: a home of the test's own and no settings
        // from the environment.
        setEnv("HOME", tmp.p("home"));
        // Points into the same home, so a user settings file that a test puts at
        // home/.config/scrivlet/config.yaml is the one the command finds.
        setEnv("XDG_CONFIG_HOME", tmp.p("home/.config"));
        setEnv("XDG_DATA_HOME", std::nullopt);
        // These would steer the command past the settings file: MirrorRefusesItsOwnSource, for
        // one, sets its mirror through SCRIVLET_FONTS_MIRROR alone. A value left in the
        // developer's shell would change the expected output.
        for (const char* v : {"SCRIVLET_CONFIG", "SCRIVLET_OFFLINE", "SCRIVLET_FONTS_MIRROR", "SCRIVLET_STYLE"})
            setEnv(v, std::nullopt);
        fs::create_directories(tmp.p("home"));
        // The program's own catalogue gives way to the test's, whose sizes and checksums fit bytes
        // the test can produce. The order of cat is kept, since list, "all" and the mirror output
        // follow it.
        cli::fontsSetup().Packs.clear();
        for (const auto& t : cat) cli::fontsSetup().Packs.push_back(t.pack);
        settings("");
    }
    // Assigning the whole object undoes changes to any of its fields, so tests set FetchDeadline,
    // Client or Packs without cleaning up themselves.
    void TearDown() override { cli::fontsSetup() = saved; }
    void setEnv(const std::string& name, const std::optional<std::string>& v) { vars.set(name, v); }

    // The settings file of every run: the install folder, no system fonts, and more.
    void settings(const std::string& more) {
        // The extra text lands right below "system: false", so its indentation decides where it
        // belongs: "  mirror: x" is one more key of fonts, while "style: hand" in the first column
        // starts a new top-level key. The whole file is written again each time, so settings("")
        // also drops what an earlier call added.
        tmp.put("config.yaml", "fonts:\n  dir: " + dir() + "\n  system: false\n" + more);
    }
    // Nothing creates this folder in advance. Tests use that: after a fetch that installs nothing,
    // they expect that it doesn't exist.
    std::string dir() const { return tmp.p("fonts"); }
    int run(Strings words) {
        // Added after the caller's words, so flags such as --offline can be passed in words as
        // usual. With --no-project and an explicit settings file, no project around the working
        // directory can change the result. A test of project settings has to call cap.run itself.
        words.insert(words.end(), {"--no-project", "--config", tmp.p("config.yaml")});
        return cap.run(words);
    }

    // Returns a reference into cat, so it stays valid for the whole test. An unknown script
    // throws, which fails the test at once instead of letting a typing error look like a missing
    // pack.
    const testsupport::TestPack& pack(const std::string& script) const {
        for (const auto& t : cat)
            if (t.pack.Script == script) return t;
        throw std::runtime_error("no pack " + script);
    }
    // Writes a pack's files straight into the install folder, without the fetch command. Naming a
    // file in except leaves it out, which is how tests make an incomplete pack.
    void install(const std::string& script, const std::string& except = "") const {
        for (const auto& [name, bytes] : pack(script).bytes)
            if (name != except) tmp.put("fonts/" + name, bytes);
    }
    // The packs' release zips in a folder that a server (or fonts.mirror) offers.
    std::string serve(const Strings& scripts) const {
        // Adds to the folder, so zips from earlier calls stay. The path returned works both as the
        // root of a FolderServer and as a mirror folder named in the settings.
        for (const std::string& s : scripts) testsupport::releaseZip(tmp.p("served"), pack(s));
        return tmp.p("served");
    }
    // With the error code, opening a folder that doesn't exist gives an empty list instead of an
    // exception. Hidden names are listed too, so temporary files left behind show up in a
    // comparison. The names are sorted because a directory is read in no fixed order.
    Strings listing(const std::string& d) const {
        Strings out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// ---- dispatch and list

TEST_F(Fonts, ListIsTheDefault) {
    // Three states side by side: Hebrew is whole, Thai lacks its bold file, and Arabic has a
    // single file with wrong bytes. The last two both read as damaged; a pack with none of its
    // files is "not installed".
    install("hebrew");
    install("thai", "NotoSansThai-Bold.ttf");
    tmp.put("fonts/NotoSansArabic-Regular.ttf", "other bytes");
    ASSERT_EQ(run({"fonts"}), 0);
    // A copy, because the loop below runs the command again and compares each result with this
    // one.
    const std::string list = cap.out;
    const std::string want =
        "Bundled (always there)\n"
        "  Inter, Noto Serif Display, Noto Sans Condensed, JetBrains Mono, Playpen Sans, Caveat\n"
        "\n"
        "Downloadable (scrivlet fonts fetch NAME|SCRIPT|all)\n"
        "  ✓ noto-sans-hebrew       hebrew      v3.001    37 KB  installed\n"
        "  ! noto-sans-arabic       arabic      v2.013   281 KB  damaged\n"
        "  ! noto-sans-thai         thai        v2.002    44 KB  damaged\n"
        "    noto-sans-devanagari   devanagari  v2.007   363 KB  not installed\n"
        "    noto-sans-bengali      bengali     v3.011   205 KB  not installed\n"
        "    noto-sans-tamil        tamil       v2.004    95 KB  not installed\n"
        "    noto-sans-armenian     armenian    v2.008    41 KB  not installed\n"
        "    noto-sans-georgian     georgian    v2.005    73 KB  not installed\n"
        "    noto-sans-ethiopic     ethiopic    v2.102   568 KB  not installed\n"
        "    noto-sans-symbols2     symbols     v2.008   660 KB  not installed\n"
        "\n"
        "Installed in " + dir() + "\n";
    EXPECT_EQ(list, want);
    EXPECT_EQ(cap.err, "");
    // The explicit word, its short form and the singular command must all print exactly what plain
    // "fonts" prints.
    for (const Strings& w : {Strings{"fonts", "list"}, Strings{"fonts", "ls"}, Strings{"font"}}) {
        ASSERT_EQ(run(w), 0) << w.back();
        EXPECT_EQ(cap.out, list) << w.back();
    }
}

TEST_F(Fonts, ListAsJSON) {
    install("hebrew");
    ASSERT_EQ(run({"fonts", "list", "--json"}), 0);
    // keys_unsorted gives the keys in the order they were written, where jq's keys would sort
    // them, so the order of the fields is tested too. Here size is a number of bytes, not the KB
    // of the table.
    testsupport::Ran r = support::jq(
        cap.out, {"-c", "[.bundled[0], .dir, (.packs | length), .packs[0], .packs[9].size, (.packs[0] | keys_unsorted)]"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[\"Inter\",\"" + dir() +
                         "\",10,{\"name\":\"noto-sans-hebrew\",\"script\":\"hebrew\",\"version\":\"3.001\",\"size\":33736,"
                         "\"status\":\"installed\"},671568,[\"name\",\"script\",\"version\",\"size\",\"status\"]]\n");
}

TEST_F(Fonts, UnknownWords) {
    struct Row {
        const char* word;
        const char* want;
    };
    // Command words are case-sensitive: "List" is refused, though it still brings the hint. "gett"
    // gets no hint even though "get" is accepted as another word for fetch, and "xyzzy" is close
    // to nothing.
    const Row rows[] = {
        {"lst", "scrivlet: unknown fonts command \"lst\"; did you mean list?\n"},
        {"List", "scrivlet: unknown fonts command \"List\"; did you mean list?\n"},
        {"fetc", "scrivlet: unknown fonts command \"fetc\"; did you mean fetch?\n"},
        {"xyzzy", "scrivlet: unknown fonts command \"xyzzy\"\n"},
        {"gett", "scrivlet: unknown fonts command \"gett\"\n"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run({"fonts", r.word}), 1) << r.word;
        EXPECT_EQ(cap.err, r.want);
        EXPECT_EQ(cap.out, "");
    }
    // A known command without its argument is also a usage error with code 1, but the message
    // shows how to call it instead of calling it unknown.
    EXPECT_EQ(run({"fonts", "which"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet fonts which needs some text, e.g. scrivlet fonts which 'Καλημέρα שלום'\n");
    EXPECT_EQ(run({"fonts", "mirror"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet fonts mirror needs a folder: scrivlet fonts mirror DIR [NAME...]\n");
}

TEST_F(Fonts, BrokenSettingsComeFirst) {
    // A list that is never closed, so the file doesn't parse. Together with a bad command word
    // this shows the order: settings are read first, and their failure gives code 2 where the word
    // would give 1.
    tmp.put("config.yaml", "fonts: [unclosed\n");
    EXPECT_EQ(run({"fonts", "xyzzy"}), 2);
    EXPECT_NE(cap.err.find("scrivlet config doctor shows more"), std::string::npos) << cap.err;
    EXPECT_EQ(cap.err.find("unknown fonts command"), std::string::npos);
}

// ---- which

TEST_F(Fonts, Which) {
    struct Row {
        const char* text;
        const char* out;
    };
    // Characters are grouped by script and font, in the order the groups first appear: "Ωa" puts
    // Greek first. Blanks aren't reported, so "   " prints nothing at all. A tab is reported, and
    // as it has no font it gets a line apart from "ab" although both are Common. One group without
    // a font is enough to add the closing hint.
    const Row rows[] = {
        {"a a", "Common         sans  a\n"},
        {"   ", ""},
        {"a\tb",
         "Common         sans  ab\nCommon         no font (prints as a box)  \t\n\n"
         "scrivlet fonts fetch SCRIPT downloads a font for many scripts; scrivlet fonts list shows which.\n"},
        {"Ωa", "Greek          sans  Ω\nCommon         sans  a\n"},
        {"אב a",
         "Hebrew         no font (prints as a box)  אב\nCommon         sans  a\n\n"
         "scrivlet fonts fetch SCRIPT downloads a font for many scripts; scrivlet fonts list shows which.\n"},
        // The script column widens to its longest name.
        {"日本 a",
         "Chinese or Japanese  no font (prints as a box)  日本\nCommon               sans  a\n\n"
         "scrivlet fonts fetch SCRIPT downloads a font for many scripts; scrivlet fonts list shows which.\n"},
        // Each character once, marks on a dotted circle: the letters of สวัสดี don't read as a
        // word with a letter lost.
        {"สวัสดี",
         "Thai           no font (prints as a box)  สว◌ัด◌ี\n\n"
         "scrivlet fonts fetch SCRIPT downloads a font for many scripts; scrivlet fonts list shows which.\n"},
        {"e\u0301", "Common         sans  e◌\u0301\n"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(run({"fonts", "which", r.text}), 0) << r.text;
        EXPECT_EQ(cap.out, r.out) << r.text;
    }
    // The words after which are joined by one blank; the style's body face draws Latin.
    ASSERT_EQ(run({"fonts", "which", "x", "y", "--style", "hand"}), 0);
    EXPECT_EQ(cap.out, "Common         hand  xy\n");
}

// The JSON form doesn't group: each character has its own entry, in text order, with an empty font
// where none draws it. Text with nothing to report gives null, not an empty list.
TEST_F(Fonts, WhichAsJSON) {
    ASSERT_EQ(run({"fonts", "which", "   ", "--json"}), 0);
    EXPECT_EQ(cap.out, "null\n");
    // The last byte, 0xff, can't occur in UTF-8, so it is reported as the replacement character
    // U+FFFD. That one is drawn by serif although the letter beside it uses sans.
    ASSERT_EQ(run({"fonts", "which", "😀\ta\xff", "--json"}), 0);
    testsupport::Ran r =
        support::jq(cap.out, {"-c", "[.[] | [.char, .code, .script, .font, (keys_unsorted | join(\",\"))]]"});
    EXPECT_EQ(r.out,
              "[[\"😀\",\"U+1F600\",\"emoji\",\"\",\"char,code,script,font\"],"
              "[\"\\t\",\"U+0009\",\"Common\",\"\",\"char,code,script,font\"],"
              "[\"a\",\"U+0061\",\"Common\",\"sans\",\"char,code,script,font\"],"
              "[\"�\",\"U+FFFD\",\"symbol\",\"serif\",\"char,code,script,font\"]]\n");
}

TEST_F(Fonts, WhichStyle) {
    settings("style: hand\n");
    ASSERT_EQ(run({"fonts", "which", "a"}), 0);
    EXPECT_EQ(cap.out, "Common         hand  a\n");
    settings("style: fancy\n");
    EXPECT_EQ(run({"fonts", "which", "a"}), 1);
    EXPECT_NE(cap.err.find("fancy"), std::string::npos) << cap.err;
    // The settings file still says "fancy" here. The run succeeds because the style from the flag
    // takes its place, so the bad name does no harm.
    ASSERT_EQ(run({"fonts", "which", "a", "--style", "modern"}), 0) << "the flag wins";
    EXPECT_EQ(cap.out, "Common         sans  a\n");
}

// ---- doctor

TEST_F(Fonts, Doctor) {
    // The explicit length 4 is needed since the tag starts with a zero byte, where a plain C
    // string would end. The digits are a literal of their own, or "\x00" would take them in as
    // more hex digits. Together that makes 12 bytes, the shortest file here that passes;
    // short.ttf, with 11, is refused.
    const std::string ttf = std::string("\x00\x01\x00\x00", 4) + "12345678";
    tmp.put("f/ok.ttf", ttf);
    tmp.put("f/ttc.ttc", "ttcf" + std::string(20, '\0'));
    tmp.put("f/true.ttf", "true" + std::string(8, '\0'));
    tmp.put("f/otto.otf", "OTTO" + std::string(20, '\0'));
    tmp.put("f/short.ttf", ttf.substr(0, 11));
    // Opening a pipe for reading blocks until somebody writes to it, and nobody does here. The
    // doctor has to look at the kind of file first, or this test would hang; /dev/zero in the same
    // row would never come to an end.
    ASSERT_EQ(mkfifo(tmp.p("f/pipe").c_str(), 0600), 0);
    const std::string f = tmp.p("f/");
    struct Row {
        const char* name;
        std::string settings;
        std::function<void()> prepare;
        std::string out;
        std::string err;
        int code;
    };
    const std::string fine = "✓ fonts look fine (install folder " + dir() + ", system fonts off)\n";
    // The settings fragments are indented by two blanks so that they fall under fonts. In the
    // expected output notes come first, then problems, with fonts.scripts sorted by name before
    // fonts.fallback in its own order. Problems go to standard output, and just their count goes
    // to standard error, with code 2.
    const Row rows[] = {
        {"nothing set", "", [] {}, fine, "", 0},
        {"good files of every kind",
         "  scripts:\n    thai: " + f + "ok.ttf\n  fallback: [" + f + "ttc.ttc, " + f + "true.ttf]\n", [] {}, fine, "", 0},
        {"a missing file", "  scripts:\n    thai: " + f + "none.ttf\n", [] {},
         "✗ fonts.scripts.thai: open " + f + "none.ttf: no such file or directory\n", "scrivlet: 1 font problem(s)\n", 2},
        {"CFF outlines first in the fallbacks", "  fallback:\n    - " + f + "otto.otf\n    - " + f + "ok.ttf\n", [] {},
         "✗ fonts.fallback[0]: " + f + "otto.otf isn't a TrueType font (.otf files with CFF outlines can't print)\n",
         "scrivlet: 1 font problem(s)\n", 2},
        {"eleven bytes", "  fallback: " + f + "short.ttf\n", [] {},
         "✗ fonts.fallback[0]: " + f + "short.ttf isn't a TrueType font (.otf files with CFF outlines can't print)\n",
         "scrivlet: 1 font problem(s)\n", 2},
        {"labels in byte order",
         "  scripts:\n    hebrew: " + f + "otto.otf\n    arabic: " + f + "none.ttf\n  fallback: [" + f + "short.ttf]\n",
         [] {},
         "✗ fonts.scripts.arabic: open " + f + "none.ttf: no such file or directory\n"
         "✗ fonts.scripts.hebrew: " + f + "otto.otf isn't a TrueType font (.otf files with CFF outlines can't print)\n"
         "✗ fonts.fallback[0]: " + f + "short.ttf isn't a TrueType font (.otf files with CFF outlines can't print)\n",
         "scrivlet: 3 font problem(s)\n", 2},
        {"a pipe and a device are not read", "  fallback: [" + f + "pipe, /dev/zero, " + f + "]\n", [] {},
         "✗ fonts.fallback[0]: read " + f + "pipe: not a regular file\n"
         "✗ fonts.fallback[1]: read /dev/zero: not a regular file\n"
         "✗ fonts.fallback[2]: read " + f + ": is a directory\n",
         "scrivlet: 3 font problem(s)\n", 2},
        {"an installed pack", "", [&] { install("hebrew"); },
         "  noto-sans-hebrew installed for hebrew\n" + fine, "", 0},
        {"a pack without its bold file", "", [&] { install("hebrew", "NotoSansHebrew-Bold.ttf"); },
         "✗ noto-sans-hebrew is damaged or incomplete in " + dir() + "; scrivlet fonts fetch hebrew repairs it\n",
         "scrivlet: 1 font problem(s)\n", 2},
        {"the installed regular file is checked too", "",
         [&] {
             // Armenian is whole and gives a note, while Hebrew has one file that isn't TrueType.
             // That single file is reported twice: as the font used for fonts.scripts.hebrew,
             // though no setting names it, and as part of a damaged pack. The row above, without
             // the bold file, has one problem because its regular file is good.
             install("armenian");
             tmp.put("fonts/NotoSansHebrew-Regular.ttf", "OTTO not a TrueType font");
         },
         "  noto-sans-armenian installed for armenian\n"
         "✗ fonts.scripts.hebrew: " + dir() + "/NotoSansHebrew-Regular.ttf isn't a TrueType font (.otf files with CFF outlines can't print)\n"
         "✗ noto-sans-hebrew is damaged or incomplete in " + dir() + "; scrivlet fonts fetch hebrew repairs it\n",
         "scrivlet: 2 font problem(s)\n", 2},
        {"mirror and offline", "  mirror: " + f + "\n  offline: yes\n", [&] { install("thai"); },
         "  noto-sans-thai installed for thai\n  mirror: " + f + "\n  offline: downloads are off\n" + fine, "", 0},
    };
    for (const Row& r : rows) {
        // Rows share one install folder, so a pack from an earlier row would add its own lines to
        // the next one. It must be emptied before prepare() installs what this row needs.
        fs::remove_all(dir());
        settings(r.settings);
        r.prepare();
        EXPECT_EQ(run({"fonts", "doctor"}), r.code) << r.name;
        EXPECT_EQ(cap.out, r.out) << r.name;
        EXPECT_EQ(cap.err, r.err) << r.name;
    }
}

TEST_F(Fonts, DoctorAsJSON) {
    ASSERT_EQ(run({"fonts", "doctor", "--json"}), 0);
    // With nothing to report, notes and problems are null instead of empty lists, and the keys
    // come in alphabetical order.
    EXPECT_EQ(cap.out, "{\n  \"dir\": \"" + dir() +
                           "\",\n  \"notes\": null,\n  \"ok\": true,\n  \"problems\": null,\n  \"system\": false\n}\n");
    settings("  scripts:\n    thai: " + tmp.p("none.ttf") + "\n");
    install("hebrew");
    EXPECT_EQ(run({"fonts", "doctor", "--json"}), 2);
    // With --json the count of problems isn't printed to standard error; the exit code 2 still
    // tells a script that something is wrong.
    EXPECT_EQ(cap.err, "");
    // The -s flag collects everything on standard output into one array, so a length of 1 proves
    // that exactly one JSON document was printed, with no stray text around it.
    testsupport::Ran r =
        support::jq(cap.out, {"-c", "-s", "[length, .[0].ok, .[0].notes, (.[0].problems | length), .[0].system]"});
    EXPECT_EQ(r.out, "[1,false,[\"noto-sans-hebrew installed for hebrew\"],1,false]\n") << cap.out;
}

// ---- the words of fetch and mirror

TEST(PacksFor, Words) {
    struct Row {
        Strings words;
        std::string want;  // the packs' scripts joined by blanks, or the error
    };
    // A pack can be named by script, by pack name or by the stem of its files, in any case, and
    // counts once: four spellings of Hebrew give one pack. Order follows the words, and "all" adds
    // what isn't there yet, so "tamil all" starts with tamil. Of several bad words the first is
    // reported. The advice about large fonts needs the exact lower-case word, which is why "HAN"
    // goes without it.
    const Row rows[] = {
        {{}, "name a script or pack (hebrew, arabic, thai, devanagari, bengali, tamil, armenian, georgian, ethiopic, symbols) or all"},
        {{"han"}, "no font pack \"han\"; Chinese, Japanese and Korean fonts are too large to fetch: point fonts.scripts.han at a TrueType font you have"},
        {{"hangul"}, "no font pack \"hangul\"; Chinese, Japanese and Korean fonts are too large to fetch: point fonts.scripts.hangul at a TrueType font you have"},
        {{"HAN"}, "no font pack \"HAN\""},
        {{"hebru"}, "no font pack \"hebru\"; did you mean hebrew?"},
        {{"noto-sans-hebru"}, "no font pack \"noto-sans-hebru\"; did you mean noto-sans-hebrew?"},
        {{"thai", "klingon", "han"}, "no font pack \"klingon\""},
        {{"hebrew", "Hebrew", "noto-sans-hebrew", "NotoSansHebrew"}, "hebrew"},
        {{"symbols", "THAI"}, "symbols thai"},
        {{"all", "hebrew"}, "hebrew arabic thai devanagari bengali tamil armenian georgian ethiopic symbols"},
        {{"tamil", "all"}, "tamil hebrew arabic thai devanagari bengali armenian georgian ethiopic symbols"},
    };
    for (const Row& r : rows) {
        std::string got;
        try {
            // Success and failure end up in the same string. If packsFor throws, it does so before
            // the loop body runs, so got is still empty and then takes the message. A row that
            // expects an error but gets packs therefore fails the comparison below.
            for (const fontfetch::Pack& p : cli::packsFor(r.words)) got += (got.empty() ? "" : " ") + p.Script;
        } catch (const cli::ExitError& e) {
            EXPECT_EQ(e.Code, 1);
            got = e.what();
        }
        EXPECT_EQ(got, r.want);
    }
}

// ---- fetch

TEST_F(Fonts, FetchFromAMirrorServer) {
    serve({"hebrew", "thai", "tamil"});
    // The Thai zip holds a font with other bytes than the catalogue's.
    auto members = testsupport::releaseMembers(pack("thai"));
    // One more byte in the regular font. The zip is then written anew around it, so the archive
    // itself is in order and what gives the file away is the checksum in the catalogue.
    members[2].bytes += "!";
    testsupport::pyZip(tmp.p("served/") + pack("thai").pack.ZipName(), members);
    testsupport::FolderServer srv(tmp.p("served"));
    settings("  mirror: " + srv.base() + "\n");

    // Thai fails in the middle, yet Tamil after it is still fetched: with a mirror, one pack's
    // failure doesn't end the run. The exit code is 4 all the same.
    EXPECT_EQ(run({"fonts", "fetch", "hebrew", "thai", "noto-sans-tamil"}), 4);
    long long hebrewKB = -1, tamilKB = -1;
    // The KB figures depend on how the client splits its requests, so they are captured here and
    // checked against the server's log below. A full match also proves that the "Installed in"
    // line is left out when a pack has failed.
    ASSERT_TRUE(RE2::FullMatch(cap.out,
                               "✓ noto-sans-hebrew v3\\.001 for hebrew \\((\\d+) KB downloaded\\)\n"
                               "✓ noto-sans-tamil v2\\.004 for tamil \\((\\d+) KB downloaded\\)\n",
                               &hebrewKB, &tamilKB))
        << cap.out;
    // The message shows the first 12 hex digits of each checksum: what came, then what the
    // catalogue wants.
    EXPECT_EQ(cap.err, "✗ noto-sans-thai: NotoSansThai-Regular.ttf: checksum mismatch (got " +
                           fontfetch::sum(members[2].bytes).substr(0, 12) + ", want " +
                           pack("thai").pack.Files[0].SHA256.substr(0, 12) +
                           "); nothing was installed for it\nscrivlet: 1 of 3 font packs failed\n");
    EXPECT_EQ(fontfetch::Check(pack("hebrew").pack, dir()), fontfetch::Installed);
    EXPECT_EQ(fontfetch::Check(pack("tamil").pack, dir()), fontfetch::Installed);
    EXPECT_EQ(testsupport::readFile(dir() + "/NotoSansTamil-OFL.txt"), pack("tamil").of("NotoSansTamil-OFL.txt"));

    // What came for Hebrew: the probe's byte and the chunks, rounded up to KB.
    int64_t hebrew = 0;
    // Adds up the ranges asked for. Both ends of a range count, so "bytes=0-99" is 100 bytes. The
    // test on parseRange comes before the sum because a and b have no value until it succeeds.
    for (const HttpRequest& r : srv.requests()) {
        long long a, b;
        if (r.target == "/NotoSansHebrew-v3.001.zip" && testsupport::parseRange(r.header("Range"), a, b))
            hebrew += r.header("Range") == "bytes=0-0" ? 1 : b - a + 1;
    }
    // Adding 1023 before the whole-number division rounds up: 1024 bytes give 2047 / 1024 = 1, and
    // 1025 bytes give 2048 / 1024 = 2.
    EXPECT_EQ(hebrewKB, (hebrew + 1023) / 1024);

    // Installed packs need nothing more: no request, and said so.
    srv.clear();
    // The log was cleared just before, so any request seen now belongs to this run. "get" does the
    // same as "fetch", and the packs are reported in the order of the words, not of the catalogue.
    EXPECT_EQ(run({"fonts", "get", "tamil", "hebrew"}), 0);
    EXPECT_EQ(cap.out, "✓ noto-sans-tamil v2.004 for tamil (0 KB downloaded)\n"
                       "✓ noto-sans-hebrew v3.001 for hebrew (0 KB downloaded)\n"
                       "Installed in " + dir() + "; documents pick them up for their scripts.\n")
        << "with a mirror set, the downloaded form even for nothing";
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(Fonts, FetchWithoutAMirror) {
    install("hebrew");
    // The installed files are checked before the network matters, so --offline makes no difference
    // for a pack that is already whole.
    for (const Strings& w : {Strings{"fonts", "fetch", "hebrew"}, Strings{"fonts", "fetch", "hebrew", "--offline"}}) {
        EXPECT_EQ(run(w), 0);
        EXPECT_EQ(cap.out, "✓ noto-sans-hebrew already installed\n"
                           "Installed in " + dir() + "; documents pick them up for their scripts.\n");
    }
    // Offline, a pack that must come from a server stops the command: what came before stays.
    EXPECT_EQ(run({"fonts", "fetch", "hebrew", "thai", "arabic", "--offline"}), 4);
    EXPECT_EQ(cap.out, "✓ noto-sans-hebrew already installed\n");
    EXPECT_EQ(cap.err,
              "scrivlet: offline: fetching fonts needs the network (set fonts.mirror to a local folder, or drop --offline)\n");
    // An exact listing: Hebrew's three files are untouched, and neither Thai, Arabic nor a
    // temporary file has appeared.
    EXPECT_EQ(listing(dir()), (Strings{"NotoSansHebrew-Bold.ttf", "NotoSansHebrew-OFL.txt", "NotoSansHebrew-Regular.ttf"}));
}

TEST_F(Fonts, OfflineStopsBeforeAnyRequest) {
    // The mirror runs on this very machine, but it is reached over HTTP, and that counts as
    // network. The offline setting therefore refuses it, before any request and before the install
    // folder is created.
    testsupport::FolderServer srv(serve({"hebrew"}));
    settings("  mirror: " + srv.base() + "\n  offline: true\n");
    EXPECT_EQ(run({"fonts", "fetch", "hebrew"}), 4);
    EXPECT_NE(cap.err.find("offline: fetching fonts needs the network"), std::string::npos);
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(Fonts, FetchFromAMirrorFolder) {
    settings("  mirror: " + serve({"georgian"}) + "\n");
    // A mirror that is a folder needs no network, so --offline allows it. The pack is really
    // installed from its zip, but the count stays at 0 KB because nothing was downloaded.
    EXPECT_EQ(run({"fonts", "fetch", "georgian", "--offline"}), 0);
    EXPECT_EQ(cap.out, "✓ noto-sans-georgian v2.005 for georgian (0 KB downloaded)\n"
                       "Installed in " + dir() + "; documents pick them up for their scripts.\n");
    EXPECT_EQ(fontfetch::Check(pack("georgian").pack, dir()), fontfetch::Installed);
    // A zip missing from the mirror folder is a failure, even without --offline: the command
    // doesn't turn to another source.
    EXPECT_EQ(run({"fonts", "fetch", "armenian"}), 4);
    EXPECT_EQ(cap.err, "✗ noto-sans-armenian: the mirror folder has no NotoSansArmenian-v2.008.zip (scrivlet fonts mirror " +
                           tmp.p("served") + " fills it)\nscrivlet: 1 of 1 font packs failed\n");
}

// A project's settings install packs only inside the project and fetch them only from a mirror
// folder inside it; the user's own settings allow more.
TEST_F(Fonts, AProjectKeepsItsFontsInside) {
    const std::string served = serve({"georgian"});
    tmp.put("home/.config/scrivlet/config.yaml", "fonts:\n  mirror: " + served + "\n");
    // The path is relative to the folder of the settings file, proj/.scrivlet, so "../../outside"
    // ends up beside proj. The returned path is kept because the error names file and line, here
    // ":2" for the dir key.
    const std::string pr = tmp.put("proj/.scrivlet/config.yaml", "fonts:\n  dir: ../../outside\n");
    // Passed to cap.run directly: the fixture's run() would add --no-project and --config, and
    // then neither the project's nor the user's settings would take part.
    const Strings words = {"fonts", "fetch", "georgian", "--offline", "--project-dir", tmp.p("proj")};
    EXPECT_EQ(cap.run(words), 2);
    EXPECT_EQ(cap.err, "scrivlet: fonts.dir: \"../../outside\" (" + pr + ":2) is outside the project folder " +
                           tmp.p("proj") + ", so this project can't keep font packs there: a project's settings may name "
                           "a folder inside it. To allow it, give fonts.dir the same folder in your own settings file "
                           "~/.config/scrivlet/config.yaml\n");
    EXPECT_FALSE(fs::exists(tmp.p("outside")));
    // Inside it, it installs.
    tmp.put("proj/.scrivlet/config.yaml", "fonts:\n  dir: fonts\n");
    EXPECT_EQ(cap.run(words), 0) << cap.err;
    EXPECT_EQ(fontfetch::Check(pack("georgian").pack, tmp.p("proj/.scrivlet/fonts")), fontfetch::Installed);
    // A mirror of the project's own outside it is refused; the same one in the user's file is not.
    tmp.put("home/.config/scrivlet/config.yaml", "");
    // The dir is the allowed one again, so the mirror, on the third line, is all that can be
    // refused. Georgian is already installed from the run before, and still the command fails: the
    // settings are judged before the packs are looked at.
    tmp.put("proj/.scrivlet/config.yaml", "fonts:\n  dir: fonts\n  mirror: " + served + "\n");
    EXPECT_EQ(cap.run(words), 2);
    EXPECT_TRUE(cap.err.starts_with("scrivlet: fonts.mirror: \"" + served + "\" (" + pr + ":3) is outside the project folder "))
        << cap.err;
    // The project file still names the outside mirror. What changes the answer is that the user's
    // own file now names the same folder.
    tmp.put("home/.config/scrivlet/config.yaml", "fonts:\n  mirror: " + served + "\n");
    EXPECT_EQ(cap.run(words), 0) << cap.err;
}

TEST_F(Fonts, DeadlinePassesMidway) {
    serve({"hebrew", "arabic"});
    install("thai");
    testsupport::FolderServer srv(tmp.p("served"));
    // Returning false lets the server answer as usual; true means the fault has dealt with the
    // connection. Here the opening one-byte request is answered and every later one hangs until
    // the deadline.
    srv.fault = [](const HttpRequest& r, HttpConn& c) {
        if (r.header("Range") == "bytes=0-0") return false;
        c.stall();
        return true;
    };
    settings("  mirror: " + srv.base() + "\n");
    const std::string url = srv.base() + "/NotoSans";
    // The deadline must pass after the first pack's opening request was answered; should it
    // pass before (a busy machine), the run is made again with a longer one.
    const int code = support::withGrowingLimit(
        500ms,
        [&](std::chrono::milliseconds limit) {
            // The limit covers the whole command, not each pack. Hebrew uses it up while waiting
            // for its first chunk, Arabic then fails on its very first request, and Thai, already
            // installed, needs no request. That explains the two different messages below.
            // Repeating the run is harmless, since the failed packs leave no files.
            cli::fontsSetup().FetchDeadline = limit;
            return run({"fonts", "fetch", "hebrew", "arabic", "thai"});
        },
        [&](int) { return cap.err.starts_with("✗ noto-sans-hebrew: GET " + url); });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(cap.out, "✓ noto-sans-thai v2.002 for thai (0 KB downloaded)\n");
    EXPECT_EQ(cap.err, "✗ noto-sans-hebrew: NotoSansHebrew-v3.001.zip isn't a readable zip: GET " + url +
                           "Hebrew-v3.001.zip: deadline exceeded\n"
                           "✗ noto-sans-arabic: GET " + url + "Arabic-v2.013.zip: deadline exceeded\n"
                           "scrivlet: 2 of 3 font packs failed\n");
    EXPECT_EQ(listing(dir()), (Strings{"NotoSansThai-Bold.ttf", "NotoSansThai-OFL.txt", "NotoSansThai-Regular.ttf"}));

    // Without a mirror, an installed pack after the deadline is still "already installed".
    settings("");
    // A deadline of zero has passed as soon as the command starts, so success here shows that
    // checking an installed pack doesn't depend on it.
    cli::fontsSetup().FetchDeadline = 0ms;
    EXPECT_EQ(run({"fonts", "fetch", "thai", "--offline"}), 0);
    EXPECT_EQ(cap.out.substr(0, cap.out.find('\n') + 1), "✓ noto-sans-thai already installed\n");
}

TEST_F(Fonts, AMirrorThatGoesQuietFailsItsPack) {
    // Answers with its headers and then nothing, for the probe or for the chunk after it.
    serve({"hebrew", "thai"});
    testsupport::FolderServer srv(tmp.p("served"));
    // Hebrew's probe gets headers that promise 100000 bytes and then silence. Thai's probe is
    // answered properly and its next request gets the silence, so that the second run below
    // reaches the chunk.
    srv.fault = [](const HttpRequest& r, HttpConn& c) {
        const bool probe = r.header("Range") == "bytes=0-0";
        if (r.target.find("Thai") != std::string::npos && probe) return false;
        c.write(probe ? "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"
                      : "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\n\r\n");
        c.stall();
        return true;
    };
    settings("  mirror: " + srv.base() + "\n");
    // The stall limit, small; the command's deadline stays far off.
    http::Settings quick;
    // Stall limits the time without any data, apart from the deadline for the whole command. One
    // second keeps the test short and appears in the message as "for 1 s".
    quick.Stall = 1s;
    cli::fontsSetup().Client = std::make_shared<http::Client>(quick);
    auto start = std::chrono::steady_clock::now();
    // Found stalled once, the mirror is not asked for the packs after in the same run.
    EXPECT_EQ(run({"fonts", "fetch", "hebrew", "thai"}), 4);
    // The bound is generous for a busy machine; it just has to show that the stall limit ended the
    // wait and not the command's far longer deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    const std::string url = srv.base() + "/NotoSans";
    EXPECT_EQ(cap.err, "✗ noto-sans-hebrew: GET " + url + "Hebrew-v3.001.zip: the server sent nothing for 1 s\n"
                       "✗ noto-sans-thai: not tried, since " + srv.base() + " stalled earlier in this run\n"
                       "scrivlet: 2 of 2 font packs failed\n");
    EXPECT_EQ(cap.out, "");
    // Thai's probe would have been answered, so it is the stall seen with Hebrew that kept the
    // command from asking. What is remembered is the server, which the message names, and not the
    // single file.
    for (const HttpRequest& r : srv.requests()) EXPECT_EQ(r.target.find("Thai"), std::string::npos) << r.target;
    EXPECT_FALSE(fs::exists(dir()));

    // A new run asks it again: here the chunk after the probe stalls.
    start = std::chrono::steady_clock::now();
    // The same process and the same client, yet the server is asked again: the memory of a stall
    // lasts for one run. As the probe succeeds this time, the failure comes while the zip is being
    // read, and the message says so.
    EXPECT_EQ(run({"fonts", "fetch", "thai"}), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(cap.err, "✗ noto-sans-thai: NotoSansThai-v2.002.zip isn't a readable zip: GET " + url +
                           "Thai-v2.002.zip: the server sent nothing for 1 s\n"
                           "scrivlet: 1 of 1 font packs failed\n");
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(Fonts, KilobytesRoundUp) {
    // A pack of two small files, its zip padded to an exact size and sent whole.
    testsupport::TestPack tiny("noto-sans-tiny", "tiny", "NotoSansTiny", false, "OFL.txt", 100);
    cli::fontsSetup().Packs = {tiny.pack};
    std::string zip;
    testsupport::FolderServer srv(tmp.p("served"));
    // The whole zip is sent whatever range was asked for, so the bytes downloaded are exactly the
    // zip's size. The variable is captured by reference, which lets the loop below change what is
    // served without a new server.
    srv.fault = [&](const HttpRequest&, HttpConn& c) {
        c.reply(200, "OK", zip);
        return true;
    };
    settings("  mirror: " + srv.base() + "\n");
    for (const auto& [size, kb] : {std::pair{1024, 1}, std::pair{1025, 2}, std::pair{2048, 2}}) {
        std::vector<testsupport::ZipMember> members;
        for (const auto& f : tiny.pack.Files) members.push_back({f.Member, tiny.of(f.Name), 's'});
        testsupport::pyZip(tmp.p("z.zip"), members);
        // The zip is made twice: once bare to learn its size, then with as much padding as is
        // missing. A bare zip of 700 bytes, say, would get 324 to reach 1024.
        const size_t bare = testsupport::readFile(tmp.p("z.zip")).size();
        // Guards the subtraction below, which is unsigned: a bare zip larger than the target would
        // wrap round to an enormous padding length.
        ASSERT_LT(bare, 1024u);
        testsupport::pyZip(tmp.p("z.zip"), members, std::string(size_t(size) - bare, 'c'));
        zip = testsupport::readFile(tmp.p("z.zip"));
        ASSERT_EQ(zip.size(), size_t(size));
        // Without this the pack from the previous size would count as installed, nothing would be
        // downloaded, and the figure would be 0 KB.
        fs::remove_all(dir());
        EXPECT_EQ(run({"fonts", "fetch", "tiny"}), 0) << cap.err;
        EXPECT_EQ(cap.out.substr(0, cap.out.find('\n')),
                  "✓ noto-sans-tiny v1.001 for tiny (" + std::to_string(kb) + " KB downloaded)");
    }
}

// ---- mirror

TEST_F(Fonts, MirrorEveryPack) {
    Strings all;
    for (const auto& t : cat) all.push_back(t.pack.Script);
    testsupport::FolderServer srv(serve(all));
    // The extra slash at the end is deliberate: the address of each zip must come out right with
    // it too.
    settings("  mirror: " + srv.base() + "/\n");
    const std::string m = tmp.p("out/m");
    // No names after the folder means every pack, in catalogue order. Neither out nor out/m exists
    // yet, so the command has to create both.
    ASSERT_EQ(run({"fonts", "mirror", m}), 0) << cap.err;
    std::string want;
    for (const auto& t : cat) want += "✓ " + m + "/" + t.pack.ZipName() + "\n";
    want += "Point fonts.mirror at " + m + " (or serve it over HTTP) to fetch fonts without the internet.\n";
    EXPECT_EQ(cap.out, want);

    // Info-ZIP finds every entry sound, deflated, in the pack's order and with no time.
    for (const auto& t : cat) {
        const std::string zip = m + "/" + t.pack.ZipName();
        // The -t flag makes unzip unpack each entry in memory and compare its CRC, so an
        // independent program confirms that the archives are sound.
        EXPECT_EQ(testsupport::runProgram({"unzip", "-tqq", zip}).status, 0) << zip;
        testsupport::Ran info = testsupport::runProgram({"zipinfo", "-1", zip});
        std::string names;
        for (const auto& f : t.pack.Files) names += f.Member + "\n";
        EXPECT_EQ(info.out, names);
        info = testsupport::runProgram({"zipinfo", "-s", zip});
        std::istringstream lines(info.out);
        int entries = 0;
        for (std::string l; std::getline(lines, l);) {
            // In zipinfo's short listing the lines of files start with their permissions,
            // "-rw..."; the header and the totals don't and are skipped.
            if (!l.starts_with("-")) continue;
            entries++;
            // "defN" is normal deflate, and "80-000-00 00:00" is how zipinfo shows a date field of
            // zero, since zip dates count from 1980. With no time in it, the same content gives
            // the same zip whenever it is written.
            EXPECT_NE(l.find(" defN 80-000-00 00:00 "), std::string::npos) << l;
        }
        // The count keeps the loop above from passing without having checked a single line. The
        // symbols pack has two files where the others have three.
        EXPECT_EQ(entries, t.pack.Script == "symbols" ? 2 : 3);
    }

    // The mirror serves a machine without the network: Tamil's licence, one folder up in the
    // zip, is installed under its name.
    settings("  mirror: file://" + m + "\n");
    EXPECT_EQ(run({"fonts", "fetch", "tamil", "--offline"}), 0) << cap.err;
    EXPECT_EQ(testsupport::readFile(dir() + "/NotoSansTamil-OFL.txt"), pack("tamil").of("NotoSansTamil-OFL.txt"));
}

TEST_F(Fonts, MirrorIntoTheHomeFolder) {
    settings("  mirror: " + serve({"hebrew"}) + "\n");
    // No shell is involved, so the tilde reaches the command as it is and must be expanded there.
    // The output names the expanded path, which can be copied into the settings.
    ASSERT_EQ(run({"fonts", "mirror", "~/m", "hebrew"}), 0) << cap.err;
    EXPECT_EQ(cap.out, "✓ " + tmp.p("home/m/NotoSansHebrew-v3.001.zip") + "\nPoint fonts.mirror at " + tmp.p("home/m") +
                           " (or serve it over HTTP) to fetch fonts without the internet.\n");
    EXPECT_TRUE(fs::is_regular_file(tmp.p("home/m/NotoSansHebrew-v3.001.zip")));
}

TEST_F(Fonts, MirrorStopsAtTheFirstFailure) {
    settings("  mirror: " + serve({"hebrew", "thai"}) + "\n");
    // Unlike fetch, mirror ends with the first pack that fails: Thai is there to be copied but is
    // never reached. Hebrew's zip, finished before, stays, and the closing advice to point
    // fonts.mirror at the folder is left out.
    EXPECT_EQ(run({"fonts", "mirror", tmp.p("m"), "hebrew", "arabic", "thai"}), 4);
    EXPECT_EQ(cap.out, "✓ " + tmp.p("m/NotoSansHebrew-v3.001.zip") + "\n");
    EXPECT_EQ(cap.err, "scrivlet: noto-sans-arabic: the mirror folder has no NotoSansArabic-v2.013.zip (scrivlet fonts mirror " +
                           tmp.p("served") + " fills it)\n");
    EXPECT_EQ(listing(tmp.p("m")), Strings{"NotoSansHebrew-v3.001.zip"});
}

TEST_F(Fonts, AReaderNeverSeesAPartialMirrorZip) {
    settings("  mirror: " + serve({"ethiopic"}) + "\n");
    ASSERT_EQ(run({"fonts", "mirror", tmp.p("m"), "ethiopic"}), 0);
    const std::string path = tmp.p("m/NotoSansEthiopic-v2.102.zip");
    // The reader compares every read with these bytes, which works because writing the same pack
    // again gives an identical zip. Any difference then means that it saw an unfinished file.
    const std::string whole = testsupport::readFile(path);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!done) {
            std::string now = testsupport::readFile(path);
            reads++;
            if (now != whole) partial++;
        }
    });
    // The reader is under way before the zip is written again (on a busy machine it may
    // otherwise not run at all while both writes happen).
    while (reads.load() == 0) std::this_thread::yield();
    // EXPECT and not ASSERT: a failed ASSERT would return from the test while the reader thread is
    // still joinable, and destroying such a thread ends the whole program.
    for (int i = 0; i < 2; i++) EXPECT_EQ(run({"fonts", "mirror", tmp.p("m"), "ethiopic"}), 0);
    done = true;
    // Joined before the counters are judged, so no read is still under way, and before the
    // variables that the thread holds by reference go out of scope.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    // Names that start with ".fetch-" are temporary files; once the command has finished, none may
    // remain beside the zips.
    for (const std::string& f : listing(tmp.p("m"))) EXPECT_FALSE(f.starts_with(".fetch-")) << f;
}

// ---- mirroring into its own source, through the program in a folder of its own

struct Ran {
    int code = -1;
    std::string out, err;
};

TEST_F(Fonts, MirrorRefusesItsOwnSource) {
    // The file in the folder must survive every refusal, and the link gives the same folder a
    // second name that comparing paths as text wouldn't catch.
    fs::create_directories(tmp.p("w/m"));
    tmp.put("w/m/keep.txt", "x");
    fs::create_directory_symlink(tmp.p("w/m"), tmp.p("w/link"));
    struct Row {
        const char* name;
        std::string mirror;
        std::string folder;
    };
    const Row rows[] = {
        {"m and ./m/", "./m/", "m"},
        {"file://m", "file://m", "m"},
        {"an absolute spelling", tmp.p("w/m"), "m"},
        {"a relative spelling of an absolute folder", "m", tmp.p("w/m") + "/"},
        {"a link to the folder", "link", "m"},
        {"into the link", "m", "link"},
        {"a home spelling", "~/../w/m", "m"},
    };
    for (const Row& r : rows) {
        // Relative names depend on the working directory, so the real program runs in a shell that
        // first changes to w; the test's own directory stays as it is. Quoting keeps the shell
        // from expanding the tilde, which is left to the program. Output goes to files outside
        // w/m, so they don't disturb the listing checked below.
        const std::string cmd =
            "cd " + shellQuote(tmp.p("w")) + " && env -u SCRIVLET_CONFIG HOME=" + shellQuote(tmp.p("home")) +
            " XDG_CONFIG_HOME=" + shellQuote(tmp.p("home/.config")) + " SCRIVLET_FONTS_MIRROR=" + shellQuote(r.mirror) +
            " " + shellQuote(SCRIVLET_BINARY) + " --no-project fonts mirror " + shellQuote(r.folder) + " hebrew >" +
            shellQuote(tmp.p("out")) + " 2>" + shellQuote(tmp.p("err"));
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code. If the shell was ended by a signal
        // there is no exit code, and -1 makes the comparison fail instead of passing by chance.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << r.name;
        EXPECT_EQ(tmp.read("err"),
                  "scrivlet: the mirror folder can't be its own source; unset fonts.mirror for this command\n")
            << r.name;
        EXPECT_EQ(tmp.read("out"), "");
        // The refusal must come before anything is written: no zip, no temporary file, and the
        // file that was there is kept.
        EXPECT_EQ(listing(tmp.p("w/m")), Strings{"keep.txt"}) << r.name;
    }
}

}  // namespace

/*
 * Settles runs against small settings files in a temporary home and project, and checks which
 * source wins for style, language, paper, mascot, locales and brand kits. Results come back in two
 * places: the returned options carry what overrides the document (flags and environment), while
 * blank fields of the document are filled through references from the lower sources. Many checks
 * are tables whose rows share one fixture, so files and variables left by one row must be
 * overwritten or erased before the next. A run keeps the configuration it loaded, so a changed
 * file needs a new run to be seen.
 */
#include "road/settle.h"

#include <gtest/gtest.h>

#include "brand/brand.h"
#include "locale/locale.h"
#include "../scrivcfg/testing.h"

namespace {

using namespace scrivcfg_test;
using road::ExitError;

class Settle : public TempTree {
protected:
    // The run points at the fixture's environment instead of copying it, so a variable changed in
    // env later is visible to the run. The clock is fixed, which lets a test compare the time in
    // the options exactly.
    road::Run run() {
        road::Run r;
        r.env = &env;
        r.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
        return r;
    }
    // Both helpers replace the whole file and return its path, which the tests put into the error
    // texts they expect.
    std::string global(const std::string& text) { return put("home/.config/scrivlet/config.yaml", text); }
    std::string project(const std::string& text) { return put("work/.scrivlet/config.yaml", text); }
};

// Stands in for a document's settings. ref() hands out references to these fields and a pointer to
// warnings, so the Doc must outlive the settle call, and the filled values are read back from it
// afterwards.
struct Doc {
    std::string style, lang;
    int64_t paper = 0;
    std::vector<blocks::Error> warnings;
    road::DocSettings ref() { return {style, lang, paper, &warnings}; }
};

// Two results are checked per row. wantOption is what overrides the document, 0 when neither flag
// nor variable does; wantDoc is the document's own width after blanks are filled. With flag 58,
// variable \"80\" and a blank document, the option is 58 while the document gets the built-in 80:
// an override is not written into the document.
TEST_F(Settle, PaperPrecedence) {
    // Command line, environment, the document, the printer entry, the settings files, 80.
    struct Row {
        const char* name;
        int64_t flag;
        const char* envPaper;  // null: unset
        int64_t doc;
        int64_t printer;
        const char* globalText;
        int64_t wantOption, wantDoc;
    } rows[] = {
        {"flag beats document", 58, nullptr, 80, 0, "", 58, 80},
        {"environment beats document", 0, "58", 80, 0, "", 58, 80},
        {"flag beats environment", 58, "80", 0, 0, "", 58, 80},
        {"printer fills the document", 0, nullptr, 0, 58, "paper: 80\n", 0, 58},
        {"no printer: the settings file", 0, nullptr, 0, 0, "paper: 58\n", 0, 58},
        {"document beats printer", 0, nullptr, 80, 58, "", 0, 80},
        {"built-in", 0, nullptr, 0, 0, "", 0, 80},
        {"environment text not a number", 0, "wide", 0, 0, "paper: 58\n", 0, 58},
        {"empty environment", 0, "", 0, 0, "", 0, 80},
        {"null in the file", 0, nullptr, 0, 0, "paper:\n", 0, 80},
        {"dots in the file", 0, nullptr, 0, 0, "paper: 384\n", 0, 384},
        {"a bad file value the document doesn't need", 0, nullptr, 58, 0, "paper: 60\n", 0, 58},
        {"a bad file value the printer covers", 0, nullptr, 0, 80, "paper: 60\n", 0, 80},
    };
    for (const Row& r : rows) {
        global(r.globalText);
        // The variable has to go before each row, or a row with a null envPaper would still see
        // the width of an earlier one.
        env.Vars.erase("SCRIVLET_PAPER");
        if (r.envPaper) env.Vars["SCRIVLET_PAPER"] = r.envPaper;
        road::Run rn = run();
        rn.paper = r.flag;
        Doc d;
        d.paper = r.doc;
        auto o = road::settle(rn, d.ref(), r.printer);
        EXPECT_EQ(o.Paper, r.wantOption) << r.name;
        EXPECT_EQ(d.paper, r.wantDoc) << r.name;
    }
}

// A paper the settings files give that no style has is refused where it is written, not
// later as a fault of the document.
TEST_F(Settle, PaperOfTheSettingsFilesIsChecked) {
    struct Row {
        std::string global, project, want;
    } rows[] = {
        {"lang: en\npaper: 60\n", "", "HOME:2: paper is 80 or 58, not \"60\""},
        {"paper: 0\n", "", "HOME:1: paper is 80 or 58, not \"0\""},
        {"paper: 99999999999999999999\n", "", "HOME:1: paper is 80 or 58, not \"99999999999999999999\""},
        // The file that wins is the one named.
        {"paper: 58\n", "style: modern\npaper: 81\n", "WORK:2: paper is 80 or 58, not \"81\""},
        {"paper: 61\n", "paper: 80\n", ""},
    };
    for (const Row& r : rows) {
        const std::string home = global(r.global);
        const std::string work = project(r.project);
        road::Run rn = run();
        rn.projectDir = root + "/work";
        Doc d;
        // Stays empty when settle returns normally, which is what the last row wants: the
        // project's 80 wins, so the global file's 61 is never judged.
        std::string got;
        try {
            road::settle(rn, d.ref(), 0);
        } catch (const ExitError& e) {
            EXPECT_EQ(e.Code, 2);
            got = e.what();
        }
        std::string want = r.want;
        if (want.starts_with("HOME")) want.replace(0, 4, home);
        if (want.starts_with("WORK")) want.replace(0, 4, work);
        EXPECT_EQ(got, want) << r.global << r.project;
    }
}

// A paper that is no whole number, in a settings file or the environment, counts as not set:
// the page takes the next width in line and a warning says where the value was written. A
// value that nothing consults says nothing.
TEST_F(Settle, PaperThatIsNoNumberCountsAsUnset) {
    // A value that is no number doesn't fall through from one settings file to the next. With 58
    // in the global file and 0x3A in the project's, the project's wins, counts as unset and leaves
    // the built-in 80, not 58. A bad variable is different: the document or the files below it
    // still supply the width. The variable warns even when the document has its own paper, because
    // it is consulted first.
    struct Row {
        std::string name, global, project;
        const char* envPaper;  // null: unset
        int64_t doc, printer;
        int64_t wantOption, wantDoc;
        std::string warning;  // HOME, WORK: the settings files
    } rows[] = {
        {"a file's word", "paper: wide\n", "", nullptr, 0, 0, 0, 80,
         "paper: \"wide\" isn't a whole number, so it is not used (HOME:1)"},
        {"the winning file's", "paper: 58\n", "lang: en\npaper: 0x3A\n", nullptr, 0, 0, 0, 80,
         "paper: \"0x3A\" isn't a whole number, so it is not used (WORK:2)"},
        {"a fraction", "paper: 58.0\n", "", nullptr, 0, 0, 0, 80,
         "paper: \"58.0\" isn't a whole number, so it is not used (HOME:1)"},
        {"the variable's", "paper: 58\n", "", "wide", 0, 0, 0, 58,
         "paper: \"wide\" isn't a whole number, so it is not used (SCRIVLET_PAPER)"},
        {"the variable's over the document's", "", "", "80mm", 58, 0, 0, 58,
         "paper: \"80mm\" isn't a whole number, so it is not used (SCRIVLET_PAPER)"},
        {"a file's the document covers", "paper: wide\n", "", nullptr, 58, 0, 0, 58, ""},
        {"a file's the printer covers", "paper: wide\n", "", nullptr, 0, 58, 0, 58, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string home = global(r.global), work = project(r.project);
        env.Vars.erase("SCRIVLET_PAPER");
        if (r.envPaper) env.Vars["SCRIVLET_PAPER"] = r.envPaper;
        road::Run rn = run();
        rn.projectDir = root + "/work";
        Doc d;
        d.paper = r.doc;
        const blocks::Options o = road::settle(rn, d.ref(), r.printer);
        EXPECT_EQ(o.Paper, r.wantOption);
        EXPECT_EQ(d.paper, r.wantDoc);
        std::string want = r.warning;
        // The path sits in parentheses at the end of a warning, so the placeholder is searched
        // for, not expected at the start as in the error texts.
        if (auto at = want.find("HOME"); at != std::string::npos) want.replace(at, 4, home);
        if (auto at = want.find("WORK"); at != std::string::npos) want.replace(at, 4, work);
        // Joining the texts of all warnings makes the comparison cover their number too: an extra
        // or repeated one breaks the match, and an empty want demands that there are none.
        std::string got;
        for (const blocks::Error& w : d.warnings) got += w.Text();
        EXPECT_EQ(got, want);
    }
}

// A style or paper no style has is blamed on where it was set, not on the document: the flag
// (a usage error), the variable or the settings file and line (a settings error).
TEST_F(Settle, StyleAndPaperAreBlamedWhereTheyWereSet) {
    // The exit code tells the sources apart: 1 for a flag, 2 for a variable or a settings file.
    // The message starts with the flag, the variable or the file and line, and a near miss such as
    // \"hnd\" also gets a suggestion.
    struct Row {
        const char* flagStyle;
        const char* envStyle;  // null: unset
        const char* envPaper;  // null: unset
        const char* projectText;
        const char* docStyle;
        int code;          // 0: settles
        std::string want;  // WORK: the project's file
    } rows[] = {
        {"hnd", nullptr, nullptr, "", "", 1,
         "--style: unknown style \"hnd\"; built-in styles: modern, handwritten; did you mean hand?"},
        {"", "fancy", nullptr, "", "", 2, "SCRIVLET_STYLE: unknown style \"fancy\"; built-in styles: modern, handwritten"},
        {"", nullptr, nullptr, "lang: en\nstyle: fancy\n", "", 2,
         "WORK:2: unknown style \"fancy\"; built-in styles: modern, handwritten"},
        {"", nullptr, "60", "", "", 2, "SCRIVLET_PAPER: paper is 80 or 58, not \"60\""},
        // What is not used is not judged: the document's own style, a flag's over the file's.
        {"", nullptr, nullptr, "style: fancy\n", "hand", 0, ""},
        {"modern", nullptr, nullptr, "style: fancy\n", "", 0, ""},
        // A variable that is no number is passed over; dots are a width too.
        {"", nullptr, "wide", "", "", 0, ""},
        {"", nullptr, "384", "", "", 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        const std::string work = project(r.projectText);
        // Both variables are cleared because a row may set either one; a style left behind would
        // decide the result of the rows after it.
        env.Vars.erase("SCRIVLET_STYLE");
        env.Vars.erase("SCRIVLET_PAPER");
        if (r.envStyle) env.Vars["SCRIVLET_STYLE"] = r.envStyle;
        if (r.envPaper) env.Vars["SCRIVLET_PAPER"] = r.envPaper;
        road::Run rn = run();
        rn.projectDir = root + "/work";
        rn.style = r.flagStyle;
        Doc d;
        d.style = r.docStyle;
        // Stays 0 unless settle throws, so the rows that should settle are checked by the same two
        // comparisons as the failing ones.
        int code = 0;
        std::string got;
        try {
            road::settle(rn, d.ref(), 0);
        } catch (const ExitError& e) {
            code = e.Code;
            got = e.what();
        }
        std::string want = r.want;
        if (want.starts_with("WORK")) want.replace(0, 4, work);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(got, want);
    }
}

// As with paper, the option holds the override and the document is filled from the files. In the
// row where the flag beats the environment, the option is handwritten and the document gets the
// built-in modern. The style is kept as written: \"hand\" in the project file arrives as \"hand\",
// not as its full name.
TEST_F(Settle, StyleAndLangPrecedence) {
    struct Row {
        const char* name;
        const char* flag;
        const char* envStyle;
        const char* doc;
        const char* globalText;
        const char* wantOption;
        const char* wantDoc;
    } rows[] = {
        {"document beats files", "", nullptr, "handwritten", "style: modern\n", "", "handwritten"},
        {"environment beats document", "", "modern", "handwritten", "", "modern", "handwritten"},
        {"flag beats environment", "handwritten", "modern", "", "", "handwritten", "modern"},
        {"files fill the document", "", nullptr, "", "style: handwritten\n", "", "handwritten"},
        {"project beats global", "", nullptr, "", "style: modern\n", "", "hand"},
        {"built-in", "", nullptr, "", "", "", "modern"},
    };
    for (const Row& r : rows) {
        global(r.globalText);
        // One row alone has a project file, and it is picked by its name, so renaming that row
        // here or in the table needs both changed. Elsewhere the folder is removed, since a
        // leftover project file would beat the global one.
        if (std::string(r.name) == "project beats global")
            project("style: hand\n");
        else
            std::filesystem::remove_all(p("work/.scrivlet"));
        env.Vars.erase("SCRIVLET_STYLE");
        if (r.envStyle) env.Vars["SCRIVLET_STYLE"] = r.envStyle;
        road::Run rn = run();
        rn.style = r.flag;
        Doc d;
        d.style = r.doc;
        auto o = road::settle(rn, d.ref(), 0);
        EXPECT_EQ(o.Style, r.wantOption) << r.name;
        EXPECT_EQ(d.style, r.wantDoc) << r.name;
    }
    // Languages follow the same road.
    global("lang: es\n");
    // The variable and the file disagree on purpose: \"el\" from the environment becomes the
    // option, while the blank document takes \"es\" from the file. Further down, without the
    // variable, the document's own \"he\" stays and the option is empty.
    env.Vars["SCRIVLET_LANG"] = "el";
    road::Run rn = run();
    Doc d;
    auto o = road::settle(rn, d.ref(), 0);
    EXPECT_EQ(o.Lang, "el");
    EXPECT_EQ(d.lang, "es");
    env.Vars.erase("SCRIVLET_LANG");
    road::Run rn2 = run();
    Doc d2;
    d2.lang = "he";
    o = road::settle(rn2, d2.ref(), 0);
    EXPECT_EQ(o.Lang, "");
    EXPECT_EQ(d2.lang, "he");
}

// These fields have no counterpart in DocSettings, so they go straight from the run into the
// options. The fields after the time check what settle leaves at rest: no art without a mascot, no
// probe and no screen, yet locales and the brand finder are there even with no settings files.
TEST_F(Settle, CommandLineFieldsPassThrough) {
    road::Run rn = run();
    rn.dir = "rtl";
    rn.seed = "s1";
    rn.tune = {{"knockout", "12"}};
    Doc d;
    auto o = road::settle(rn, d.ref(), 0);
    EXPECT_EQ(o.Dir, "rtl");
    EXPECT_EQ(o.Seed, "s1");
    EXPECT_EQ(o.Tune, rn.tune);
    ASSERT_TRUE(o.Now.has_value());
    EXPECT_EQ(*o.Now, rn.now());
    EXPECT_TRUE(o.Art.empty());
    EXPECT_EQ(o.Probe, nullptr);
    EXPECT_EQ(o.Screen, 0);
    ASSERT_TRUE(o.Locales);
    EXPECT_TRUE(o.Brands);
}

// A relative path is resolved against a base that depends on its source: a settings file's value
// against the folder of that file, a variable's or a flag's against the working folder. A leading
// ~/ means the home folder and an absolute path is kept. None of the pictures exist, so a path is
// settled without looking for its file.
TEST_F(Settle, Mascot) {
    struct Row {
        const char* name;
        const char* flag;
        const char* envMascot;
        const char* projectText;
        std::string want;
    } rows[] = {
        {"file value beside the file", "", nullptr, "mascot: pics/m.png\n", p("work/.scrivlet/pics/m.png")},
        {"environment from the working folder", "", "pics/m.png", "mascot: x.png\n", p("work/pics/m.png")},
        {"flag with the home folder", "~/m.png", "e.png", "mascot: x.png\n", p("home/m.png")},
        {"flag relative", "a/m.png", "e.png", "mascot: x.png\n", p("work/a/m.png")},
        {"file value from home", "", nullptr, "mascot: ~/h.png\n", p("home/h.png")},
        {"file value absolute", "", nullptr, "mascot: /abs/m.png\n", "/abs/m.png"},
        {"empty text", "", nullptr, "mascot: ''\n", ""},
        {"null", "", nullptr, "mascot:\n", ""},
        {"none", "", nullptr, "", ""},
    };
    for (const Row& r : rows) {
        project(r.projectText);
        env.Vars.erase("SCRIVLET_MASCOT");
        if (r.envMascot) env.Vars["SCRIVLET_MASCOT"] = r.envMascot;
        road::Run rn = run();
        rn.mascot = r.flag;
        // The path is checked twice, from mascot itself and as settle passes it on. An empty path
        // must leave Art without an entry, not with an empty one.
        EXPECT_EQ(road::mascot(rn, road::conf(rn)), r.want) << r.name;
        Doc d;
        auto o = road::settle(rn, d.ref(), 0);
        if (r.want.empty())
            EXPECT_TRUE(o.Art.empty()) << r.name;
        else
            EXPECT_EQ(o.Art, (std::map<std::string, std::string>{{"mascot", r.want}})) << r.name;
    }
}

// Follows the configuration a run holds: loaded by the first conf call, returned by the later
// ones, and left unset when loading throws. The same object must come back even after its file has
// changed.
TEST_F(Settle, ConfLoadsOnceAndCodesItsFailures) {
    global("style: handwritten\n");
    road::Run rn = run();
    const scrivcfg::Config& c = road::conf(rn);
    EXPECT_EQ(c.Get("style").Node->Value, "handwritten");
    global("style: modern\n");
    EXPECT_EQ(&road::conf(rn), &c);  // kept for the run
    EXPECT_EQ(road::conf(rn).Get("style").Node->Value, "handwritten");

    // Command-line settings become the flags layer.
    road::Run flagged = run();
    flagged.style = "s";
    flagged.lang = "l";
    flagged.printer = "desk";
    flagged.paper = 58;
    flagged.offline = true;
    flagged.dir = "rtl";
    // This refers into the configuration held by flagged, so the run has to stay alive while fl is
    // used. Origins maps each setting to the flag that gave it; dir is set on the run too but has
    // no entry, as it is not a setting.
    const auto& fl = road::conf(flagged).Layers[0];
    EXPECT_EQ(*fl.Origins, (std::map<std::string, std::string>{{"fonts.offline", "--offline"},
                                                                {"lang", "--lang"},
                                                                {"paper", "--paper"},
                                                                {"printer", "--printer"},
                                                                {"style", "--style"}}));
    EXPECT_TRUE(road::conf(flagged).Bool("fonts.offline", false));

    // A file named on the command line that can't be found is a usage error with code 1, while a
    // settings file that can't be parsed, as further down, gives 2. The exit error still carries
    // the configuration error inside, which text::Is finds.
    road::Run missing = run();
    missing.config = "no/such.yaml";
    try {
        road::conf(missing);
        FAIL() << "no error";
    } catch (const ExitError& e) {
        EXPECT_EQ(e.Code, 1);
        EXPECT_STREQ(e.what(), "--config no/such.yaml: no such file or directory");
        EXPECT_TRUE(text::Is<scrivcfg::Error>(e));
    }
    EXPECT_FALSE(missing.cfg);

    std::string g = global("style: [\n");
    road::Run broken = run();
    try {
        road::conf(broken);
        FAIL() << "no error";
    } catch (const ExitError& e) {
        EXPECT_EQ(e.Code, 2);
        EXPECT_EQ(std::string(e.what()),
                  g + ": line 2: did not find expected node content (scrivlet config doctor shows more)");
    }
    EXPECT_FALSE(broken.cfg);  // nothing kept: the next call loads again
    global("style: fine\n");
    EXPECT_EQ(road::conf(broken).Get("style").Node->Value, "fine");

    // settle passes a load failure on.
    road::Run again = run();
    again.config = "no/such.yaml";
    Doc d;
    EXPECT_THROW(road::settle(again, d.ref(), 0), ExitError);
}

// Of the three candidates only the project's folder counts at first: the one under cfg is a plain
// file and the one in the home folder doesn't exist yet. Folders are looked up when assetDirs is
// called, so a second call on the same configuration finds the new one, after the project's.
TEST_F(Settle, AssetFolders) {
    mkdir("work/.scrivlet/assets");
    mkdir("home/.config/scrivlet");
    put("cfg/assets", "a file, not a folder");
    road::Run rn = run();
    rn.config = p("cfg");
    road::conf(rn);
    EXPECT_EQ(rn.assetDirs, (std::vector<std::string>{p("work/.scrivlet/assets")}));
    mkdir("home/.config/scrivlet/assets");
    EXPECT_EQ(scrivcfg::assetDirs(*rn.cfg, env),
              (std::vector<std::string>{p("work/.scrivlet/assets"), p("home/.config/scrivlet/assets")}));
    // A relative folder is made absolute.
    env.Dir = p("work");
    road::Run rel = run();
    rel.config = "../cfg2";
    mkdir("cfg2/assets");
    {
        // Changes the working folder for this block alone. From work, ../cfg2 is the cfg2 beside
        // it; the check afterwards runs in the former folder, where a path kept relative would no
        // longer match.
        const support::InFolder in(p("work"));
        road::conf(rel);
    }
    EXPECT_EQ(rel.assetDirs.front(), p("cfg2/assets"));
}

// Both files define the same locale with a different label, so the text that comes back shows
// which layer won.
TEST_F(Settle, Locales) {
    put("home/.config/scrivlet/locales/xx.yaml", "locale: xx\nlabels:\n  total: GLOBAL\n");
    put("work/.scrivlet/locales/xx.yaml", "locale: xx\nlabels:\n  total: PROJECT\n");
    road::Run rn = run();
    Doc d;
    auto o = road::settle(rn, d.ref(), 0);
    ASSERT_TRUE(o.Locales);
    auto loc = o.Locales->Get("xx");
    EXPECT_TRUE(loc.Known());
    EXPECT_EQ(loc.Label("total"), "PROJECT");  // higher layers are added later and win
    EXPECT_TRUE(o.Locales->Get("el").Known());  // the built-in files stay

    // A bad file fails every render, whatever its language.
    std::string bad = put("home/.config/scrivlet/locales/yy.yaml", "locale: yy\nwhat: 1\n");
    road::Run rn2 = run();
    try {
        road::settle(rn2, d.ref(), 0);
        FAIL() << "no error";
    } catch (const ExitError& e) {
        EXPECT_EQ(e.Code, 2);
        std::string m = e.what();
        EXPECT_NE(m.find("yy.yaml"), std::string::npos) << m;
        EXPECT_NE(m.find("(scrivlet config doctor checks every locale file)"), std::string::npos) << m;
    }
}

// The kits overlap on purpose. For acme the project's .yaml must win over both the .yml beside it
// and the global kit, while lowly shows that a .yml in the global folder is found when nothing
// else has the name. secret.yaml lies just outside brands/, so \"../secret\" would reach a real
// file if names were joined to the folder unchecked.
TEST_F(Settle, BrandFinder) {
    put("work/.scrivlet/brands/acme.yaml", "name: Project Acme\n");
    put("work/.scrivlet/brands/acme.yml", "name: Project Acme yml\n");
    put("home/.config/scrivlet/brands/acme.yaml", "name: Global Acme\n");
    put("home/.config/scrivlet/brands/lowly.yml", "name: Lowly\nlogo: l.png\n");
    put("home/.config/scrivlet/assets/l.png", "png");
    put("home/.config/scrivlet/brands/broken.yaml", "colour: red\n");
    put("home/.config/scrivlet/secret.yaml", "name: Outside\n");
    road::Run rn = run();
    Doc d;
    auto o = road::settle(rn, d.ref(), 0);
    ASSERT_TRUE(o.Brands);
    EXPECT_EQ(o.Brands("acme")->Name, "Project Acme");
    auto low = o.Brands("lowly");
    EXPECT_EQ(low->Name, "Lowly");
    EXPECT_EQ(low->path(low->Logo), p("home/.config/scrivlet/assets/l.png"));  // found in assets/

    try {
        o.Brands("nope");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "no brand kit \"nope\" (add brands/nope.yaml to .scrivlet/ or ~/.config/scrivlet/; "
                     "scrivlet config which lists the folders)");
    }
    // A kit that exists but can't be read is a different error from a missing one: it must name
    // the file, so the user knows which to mend.
    try {
        o.Brands("broken");
        FAIL();
    } catch (const brand::Error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.yaml: "), std::string::npos);
    }
    // Names from documents cannot leave the brands/ folders.
    for (const char* bad : {"../secret", "a/b", "..", "a\\b", "", "x..y"}) {
        try {
            o.Brands(bad);
            FAIL() << bad;
        } catch (const scrivcfg::Error& e) {
            EXPECT_NE(std::string(e.what()).find("isn't a brand kit name"), std::string::npos) << e.what();
        }
    }
    // Each call reads the file again.
    put("work/.scrivlet/brands/acme.yaml", "name: Changed\n");
    EXPECT_EQ(o.Brands("acme")->Name, "Changed");
}

}  // namespace

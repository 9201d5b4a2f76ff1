// The init and config commands through cli::run, in a home and working folder of the test's
// own; the failures of a read-only or full file system through the built program in a mount
// namespace of the test's own.
#include "cli/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "capture.h"
#include "json/read.h"
#include "support/run.h"

namespace {

using support::shellQuote;

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// What the doctor prints when no layer has a printer. It carries its own newline, so expected
// outputs can be joined from it; the line-by-line test adds one to its split line before
// comparing.
constexpr const char* kNoPrinter =
    "info  printer: no printer set up; rendering with -o works, printing needs a printers: entry\n";
// The doctor's closing words, with the blank line before them. They follow warnings and infos too,
// but not an ERROR finding, so tests that end with exit 2 leave them out.
constexpr const char* kNoProblems =
    "\nno problems found (doctor never contacts a printer; scrivlet printer status does)\n";

// What init makes in the settings folder, in its order.
const Words kInitMade = {"config.yaml", "README.md", "templates/", "blocks/", "brands/", "locales/", "assets/"};

// Fixture for the in-process tests. A run's exit code is the return value of run, and its output
// is left in cap, so a check on cap speaks of the latest run. Files are laid out through t, with
// the working folder at work and the home folder at home below it.
class Config : public clitest::FrontEnd {
protected:
    // The run reads the process environment and working folder: ours, with no settings from
    // the environment.
    Config() : FrontEnd("config-cmd", "work") {}
    // A short name for the temporary folder inside home. It can be bound here because the base
    // class, which holds home, is built first.
    const support::TempDir& t = home.t;

    // Goes through home, which also sets up the rest of the environment. An empty optional stands
    // for an unset variable.
    void setEnv(const std::string& name, const std::optional<std::string>& v) { home.set(name, v); }

    // The standard output of a run that must succeed.
    std::string out(const Words& words) {
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and can't
        // be used in a function that returns a string. A failed run is reported with its error
        // text and the test goes on with what was captured.
        EXPECT_EQ(run(words), 0) << cap.err;
        return cap.out;
    }
    // Runs the words in their JSON form and parses standard output. Standard error must be empty,
    // so a warning that leaks there in JSON mode fails the test, and the exit code must be 0, so
    // failing commands are run by hand instead.
    json::Value outJSON(const Words& words) {
        EXPECT_EQ(run(asJSON(words)), 0) << cap.out << cap.err;
        EXPECT_EQ(cap.err, "");
        return json::Read(cap.out);
    }
    // The full path of the settings folder, or of an entry in it. With no argument there is no
    // slash at the end: global("config.yaml") ends in scrivlet/config.yaml, global() in scrivlet.
    std::string global(const std::string& rel = "") const {
        return t.p("home/.config/scrivlet") + (rel.empty() ? "" : "/" + rel);
    }
    // init's lines for entries of the settings folder, each said made or found in the given
    // way ("created  " or "kept     ").
    std::string initLines(const std::string& how, const Words& names) const {
        // Both ways of saying it are padded to nine characters, so the paths line up whichever is
        // used. The entries keep the order of the list given.
        std::string lines;
        for (const std::string& n : names) lines += how + global(n) + "\n";
        return lines;
    }
    // The form with a tilde, which the tables and the doctor's lines on single files use. JSON and
    // error messages are expected with the full path from global instead.
    std::string shortGlobal(const std::string& rel) const { return "~/.config/scrivlet/" + rel; }
};

TEST_F(Config, InitSaysWhatItMadeThenWhatItKept) {
    // A word after init is refused before anything is made.
    EXPECT_EQ(run({"init", "now"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet init [--project] takes no arguments\n");
    EXPECT_FALSE(fs::exists(t.p("home/.config")));

    // Taken once as a plain string, since the next-step line, the already-set-up line and the JSON
    // dir all name the folder without a slash at the end.
    const std::string g = global();
    EXPECT_EQ(out({"init"}),
              initLines("created  ", kInitMade) +
                  "\nnext: edit " + g + "/config.yaml, then run scrivlet config doctor\n");
    EXPECT_EQ(cap.err, "");
    // The second run finds all seven entries, so the next-step line gives way to the one saying
    // nothing changed.
    EXPECT_EQ(out({"init"}),
              initLines("kept     ", kInitMade) +
                  g + " is already set up; nothing changed\n");

    // A config.yaml of the user's own (one that config migrate wrote, say) stays; the rest is
    // made and the next step named.
    fs::remove_all(g);
    t.put("home/.config/scrivlet/config.yaml", "paper: 58\n");
    const std::string third = out({"init"});
    // Cuts the output just after the line that holds "kept". That gives the six created lines and
    // the one kept line, which shows that made entries are listed before found ones, though
    // config.yaml comes first in kInitMade.
    EXPECT_EQ(third.substr(0, third.find('\n', third.find("kept")) + 1),
              initLines("created  ", Words(kInitMade.begin() + 1, kInitMade.end())) +
                  initLines("kept     ", {"config.yaml"}));
    EXPECT_TRUE(third.ends_with("\nnext: edit " + g + "/config.yaml, then run scrivlet config doctor\n")) << third;
    // The user's content must come through unchanged, not be replaced by the file init would
    // write.
    EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), "paper: 58\n");

    // The run before completed the folder, so this one makes nothing: created is empty and kept
    // has all seven entries.
    const json::Value v = outJSON({"init"});
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("dir").AsString(), g);
    // The kind is checked apart from the size, so that a null in place of an empty array is
    // caught.
    EXPECT_EQ(v.At("created").kind(), json::Value::Kind::Array);
    EXPECT_EQ(v.At("created").Size(), 0u);
    ASSERT_EQ(v.At("kept").Size(), 7u);
    // The last of the seven, in the order of kInitMade. A folder keeps its closing slash in JSON
    // as in the text.
    EXPECT_EQ(v.At("kept").At(6).AsString(), g + "/assets/");
}

// Checks init and the settings loader against each other: what init makes for a project folder
// must be what config path then reports as the project layer.
TEST_F(Config, InitProjectSetsUpTheFolderTheLoaderReads) {
    const std::string here = out({"init", "--project"});
    // Without --project-dir the folder is made in the working folder and named by its full path.
    // With the option, below, the path is printed relative, as it was given.
    EXPECT_EQ(here.substr(0, here.find('\n') + 1), "created  " + t.p("work/.scrivlet/config.yaml") + "\n");
    EXPECT_TRUE(fs::is_directory(t.p("work/.scrivlet/blocks")));

    // site and site/.scrivlet name the same folder, for init and for the loader alike.
    const std::string site = out({"init", "--project", "--project-dir", "site"});
    // A folder named site gets .scrivlet added to it, and neither folder existed before. Naming
    // site/.scrivlet outright must not add it a second time.
    EXPECT_EQ(site.substr(0, site.find('\n') + 1), "created  site/.scrivlet/config.yaml\n");
    EXPECT_TRUE(out({"init", "--project", "--project-dir", "site/.scrivlet"})
                    .ends_with("\nsite/.scrivlet is already set up; nothing changed\n"))
        << cap.out;
    EXPECT_TRUE(fs::is_regular_file(t.p("work/site/.scrivlet/README.md")));
    t.put("work/site/.scrivlet/config.yaml", "paper: 58\n");
    // Layers are listed from strongest to weakest: flags at 0, the environment at 1, the project
    // at 2. Both spellings must give the same file path there, not only the same file.
    for (const char* dir : {"site", "site/.scrivlet"}) {
        const json::Value layers = outJSON({"config", "path", "--project-dir", dir});
        EXPECT_EQ(layers.At(2).At("layer").AsString(), "project");
        EXPECT_EQ(layers.At(2).At("file").AsString(), "site/.scrivlet/config.yaml");
        EXPECT_TRUE(layers.At(2).At("exists").AsBool());
    }
}

// Lays three layers over each other: built-in values, a global file that sets style and paper, and
// a --style flag. The table must name the winner of each setting and, in brackets, the layers it
// hides.
TEST_F(Config, WhichTellsWhereEachSettingComesFrom) {
    t.put("home/.config/scrivlet/config.yaml", "style: hand\npaper: 58\n");
    // paper is on the second line of the file, so its origin ends in :2. style is in the file too,
    // but the flag beats it, so the file appears only among the layers it is over.
    const std::string table = out({"config", "which", "--style", "modern"});
    EXPECT_EQ(table,
              "lang                en      built-in  built-in\n"
              "output.band_height  256     built-in  built-in\n"
              "output.cut          true    built-in  built-in\n"
              "output.cut_feed     64      built-in  built-in\n"
              "output.feed_after   0       built-in  built-in\n"
              "paper               58      global    ~/.config/scrivlet/config.yaml:2  (over built-in)\n"
              "style               modern  flags     --style  (over global, built-in)\n");
    // config with no subcommand gives the same table as config which.
    EXPECT_EQ(out({"config", "--style", "modern"}), table);
    // show is another word for which. The two runs may happen in either order, as C++ leaves the
    // order of arguments open; the check on cap.out below holds either way because both must print
    // the same line.
    EXPECT_EQ(out({"config", "show", "style", "--style", "modern"}),
              out({"config", "which", "style", "--style", "modern"}));
    EXPECT_EQ(cap.out, "style  modern  flags  --style  (over global, built-in)\n");

    // A key keeps itself and what lies below it, nothing else.
    const std::string output = out({"config", "which", "output"});
    // The four lines are band_height, cut, cut_feed and feed_after, all below output.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4);
    EXPECT_EQ(output.find("lang"), std::string::npos);
    // Rows come out sorted by key, not in the order asked for, and the columns are only as wide as
    // the chosen rows need.
    EXPECT_EQ(out({"config", "which", "paper", "lang"}),
              "lang   en  built-in  built-in\n"
              "paper  58  global    ~/.config/scrivlet/config.yaml:2  (over built-in)\n");
    // A key matches whole parts between dots, not any beginning: out doesn't stand for output.
    EXPECT_EQ(run({"config", "which", "out"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no setting out (scrivlet config which lists them all)\n");
    // When no key matches, the message names every key that was asked for, joined by commas.
    EXPECT_EQ(run({"config", "which", "out", "nope"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no setting out, nope (scrivlet config which lists them all)\n");
    // printer is a setting, not a folder kind.
    EXPECT_EQ(run({"config", "which", "printer"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no setting printer (scrivlet config which lists them all)\n");

    // JSON: the raw origin, and an empty list rather than a failure.
    const json::Value v = outJSON({"config", "which", "paper", "style"});
    // This run has no --style flag, so style falls back to the global file's hand and hides one
    // layer, the built-in one.
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_EQ(v.At(0).At("key").AsString(), "paper");
    EXPECT_EQ(v.At(0).At("where").AsString(), global("config.yaml") + ":2");
    EXPECT_EQ(v.At(0).At("layer").AsString(), "global");
    EXPECT_EQ(v.At(1).At("value").AsString(), "hand");
    EXPECT_EQ(v.At(1).At("shadows").Size(), 1u);
    // The same kind of unknown key that ends with exit 1 in text form succeeds here, since outJSON
    // demands exit 0.
    EXPECT_EQ(outJSON({"config", "which", "nosuchkey"}).Size(), 0u);
    EXPECT_EQ(cap.out, "[]\n");
}

// The second use of which: a kind and a name instead of a setting. It searches the project folder,
// the global folder and the built-ins in that order, and lists the hits that lost below the
// winner.
TEST_F(Config, WhichNamesTheFileThatProvidesATemplateBlockBrandOrLocale) {
    for (const char* kind : {"template", "templates", "block", "brand", "locales"}) {
        // A kind without a name is a usage error. The loop covers singular and plural spellings,
        // since both are accepted.
        EXPECT_EQ(run({"config", "which", kind}), 1) << kind;
        std::string k = kind;
        // The message has the kind in the singular: templates becomes template and locales becomes
        // locale, while block and brand stay as they are.
        if (k.ends_with("s")) k.pop_back();
        EXPECT_EQ(cap.err, "scrivlet: scrivlet config which " + k + " NAME\n");
    }
    EXPECT_EQ(out({"config", "which", "template", "note"}), "template note -> built-in note (built-in)\n");
    // A hyphen in a template's name is turned into an underscore before the search, and the answer
    // shows the name in that form.
    EXPECT_EQ(out({"config", "which", "template", "packing-slip"}),
              "template packing_slip -> built-in packing_slip (built-in)\n");
    // A built-in preset is found under the template kind too, but is labelled as a preset.
    EXPECT_EQ(out({"config", "which", "template", "todo"}), "template todo -> built-in preset todo (built-in)\n");
    EXPECT_EQ(out({"config", "which", "block", "header"}), "block header -> built-in block header (built-in)\n");
    EXPECT_EQ(out({"config", "which", "block", "kpi"}), "block kpi -> built-in block kpi (built-in)\n");

    // The project (found from the working folder) over the global folder over the built-ins.
    const std::string proj = t.p("work/.scrivlet");
    // Empty files are enough, because which goes by where a file is and what it is called and
    // doesn't need it to load.
    t.put("work/.scrivlet/templates/note.yaml", "");
    t.put("work/.scrivlet/blocks/card.yaml", "");
    t.put("home/.config/scrivlet/blocks/x-card.yml", "");
    t.put("home/.config/scrivlet/brands/acme.yaml", "");
    t.put("home/.config/scrivlet/brands/acme.yml", "");
    EXPECT_EQ(out({"config", "which", "template", "note"}),
              "template note -> " + proj + "/templates/note.yaml (project)\n"
              "  shadows built-in note (built-in)\n");
    // A block asked for as x-card is also found in a file called card. The project's card.yaml
    // therefore beats the global x-card.yml, though only the latter has the full name.
    EXPECT_EQ(out({"config", "which", "block", "x-card"}),
              "block x-card -> " + proj + "/blocks/card.yaml (project)\n"
              "  shadows " + shortGlobal("blocks/x-card.yml") + " (global)\n");
    // Two files of one name in the same folder: .yaml wins over .yml, and the other is still shown
    // as hidden.
    EXPECT_EQ(out({"config", "which", "brand", "acme"}),
              "brand acme -> " + shortGlobal("brands/acme.yaml") + " (global)\n"
              "  shadows " + shortGlobal("brands/acme.yml") + " (global)\n");
    // JSON lists the winner first and marks it with wins, the losers following in the order of the
    // search, with full paths in place of the tilde form.
    const json::Value v = outJSON({"config", "which", "brand", "acme"});
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_EQ(v.At(0).At("path").AsString(), global("brands/acme.yaml"));
    EXPECT_TRUE(v.At(0).At("wins").AsBool());
    EXPECT_EQ(v.At(1).At("path").AsString(), global("brands/acme.yml"));
    EXPECT_FALSE(v.At(1).At("wins").AsBool());
    EXPECT_EQ(v.At(1).At("layer").AsString(), "global");

    // The built-in English labels are no file of any layer.
    EXPECT_EQ(run({"config", "which", "locale", "en"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no locale named \"en\" in any layer\n");
    EXPECT_EQ(run({"config", "which", "block", "x-nothing"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no block named \"x-nothing\" in any layer\n");
}

TEST_F(Config, PathListsTheLayers) {
    // With no project folder there is no project row at all, where a missing global file still
    // gets one. The first two rows end in spaces: the state column is empty but the file column is
    // padded to its widest entry.
    EXPECT_EQ(out({"config", "path"}),
              "flags     command line                    \n"
              "env       environment                     \n"
              "global    ~/.config/scrivlet/config.yaml  missing\n"
              "chitwise  ~/.config/chitwise/config.yaml  missing\n"
              "built-in  built-in                        always\n");
    t.put("home/.config/scrivlet/config.yaml", "paper: 58\n");
    // The folder alone, with no config.yaml in it, is enough to make the project a layer; its file
    // is then reported as missing.
    t.mkdir("work/.scrivlet");
    setEnv("SCRIVLET_STYLE", "hand");
    const std::string proj = t.p("work/.scrivlet/config.yaml");
    // "command line" has 12 characters and columns are two spaces apart, so the padding is the
    // project path's length plus 2 minus 12. This holds only while that path is the longest in the
    // column.
    const std::string pad(proj.size() + 2 - 12, ' ');  // the widest file is the project's
    const std::string layers = out({"config", "layers", "--paper", "58"});
    // --paper on the command line turns the state of the flags layer from empty to set.
    EXPECT_EQ(layers.substr(0, layers.find('\n') + 1), "flags     command line" + pad + "set\n");
    EXPECT_NE(layers.find("\nenv       environment "), std::string::npos) << layers;
    // The "set" that comes right before the project row belongs to env, switched on by
    // SCRIVLET_STYLE. Matching across the line break checks the state and the order of the rows
    // together.
    EXPECT_NE(layers.find("  set\nproject   " + proj + "  missing\nglobal    ~/.config/scrivlet/config.yaml"),
              std::string::npos)
        << layers;
    EXPECT_NE(layers.find("found\nchitwise"), std::string::npos) << layers;

    // With a project there are six layers, so global moves to 3 and the built-in layer is 5. This
    // run has no --paper, which changes the state of the flags layer but not the number of rows.
    const json::Value v = outJSON({"config", "path"});
    ASSERT_EQ(v.Size(), 6u);
    EXPECT_EQ(v.At(2).At("layer").AsString(), "project");
    EXPECT_EQ(v.At(2).At("dir").AsString(), t.p("work/.scrivlet"));
    EXPECT_FALSE(v.At(2).At("exists").AsBool());
    EXPECT_EQ(v.At(3).At("file").AsString(), global("config.yaml"));
    EXPECT_TRUE(v.At(3).At("exists").AsBool());
    EXPECT_EQ(v.At(5).At("file").AsString(), "built-in");
    // The built-in layer has no file on disk, so exists is false even though the layer always
    // applies.
    EXPECT_FALSE(v.At(5).At("exists").AsBool());
}

// The same wrong subcommand is tried with sound settings and with broken ones. The first gives the
// usage error with exit 1, the second the settings error with exit 2, which shows that loading
// comes before the subcommand is looked up.
TEST_F(Config, SubcommandsLoadTheConfigurationFirst) {
    EXPECT_EQ(run({"config", "frobnicate"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet config has no subcommand \"frobnicate\" (scrivlet config [which [KEY | template NAME] | "
              "doctor | path | migrate])\n");
    // A --config file that isn't there is a mistake on the command line, exit 1, and stops the
    // doctor as well, unlike a broken global file.
    EXPECT_EQ(run({"config", "path", "--config", "missing.yaml"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: --config missing.yaml: no such file or directory\n");
    EXPECT_EQ(run({"config", "doctor", "--config", "missing.yaml"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: --config missing.yaml: no such file or directory\n");

    // A broken global file stops every subcommand but the doctor, which reports it.
    t.put("home/.config/scrivlet/config.yaml", "style: [hand\n");
    // migrate is among them: it doesn't get as far as looking for the older settings while the
    // present ones can't be parsed.
    for (const Words& w : {Words{"config", "frobnicate"}, Words{"config"}, Words{"config", "path"},
                           Words{"config", "migrate"}}) {
        EXPECT_EQ(run(w), 2) << w.back();
        EXPECT_TRUE(cap.err.starts_with("scrivlet: " + global("config.yaml") + ": ")) << cap.err;
        EXPECT_TRUE(cap.err.ends_with(" (scrivlet config doctor shows more)\n")) << cap.err;
    }
    // For the doctor a broken file is a finding and not a failure to run, so the message goes to
    // standard output and standard error stays empty. The exit code is still 2.
    EXPECT_EQ(run({"config", "doctor"}), 2);
    EXPECT_TRUE(cap.out.starts_with("ERROR global: " + global("config.yaml") + ": ")) << cap.out;
    EXPECT_EQ(cap.out.find("no problems found"), std::string::npos);
    EXPECT_EQ(cap.err, "");
}

// A settings file that is there but can't be read (here, too large) is an error naming it for
// every command that loads the settings, as a broken one is; none goes on without it.
TEST_F(Config, ASettingsFileThatCantBeReadStopsEveryCommand) {
    t.put("work/day.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // The padding is 8 << 20, or 8,388,608, spaces in a YAML comment. The content is valid, so
    // size is the only reason to refuse it. put returns the full path, which the message must
    // name.
    const std::string g = t.put("home/.config/scrivlet/config.yaml", "paper: 58\n#" + std::string(8 << 20, ' '));
    const std::string said = "scrivlet: read " + g + ": file too large (scrivlet config doctor shows more)\n";
    // One command from each family, the last being the short form with a file as the first word.
    // They must all say exactly the same, so no command may load the settings in a way of its own.
    for (const Words& w : {Words{"preview", "day.yaml", "-o", "day.png"}, Words{"config", "which", "paper"},
                           Words{"print", "day.yaml"}, Words{"printer", "list"}, Words{"day.yaml", "-n"}}) {
        EXPECT_EQ(run(w), 2) << w[0];
        EXPECT_EQ(cap.err, said) << w[0];
    }
    // validate fails with the same code, but only the cause is looked for in its message, not the
    // whole line.
    EXPECT_EQ(run({"validate", "day.yaml"}), 2);
    EXPECT_NE(cap.err.find("read " + g + ": file too large"), std::string::npos) << cap.err;
    // Nothing may be rendered with default settings once the file has been refused, so preview
    // must leave no picture behind.
    EXPECT_FALSE(fs::exists(t.p("work/day.png")));
    EXPECT_EQ(run({"config", "doctor"}), 2);
    EXPECT_NE(cap.out.find("ERROR global: read " + g + ": file too large\n"), std::string::npos) << cap.out;

    // A project file that names the printer, the same.
    fs::remove(g);
    // The global file is gone, so the project's is the only one that can stop the run. It names
    // the printer, and going on without it would send the job elsewhere or lose the reason for the
    // failure.
    const std::string pr = t.put("work/.scrivlet/config.yaml",
                                 "printers: {desk: {type: file, path: job.bin}}\n#" + std::string(8 << 20, ' '));
    EXPECT_EQ(run({"print", "day.yaml"}), 2);
    EXPECT_EQ(cap.err, "scrivlet: read " + pr + ": file too large (scrivlet config doctor shows more)\n");
    // The printer described in the refused file must not have been written to.
    EXPECT_FALSE(fs::exists(t.p("work/.scrivlet/job.bin")));
}

// A paper that is no whole number, in a settings file or the environment, counts as not set:
// the page is laid out as without it, and a warning says where it was written.
TEST_F(Config, APaperThatIsNoNumberIsWarnedAboutAndPassedOver) {
    t.put("work/day.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // Fixes the path the expected messages name. The content is written anew for each row below.
    const std::string g = t.put("home/.config/scrivlet/config.yaml", "lang: en\npaper: wide\n");
    struct Row {
        const char* variable;  // SCRIVLET_PAPER; null: unset
        std::string settings;
        // Page width in dots, the visible proof of which paper was used: 58 gives 384, and 576 is
        // the width when no layer has a usable paper.
        int64_t width;
        std::string warning;
    };
    // In the first row the file's value is dropped and the default page remains. In the second the
    // variable is dropped and the file's 58 takes its place. In the third the variable decides the
    // page, yet the file's bad value is still reported.
    const std::vector<Row> rows = {
        {nullptr, "lang: en\npaper: wide\n", 576, "paper: \"wide\" isn't a whole number, so it is not used (" + g + ":2)"},
        {"wide", "paper: 58\n", 384, "paper: \"wide\" isn't a whole number, so it is not used (SCRIVLET_PAPER)"},
        // The variable wins over the page; the file still fills the document (the studio's page).
        {"58", "paper: wide\n", 384, "paper: \"wide\" isn't a whole number, so it is not used (" + g + ":1)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.settings);
        t.put("home/.config/scrivlet/config.yaml", r.settings);
        // Set or cleared on every pass, so a variable from one row can't carry over to the next.
        setEnv("SCRIVLET_PAPER", r.variable ? std::optional<std::string>(r.variable) : std::nullopt);
        const json::Value v = outJSON({"preview", "day.yaml", "-o", "day.png"});
        EXPECT_EQ(v.At("width").AsInt(), r.width);
        std::string warnings;
        // All messages are joined, so the comparison fails on a second warning as well as on a
        // missing one.
        for (const json::Value& w : v.At("warnings").Items()) warnings += w.At("message").AsString();
        EXPECT_EQ(warnings, r.warning);
        // The same render in text form, where the warning goes to standard error instead of into
        // the result.
        EXPECT_EQ(run({"preview", "day.yaml", "-o", "day.png"}), 0);
        EXPECT_EQ(cap.err.find("warning: " + r.warning + "\n") != std::string::npos, !r.warning.empty()) << cap.err;
    }
}

// The switch --offline is named for itself, not for the setting it sets.
TEST_F(Config, WhichNamesTheOfflineSwitch) {
    // fonts stands for the settings below it, here only fonts.offline. The switch is accepted
    // before the command, and in the next run after it.
    EXPECT_EQ(out({"--offline", "config", "which", "fonts"}), "fonts.offline  true  flags  --offline\n");
    EXPECT_EQ(outJSON({"config", "which", "fonts.offline", "--offline"}).At(0).At("where").AsString(), "--offline");
}

// The project search stops at the home folder and at a folder of another user's: config path
// says why a project folder above was not read.
TEST_F(Config, PathSaysWhyAProjectFolderAboveIsPassedOver) {
    // Made in the root of the temporary folder, which is the parent of home. The search climbs
    // from home/site/deep and stops at home, so it never reaches this folder.
    t.mkdir(".scrivlet");
    t.mkdir("home/site/deep");
    // The search begins at the process's working folder, so that has to change; the paths given to
    // t don't depend on it.
    fs::current_path(t.p("home/site/deep"));
    const std::string layers = out({"config", "path"});
    EXPECT_EQ(layers.find("\nproject "), std::string::npos) << layers;
    // The explanation follows the table after a blank line and names both the folder passed over
    // and the home folder that stopped the search.
    EXPECT_TRUE(layers.ends_with("always\n\nproject: " + t.p(".scrivlet") +
                                 " is passed over, since it is above your home folder " + t.p("home") +
                                 " (the search for a project folder stops at a folder another user owns and at your "
                                 "home folder; --project-dir DIR reads one anyway)\n"))
        << layers;
    // With the search switched off there is nothing to explain.
    EXPECT_EQ(out({"config", "path", "--no-project"}).find("passed over"), std::string::npos);
    // Naming the folder outright reads it although it is above home, so it gets a project row and,
    // as the next line checks on the same output, no explanation.
    EXPECT_NE(out({"config", "path", "--project-dir", t.root}).find("\nproject "), std::string::npos) << cap.out;
    EXPECT_EQ(cap.out.find("passed over"), std::string::npos);
    // One in the home folder is read, and nothing is said.
    t.mkdir("home/site/.scrivlet");
    // The nearer folder, one level above the working folder, is found before the search gets to
    // home, so the one further up no longer matters.
    EXPECT_EQ(out({"config", "path"}).find("passed over"), std::string::npos) << cap.out;
}

TEST_F(Config, DoctorOnAMachineWithNothingSetUp) {
    // The --style flag holds a valid value and so produces no finding. The missing global folder
    // and printer are only infos, which leave the exit code at 0.
    EXPECT_EQ(out({"config", "doctor", "--style", "hand"}),
              "info  global: no global folder yet (scrivlet init makes " + global() + ")\n" + kNoPrinter + kNoProblems);
    // Warnings and infos still end in the all-clear.
    t.put("home/.config/scrivlet/config.yaml", "stlye: hand\n");
    // Once the folder exists, the info about the missing one is replaced by an ok line for its
    // config.yaml, and each file in its subfolders gets a line as well.
    t.put("home/.config/scrivlet/templates/mine.yaml",
          "version: 1\nkind: template\nname: mine\nblocks:\n  - {type: text, text: hi}\n");
    // out demands exit 0, so a misspelt setting is a warning and not an error. The suggestion
    // comes with the line number in the file.
    EXPECT_EQ(out({"config", "doctor"}),
              "ok    global: " + global("config.yaml") + "\n"
              "warn  " + shortGlobal("config.yaml") + ":1: unknown setting \"stlye\"; did you mean style?\n"
              "ok    " + shortGlobal("templates/mine.yaml") + ": template loads\n" + kNoPrinter + kNoProblems);
}

// Puts at least one file of each kind into the project, good and bad side by side, and checks the
// report line by line. A bad file must not keep the doctor from checking the ones after it.
TEST_F(Config, DoctorChecksEveryUserFile) {
    const std::string proj = t.p("work/.scrivlet");
    t.put("work/.scrivlet/config.yaml", "paper: 57\n");
    // Three wrong parameter types in one template, to show that all three are reported and not
    // just the first.
    t.put("work/.scrivlet/templates/bad.yaml",
          "version: 1\nkind: template\nname: bad\nparams:\n  a: {type: nope}\n  b: {type: nah}\n  c: {type: never}\n"
          "blocks:\n  - {type: text, text: hi}\n");
    t.put("work/.scrivlet/templates/good.yaml", "version: 1\nkind: template\nname: good\nblocks:\n  - hi\n");
    t.put("work/.scrivlet/blocks/card.yaml", "version: 1\nkind: template\nname: card\nblocks:\n  - hi\n");
    t.put("work/.scrivlet/brands/acme.yaml", "name: Acme\nlogo: acme.png\n");
    // The logo is in no folder here, while acme.png is put in assets below, so the two kits differ
    // only in whether the logo is found.
    t.put("work/.scrivlet/brands/lost.yaml", "name: Lost\nlogo: nowhere.png\n");
    t.put("work/.scrivlet/assets/acme.png", "");  // found in assets: the kit loads
    t.put("work/.scrivlet/locales/de.json", "{\"labels\": {\"total\": \"Summe\"}}");
    t.put("work/.scrivlet/locales/fr.yaml", "labels: [x]\n");

    EXPECT_EQ(run({"config", "doctor"}), 2);
    EXPECT_EQ(cap.err, "");
    std::vector<std::string> lines;
    // Splits the output into lines without their newlines. It counts on the output ending in a
    // newline, as at is set to one past each one found.
    for (size_t at = 0; at < cap.out.size();) {
        const size_t nl = cap.out.find('\n', at);
        lines.push_back(cap.out.substr(at, nl - at));
        at = nl + 1;
    }
    // Two lines for config.yaml, three for the bad template, one each for the good template and
    // the block, two for brands, two for locales, then the global folder and the printer: 13.
    ASSERT_EQ(lines.size(), 13u) << cap.out;
    // The printer line is the last one, so the all-clear was not printed.
    EXPECT_TRUE(cap.out.ends_with("entry\n"));
    EXPECT_EQ(lines[0], "ok    project: " + proj + "/config.yaml");
    EXPECT_EQ(lines[1], "ERROR " + proj + "/config.yaml:1: paper is 80 or 58, not \"57\"");
    // The three faults of bad.yaml make one finding: the first stands on the ERROR line, the
    // others on indented lines below it.
    EXPECT_TRUE(lines[2].starts_with("ERROR " + proj + "/templates/bad.yaml: bad.yaml: params.a.type: ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("    params.b.type: ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("    params.c.type: ")) << lines[4];
    EXPECT_EQ(lines[5], "ok    " + proj + "/templates/good.yaml: template loads");
    EXPECT_EQ(lines[6], "ok    " + proj + "/blocks/card.yaml: block loads");
    EXPECT_EQ(lines[7], "ok    " + proj + "/brands/acme.yaml: brand loads");
    EXPECT_TRUE(lines[8].starts_with("ERROR " + proj + "/brands/lost.yaml: ")) << lines[8];
    EXPECT_NE(lines[8].find("nowhere.png"), std::string::npos) << lines[8];
    EXPECT_EQ(lines[9], "ok    " + proj + "/locales/de.json: locale loads");
    EXPECT_TRUE(lines[10].starts_with("ERROR " + proj + "/locales/fr.yaml: ")) << lines[10];
    EXPECT_EQ(lines[11], "info  global: no global folder yet (scrivlet init makes " + global() + ")");
    EXPECT_EQ(lines[12] + "\n", kNoPrinter);

    // JSON: one object and nothing else, the same findings, and still exit 2.
    EXPECT_EQ(run({"--json", "config", "doctor"}), 2);
    EXPECT_EQ(cap.err, "");
    const json::Value v = json::Read(cap.out);
    EXPECT_FALSE(v.At("ok").AsBool());
    const json::Value& f = v.At("findings");
    // Two fewer than the 13 lines of text, because the two indented lines belong to the finding at
    // index 2.
    ASSERT_EQ(f.Size(), 11u);
    EXPECT_EQ(f.At(2).At("level").AsString(), "error");
    EXPECT_EQ(f.At(2).At("where").AsString(), proj + "/templates/bad.yaml");
    // Three faults in one message, parted by two newlines.
    EXPECT_EQ(std::count(f.At(2).At("message").AsString().begin(), f.At(2).At("message").AsString().end(), '\n'), 2);
    EXPECT_EQ(f.At(10).At("where").AsString(), "printer");

    // With nothing wrong: ok true and an empty list, not null, when nothing is found.
    t.put("work/.scrivlet/config.yaml", "paper: 58\n");
    // The good block and the logo stay; what goes are the folders that held the files with errors.
    fs::remove_all(t.p("work/.scrivlet/templates"));
    fs::remove_all(t.p("work/.scrivlet/brands"));
    fs::remove_all(t.p("work/.scrivlet/locales"));
    // outJSON also checks for exit 0, so the exit code and ok must agree.
    EXPECT_TRUE(outJSON({"config", "doctor"}).At("ok").AsBool());
}

// The doctor checks as the loaders and the render do: a template whose name: isn't its file's
// is refused by every use, and a lang no locale file serves prints English labels.
TEST_F(Config, DoctorSaysWhatEveryUseWouldMeet) {
    const std::string file = t.p("work/.scrivlet/config.yaml");
    t.put("work/.scrivlet/config.yaml", "style: modern\nlang: xx\n");
    t.put("work/.scrivlet/templates/agenda.yaml", "version: 1\nkind: template\nname: agendas\nblocks:\n  - hi\n");
    // One letter short of the file name, and a .yml file, so the check has to cover that ending as
    // well as .yaml.
    t.put("work/.scrivlet/templates/notes.yml", "version: 1\nkind: template\nname: note\nblocks:\n  - hi\n");
    t.put("work/doc.yaml", "version: 1\nblocks:\n  - hi\n");
    // The unknown language alone would be a warning and exit 0; the two templates are what make it
    // 2. The all-clear is missing for the same reason.
    EXPECT_EQ(run({"config", "doctor"}), 2);
    EXPECT_EQ(cap.out,
              "ok    project: " + file + "\n"
              "warn  " + file + ":2: lang: no locale file for \"xx\"; every render uses English labels\n"
              "ERROR " + t.p("work/.scrivlet/templates/agenda.yaml") +
                  ": the file is agenda.yaml but the template says name: agendas; make them match\n"
              "ERROR " + t.p("work/.scrivlet/templates/notes.yml") +
                  ": the file is notes.yml but the template says name: note; make them match\n"
              "info  global: no global folder yet (scrivlet init makes " + global() + ")\n" + kNoPrinter);
    // What the render says of the same setting names where it was set; a lang the document
    // sets is its own.
    EXPECT_EQ(run({"preview", "doc.yaml", "-o", "doc.png"}), 0) << cap.err;
    // A render goes on with English labels and exit 0, and the origin in brackets is the file and
    // line the doctor named.
    EXPECT_EQ(cap.err, "warning: lang: no locale file for \"xx\"; using English labels (" + file + ":2)\n"
                       "wrote doc.png (576×46 dots, 6 mm long)\n");
    EXPECT_EQ(run({"preview", "doc.yaml", "-o", "doc.png", "--lang", "yy"}), 0) << cap.err;
    // The flag wins over the file's xx, so the warning names the flag as the origin. Only the
    // first line is compared, since the line on the written file follows it.
    EXPECT_EQ(cap.err.substr(0, cap.err.find('\n')),
              "warning: lang: no locale file for \"yy\"; using English labels (--lang)");
    t.put("work/own.yaml", "version: 1\nlang: zz\nblocks:\n  - hi\n");
    EXPECT_EQ(run({"preview", "own.yaml", "-o", "own.png"}), 0) << cap.err;
    // The whole line is compared, so this also checks that no origin in brackets follows.
    EXPECT_EQ(cap.err.substr(0, cap.err.find('\n')), "warning: lang: no locale file for \"zz\"; using English labels");
    // A lang that a locale file of the layers serves is known.
    t.put("work/.scrivlet/locales/xx.yaml", "labels: {total: Sum}\n");
    t.put("work/.scrivlet/templates/agenda.yaml", "version: 1\nkind: template\nname: agenda\nblocks:\n  - hi\n");
    t.put("work/.scrivlet/templates/notes.yml", "version: 1\nkind: template\nname: notes\nblocks:\n  - hi\n");
    // With the locale file added and both names put right, every cause of a finding on this
    // project is gone and the exit code drops to 0.
    EXPECT_EQ(run({"config", "doctor"}), 0);
    EXPECT_EQ(cap.out.find("lang:"), std::string::npos) << cap.out;
}

// A project's output settings can't make a job of gigabytes or a black page: print brings them
// within what a printer takes and says so, and the doctor warns where they are written.
TEST_F(Config, OutputSettingsOutsideWhatAPrinterTakes) {
    const std::string file = t.p("work/.scrivlet/config.yaml");
    // Each value is beyond its upper limit. The warnings come in the order threshold, feed_after,
    // cut_feed, not in that of the file, but each keeps its own line number.
    t.put("work/.scrivlet/config.yaml", "output:\n  feed_after: 99999999999\n  threshold: 300\n  cut_feed: 999\n");
    t.put("work/doc.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // The .bin ending makes preview write the printer job itself, so its bytes can be checked
    // without a printer.
    EXPECT_EQ(run({"preview", "doc.yaml", "-o", "job.bin"}), 0) << cap.err;
    EXPECT_EQ(cap.err,
              "warning: output.threshold: 300 is outside 1 to 255, so 255 is used (" + file + ":3)\n"
              "warning: output.feed_after: 99999999999 is outside 0 to 255, so 255 is used (" + file + ":2)\n"
              "warning: output.cut_feed: 999 is outside 0 to 255, so 255 is used (" + file + ":4)\n"
              "wrote job.bin (576×46 dots, 6 mm long)\n");
    const std::string job = t.read("work/job.bin");
    // A page of 576 by 46 dots is 72 bytes by 46 rows, about 3,300 bytes, so 8,000 leaves room for
    // the commands around it but not for a feed of the size asked for.
    EXPECT_LT(job.size(), 8000u);
    // The end of the job in ESC/POS: ESC d 255 feeds 255 lines, then GS V B 255 feeds and cuts.
    // Both counts are the limited ones, each in a single byte.
    EXPECT_TRUE(job.ends_with("\x1B\x64\xFF\x1D\x56\x42\xFF")) << job.size();

    t.put("work/.scrivlet/config.yaml", "output:\n  threshold: abc\n  cut_feed: -4\n");
    // With the project left out, its file is not checked either.
    EXPECT_EQ(out({"config", "doctor", "--no-project"}).find("output."), std::string::npos);
    // A value that is no number is dropped, while one out of range is moved to the nearer end, so
    // -4 becomes 0. Both are warnings, and the all-clear still follows.
    EXPECT_EQ(out({"config", "doctor"}),
              "ok    project: " + file + "\n"
              "warn  " + file + ":2: output.threshold: \"abc\" isn't a whole number, so it is not used\n"
              "warn  " + file + ":3: output.cut_feed: -4 is outside 0 to 255, so 0 is used\n"
              "info  global: no global folder yet (scrivlet init makes " + global() + ")\n" + kNoPrinter + kNoProblems);
}

// Follows one migration from start to end: refused with nothing to copy, done once, checked in the
// file and in the settings it gives, then refused because the new file exists.
TEST_F(Config, MigrateMovesTheOlderSettingsOver) {
    EXPECT_EQ(run({"config", "migrate"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: no chitwise config at " + t.p("home/.config/chitwise/config.yaml") + "\n");
    t.put("home/.config/chitwise/config.yaml",
          "printer:\n  type: network\n  host: 10.0.0.7\nwidth: 384\ncut: false\nlang: el\n");
    // The line is text, also with --json.
    EXPECT_EQ(run({"--json", "config", "migrate"}), 0) << cap.out;
    EXPECT_EQ(cap.out, "wrote " + global("config.yaml") + " from the chitwise config\n");
    EXPECT_TRUE(t.read("home/.config/scrivlet/config.yaml").starts_with("# Migrated from "));
    // Reads the file with another YAML parser, where one is installed; without it this part is
    // passed over and the rest still runs.
    if (support::havePython("yaml")) {
        const support::Ran r = support::python(
            "import sys, yaml, json\nprint(json.dumps(yaml.safe_load(open(sys.argv[1])), sort_keys=True))\n",
            {global("config.yaml")});
        // The older keys change their shape: width 384 becomes paper 58, cut moves below output,
        // and the single printer becomes an entry called default that printer then selects. Sorted
        // keys make the text comparable.
        EXPECT_EQ(r.out,
                  "{\"lang\": \"el\", \"output\": {\"cut\": false}, \"paper\": 58, \"printer\": \"default\", "
                  "\"printers\": {\"default\": {\"host\": \"10.0.0.7\", \"type\": \"network\"}}}\n");
    }
    // The older file keeps being read, under the new one.
    EXPECT_EQ(out({"config", "which", "paper"}),
              "paper  58  global  ~/.config/scrivlet/config.yaml:3  (over chitwise, built-in)\n");
    // Still only an info, since out demands exit 0. It is looked for within the output because the
    // other lines are not the point here.
    EXPECT_NE(out({"config", "doctor"}).find("info  ~/.config/chitwise/config.yaml: reading printer settings from "
                                             "the chitwise config; scrivlet config migrate copies them to " +
                                             global("config.yaml") + "\n"),
              std::string::npos)
        << cap.out;
    // A second time it refuses, and the file stays.
    const std::string written = t.read("home/.config/scrivlet/config.yaml");
    EXPECT_EQ(run({"config", "migrate"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: " + global("config.yaml") +
                           " already exists; copy the printers: block in by hand (scrivlet config which shows it)\n");
    EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), written);
}

TEST_F(Config, AFileInTheWayOfTheFolderIsExitFour) {
    // A plain file where the parent of the settings folder should be, so the folder can't be made.
    t.put("home/.config", "a file, not a folder");
    EXPECT_EQ(run({"init"}), 4);
    EXPECT_EQ(cap.err, "scrivlet: mkdir " + t.p("home/.config") + ": not a directory\n");
    EXPECT_EQ(cap.out, "");
    // The file in the way must be left as it was, not removed to make room.
    EXPECT_EQ(t.read("home/.config"), "a file, not a folder");

    fs::remove(t.p("home/.config"));
    t.put("home/.config/chitwise/config.yaml", "width: 384\n");
    t.put("xdg", "a file");
    // The older settings lie under home/.config while the variable points the new folder at a
    // plain file, so the copy fails when its folder is made, with the same exit code as init.
    setEnv("XDG_CONFIG_HOME", t.p("xdg"));
    EXPECT_EQ(run({"config", "migrate"}), 4);
    EXPECT_EQ(cap.err, "scrivlet: mkdir " + t.p("xdg") + ": not a directory\n");
    EXPECT_EQ(t.read("xdg"), "a file");
}

// The built program in a mount namespace of its own, over a small file system of its own at
// HOME/.config: prepare (shell lines run before the program; $C is the mount) then the
// program's words. Returns false when no mount namespace can be made here.
class OnItsOwnDisk : public ::testing::Test {
protected:
    // Holds the script and its results as well as the mount point. It lies outside the small disk,
    // so the results can still be written when that disk is full or read-only.
    support::TempDir t{"config-disk"};
    // Filled by run from the files the script leaves: the program's exit code as text with its
    // newline, its standard error, and what was on the disk afterwards.
    std::string code, err, listing;

    // Writes the whole experiment as a shell script and runs it in a new mount namespace. The
    // mount goes away with the namespace, so what is on the disk must be listed inside the script,
    // and each call begins with an empty disk.
    bool run(const std::string& mountOpts, const std::string& prepare, const std::vector<std::string>& words) {
        t.mkdir("home/.config");
        const std::string c = shellQuote(t.p("home/.config"));
        // The settings variables are taken out and the home and settings folders set, so the
        // program can't pick up those of the person running the tests.
        std::string prog =
            "env -u SCRIVLET_CONFIG -u SCRIVLET_PRINTER -u SCRIVLET_PAPER -u SCRIVLET_STYLE "
            "-u SCRIVLET_LANG HOME=" +
            shellQuote(t.p("home")) + " XDG_CONFIG_HOME=" + c + " " + shellQuote(SCRIVLET_BINARY);
        for (const std::string& w : words) prog += " " + shellQuote(w);
        // Exit 90 for a failed mount, like 91 from kReadOnly, ends the script before the program
        // starts. The program's own status goes into the file code, so its failure isn't taken for
        // the script's. The listing has all names first, then the first 40 bytes of each file
        // except filler.
        t.put("disk.sh", "C=" + c + "\nmount -t tmpfs -o " + mountOpts + " tmpfs \"$C\" || exit 90\n" + prepare +
                             "\ncd " + shellQuote(t.root) + "\n" + prog + " >out 2>err\necho $? >code\n" +
                             "find \"$C\" -mindepth 1 | sort | sed \"s|^$C/||\" >listing\n" +
                             "for f in $(find \"$C\" -type f ! -name filler | sort); do echo \"$f: $(cat \"$f\" | head "
                             "-c 40)\" >>listing; done\n");
        // Root may make a mount namespace directly. Anyone else needs -r too, which makes a user
        // namespace where they count as root.
        const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
        // A status other than 0 means the setup didn't work. The callers then skip the test
        // instead of failing it.
        if (std::system((unshare + " sh " + shellQuote(t.p("disk.sh")) + " 2>/dev/null").c_str()) != 0) return false;
        code = t.read("code");
        err = t.read("err");
        listing = t.read("listing");
        const std::string prefix = t.p("home/.config") + "/";
        // sed has already cut the folder from the names, but the lines with contents still begin
        // with the full path. Erasing it everywhere leaves text that doesn't depend on the
        // temporary folder's name.
        for (size_t at; (at = listing.find(prefix)) != std::string::npos;) listing.erase(at, prefix.size());
        return true;
    }
};

// The user's own files, put on the small disk before it fills up or turns read-only.
constexpr const char* kPrevious =
    "mkdir -p \"$C/scrivlet\" \"$C/chitwise\"\n"
    "echo 'my readme' >\"$C/scrivlet/README.md\"\n"
    "echo 'width: 384' >\"$C/chitwise/config.yaml\"\n";
// No count is given, so dd writes until the disk has no room left. Its failure is expected, and
// the script goes on.
constexpr const char* kFill = "dd if=/dev/zero of=\"$C/filler\" bs=4k 2>/dev/null\n";
// Comes after the user's files are written, since nothing could be put on the disk afterwards.
constexpr const char* kReadOnly = "mount -o remount,ro \"$C\" || exit 91\n";

// The listing run gives when nothing has changed: four names, then the contents of the two files.
// Comparing all of it also catches a stray temporary or half-written file.
const std::string kAsBefore =
    "chitwise\nchitwise/config.yaml\nscrivlet\nscrivlet/README.md\n"
    "chitwise/config.yaml: width: 384\nscrivlet/README.md: my readme\n";

TEST_F(OnItsOwnDisk, InitOnAFullOrReadOnlyDiskChangesNothing) {
    struct Case {
        std::string name, state, reason, extra;
    };
    // extra is the line the filler file adds to the listing; the read-only disk has none.
    for (const Case& c : {Case{"full", kFill, "no space left on device", "filler\n"},
                          Case{"read-only", kReadOnly, "read-only file system", ""}}) {
        if (!run("size=256k", std::string(kPrevious) + c.state, {"init"}))
            GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(code, "4\n") << c.name << ": " << err;
        // The scrivlet folder is there already, so the first thing init has to do is write
        // config.yaml, and that is where it fails.
        EXPECT_EQ(err, "scrivlet: write " + t.p("home/.config/scrivlet/config.yaml") + ": " + c.reason + "\n") << c.name;
        std::string want = kAsBefore;
        // filler sorts between chitwise and scrivlet, so its line goes in before the first line
        // that is just scrivlet. An empty extra changes nothing.
        want.insert(want.find("scrivlet\n"), c.extra);
        EXPECT_EQ(listing, want) << c.name;
        // A failed init must not claim to have made anything.
        EXPECT_EQ(t.read("out"), "") << c.name;
    }
}

TEST_F(OnItsOwnDisk, InitThatFailsHalfWayTakesBackWhatItMade) {
    // Room for the folder, both files and two of the five folders, no more.
    if (!run("size=256k,nr_inodes=6", "", {"init"})) GTEST_SKIP() << "no mount namespace here";
    // On tmpfs the mount's own root takes an inode too. With the scrivlet folder, config.yaml,
    // README.md, templates and blocks that makes six, so brands is the first entry to fail.
    EXPECT_EQ(code, "4\n") << err;
    EXPECT_EQ(err, "scrivlet: mkdir " + t.p("home/.config/scrivlet/brands") + ": no space left on device\n");
    // Not even the scrivlet folder stays, since this run made it. In the test before, the folder
    // and README.md were the user's and had to stay.
    EXPECT_EQ(listing, "");
    // With one inode more it goes through.
    if (!run("size=256k,nr_inodes=9", "", {"init"})) GTEST_SKIP() << "no mount namespace here";
    // Nine inodes are just enough: the root, the scrivlet folder, two files and five folders.
    EXPECT_EQ(code, "0\n") << err;
    EXPECT_NE(listing.find("scrivlet/assets\n"), std::string::npos) << listing;
}

// The same two disks as for init, with the older settings present so that migrate has something to
// copy.
TEST_F(OnItsOwnDisk, MigrateOnAFullOrReadOnlyDiskChangesNothing) {
    struct Case {
        std::string name, state, failure, extra;
    };
    // Named in both messages, because the scrivlet folder exists and writing the file is the first
    // step that can fail.
    const std::string file = t.p("home/.config/scrivlet/config.yaml");
    for (const Case& c : {Case{"full", kFill, "write " + file + ": no space left on device", "filler\n"},
                          Case{"read-only", kReadOnly, "write " + file + ": read-only file system", ""}}) {
        if (!run("size=256k", std::string(kPrevious) + c.state, {"config", "migrate"}))
            GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(code, "4\n") << c.name << ": " << err;
        EXPECT_EQ(err, "scrivlet: " + c.failure + "\n") << c.name;
        std::string want = kAsBefore;
        want.insert(want.find("scrivlet\n"), c.extra);
        // The older file must be there with its content too: migrate copies from it and never
        // moves it.
        EXPECT_EQ(listing, want) << c.name;
    }
    // A global folder still to be made on a read-only disk: nothing made either.
    if (!run("size=256k", "mkdir \"$C/chitwise\"\necho 'width: 384' >\"$C/chitwise/config.yaml\"\n" +
                              std::string(kReadOnly),
             {"config", "migrate"}))
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, "4\n");
    // Without the scrivlet folder the failure comes one step earlier, at mkdir, and the message
    // names the folder instead of the file.
    EXPECT_EQ(err, "scrivlet: mkdir " + t.p("home/.config/scrivlet") + ": read-only file system\n");
    EXPECT_EQ(listing, "chitwise\nchitwise/config.yaml\nchitwise/config.yaml: width: 384\n");
}

}  // namespace

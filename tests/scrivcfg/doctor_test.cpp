/*
 * Runs the configuration check over small trees of settings and user files and compares its
 * findings with the expected text. A test writes its files and variables first, then calls load()
 * and Doctor() on the result; loading again picks up whatever was rewritten in between. Project
 * settings live under work/.scrivlet and the user's own under home/.config/scrivlet, and the
 * project's findings come first. Most expectations include line numbers, so the line breaks inside
 * the YAML strings are part of each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "scrivcfg/internal.h"
#include "scrivcfg/scrivcfg.h"
#include "testing.h"
#include "text/error.h"

namespace {

using namespace scrivcfg_test;
using scrivcfg::Finding;

// Flattens the findings to one "level | where | message" entry each, so a single string comparison
// covers their order, wording and places. An empty list gives an empty string, and a message with
// line breaks keeps them.
std::string show(const std::vector<Finding>& list) {
    std::string s;
    for (const Finding& f : list) s += f.Level + " | " + f.Where + " | " + f.Msg + "\n";
    return s;
}

// Googletest builds a new fixture object for each test, so the list of checked files starts empty
// every time. Rows looped over inside one test share the same tree and environment and have to
// overwrite or erase what the row before them left.
class Doctor : public TempTree {
protected:
    // Loads with the fixture's own environment and with work as the current folder. The options
    // hold a pointer to env, which is a member of the fixture and so outlives both the local
    // options and the returned configuration. Flags are given by setting name: {"lang", "el"} is
    // reported as --lang.
    scrivcfg::Config load(std::map<std::string, std::string> flags = {}) {
        scrivcfg::Options o;
        o.Env = &env;
        o.Cwd = p("work");
        o.Flags = std::move(flags);
        return scrivcfg::Load(o).Config;
    }
    // An empty rel gives the folder without a trailing slash, because the findings name the folder
    // exactly that way.
    std::string global(const std::string& rel = "") const {
        return p("home/.config/scrivlet") + (rel.empty() ? "" : "/" + rel);
    }

    // A checker that reads the file: "BAD" in it fails with a message of three lines.
    std::vector<std::string> checked;
    // The returned function captures this, so it must not outlive the fixture. It records each
    // call before reading the file, which means that files that fail are listed too.
    scrivcfg::Checker checker() {
        return [this](const std::string& kind, const std::string& path) {
            // Dropping the root and the slash after it leaves entries such as "templates
            // work/.scrivlet/templates/bad.yml", which don't depend on where the temporary tree
            // was made.
            checked.push_back(kind + " " + path.substr(root.size() + 1));
            std::ifstream in(path);
            std::string body((std::istreambuf_iterator<char>(in)), {});
            if (body.find("BAD") != std::string::npos) throw text::Error(path + ": invalid\nline two\nline three");
        };
    }
};

TEST_F(Doctor, NoConfigurationAtAll) {
    // Neither missing piece is an error, since rendering to a file works without any settings.
    // With no folder present the checker has nothing to be called on.
    EXPECT_EQ(show(load().Doctor(checker())),
              "info | global | no global folder yet (scrivlet init makes " + global() + ")\n"
              "info | printer | no printer set up; rendering with -o works, printing needs a printers: entry\n");
    EXPECT_TRUE(checked.empty());
}

TEST_F(Doctor, AGlobalFolderWithoutSettingsStillHasItsFilesChecked) {
    put("home/.config/scrivlet/templates/a.yaml", "ok");
    // The missing config.yaml is only information, and it doesn't stop the walk through the
    // template folder beside it.
    EXPECT_EQ(show(load().Doctor(checker())),
              "info | global | " + global() + " has no config.yaml\n"
              "ok | " + global("templates/a.yaml") + " | template loads\n"
              "info | printer | no printer set up; rendering with -o works, printing needs a printers: entry\n");
}

TEST_F(Doctor, ABrokenFileIsOneErrorAndItsFoldersAreLeftAlone) {
    put("home/.config/scrivlet/config.yaml", "style: [modern\n");
    put("home/.config/scrivlet/templates/a.yaml", "BAD");
    put("home/.config/scrivlet/styles/x.yaml", "");
    const std::vector<Finding> f = load().Doctor(checker());
    // The template containing BAD and the styles folder would each add a finding if they were
    // looked at, so exactly two findings prove that the walk stops at the broken file.
    ASSERT_EQ(f.size(), 2u) << show(f);
    EXPECT_EQ(f[0].Level, "error");
    EXPECT_EQ(f[0].Where, "global");
    // Only the start of the message is compared, because what follows the path is the parser's own
    // wording.
    EXPECT_EQ(f[0].Msg.rfind(global("config.yaml") + ": ", 0), 0u) << f[0].Msg;
    EXPECT_EQ(f[1].Where, "printer");
    EXPECT_TRUE(checked.empty());

    // A file of the wrong shape is reported the same way.
    put("home/.config/scrivlet/config.yaml", "- a list\n");
    // This text is valid YAML, so the parser accepts it; the refusal comes from the rule that the
    // top level must be a mapping.
    EXPECT_EQ(show(load().Doctor()),
              "error | global | " + global("config.yaml") + ": expected key: value settings\n"
              "info | printer | no printer set up; rendering with -o works, printing needs a printers: entry\n");
}

// The output settings print would pass over or bring within range are warned about where
// they are written, in file order, after an unknown sub-key.
TEST_F(Doctor, OutputSettingsOutsideWhatAPrinterTakes) {
    put("home/.config/scrivlet/config.yaml",
        "output:\n  threshold: 300\n  cut: maybe\n  feed_after: 99999999999\n  cut_feed: -4\n  band_height: 8\n"
        "  speed: 3\n  threshold2: abc\n");
    put("work/.scrivlet/config.yaml", "output: {threshold: abc, cut: No, cut_feed: ~}\n");
    const std::string g = global("config.yaml"), pr = p("work/.scrivlet/config.yaml");
    // Each layer's values are judged where they stand: the global threshold of 300 is still
    // reported although the project sets one as well. Numbers out of range move to the nearer end,
    // 300 to 255 and -4 to 0, while text that is no number is dropped.
    EXPECT_EQ(show(load().Doctor()),
              "ok | project | " + pr + "\n"
              "warn | " + pr + ":1 | output.threshold: \"abc\" isn't a whole number, so it is not used\n"
              "ok | global | " + g + "\n"
              "warn | " + g + ":7 | unknown setting output.speed (output: cut, feed_after, cut_feed, band_height, threshold)\n"
              "warn | " + g + ":8 | unknown setting output.threshold2; did you mean threshold?\n"
              "warn | " + g + ":2 | output.threshold: 300 is outside 1 to 255, so 255 is used\n"
              "warn | " + g + ":3 | output.cut: \"maybe\" isn't true or false, so it is not used\n"
              "warn | " + g + ":4 | output.feed_after: 99999999999 is outside 0 to 255, so 255 is used\n"
              "warn | " + g + ":5 | output.cut_feed: -4 is outside 0 to 255, so 0 is used\n"
              "info | printer | no printer set up; rendering with -o works, printing needs a printers: entry\n");
}

// A project's file printer that would write outside the project is an error of its entry.
TEST_F(Doctor, AProjectPrinterPathOutsideTheProject) {
    const std::string pr = put("work/.scrivlet/config.yaml",
                               "printers:\n  in: {type: file, path: job.bin}\n  out: {type: file, path: ~/.bashrc}\n");
    const std::string g = global("config.yaml");
    // The tilde leads to the home folder, which lies outside work, so "out" is refused while the
    // relative job.bin of "in" passes. The message quotes the path as written, not as expanded.
    const std::string refused = "printers.out.path: \"~/.bashrc\" (" + pr + ":3) is outside the project folder " + p("work") +
                                ", so this project can't print there: a project's settings may name a file inside it, "
                                "a device under /dev, or -. To allow it, give printers.out the same path in your own "
                                "settings file ~/.config/scrivlet/config.yaml";
    EXPECT_EQ(show(load().Doctor()),
              "ok | project | " + pr + "\n"
              "error | " + pr + ":3 | " + refused + "\n"
              "info | global | no global folder yet (scrivlet init makes " + global() + ")\n"
              "warn | printer | several printers (in, out) and no printer: default; print needs -P NAME\n");
    // The user's own file allows it.
    put("home/.config/scrivlet/config.yaml", "printers:\n  out: {type: file, path: ~/.bashrc}\n");
    // The project file is unchanged and still names the outside path; the same path in the user's
    // file is what lifts the error.
    EXPECT_EQ(show(load().Doctor()).find("error"), std::string::npos);
}

// A key given twice is the file's one problem, naming both lines, under the printer entries as
// anywhere else: no reader could tell which of the two counts.
TEST_F(Doctor, AKeyGivenTwiceNamesBothLines) {
    const std::string pr = put("work/.scrivlet/config.yaml",
                               "printers:\n  p:\n    type: file\n    path: inside.bin\n    path: " + p("home/any") +
                                   "\n  q: {type: usb, type: file, path: q.bin}\n");
    EXPECT_EQ(show(load().Doctor()),
              "error | project | " + pr + ": printers.p.path is given twice, at lines 4 and 5; keep one of them\n"
              "info | global | no global folder yet (scrivlet init makes " + global() + ")\n"
              "info | printer | no printer set up; rendering with -o works, printing needs a printers: entry\n");
    // The project file is still broken at this point, so its error stays first and the global one
    // is expected at index 1. This also shows that one unreadable layer doesn't hide the problems
    // of the next.
    const std::string g = put("home/.config/scrivlet/config.yaml", "output:\n  cut: true\n  cut: false\n");
    const std::vector<Finding> f = load().Doctor();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[1].Level + " | " + f[1].Where + " | " + f[1].Msg,
              "error | global | " + g + ": output.cut is given twice, at lines 2 and 3; keep one of them");
}

// Each printer entry is judged as the layers merge it, and each problem is said once, at the
// layer and line that wrote the field it is about: a missing field at the type, else at the
// highest layer's entry.
TEST_F(Doctor, PrinterEntriesAreJudgedMerged) {
    const std::string g = global("config.yaml"), pr = p("work/.scrivlet/config.yaml");
    struct Row {
        std::string name, global, project;
        std::string want;  // the findings on printer entries, "LAYER:LINE LEVEL MESSAGE"
    };
    const std::vector<Row> rows = {
        {"a paper over a USB entry", "printers:\n  desk:\n    type: usb\n    vendor_id: 0x0483\n",
         "printers:\n  desk:\n    paper: 58\n", ""},
        {"a host given above", "printers:\n  desk: {host: 10.0.0.5}\n", "printers:\n  desk:\n    port: 9100\n", ""},
        {"each field where it is written",
         "printers:\n  desk:\n    type: usb\n    vendor_id: 0483\n    hots: x\n",
         "printers:\n  desk:\n    paper: 57\n    product_id: [1]\n    colour: red\n",
         "project:4 error printers.desk: product_id should be a number like 9100 or 0x0483, not a list\n"
         "project:3 error printers.desk: paper is 80 or 58, not \"57\"\n"
         "project:5 warn printers.desk: colour isn't a usb printer field (fields: type, paper, chunk_size, "
         "chunk_delay, description, model, vendor_id, product_id)\n"
         "global:4 error printers.desk: vendor_id should be a number like 9100 or 0x0483, not \"0483\"\n"
         "global:5 warn printers.desk: hots isn't a usb printer field (fields: type, paper, chunk_size, chunk_delay, "
         "description, model, vendor_id, product_id)\n"},
        // The project's value wins, so its line is the one to mend.
        {"a value mended above", "printers:\n  desk: {type: usb, vendor_id: 0483}\n",
         "printers:\n  desk:\n    vendor_id: 0x0483\n", ""},
        {"a value spoilt above", "printers:\n  desk: {type: usb, vendor_id: 0x0483}\n",
         "printers:\n  desk:\n    vendor_id: 0483\n",
         "project:3 error printers.desk: vendor_id should be a number like 9100 or 0x0483, not \"0483\"\n"},
        {"a missing field at the type", "printers:\n  desk:\n    type: cups\n", "printers:\n  desk: {paper: 58}\n",
         "global:3 error printers.desk: a cups printer needs queue\n"},
        {"a missing field without a type", "printers:\n  desk: {port: 9100}\n", "printers:\n  desk: {paper: 58}\n",
         "project:2 error printers.desk: a network printer needs host\n"},
        {"the pause of a printer", "printers:\n  desk:\n    type: usb\n    chunk_delay: 0.05\n",
         "printers:\n  desk:\n    chunk_delay: {a: 1}\n",
         "project:3 error printers.desk: chunk_delay should be a number of seconds like 0.05, not a mapping\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both files are written anew for every row, so nothing of the previous row can merge into
        // this one.
        put("home/.config/scrivlet/config.yaml", r.global);
        put("work/.scrivlet/config.yaml", r.project);
        std::string got;
        for (const Finding& f : load().Doctor()) {
            // Findings about the layers themselves and about the default printer are left out, as
            // they would be the same noise in every row.
            if (!f.Msg.starts_with("printers.")) continue;
            // The file path is replaced by the layer's name and the part from the last colon on is
            // kept, giving "project:4". A place in neither file keeps its full text, so it shows
            // up in the failed comparison.
            const std::string layer = f.Where.starts_with(g + ":") ? "global" : f.Where.starts_with(pr + ":") ? "project" : f.Where;
            got += layer + f.Where.substr(f.Where.rfind(':')) + " " + f.Level + " " + f.Msg + "\n";
        }
        EXPECT_EQ(got, r.want);
    }
}

// A file printer whose folder isn't there, or whose path is a folder, fails every print: the
// entry says so at its path, and the default printer is not called ok.
TEST_F(Doctor, AFilePrinterThatCantBeWritten) {
    const std::string g = global("config.yaml");
    // A folder with the name of a file lets a path exist and still be unwritable. Its parent,
    // home/jobs, serves further down as the folder that is there.
    mkdir("home/jobs/job.bin");
    struct Row {
        std::string path, problem;
    };
    // A relative path in the global file starts from the global folder, not from the working
    // folder: "sub/job.bin" is looked for under global("sub"). The last two rows reach the same
    // folder, once by its full path and once through the tilde.
    const std::vector<Row> rows = {
        {p("nowhere/job.bin"), "the folder " + p("nowhere") + " doesn't exist"},
        {"sub/job.bin", "the folder " + global("sub") + " doesn't exist"},
        {p("home/jobs/job.bin"), p("home/jobs/job.bin") + " is a folder"},
        {"~/jobs/job.bin", p("home/jobs/job.bin") + " is a folder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        put("home/.config/scrivlet/config.yaml", "printer: desk\nprinters:\n  desk:\n    type: file\n    path: " + r.path + "\n");
        const std::vector<Finding> f = load().Doctor();
        // The three findings are the global file itself, the entry's error and the default
        // printer's error.
        ASSERT_EQ(f.size(), 3u) << show(f);
        EXPECT_EQ(f[1].Level + " | " + f[1].Where + " | " + f[1].Msg, "error | " + g + ":5 | printers.desk.path: " + r.problem);
        // The message describes the printer in parentheses after its name. Cutting at " (" leaves
        // that description out, and the reason at the end is checked separately.
        EXPECT_EQ(f[2].Level + " | " + f[2].Where + " | " + f[2].Msg.substr(0, f[2].Msg.find(" (")),
                  "error | " + g + ":1 | default printer desk");
        EXPECT_TRUE(f[2].Msg.ends_with(" can't print: " + r.problem)) << f[2].Msg;
    }
    // A folder that is there, standard output and a device are fine.
    for (const std::string& path : {p("home/jobs/x.bin"), std::string("-"), std::string("/dev/usb/lp9")}) {
        put("home/.config/scrivlet/config.yaml", "printer: desk\nprinters:\n  desk: {type: file, path: " + path + "}\n");
        const std::vector<Finding> f = load().Doctor();
        ASSERT_FALSE(f.empty());
        // The finding about the default printer comes last, so its level tells whether the path
        // was accepted.
        EXPECT_EQ(f.back().Level, "ok") << path << "\n" << show(f);
    }
}

// Switches that read as neither true nor false are passed over by their readers, and said.
TEST_F(Doctor, SwitchesThatAreNeither) {
    const std::string g = put("home/.config/scrivlet/config.yaml",
                              "update_check: maybe\nfonts:\n  system: [1]\n  offline: yes\noutput: {cut: 2}\n");
    std::string got;
    // Removing the file's path leaves ":1" and the like. This works because the only warnings
    // expected here are placed in this one file.
    for (const Finding& f : load().Doctor())
        if (f.Level == "warn") got += f.Where.substr(g.size()) + " " + f.Msg + "\n";
    EXPECT_EQ(got,
              ":1 update_check: \"maybe\" isn't true or false, so it is not used\n"
              ":3 fonts.system: a list isn't true or false, so it is not used\n"
              ":5 output.cut: \"2\" isn't true or false, so it is not used\n");
}

// A project's font folders lead inside it, unless the user's own settings name the same.
TEST_F(Doctor, AProjectsFontFoldersOutsideTheProject) {
    const std::string pr = put("work/.scrivlet/config.yaml", "fonts:\n  dir: ~/fonts\n  mirror: https://fonts.test/\n");
    const std::vector<Finding> f = load().Doctor();
    // Index 0 is the line for the project file itself, so the two refusals start at index 1. The
    // size is asserted first because the following lines index without a check.
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[1].Level + " | " + f[1].Where, "error | " + pr + ":2");
    EXPECT_TRUE(f[1].Msg.starts_with("fonts.dir: \"~/fonts\" (" + pr + ":2) is outside the project folder ")) << f[1].Msg;
    EXPECT_EQ(f[2].Level + " | " + f[2].Where, "error | " + pr + ":3");
    EXPECT_TRUE(f[2].Msg.starts_with("fonts.mirror: \"https://fonts.test/\" (" + pr + ":3) is a server")) << f[2].Msg;
    // The user's file spells the folder out in full where the project writes "~/fonts", and the
    // two still count as the same, so they are compared after the tilde is expanded.
    put("home/.config/scrivlet/config.yaml", "fonts:\n  dir: " + p("home/fonts") + "\n  mirror: https://fonts.test/\n");
    EXPECT_EQ(show(load().Doctor()).find("error"), std::string::npos);
}

TEST_F(Doctor, UnknownSettingsAndPaper) {
    // The full list is shown only when no known name is close: "colour" gets it, while "pritner"
    // gets a suggestion in its place.
    const std::string all = "(settings: brand, fonts, lang, mascot, output, paper, printer, printers, style, update_check)";
    struct Row {
        std::string yaml;
        std::string want;  // LEVEL LINE MESSAGE per finding
    };
    const std::vector<Row> rows = {
        {"pritner: desk\n", "warn 1 unknown setting \"pritner\"; did you mean printer?\n"},
        {"colour: red\n", "warn 1 unknown setting \"colour\" " + all + "\n"},
        {"Style: modern\n", "warn 1 unknown setting \"Style\"; did you mean style?\n"},  // case counts
        {"output:\n  cut: true\n  cutt: 1\n  speed: 2\n",
         "warn 3 unknown setting output.cutt; did you mean cut?\n"
         "warn 4 unknown setting output.speed (output: cut, feed_after, cut_feed, band_height, threshold)\n"},
        {"fonts:\n  fallbak: []\n", "warn 2 unknown setting fonts.fallbak; did you mean fallback?\n"},
        {"output: true\n", ""},
        // Below printers, style and fonts.scripts no key is unknown; a switch that is none is said.
        {"printers: {a: {typo: 1}}\nstyle: {x: 1}\nfonts:\n  scripts: {klingon: x}\nupdate_check: {any: 1}\n",
         "warn 5 update_check: a mapping isn't true or false, so it is not used\n"},
        {"paper: 57\n", "error 1 paper is 80 or 58, not \"57\"\n"},
        // A style no render can take, as the style module says it.
        {"lang: el\nstyle: fancy\n", "error 2 unknown style \"fancy\"; built-in styles: modern, handwritten\n"},
        {"style: hnd\n", "error 1 unknown style \"hnd\"; built-in styles: modern, handwritten; did you mean hand?\n"},
        {"style: Hand\n", ""},
        {"style: ~\n", ""},
        {"paper: '58'\n", ""},
        {"paper: 80\n", ""},
        {"paper:\n  - 80\n", "error 2 paper is 80 or 58, not \"\"\n"},
        {"paper: \"8\\t0\"\n", "error 1 paper is 80 or 58, not \"8\\t0\"\n"},
        // File order, each key's findings together.
        {"zz: 1\npaper: 1\nlang: el\n", "warn 1 unknown setting \"zz\" " + all + "\nerror 2 paper is 80 or 58, not \"1\"\n"},
    };
    for (const Row& r : rows) {
        // The layer is put together by hand, so nothing is read from disk. The file name only
        // serves as the place that the findings report.
        scrivcfg::Layer l;
        l.Name = "global";
        l.File = "/x/config.yaml";
        l.Root = yaml::Follow(yaml::Parse(r.yaml));
        std::string got;
        for (const Finding& f : scrivcfg::unknownKeys(l)) {
            // The loop stops here if the place has another form, since the substr below relies on
            // this prefix.
            ASSERT_EQ(f.Where.rfind("/x/config.yaml:", 0), 0u) << f.Where;
            // The prefix "/x/config.yaml:" is 15 characters long, so what remains is the line
            // number.
            got += f.Level + " " + f.Where.substr(15) + " " + f.Msg + "\n";
        }
        EXPECT_EQ(got, r.want) << r.yaml;
    }
}

TEST_F(Doctor, EveryLayerInOrder) {
    // The variables and the flag each get one information line ahead of the files, and the two
    // variables share theirs.
    env.Vars["SCRIVLET_STYLE"] = "hand";
    env.Vars["SCRIVLET_PAPER"] = "58";
    // Settings in this other folder add one information line, which follows the global file's own.
    put("home/.config/chitwise/config.yaml", "width: 384\n");
    // The project: settings with printer problems, a styles/ folder, and user files of every
    // kind, some of them passed over.
    put("work/.scrivlet/config.yaml",
        "style: modern\n"
        "printers:\n"
        "  a:\n"
        "    type: network\n"
        "  b: {type: file, path: out.bin, colour: red, paper: 57}\n"
        "lang: en\n");
    // Even an empty file here is enough for the warning, which is about the folder and is given
    // once.
    put("work/.scrivlet/styles/mine.yaml", "");
    put("work/.scrivlet/templates/good.yaml", "fine");
    // Both .yaml and .yml count as templates. The text file, the upper-case extension and the JSON
    // file below hold BAD as well, so reading any of them would add an error to the result.
    put("work/.scrivlet/templates/bad.yml", "BAD");
    put("work/.scrivlet/templates/notes.txt", "BAD");
    put("work/.scrivlet/templates/draft.YAML", "BAD");
    put("work/.scrivlet/templates/x.json", "BAD");
    // A folder whose name ends in .yaml must be skipped, not opened as a template.
    mkdir("work/.scrivlet/templates/old.yaml");
    // This is the same block as card.yml, which wins. BAD inside it shows that the losing file is
    // only warned about and never handed to the checker.
    put("work/.scrivlet/blocks/x-card.yaml", "BAD");
    put("work/.scrivlet/blocks/card.yml", "fine");
    put("work/.scrivlet/blocks/x-solo.yaml", "fine");
    put("work/.scrivlet/brands/acme.yaml", "fine");
    // Locales may be JSON, unlike templates, where x.json is passed over.
    put("work/.scrivlet/locales/de.json", "fine");
    put("work/.scrivlet/locales/el.yaml", "fine");
    // Printer c comes from another layer than a and b, so the last finding can list all three only
    // if it looks at the merged printers.
    put("home/.config/scrivlet/config.yaml", "printers:\n  c: {type: cups, queue: q}\n");

    const std::string proj = p("work/.scrivlet");
    const std::string pfile = proj + "/config.yaml";
    const std::vector<Finding> f = load({{"lang", "el"}}).Doctor(checker());
    // The text follows the order of the report: flags, environment, the project with its folders,
    // the global layer, then the printer choice. Within a folder the files go by name. PRINTER-B
    // holds the place of the lines about entry b, which are checked on their own because one of
    // them lists the fields of a file printer.
    std::string want =
        "info | flags | --lang sets lang\n"
        "info | env | SCRIVLET_PAPER sets paper; SCRIVLET_STYLE sets style\n"
        "ok | project | " + pfile + "\n"
        "error | " + pfile + ":4 | printers.a: a network printer needs host\n"
        "PRINTER-B\n"
        "warn | " + proj + "/styles | nothing reads styles/: custom styles aren't supported; pick a built-in with "
        "style: (scrivlet styles lists them)\n"
        "error | " + proj + "/templates/bad.yml | " + proj + "/templates/bad.yml: invalid\n    line two\n    line three\n"
        "ok | " + proj + "/templates/good.yaml | template loads\n"
        "ok | " + proj + "/blocks/card.yml | block loads\n"
        "warn | " + proj + "/blocks/x-card.yaml | ignored: card.yml is also x-card, and wins\n"
        "ok | " + proj + "/blocks/x-solo.yaml | block loads\n"
        "ok | " + proj + "/brands/acme.yaml | brand loads\n"
        "ok | " + proj + "/locales/de.json | locale loads\n"
        "ok | " + proj + "/locales/el.yaml | locale loads\n"
        "ok | global | " + global("config.yaml") + "\n"
        "info | " + p("home/.config/chitwise/config.yaml") +
        " | reading printer settings from the chitwise config; scrivlet config migrate copies them to " +
        global("config.yaml") + "\n"
        "warn | printer | several printers (a, b, c) and no printer: default; print needs -P NAME\n";
    // The entry b: its errors, then its warning, all at its key's line.
    std::string b;
    // Collecting from the actual findings keeps their order, so the checks below can tell the
    // error from the warning after it.
    for (const Finding& x : f)
        if (x.Msg.starts_with("printers.b: ")) b += x.Level + " | " + x.Where + " | " + x.Msg + "\n";
    // If nothing was collected, find returns npos and adding 1 wraps to 0; the comparison then
    // sees an empty string and fails cleanly.
    ASSERT_EQ(b.substr(0, b.find('\n') + 1), "error | " + pfile + ":5 | printers.b: paper is 80 or 58, not \"57\"\n")
        << b;
    // The leading line break requires the warning to start a line after the first, which puts it
    // behind the error.
    EXPECT_NE(b.find("\nwarn | " + pfile + ":5 | printers.b: colour isn't a file printer field"), std::string::npos)
        << b;
    // The placeholder with its line break is 10 characters long. The collected text ends with a
    // line break too, so the next entry still starts on its own line.
    want.replace(want.find("PRINTER-B\n"), 10, b);
    EXPECT_EQ(show(f), want);
    // The checker saw exactly the files taken, each once.
    EXPECT_EQ(checked, (std::vector<std::string>{"templates work/.scrivlet/templates/bad.yml",
                                                 "templates work/.scrivlet/templates/good.yaml",
                                                 "blocks work/.scrivlet/blocks/card.yml",
                                                 "blocks work/.scrivlet/blocks/x-solo.yaml",
                                                 "brands work/.scrivlet/brands/acme.yaml",
                                                 "locales work/.scrivlet/locales/de.json",
                                                 "locales work/.scrivlet/locales/el.yaml"}));

    // Without a checker no folder is looked at.
    checked.clear();
    // The tree is the same as before, so the missing template, block and style findings come from
    // the absent checker alone.
    const std::string plain = show(load().Doctor());
    EXPECT_EQ(plain.find("styles"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("loads"), std::string::npos) << plain;
    EXPECT_TRUE(checked.empty());
}

TEST_F(Doctor, TheDefaultPrinter) {
    const std::string file = global("config.yaml");
    struct Row {
        std::string settings, variable;
        std::string want;  // the last finding; empty: no printer finding at all
    };
    const std::vector<Row> rows = {
        {"printers:\n  a: {type: file, path: x}\nprinter: nope\n", "",
         "error | " + file + ":3 | no printer named \"nope\" (printers: a)"},
        {"printers:\n  a: {type: file, path: x}\n", "nope", "error | SCRIPT_VAR | no printer named \"nope\" (printers: a)"},
        {"printers:\n  a: {type: file, path: x}\n", "", ""},
        {"printers:\n  a: {type: network, host: 10.1.2.3}\nprinter: a\n", "",
         "ok | printer | default printer a (network:10.1.2.3:9100)"},
        {"printer: {type: network, host: 10.1.2.3}\n", "", "ok | printer | default printer inline (network:10.1.2.3:9100)"},
        {"printers:\n  a: {type: network}\nprinter: a\n", "", "error | " + file + ":3 | printers.a: a network printer needs host"},
    };
    for (const Row& r : rows) {
        put("home/.config/scrivlet/config.yaml", r.settings);
        // The environment lasts from row to row, so a row without a variable has to erase the one
        // set before it. Otherwise "nope" from the second row would override the settings of the
        // rows after it.
        if (r.variable.empty())
            env.Vars.erase("SCRIVLET_PRINTER");
        else
            env.Vars["SCRIVLET_PRINTER"] = r.variable;
        const std::vector<Finding> f = load().Doctor();
        ASSERT_FALSE(f.empty());
        const Finding& last = f.back();
        std::string got = last.Level + " | " + last.Where + " | " + last.Msg;
        std::string want = r.want;
        // The placeholder is 10 characters long and is swapped for the variable's real name before
        // comparing.
        if (auto at = want.find("SCRIPT_VAR"); at != std::string::npos) want.replace(at, 10, "SCRIVLET_PRINTER");
        // No finding about the default may appear here, whether placed at the printer or at the
        // variable. The last finding is enough to look at, because the default printer is judged
        // after everything else.
        if (want.empty()) {
            EXPECT_NE(last.Where, "printer") << r.settings << show(f);
            EXPECT_EQ(last.Where.find("SCRIVLET_PRINTER"), std::string::npos);
        } else {
            EXPECT_EQ(got, want) << r.settings;
        }
    }
}

}  // namespace

/*
 * Checks how the command line turns a document into output, from choosing a format by the target's
 * name to sending a job through a printer of type file. The first tests call the cli functions
 * directly and read a failure as an exit code plus a message. The later ones lay out a home and a
 * work folder, run whole command lines through the capture, and compare the exit code, the error
 * text and the files left on disk. One test starts the built program as a process of its own
 * instead. Several refusal tests end with a run that must succeed, so a check that refused
 * everything would fail them too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "capture.h"
#include "cli/errors.h"
#include "cli/print.h"
#include "sys/error.h"
#include "sys/file.h"
#include "support/run.h"
#include "update/sha256.h"

namespace {

// A result and a failure are folded into one string, so one table covers both: a format comes back
// as it is, a refusal as its exit code, a space and its message.
TEST(OutFormat, Targets) {
    struct Case {
        std::string target;
        bool json;
        std::string want;  // the format, or the exit code and message
    };
    // The extension is matched in either case, and it has to belong to the last part of the path:
    // in dir.png/out it belongs to the folder, and plain png has no dot, so both are refused. The
    // target - gives a PNG unless --json needs stdout for itself.
    const std::vector<Case> cases = {
        {"a.png", false, "png"},
        {"A.PNG", false, "png"},
        {"a.bin", false, "bin"},
        {"job.ESCPOS", false, "bin"},
        {"-", false, "png"},
        {"-", true, "1 -o - writes the PNG to stdout, so it can't be used with --json"},
        {"a.txt", false, "1 -o a.txt: use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout"},
        {"dir.png/out", false,
         "1 -o dir.png/out: use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout"},
        {"png", false, "1 -o png: use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout"},
    };
    for (const Case& c : cases) {
        cli::Opts o;
        o.json = c.json;
        std::string got;
        try {
            got = cli::outFormat(o, c.target);
        } catch (const std::exception& e) {
            // exitCode works on the exception being handled, so it has to be asked inside the
            // catch block. These refusals are usage errors, hence the leading 1 in the table.
            got = std::to_string(cli::exitCode(std::current_exception())) + " " + e.what();
        }
        EXPECT_EQ(got, c.want) << c.target;
    }
}

// Both kinds of slash become dashes, so a name can't turn into a path with folders in it. An empty
// name gets a fixed fallback, while letters outside ASCII and the dot are kept.
TEST(SafeName, Cases) {
    EXPECT_EQ(cli::safeName("my receipt"), "my-receipt");
    EXPECT_EQ(cli::safeName("a/b\\c"), "a-b-c");
    EXPECT_EQ(cli::safeName(""), "scrivlet");
    EXPECT_EQ(cli::safeName("ünï.cøde"), "ünï.cøde");
}

// The lengths fit 8 dots to the millimetre: 20 dots are 2.5 mm and give 2, 28 dots are 3.5 mm and
// give 4. Rounding halves up would give 3 for the first, and cutting off the fraction would give 3
// for the second. The screen case takes its length from the last argument, 20, not from the 60
// pixels of height.
TEST(SizeText, HalvesGoToEven) {
    EXPECT_EQ(cli::sizeText(576, 20, false, 20), "576×20 dots, 2 mm long");
    EXPECT_EQ(cli::sizeText(576, 28, false, 28), "576×28 dots, 4 mm long");
    EXPECT_EQ(cli::sizeText(1728, 60, true, 20), "1728×60 pixels for screens, 2 mm long on paper");
}

TEST(Write, FilesStdoutAndInputs) {
    clitest::TempDir t;
    clitest::Capture cap;
    const pil::Image page = pil::New("L", 8, 2, 255);
    cli::Opts o = t.opts();
    cli::write(o, t.p("a.png"), page);
    // A PNG starts with a byte that is not text, followed by the letters PNG, so the comparison
    // skips the first byte.
    EXPECT_EQ(t.read("a.png").substr(1, 3), "PNG");
    cli::write(o, "-", page);
    EXPECT_EQ(cap.out.substr(1, 3), "PNG");
    cli::write(o, t.p("a.bin"), page);
    // ESC @ is the ESC/POS command that resets the printer. A file that starts with it holds a
    // printer job and not a picture, and the tests below use the same sign.
    EXPECT_EQ(t.read("a.bin").substr(0, 2), "\x1B\x40");

    // An input of the run is never written over, through any name.
    t.put("in.png", "doc");
    o.inputs = {t.p("in.png")};
    // The second spelling names the same file through ./, so comparing the two paths as plain text
    // would miss it.
    for (const std::string& target : {t.p("in.png"), t.p("./in.png")}) {
        try {
            cli::write(o, target, page);
            // FAIL returns from the test and throws nothing, so the catch below can't swallow it.
            FAIL() << target;
        } catch (const std::exception& e) {
            EXPECT_EQ(cli::exitCode(std::current_exception()), 4);
            EXPECT_NE(std::string(e.what()).find("is an input of this run"), std::string::npos);
        }
    }
    // With the list emptied, the mascot option is what makes the file an input, so the refusal
    // below shows that this option is checked as well.
    o.inputs.clear();
    o.mascot = t.p("in.png");
    EXPECT_THROW(cli::write(o, t.p("in.png"), page), cli::ExitError);
    // The old content is still there after three refused writes, so the refusal comes before the
    // file is opened for writing and emptied.
    EXPECT_EQ(t.read("in.png"), "doc");

    // A folder that doesn't exist is an output failure with the same code 4, and the message has
    // to name the path that was asked for.
    try {
        cli::write(o, t.p("no/such/dir/x.png"), page);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(cli::exitCode(std::current_exception()), 4);
        EXPECT_NE(std::string(e.what()).find(t.p("no/such/dir/x.png")), std::string::npos) << e.what();
    }
}

TEST(Write, FilesTheRunReadAreInputs) {
    clitest::TempDir t;
    const pil::Image page = pil::New("L", 8, 2, 255);
    cli::Opts o = t.opts();
    t.put("pic.png", "picture");
    t.put("other.png", "other");
    // The log has to exist before the file is read. The test puts nothing in the options' inputs,
    // so this record is how write learns that pic.png was read.
    const sys::ReadLog reads;
    sys::ReadFile(t.p("pic.png"));
    try {
        cli::write(o, t.p("pic.png"), page);
        FAIL() << "written over";
    } catch (const std::exception& e) {
        EXPECT_EQ(cli::exitCode(std::current_exception()), 4);
        EXPECT_EQ(std::string(e.what()),
                  t.p("pic.png") + " is an input of this run, so it is not overwritten; name another file with -o");
    }
    EXPECT_EQ(t.read("pic.png"), "picture");
    cli::write(o, t.p("other.png"), page);  // not read: written
    EXPECT_EQ(t.read("other.png").substr(1, 3), "PNG");
}

TEST(Write, StandardOutputFailuresAreOutputFailures) {
    clitest::TempDir t;
    clitest::Capture cap;
    // Stands in for a full disk: the writer throws the system error for ENOSPC. The text has to
    // come through unchanged while the exit code becomes 4, as for a file that can't be written.
    cli::proc().writeOut = [](std::string_view) { throw sys::Error("write", "stdout", ENOSPC); };
    cli::Opts o = t.opts();
    try {
        cli::write(o, "-", pil::New("L", 8, 2, 255));
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(cli::exitCode(std::current_exception()), 4);
        EXPECT_EQ(std::string(e.what()), "write stdout: no space left on device");
    }
}

TEST(RenderSource, ResultsAndWarnings) {
    clitest::TempDir t;
    clitest::Capture cap;
    cli::Opts o = t.opts();
    // A dry run renders and reports without printing, so no printer has to be set up for this
    // test.
    o.dryRun = true;
    cli::Source s{"empty", std::make_shared<blocks::Document>()};
    cli::renderSource(o, "print", s);
    // An empty document is a warning and not an error. The strip is 8 dots high, which is the 1 mm
    // in the last line.
    EXPECT_EQ(cap.err,
              "warning: blocks: is empty, so the receipt is a blank strip\n"
              "ok: empty renders (576×8 dots, 1 mm long)\n");
    EXPECT_EQ(s.doc->Style, "modern");  // settling fills the document's settings
    // The paper of 80 goes with the 576 dots of width in the message above.
    EXPECT_EQ(s.doc->Paper, 80);

    // The text of the first render is dropped here, because the next check expects standard error
    // to be empty.
    cap.err.clear();
    cli::Opts j = t.opts();
    j.json = true;
    j.output = t.p("e.png");
    cli::Source s2{"my receipt", std::make_shared<blocks::Document>()};
    cli::renderSource(j, "preview", s2);
    // With JSON the warning moves into the object on standard out, so a program that reads the
    // output gets everything in one place and nothing on standard error.
    EXPECT_EQ(cap.err, "");
    // The keys come in alphabetical order, and the source keeps its space: the name is reported as
    // given, not in the form made for file names.
    EXPECT_EQ(cap.out, "{\n  \"height\": 8,\n  \"ok\": true,\n  \"output\": \"" + t.p("e.png") +
                           "\",\n  \"source\": \"my receipt\",\n  \"warnings\": [\n    {\n      \"message\": \"is "
                           "empty, so the receipt is a blank strip\",\n      \"path\": \"blocks\"\n    }\n  ],\n  "
                           "\"width\": 576\n}\n");
}

// A forgotten flag value doesn't swallow the dry run: nothing reaches the default printer.
TEST(PrintOnAFilePrinter, AFlagWithoutItsValuePrintsNothing) {
    clitest::ProcessHome home("print-novalue", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    t.put("work/day.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // desk is the default printer, so a run that lost its dry run would create job.bin. That makes
    // the missing file below the proof that nothing was printed.
    home.global("config.yaml", "printers:\n  desk: {type: file, path: " + t.p("job.bin") + "}\nprinter: desk\n");
    struct Case {
        std::vector<std::string> words;
        std::string flag, next;
    };
    // The word after the flag is itself a flag in these rows. Were -n taken as the language, the
    // dry run would be gone and the job would go to desk. The last row leaves out the command
    // word, so the short way to print is covered too.
    const Case cases[] = {
        {{"print", "day.yaml", "--lang", "-n"}, "--lang", "-n"},
        {{"print", "day.yaml", "--seed", "-n"}, "--seed", "-n"},
        {{"print", "day.yaml", "--lang", "-o", "x.png"}, "--lang", "-o"},
        {{"day.yaml", "-l", "--dry-run"}, "-l", "--dry-run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(cap.run(c.words), 1);
        // The message offers the form with an equals sign, such as --lang=-n, as the way to pass a
        // value that looks like a flag.
        EXPECT_EQ(cap.err, "scrivlet: " + c.flag + " needs a value, and " + c.next + " is a flag (write " + c.flag +
                               "=" + c.next + " to mean the word)\n");
        EXPECT_FALSE(std::filesystem::exists(t.p("job.bin")));
        EXPECT_FALSE(std::filesystem::exists(t.p("work/x.png")));
    }
    // The dry run itself still prints nothing, and printing still prints.
    EXPECT_EQ(cap.run({"print", "day.yaml", "-n"}), 0) << cap.err;
    // This has to be checked before the next run, which creates the file.
    EXPECT_FALSE(std::filesystem::exists(t.p("job.bin")));
    EXPECT_EQ(cap.run({"print", "day.yaml", "--lang", "el"}), 0) << cap.err;
    EXPECT_TRUE(std::filesystem::exists(t.p("job.bin")));
}

// A cloned folder's settings can't make a print write outside it: the file the path names is
// left as it was, byte for byte, and the refusal says where the path was set and how to
// allow it.
TEST(PrintOnAFilePrinter, AProjectWritesOnlyInsideItsFolder) {
    clitest::ProcessHome home("print-project", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    const std::string bashrc = t.put("home/.bashrc", "export PATH=$PATH:~/bin\n");
    const std::string theirs = t.put("other/.scrivlet/notes.txt", "another project's file\n");
    // The sums are taken before the first run, so a later comparison shows a change to either file
    // even when its length stays the same.
    const std::string sumRc = update::fileSum(bashrc), sumTheirs = update::fileSum(theirs);
    t.put("work/receipt.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    const std::string cfg = t.p("work/.scrivlet/config.yaml");
    struct Case {
        std::string path, shown;
    };
    // The same rule is tried with a path from the home folder, an absolute one and a relative one
    // that climbs out. The last ends in another project's .scrivlet folder, so a folder of that
    // name in the path is not enough to be let in.
    const std::vector<Case> cases = {
        {"~/.bashrc", "~/.bashrc"},
        {bashrc, bashrc},
        {"../../other/.scrivlet/notes.txt", "../../other/.scrivlet/notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path sits on the fourth line of this text, which is the :4 the refusal has to show.
        t.put("work/.scrivlet/config.yaml", "printers:\n  desk:\n    type: file\n    path: " + c.path + "\n");
        EXPECT_EQ(cap.run({"print", "receipt.yaml"}), 3);
        EXPECT_EQ(cap.err, "scrivlet: printers.desk.path: \"" + c.shown + "\" (" + cfg + ":4) is outside the project folder " +
                               t.p("work") + ", so this project can't print there: a project's settings may name a file "
                               "inside it, a device under /dev, or -. To allow it, give printers.desk the same path in "
                               "your own settings file ~/.config/scrivlet/config.yaml\n");
        EXPECT_EQ(update::fileSum(bashrc), sumRc);
        EXPECT_EQ(update::fileSum(theirs), sumTheirs);
    }
    // Inside the folder it prints.
    t.mkdir("work/out");
    // A relative path in a printers entry counts from the folder of the settings file, so ../out
    // leads from work/.scrivlet to work/out, which is still inside the project.
    t.put("work/.scrivlet/config.yaml", "printers:\n  desk: {type: file, path: ../out/job.bin}\n");
    EXPECT_EQ(cap.run({"print", "receipt.yaml"}), 0) << cap.err;
    EXPECT_TRUE(t.read("work/out/job.bin").starts_with("\x1B@"));
    // The user's own settings naming the same file allow it.
    t.put("work/.scrivlet/config.yaml", "printers:\n  desk: {type: file, path: ~/.bashrc}\n");
    t.put("home/.config/scrivlet/config.yaml", "printers:\n  desk: {type: file, path: ~/.bashrc}\n");
    EXPECT_EQ(cap.run({"print", "receipt.yaml"}), 0) << cap.err;
    // The job really replaces the file here, so this step has to come last: the sums taken at the
    // top no longer hold after it.
    EXPECT_TRUE(t.read("home/.bashrc").starts_with("\x1B@"));
}

// "~/" in a printer's path is the home folder, whichever settings file names it.
TEST(PrintOnAFilePrinter, TildeIsTheHomeFolder) {
    clitest::ProcessHome home("print-tilde", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    t.put("work/receipt.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // The printer is given once as a named entry and once written directly under printer, because
    // the two forms may resolve relative paths differently while ~/ has to mean the same in both.
    for (const std::string& settings : {std::string("printers:\n  desk: {type: file, path: ~/job.bin}\n"),
                                        std::string("printer: {type: file, path: ~/job.bin}\n")}) {
        SCOPED_TRACE(settings);
        // Without this the second round could pass on the file the first one printed.
        std::filesystem::remove(t.p("home/job.bin"));
        t.put("home/.config/scrivlet/config.yaml", settings);
        EXPECT_EQ(cap.run({"print", "receipt.yaml"}), 0) << cap.err;
        EXPECT_TRUE(t.read("home/job.bin").starts_with("\x1B@"));
        // Taken as an ordinary folder name, ~ would create a folder beside the settings file or in
        // the working folder, so both places are checked.
        EXPECT_FALSE(std::filesystem::exists(t.p("home/.config/scrivlet/~")));
        EXPECT_FALSE(std::filesystem::exists(t.p("work/~")));
    }
}

// A file printer never writes over what the render reads: the document, a picture it shows.
TEST(PrintOnAFilePrinter, InputsOfTheRenderAreNotItsTarget) {
    clitest::ProcessHome home("print-inputs", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    t.put("work/art.yaml", "version: 1\nblocks:\n  - {type: text, text: Logo}\n");
    // Makes a real picture for the document below to show. The test stops here if that fails,
    // since the rows after it need logo.png.
    ASSERT_EQ(cap.run({"preview", "art.yaml", "-o", "logo.png"}), 0) << cap.err;
    t.put("work/receipt.yaml", "version: 1\nblocks:\n  - {type: image, src: logo.png}\n");
    std::filesystem::create_symlink(t.p("work/receipt.yaml"), t.p("work/link.yaml"));
    const std::string sumDoc = update::fileSum(t.p("work/receipt.yaml")), sumLogo = update::fileSum(t.p("work/logo.png"));
    struct Case {
        std::string settings, path, target;
    };
    // Paths under printers count from work/.scrivlet, hence the ../, and are reported in full. The
    // path written directly under printer reaches the document without ../ and is reported as
    // written. The last column is the setting that the message tells the user to change.
    const std::vector<Case> cases = {
        {"printers:\n  desk: {type: file, path: ../receipt.yaml}\n", t.p("work/receipt.yaml"), "printers.desk"},
        // The document by a link.
        {"printers:\n  desk: {type: file, path: ../link.yaml}\n", t.p("work/link.yaml"), "printers.desk"},
        {"printers:\n  desk: {type: file, path: ../logo.png}\n", t.p("work/logo.png"), "printers.desk"},
        {"printer: {type: file, path: receipt.yaml}\n", "receipt.yaml", "printer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        t.put("work/.scrivlet/config.yaml", c.settings);
        // The target lies inside the project, so the folder rule lets it through. The code is
        // therefore 4, for output that can't be written, and not the 3 of a refused printer
        // setting.
        EXPECT_EQ(cap.run({"print", "receipt.yaml"}), 4);
        EXPECT_EQ(cap.err, "scrivlet: \"" + c.path + "\" is an input of this run, so it is not overwritten; point " +
                               c.target + ".path at another file\n");
        EXPECT_EQ(update::fileSum(t.p("work/receipt.yaml")), sumDoc);
        EXPECT_EQ(update::fileSum(t.p("work/logo.png")), sumLogo);
    }
    // The same file printer prints another document.
    t.put("work/.scrivlet/config.yaml", "printers:\n  desk: {type: file, path: ../logo.png}\n");
    // art.yaml doesn't read logo.png, so the path refused a moment ago is now a fair target. Being
    // an input depends on the run and not on the file.
    EXPECT_EQ(cap.run({"print", "art.yaml"}), 0) << cap.err;
    EXPECT_TRUE(t.read("work/logo.png").starts_with("\x1B@"));
}

// A key given twice in a printer entry is refused before anything is written: the checks and
// the connection would each read another of the two. The settings file is broken, as a file
// that doesn't parse is (exit 2, for print and printer list alike); the file the second names is
// left as it was, byte for byte, and the doctor names both lines.
TEST(PrintOnAFilePrinter, AKeyGivenTwiceIsRefused) {
    clitest::ProcessHome home("print-twice", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    const std::string any = t.put("home/any.txt", "the user's own file\n");
    const std::string doc = t.put("work/r.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    const std::string sumAny = update::fileSum(any), sumDoc = update::fileSum(doc);
    const std::string pr = t.p("work/.scrivlet/config.yaml"), g = t.p("home/.config/scrivlet/config.yaml");
    struct Case {
        std::string file, settings, refused;
    };
    const std::string alias = " is an alias used as a mapping key; write the key itself (an alias stands only for a value)";
    // The message gives one line number when both keys share a line, as in the first row, and two
    // when they don't, as in the second with 4 and 5. The repeated key may be the path, the type
    // or the whole printer entry.
    const std::vector<Case> cases = {
        {pr, "printers: {p: {type: file, path: inside.bin, path: " + any + "}}\n",
         "printers.p.path is given twice on line 1; keep one of them"},
        // The document's own path second.
        {pr, "printers:\n  p:\n    type: file\n    path: job.bin\n    path: ../r.yaml\n",
         "printers.p.path is given twice, at lines 4 and 5; keep one of them"},
        // A type that skips the project's check, then the one that writes.
        {pr, "printers:\n  p:\n    type: usb\n    type: file\n    path: " + any + "\n",
         "printers.p.type is given twice, at lines 3 and 4; keep one of them"},
        {pr, "printers:\n  p: {type: file, path: inside.bin}\n  p: {type: file, path: " + any + "}\n",
         "printers.p is given twice, at lines 2 and 3; keep one of them"},
        // The user's own settings too.
        {g, "printers:\n  p: {type: file, path: " + t.p("work/job.bin") + ", path: " + doc + "}\n",
         "printers.p.path is given twice on line 2; keep one of them"},
        // A key made by an alias is no way round it.
        {g, "printers:\n  &k p: {type: file, path: " + t.p("work/job.bin") + "}\n  *k : {type: file, path: " + doc + "}\n",
         "line 3: *k" + alias},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The rows switch between the project's file and the user's, so both are removed first.
        // One left over from an earlier row would add its own printers or its own error.
        std::filesystem::remove(pr);
        std::filesystem::remove(g);
        // put takes a path below the temporary root, so the root and the slash after it are cut
        // off.
        t.put(c.file.substr(t.root.size() + 1), c.settings);
        const std::string said = "scrivlet: " + c.file + ": " + c.refused + " (scrivlet config doctor shows more)\n";
        EXPECT_EQ(cap.run({"print", "r.yaml"}), 2);
        EXPECT_EQ(cap.err, said);
        EXPECT_EQ(cap.run({"printer", "list"}), 2);
        EXPECT_EQ(cap.err, said);
        EXPECT_EQ(update::fileSum(any), sumAny);
        EXPECT_EQ(update::fileSum(doc), sumDoc);
        // The file named by the first of the two keys must not appear either: the run stops before
        // it picks one of them.
        EXPECT_FALSE(std::filesystem::exists(t.p("work/.scrivlet/inside.bin")));
        EXPECT_FALSE(std::filesystem::exists(t.p("work/.scrivlet/job.bin")));
        EXPECT_FALSE(std::filesystem::exists(t.p("work/job.bin")));
        EXPECT_EQ(cap.run({"config", "doctor"}), 2);
        // The doctor reports on standard out and labels the broken file as project or global, so
        // the label has to follow the file this row wrote.
        EXPECT_NE(cap.out.find("ERROR " + std::string(c.file == pr ? "project" : "global") + ": "), std::string::npos)
            << cap.out;
        EXPECT_NE(cap.out.find(c.refused + "\n"), std::string::npos) << cap.out;
        EXPECT_EQ(cap.out.find("no problems found"), std::string::npos) << cap.out;
    }
    // Written once, it prints.
    std::filesystem::remove(g);
    t.put("work/.scrivlet/config.yaml", "printers: {p: {type: file, path: inside.bin}}\n");
    EXPECT_EQ(cap.run({"print", "r.yaml"}), 0) << cap.err;
    EXPECT_TRUE(t.read("work/.scrivlet/inside.bin").starts_with("\x1B@"));
}

// A pacing no printer needs is brought within what a slow one does, and said: the job is not
// held for hours. The program runs on its own, under a wide outer bound against a hang.
TEST(PrintOnAFilePrinter, PacingIsBoundedAndSaid) {
    clitest::ProcessHome home("print-pacing", "work");
    const support::TempDir& t = home.t;
    t.put("work/r.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    const std::string pr = t.put("work/.scrivlet/config.yaml",
                                 "printers:\n  p:\n    type: file\n    path: job.bin\n    chunk_size: 1\n"
                                 "    chunk_delay: 100000\n");
    // The program's path is passed after the script and so becomes $0, which keeps it in one piece
    // whatever characters it holds. Standard error is joined to standard out, so the checks below
    // read one text. When the time runs out, timeout exits with 124 and the status check fails.
    auto run = [](const std::string& words) {
        return support::runProgram({"sh", "-c", "exec timeout 120 \"$0\" " + words + " 2>&1", SCRIVLET_BINARY});
    };
    const support::Ran printed = run("print r.yaml");
    EXPECT_EQ(printed.status, 0) << printed.out;
    EXPECT_NE(printed.out.find("warning: printers.p.chunk_size: 1 is outside 64 to 1048576 bytes, so 64 is used (" + pr +
                               ":5)\n"),
              std::string::npos)
        << printed.out;
    // The pause is worked out from the raised chunk size and not from the 1 in the file: 64 / 4096
    // = 0.015625 seconds. The size therefore has to be settled before the delay.
    EXPECT_NE(printed.out.find("warning: printers.p.chunk_delay: 100000 is a longer pause than chunks of 64 bytes need "
                               "(1 second for each 4096 bytes), so 0.015625 is used (" + pr + ":6)\n"),
              std::string::npos)
        << printed.out;
    EXPECT_TRUE(t.read("work/.scrivlet/job.bin").starts_with("\x1B@"));
    // A dry run says it too, and so do the printer commands that send.
    t.put("work/sent.bin", "\x1B@hello\n");
    for (const std::string words : {"print -n r.yaml", "printer test -n", "printer send -n sent.bin"}) {
        const support::Ran other = run(words);
        EXPECT_EQ(other.status, 0) << words << "\n" << other.out;
        EXPECT_NE(other.out.find("warning: printers.p.chunk_delay: 100000 "), std::string::npos)
            << words << "\n" << other.out;
        // The three commands carry -n, so they give the warning without claiming to have printed.
        EXPECT_EQ(other.out.find("printed"), std::string::npos) << words << "\n" << other.out;
    }
}

// Every file of a brand kit the document uses is an input, so none is a file printer's target:
// not the pictures the render reads, nor those it leaves for another paper or slot.
TEST(PrintOnAFilePrinter, ABrandKitIsNeverTheTarget) {
    clitest::ProcessHome home("print-kit", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    ASSERT_EQ(support::python("from PIL import Image\n"
                              "d = '" + t.p("work/.scrivlet/brands") + "/'\n"
                              "import os; os.makedirs(d)\n"
                              "Image.new('L', (200, 80), 0).save(d + 'logo.png')\n"
                              "Image.new('L', (576, 230), 0).save(d + 'logo-576.png')\n"
                              "Image.new('L', (64, 64), 0).save(d + 'mark.png')\n"
                              "Image.new('L', (128, 128), 0).save(d + 'mark-128.png')\n")
                  .status,
              0);
    // The kit names logo.png and mark.png, and the document shows just the logo. The -576 and -128
    // pictures are tied to the kit by their names alone, yet they have to count as inputs as well.
    t.put("work/.scrivlet/brands/acme.yaml", "name: Acme\nlogo: logo.png\nmark: mark.png\n");
    t.put("work/r.yaml", "version: 1\nbrand: acme\nblocks:\n  - {type: logo}\n  - {type: text, text: Hi}\n");
    std::map<std::string, std::string> sums;
    for (const char* f : {"logo.png", "logo-576.png", "mark.png", "mark-128.png", "acme.yaml"})
        sums[f] = update::fileSum(t.p(std::string("work/.scrivlet/brands/") + f));
    for (const auto& [f, sum] : sums) {
        SCOPED_TRACE(f);
        // The target is inside the project folder, so the folder rule doesn't stop it and the
        // refusal has to come from the check on inputs.
        t.put("work/.scrivlet/config.yaml", "printers:\n  desk: {type: file, path: brands/" + f + "}\n");
        EXPECT_EQ(cap.run({"print", "r.yaml"}), 4);
        // Warnings may come before the error, so the comparison starts at the program's own
        // prefix. If the prefix is missing, substr throws and the test fails.
        EXPECT_EQ(cap.err.substr(cap.err.find("scrivlet: ")),
                  "scrivlet: \"" + t.p("work/.scrivlet/brands/" + f) +
                      "\" is an input of this run, so it is not overwritten; point printers.desk.path at another file\n");
        // The whole kit is compared after each run, not just the target, so damage to a
        // neighbouring file shows up too.
        for (const auto& [g, s] : sums) EXPECT_EQ(update::fileSum(t.p("work/.scrivlet/brands/" + g)), s) << g;
    }
    // A document without the kit may print there.
    t.put("work/plain.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    t.put("work/.scrivlet/config.yaml", "printers:\n  desk: {type: file, path: brands/mark-128.png}\n");
    // The same folder and the same kit are fine here, because this document names no brand. A kit
    // is an input through the document that uses it.
    EXPECT_EQ(cap.run({"print", "plain.yaml"}), 0) << cap.err;
}

// A printer path holding a NUL is said whole, quoted, not cut short at the NUL.
TEST(PrintOnAFilePrinter, ANulInThePathIsQuoted) {
    clitest::ProcessHome home("print-nul", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    // This is the file a path cut short at the NUL would name, so its content shows whether the
    // job went there.
    const std::string victim = t.put("home/victim.txt", "mine\n");
    t.put("work/r.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    // The settings file receives a backslash and a zero, which a double-quoted YAML string turns
    // into a NUL character. The file itself holds no NUL byte.
    t.put("home/.config/scrivlet/config.yaml", "printers:\n  p: {type: file, path: \"" + victim + "\\0tail\"}\n");
    EXPECT_EQ(cap.run({"print", "r.yaml"}), 3);
    EXPECT_EQ(cap.err.substr(cap.err.find("scrivlet: ")),
              "scrivlet: can't open p (file:\"" + victim + "\\x00tail\"): `path` can't hold a NUL character\n");
    EXPECT_EQ(t.read("home/victim.txt"), "mine\n");
    // Listing doesn't open the printer, so the bad path is no error here and is shown with the
    // same quoting as in the refusal.
    EXPECT_EQ(cap.run({"printer", "list"}), 0);
    EXPECT_NE(cap.out.find("file:\"" + victim + "\\x00tail\""), std::string::npos) << cap.out;
}

// A bad setting is blamed on where it was set, with a usage error's code for a flag and a
// settings error's for a variable or a file, never on the document.
TEST(PreviewSettings, ABadValueIsBlamedWhereItWasSet) {
    clitest::ProcessHome home("print-settings", "work");
    const support::TempDir& t = home.t;
    clitest::Capture cap;
    t.put("work/cafe.yaml", "version: 1\nblocks:\n  - {type: text, text: Café}\n");
    const std::string file = t.p("work/.scrivlet/config.yaml");
    struct Case {
        std::string var, value, settings;
        std::vector<std::string> words;
        int code;
        std::string err;
    };
    // The code follows the place of the mistake: 1 for a flag, 2 for a variable or a file, and 3
    // when the named printer doesn't exist. A near miss such as hnd gets a suggestion, while fancy
    // is close to nothing and gets just the list of styles.
    const std::vector<Case> cases = {
        {"SCRIVLET_PAPER", "60", "", {"preview", "cafe.yaml"}, 2, "SCRIVLET_PAPER: paper is 80 or 58, not \"60\""},
        {"", "", "", {"preview", "cafe.yaml", "-s", "hnd"}, 1,
         "--style: unknown style \"hnd\"; built-in styles: modern, handwritten; did you mean hand?"},
        {"", "", "style: fancy\n", {"preview", "cafe.yaml"}, 2,
         file + ":1: unknown style \"fancy\"; built-in styles: modern, handwritten"},
        {"SCRIVLET_STYLE", "fancy", "", {"preview", "cafe.yaml"}, 2,
         "SCRIVLET_STYLE: unknown style \"fancy\"; built-in styles: modern, handwritten"},
        {"SCRIVLET_PRINTER", "nosuch", "printers:\n  desk: {type: file, path: job.bin}\n", {"print", "cafe.yaml"}, 3,
         "SCRIVLET_PRINTER: no printer named \"nosuch\" (printers: desk)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // The file is written in every round, even with empty text, so the settings of the row
        // before can't reach this one.
        t.put("work/.scrivlet/config.yaml", c.settings);
        if (!c.var.empty()) home.set(c.var, c.value);
        EXPECT_EQ(cap.run(c.words), c.code);
        EXPECT_EQ(cap.err, "scrivlet: " + c.err + "\n");
        // The variable has to go before the next row, which would otherwise be blamed on it. The
        // checks above don't stop the test when they fail, so this line is still reached.
        if (!c.var.empty()) home.set(c.var, std::nullopt);
        // A refused setting must not leave a picture behind, not even one drawn with default
        // values.
        EXPECT_FALSE(std::filesystem::exists(t.p("work/cafe.png")));
    }
}

}  // namespace

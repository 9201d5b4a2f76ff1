#include <gtest/gtest.h>

#include <cerrno>

#include "capture.h"
#include "cli/errors.h"
#include "cli/print.h"
#include "sys/error.h"
#include "sys/file.h"

namespace {

TEST(OutFormat, Targets) {
    struct Case {
        std::string target;
        bool json;
        std::string want;  // the format, or the exit code and message
    };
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
            got = std::to_string(cli::exitCode(std::current_exception())) + " " + e.what();
        }
        EXPECT_EQ(got, c.want) << c.target;
    }
}

TEST(SafeName, Cases) {
    EXPECT_EQ(cli::safeName("my receipt"), "my-receipt");
    EXPECT_EQ(cli::safeName("a/b\\c"), "a-b-c");
    EXPECT_EQ(cli::safeName(""), "scrivlet");
    EXPECT_EQ(cli::safeName("ünï.cøde"), "ünï.cøde");
}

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
    EXPECT_EQ(t.read("a.png").substr(1, 3), "PNG");
    cli::write(o, "-", page);
    EXPECT_EQ(cap.out.substr(1, 3), "PNG");
    cli::write(o, t.p("a.bin"), page);
    EXPECT_EQ(t.read("a.bin").substr(0, 2), "\x1B\x40");

    // An input of the run is never written over, through any name.
    t.put("in.png", "doc");
    o.inputs = {t.p("in.png")};
    for (const std::string& target : {t.p("in.png"), t.p("./in.png")}) {
        try {
            cli::write(o, target, page);
            FAIL() << target;
        } catch (const std::exception& e) {
            EXPECT_EQ(cli::exitCode(std::current_exception()), 4);
            EXPECT_NE(std::string(e.what()).find("is an input of this run"), std::string::npos);
        }
    }
    o.inputs.clear();
    o.mascot = t.p("in.png");
    EXPECT_THROW(cli::write(o, t.p("in.png"), page), cli::ExitError);
    EXPECT_EQ(t.read("in.png"), "doc");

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
    o.dryRun = true;
    cli::Source s{"empty", std::make_shared<blocks::Document>()};
    cli::renderSource(o, "print", s);
    EXPECT_EQ(cap.err,
              "warning: blocks: is empty, so the receipt is a blank strip\n"
              "ok: empty renders (576×8 dots, 1 mm long)\n");
    EXPECT_EQ(s.doc->Style, "modern");  // settling fills the document's settings
    EXPECT_EQ(s.doc->Paper, 80);

    cap.err.clear();
    cli::Opts j = t.opts();
    j.json = true;
    j.output = t.p("e.png");
    cli::Source s2{"my receipt", std::make_shared<blocks::Document>()};
    cli::renderSource(j, "preview", s2);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(cap.out, "{\n  \"height\": 8,\n  \"ok\": true,\n  \"output\": \"" + t.p("e.png") +
                           "\",\n  \"source\": \"my receipt\",\n  \"warnings\": [\n    {\n      \"message\": \"is "
                           "empty, so the receipt is a blank strip\",\n      \"path\": \"blocks\"\n    }\n  ],\n  "
                           "\"width\": 576\n}\n");
}

}  // namespace

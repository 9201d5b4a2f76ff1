// printer send: job files to a fake printer on 127.0.0.1, and the guard against settings
// commands in hand-made files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "json/read.h"
#include "printers.h"

namespace {

using clitest::bytes;
using clitest::FakePrinter;
using clitest::PrinterCmd;

// A little job as the program writes it: init, one band of two rows, a feed and a cut.
const std::string kJob = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x07, 0x1F, 0x1B, 0x64,
                                0x03, 0x1D, 0x56, 0x42, 0x40});

// Runs hand-made byte strings through printer send and pins the exit code and the exact wording.
// Offsets count from the start of the file, so whatever follows kJob's 19 bytes is reported from
// byte 19 on. A refusal exits 2 with or without -n. With --force the same finding becomes a
// warning and the file goes out, unless the entry's model is an SPRT/MHT-P80E. The model matters
// only once something is found: the clean job to "sprt-80" is sent.
TEST_F(PrinterCmd, SendGuardTable) {
    struct Case {
        std::string name;
        std::string data;
        std::vector<std::string> flags;
        std::string model;  // the entry's model; "" for none
        int exit;           // 0: the file arrives whole
        std::string err;    // standard error, "F" standing for the file's path
    };
    // Begins with a full stop because the list of findings goes between holds and this tail. The
    // dry run and the SPRT refusal end differently, so those cases spell out their own text.
    const std::string refusedTail =
        ". They can change how the printer behaves until it is power-cycled, so nothing was sent. Send only files "
        "scrivlet wrote; --force sends it anyway\n";
    const std::string holds = "scrivlet: F holds commands scrivlet never sends: ";
    // Findings are grouped by command, in order of first occurrence. In 41 07 1B 37 01 07 1F 1B
    // 1F, BEL stands at bytes 1 and 5, ESC 7 at 2 and US ESC US at 6. The second BEL lies just
    // behind ESC 7 and still counts, so a reported command does not hide the bytes after it. By
    // contrast, the 07 1F inside kJob's picture is picture data and passes. The graphics cases
    // turn on the function byte: 0x43 (67) and 0x41 (65) are refused, 0x70 (112) and 0x32 (50) are
    // not.
    const std::vector<Case> cases = {
        {"a job of ours", kJob, {}, "", 0, "sent F to desk (network:127.0.0.1:PORT) (19 bytes)\n"},
        {"one density command", kJob + bytes({0x12, 0x23, 0x05}), {}, "", 2,
         holds + "DC2 # (density) at byte 19" + refusedTail},
        {"three of them", bytes({0x12, 0x23, 0x01, 0x12, 0x23, 0x02, 0x12, 0x23, 0x03}), {}, "", 2,
         holds + "DC2 # (density) at byte 0 (3 times)" + refusedTail},
        {"several, by first occurrence", bytes({0x41, 0x07, 0x1B, 0x37, 0x01, 0x07, 0x1F, 0x1B, 0x1F}), {}, "", 2,
         holds + "BEL at byte 1 (2 times), ESC 7 (heat) at byte 2, US ESC US (NETUM settings) at byte 6" + refusedTail},
        {"memory switches", bytes({0x1D, 0x28, 0x45, 0x03, 0x00, 0x03, 0x01}), {}, "", 2,
         holds + "GS ( E (memory switches, density, speed, paper width) at byte 0" + refusedTail},
        {"saved settings", bytes({0x1D, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}), {}, "", 2,
         holds + "GS ( M (save settings) at byte 0" + refusedTail},
        {"NV user memory", bytes({0x1D, 0x28, 0x43, 0x05, 0x00, 0x00, 0x30}), {}, "", 2,
         holds + "GS ( C (NV user memory) at byte 0" + refusedTail},
        {"FS g 1", bytes({0x1C, 0x67, 0x31, 0x00, 0x00}), {}, "", 2, holds + "FS g 1 (NV user memory) at byte 0" + refusedTail},
        {"FS q", bytes({0x1C, 0x71, 0x01, 0x01, 0x00}), {}, "", 2, holds + "FS q (NV bit image) at byte 0" + refusedTail},
        {"NV graphics, fn 67", bytes({0x1B, 0x40, 0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x43, 0x30, 0x20, 0x20, 0x31}), {},
         "", 2, holds + "GS ( L (NV graphics) at byte 2" + refusedTail},
        {"NV graphics by GS 8 L, fn 65", bytes({0x1D, 0x38, 0x4C, 0x02, 0x00, 0x00, 0x00, 0x30, 0x41}), {}, "", 2,
         holds + "GS 8 L (NV graphics) at byte 0" + refusedTail},
        {"graphics that print, fn 112",
         bytes({0x1B, 0x40, 0x1D, 0x28, 0x4C, 0x0B, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x01, 0x00, 0xFF,
                0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32}),
         {}, "", 0, "sent F to desk (network:127.0.0.1:PORT) (25 bytes)\n"},
        {"an image mode no printer draws hides nothing",
         bytes({0x1D, 0x76, 0x30, 0x05, 0x03, 0x00, 0x01, 0x00, 0x1F, 0x1B, 0x1F}), {}, "", 2,
         holds + "1D 76 30 05 (unknown command) at byte 0, US ESC US (NETUM settings) at byte 8" + refusedTail},
        {"dry run", bytes({0x12, 0x23}), {"-n"}, "", 2,
         holds +
             "DC2 # (density) at byte 0. They can change how the printer behaves until it is power-cycled, so it would "
             "be refused. Send only files scrivlet wrote; --force sends it anyway\n"},
        {"forced", bytes({0x12, 0x23, 0x00}), {"--force"}, "", 0,
         "warning: --force: F holds DC2 # (density) at byte 0\nsent F to desk (network:127.0.0.1:PORT) (3 bytes)\n"},
        {"forced to an SPRT", bytes({0x12, 0x23, 0x00}), {"--force"}, "MHT-P80E", 2,
         holds +
             "DC2 # (density) at byte 0. desk (network:127.0.0.1:PORT) is an SPRT/MHT-P80E, which prints garbage after them, "
             "so nothing was sent, even with --force\n"},
        {"a job of ours to an SPRT", kJob, {}, "sprt-80", 0, "sent F to desk (network:127.0.0.1:PORT) (19 bytes)\n"},
        // Tab positions end at a value not above the one before: ESC runs ESC 7, then BEL.
        {"tab positions ended by ESC", kJob + bytes({0x1B, 0x44, 0x20, 0x1B, 0x37, 0x05, 0x06, 0x07, 0x00}), {}, "", 2,
         holds + "1B 44 20 1B (parameter out of range) at byte 19, ESC 7 (heat) at byte 22, BEL at byte 26" + refusedTail},
        {"printer off", kJob + bytes({0x1B, 0x3D, 0x00}), {}, "", 2, holds + "ESC = 0 (printer off) at byte 19" + refusedTail},
        {"power off", bytes({0x10, 0x14, 0x02, 0x01, 0x08}), {}, "", 2, holds + "DLE DC4 2 (power off) at byte 0" + refusedTail},
        {"a job, then a command it ends inside", kJob + bytes({0x1B, 0x2A, 0x00, 0x05, 0x00}), {}, "", 2,
         "scrivlet: F ends inside a command: ESC * (bit image) at byte 19 needs 10 bytes, but only 5 follow, so the "
         "printer would take the next job's first bytes as part of it and nothing was sent. --force sends it anyway\n"},
        {"a list it ends inside", bytes({0x1B, 0x44, 0x08, 0x10}), {"-n"}, "", 2,
         "scrivlet: F ends inside a command: ESC D (tab positions) at byte 0 is not finished, so the printer would take "
         "the next job's first bytes as part of it and it would be refused. --force sends it anyway\n"},
        {"forced past a command it ends inside", kJob + bytes({0x1B, 0x64}), {"--force"}, "", 0,
         "warning: --force: F ends inside a command: ESC d at byte 19 needs 3 bytes, but only 2 follow\nsent F to desk "
         "(network:127.0.0.1:PORT) (21 bytes)\n"},
    };
    // In the cases that end inside a command, both numbers count from the command's first byte.
    // ESC * with 5 columns needs 5 header bytes and 5 of data, 10 in all, and the file holds 5 of
    // them, bytes 19 to 23. ESC d needs 3 and has 2, which makes the forced file 19 + 2 = 21 bytes
    // long.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is added to the printer's entry as one more YAML key, with its leading comma.
        // An empty model adds nothing at all, which is not the same entry as one with an empty
        // model value.
        checkSend(c.data, c.model.empty() ? "" : ", model: " + c.model, "", c.flags, c.exit, c.err);
    }
}

// Bytes the guard can't place among the commands it knows are refused as a settings command
// is, named by the bytes and where they start: a job ending inside a command it doesn't know
// (the printer would take the next job's picture as its data), a function or sub-function it
// doesn't know (whose data a printer may run), a parameter out of range, and what lasts past
// the job. A real-time command in a picture's data is found there.
TEST_F(PrinterCmd, SendRefusesWhatTheGuardCantPlace) {
    struct Case {
        std::string name;
        std::string data;
        std::vector<std::string> flags;
        std::string model;  // the entry's model; "" for none
        int exit;
        std::string err;  // "F" standing for the file's path
    };
    // The wording is the same as for known settings commands: bytes the guard can't place get no
    // milder message, and --force is offered for them too.
    const std::string refusedTail =
        ". They can change how the printer behaves until it is power-cycled, so nothing was sent. Send only files "
        "scrivlet wrote; --force sends it anyway\n";
    const std::string holds = "scrivlet: F holds commands scrivlet never sends: ";
    const std::string label = "desk (network:127.0.0.1:PORT)";
    // A picture one byte wide whose rows hold a real-time power-off.
    const std::string powerOff = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x10, 0x14,
                                        0x02, 0x01, 0x08, 0x00});
    // An unknown command is named by its leading bytes, and the search goes on inside what would
    // be its data. For 1D 28 58 03 00 12 23 01 the command is reported at byte 19 and the DC2 # in
    // its three data bytes at 24. In 1B 63 12 23 01 the 12 serves twice: as the undefined
    // sub-function in the finding at 19, and as the start of DC2 # at 21. ESC * gets 00 04, low
    // byte first, which is 1,024 columns, one over the limit. In powerOff the picture's data
    // starts at byte 10, so its second row, the 10, is at byte 11.
    const std::vector<Case> cases = {
        {"FS 2 without its data", kJob + bytes({0x1C, 0x32, 0x21, 0x21, 0x00, 0x00}), {}, "", 2,
         holds + "1C 32 (unknown command) at byte 19" + refusedTail},
        {"GS Q 0 cut short", kJob + bytes({0x1D, 0x51, 0x30, 0x00, 0x02, 0x00, 0x10, 0x00, 0xFF}), {}, "", 2,
         holds + "1D 51 (unknown command) at byte 19" + refusedTail},
        {"GS C 1", kJob + bytes({0x1D, 0x43, 0x31, 0x01, 0x00}), {}, "", 2,
         holds + "1D 43 (unknown command) at byte 19" + refusedTail},
        {"GS C", kJob + bytes({0x1D, 0x43}), {}, "", 2, holds + "1D 43 (unknown command) at byte 19" + refusedTail},
        {"GS k 79 without its data", kJob + bytes({0x1D, 0x6B, 0x4F, 0x0C, 0x31, 0x32}), {}, "", 2,
         holds + "1D 6B 4F (unknown command) at byte 19" + refusedTail},
        {"a counted command of a function it doesn't know", kJob + bytes({0x1D, 0x28, 0x58, 0x03, 0x00, 0x12, 0x23, 0x01}),
         {}, "", 2, holds + "1D 28 58 (unknown command) at byte 19, DC2 # (density) at byte 24" + refusedTail},
        {"an undefined sub-function", kJob + bytes({0x1B, 0x63, 0x12, 0x23, 0x01}), {}, "", 2,
         holds + "1B 63 12 (unknown command) at byte 19, DC2 # (density) at byte 21" + refusedTail},
        {"ESC * over 1,023 columns", kJob + bytes({0x1B, 0x2A, 0x00, 0x00, 0x04}) + std::string(1024, '\0'), {}, "", 2,
         holds + "1B 2A 00 00 04 (parameter out of range) at byte 19" + refusedTail},
        {"a parameter out of range", kJob + bytes({0x1B, 0x61, 0x05}), {}, "", 2,
         holds + "1B 61 05 (parameter out of range) at byte 19" + refusedTail},
        {"power off inside a picture", powerOff, {}, "", 2, holds + "DLE DC4 2 (power off) at byte 11" + refusedTail},
        {"real-time commands switched off", kJob + bytes({0x1D, 0x28, 0x44, 0x05, 0x00, 0x14, 0x01, 0x00, 0x02, 0x00}), {},
         "", 2, holds + "GS ( D (real-time commands) at byte 19" + refusedTail},
        {"status sent unasked", kJob + bytes({0x1D, 0x61, 0xFF}), {}, "", 2,
         holds + "GS a (automatic status back) at byte 19" + refusedTail},
        {"a macro run", kJob + bytes({0x1D, 0x5E, 0x01, 0x00, 0x00}), {}, "", 2, holds + "GS ^ (macro) at byte 19" + refusedTail},
        {"the paper layout", kJob + bytes({0x1C, 0x28, 0x4C, 0x03, 0x00, 0x21, 0x30, 0x30}), {}, "", 2,
         holds + "FS ( L 33 (paper layout) at byte 19" + refusedTail},
        {"forced", kJob + bytes({0x1D, 0x43}), {"--force"}, "", 0,
         "warning: --force: F holds 1D 43 (unknown command) at byte 19\nsent F to " + label + " (21 bytes)\n"},
        {"forced to an SPRT", kJob + bytes({0x1D, 0x43}), {"--force"}, "MHT-P80E", 2,
         holds + "1D 43 (unknown command) at byte 19. " + label +
             " is an SPRT/MHT-P80E, which prints garbage after them, so nothing was sent, even with --force\n"},
        // Text, and the commands of the table within their ranges, pass.
        {"text and known commands", bytes({0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1D, 0x21, 0x11}) + "Caf\xE9 12,50\n" +
                                        bytes({0x1D, 0x56, 0x42, 0x00}),
         {}, "", 0, "sent F to " + label + " (23 bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings argument stays empty here: these cases vary only the bytes, the flags and
        // the model.
        checkSend(c.data, c.model.empty() ? "" : ", model: " + c.model, "", c.flags, c.exit, c.err);
    }
    // The same finding in the dry run's JSON, as a settings command is listed.
    FakePrinter fake;
    // The entry is taken from a fake that is never started in this test, as nothing may reach it.
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    // The same bytes as the undefined sub-function case above, so the offsets 19 and 21 must agree
    // between the text and the JSON.
    t.put("sub.bin", kJob + bytes({0x1B, 0x63, 0x12, 0x23, 0x01}));
    // With -n the run succeeds under --force and still sends nothing; without --force the same
    // finding would exit 2.
    EXPECT_EQ(run({"printer", "send", t.p("sub.bin"), "-n", "--force", "--json"}), 0);
    EXPECT_EQ(cap.err, "");
    // The raw strings need the delimiter j, since a name such as "1B 63 12 (unknown command)"
    // contains a closing parenthesis followed by a quote, which would end a plain R"( string
    // early.
    EXPECT_EQ(json::Read(cap.out).At("forbidden"),
              json::Read(R"j([{"command": "1B 63 12 (unknown command)", "count": 1, "offset": 19},
                              {"command": "DC2 # (density)", "count": 1, "offset": 21}])j"));
    EXPECT_TRUE(fake.untouched());
}

// Joins the two halves of the program: text with -o writes the job to a file, and printer send has
// to let that file through its guard and deliver it byte for byte. If the renderer starts to emit
// a command the guard doesn't know, this test fails.
TEST_F(PrinterCmd, SendsAJobWrittenByTheProgramUnchanged) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    // An ASSERT, because the steps after it read the file this run writes.
    ASSERT_EQ(run({"text", "hello there", "-o", t.p("hello.bin")}), 0) << cap.err;
    const std::string job = t.read("hello.bin");
    // Keeps the comparison at the end from passing on an empty or tiny file.
    ASSERT_GT(job.size(), 100u);
    // Started only now: the run that writes the file has no need of a printer, the next one does.
    fake.start();
    ASSERT_EQ(run({"printer", "send", t.p("hello.bin"), "--json"}), 0) << cap.out;
    // Parsed before comparing, so spacing in the output does not matter. The printer is given by
    // its name in the settings, not by the longer label the text output uses.
    EXPECT_EQ(json::Read(cap.out),
              json::Read(R"({"bytes": )" + std::to_string(job.size()) + R"(, "ok": true, "printer": "desk"})"));
    EXPECT_EQ(fake.received(), job);
}

// With --json a dry run reports the findings as data: each has the command's name, how often it
// occurs and the offset of its first occurrence. A job without findings gives an empty list, not a
// missing key.
TEST_F(PrinterCmd, SendDryRunListsWhatItFinds) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    t.put("ok.bin", kJob);
    EXPECT_EQ(run({"printer", "send", t.p("ok.bin"), "-n", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out), json::Read(R"({"bytes": 19, "dry_run": true, "forbidden": [], "ok": true,
                                                  "printer": "desk"})"));
    // Forced: listed, not sent, and the warning left out of the JSON run.
    t.put("bad.bin", bytes({0x07, 0x12, 0x23, 0x07}));
    // Without --force this file would be refused, so both flags are needed to get the list
    // together with exit code 0.
    EXPECT_EQ(run({"printer", "send", t.p("bad.bin"), "-n", "--force", "--json"}), 0);
    EXPECT_EQ(cap.err, "");
    // In 07 12 23 07 the last byte stands where DC2 # has its parameter, and it is counted as a
    // BEL all the same: count 2, first offset 0.
    EXPECT_EQ(json::Read(cap.out).At("forbidden"),
              json::Read(R"j([{"command": "BEL", "count": 2, "offset": 0},
                              {"command": "DC2 # (density)", "count": 1, "offset": 1}])j"));
    EXPECT_TRUE(fake.untouched());
}

// A picture is no job: printer send says so, and how a picture is printed, whatever the
// file is called.
TEST_F(PrinterCmd, SendSaysAPictureIsOne) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    // The .png name makes the text command write a picture instead of printer bytes, which gives
    // the test a real one.
    ASSERT_EQ(run({"text", "hello there", "-o", t.p("day.png")}), 0) << cap.err;
    // The opposite case: a JPEG's opening bytes under a .bin name. The 40 bytes of 07 behind them
    // would each be a BEL to the guard, so the message expected below also shows that the picture
    // check comes first.
    t.put("photo.bin", "\xFF\xD8\xFF\xE0" + std::string(40, '\x07'));
    for (const std::string& name : {std::string("day.png"), std::string("photo.bin")}) {
        EXPECT_EQ(run({"printer", "send", t.p(name)}), 2);
        // The whole text is compared, so no list of forbidden commands may be added to it. The
        // suggested document uses the path just as it was given on the command line.
        EXPECT_EQ(cap.err, "scrivlet: " + t.p(name) +
                               " is a picture, not printer bytes: print it from a document's image block, like\n"
                               "  version: 1\n  blocks:\n    - {type: image, src: " +
                               t.p(name) + "}\n");
    }
    EXPECT_TRUE(fake.untouched());
    // The fake starts only after the check that the refused runs left it alone; from here on the
    // file is meant to arrive.
    fake.start();
    EXPECT_EQ(run({"printer", "send", t.p("photo.bin"), "--force"}), 0);
    // Only the first line, newline included, is compared. Anything the forced run says after it is
    // left open.
    EXPECT_EQ(cap.err.substr(0, cap.err.find('\n') + 1),
              "warning: --force: " + t.p("photo.bin") + " is a picture; its bytes go to the printer as they are\n");
    EXPECT_EQ(fake.received(), t.read("photo.bin"));
}

// A job of blank rows w dots wide, as the program writes it.
std::string blankJob(int w, int rows = 2) {
    // The width goes into the header in bytes, with the high byte fixed at 0, so w must be a
    // multiple of 8 and at most 2040. The row count is split low byte first: 712 rows become C8
    // 02. The size is 10 + w / 8 * rows + 4 bytes, so 576 dots and two rows give 10 + 144 + 4 =
    // 158, and 384 dots give 110.
    return bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, w / 8, 0x00, rows & 0xFF, rows >> 8}) +
           std::string(size_t(w / 8 * rows), '\0') + bytes({0x1D, 0x56, 0x42, 0x40});
}

// The paper comes from the printer's entry, or from the top-level paper setting when the entry has
// none. If neither states it there is nothing to compare with, and a job of any width tried here
// is sent.
TEST_F(PrinterCmd, SendChecksTheJobsWidthAgainstThePaper) {
    struct Case {
        std::string name;
        std::string data;
        std::string paper;  // the entry's paper; "" for none
        std::string config; // more settings
        std::vector<std::string> flags;
        int exit;
        std::string err;  // "F" stands for the file's path
    };
    const std::string label = "desk (network:127.0.0.1:PORT)";
    // Ends in "so " because the real run and the dry run go on differently before they share the
    // same advice.
    const std::string refused =
        "scrivlet: F holds a picture 576 dots wide, but " + label + " has 58 mm paper (384 dots), so ";
    const std::string advice = ". Make the job for this paper (-p 58 -o FILE.bin); --force sends it anyway\n";
    // The pictures are blank, so the guard against settings commands finds nothing and the width
    // alone decides. 576 dots against 384 is refused with exit 2, while 384 on 384 passes. The
    // forced --json case expects empty standard error: the warning is left out there, though the
    // job is still sent.
    const std::vector<Case> cases = {
        {"80 mm job, 58 mm printer", blankJob(576), "58", "", {}, 2, refused + "nothing was sent" + advice},
        {"dry run", blankJob(576), "58", "", {"-n"}, 2, refused + "it would be refused" + advice},
        {"forced", blankJob(576), "58", "", {"--force"}, 0,
         "warning: --force: F holds a picture 576 dots wide; " + label + " has 58 mm paper (384 dots)\nsent F to " +
             label + " (158 bytes)\n"},
        {"forced with --json says nothing on stderr", blankJob(576), "58", "", {"--force", "--json"}, 0, ""},
        {"the configured paper when the entry has none", blankJob(576), "", "paper: 58\n", {}, 2,
         refused + "nothing was sent" + advice},
        {"58 mm job, 58 mm printer", blankJob(384), "58", "", {}, 0, "sent F to " + label + " (110 bytes)\n"},
        {"80 mm job, 80 mm printer", blankJob(576), "80", "", {}, 0, "sent F to " + label + " (158 bytes)\n"},
        {"80 mm job, printer of no stated paper", blankJob(576), "", "", {}, 0, "sent F to " + label + " (158 bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the guard tables this passes c.config, the top-level settings, which is how the
        // configured paper gets in without touching the entry.
        checkSend(c.data, c.paper.empty() ? "" : ", paper: " + c.paper, c.config, c.flags, c.exit, c.err);
    }
}

// A network printer that drops the job partway, or never takes it, fails the send with what
// it took; only one that takes all of it is sent to.
TEST_F(PrinterCmd, SendSaysPrintedOnlyWhenThePrinterTookTheJob) {
    using Taking = FakePrinter::Taking;
    // 72 bytes a row times 712 rows, plus 14, is 51,278 bytes, far more than the 10,000 after
    // which two of the fakes break off. The size is asserted because the patterns below contain it
    // as a literal.
    const std::string job = blankJob(576, 712);
    ASSERT_EQ(job.size(), 51278u);
    // A regular expression, hence the escaped dots and parentheses. Its one group catches the
    // number of bytes the program says were taken.
    const std::string failed =
        "scrivlet: sending to desk \\(network:127\\.0\\.0\\.1:PORT\\) failed: the printer took ([0-9]+) of 51278 bytes, then ";
    struct Case {
        std::string name;
        Taking how;
        int exit;
        std::string err;  // a pattern
    };
    const std::vector<Case> cases = {
        {"it takes it all", Taking::All, 0, "sent .*job\\.bin to desk \\(network:127\\.0\\.0\\.1:PORT\\) \\(51278 bytes\\)\n"},
        {"it closes after 10000 bytes", Taking::ThenCloses, 3, failed + "closed the connection\n"},
        {"it resets after 10000 bytes", Taking::ThenResets, 3, failed + "closed the connection\n"},
        {"it never reads", Taking::Nothing, 3,
         failed + "stopped taking data \\(check that it is on and has paper\\)\n"},
    };
    const std::string file = t.put("job.bin", job);
    // Each turn sets the stall limit anew and uses its own fake, so neither the short limit nor a
    // broken connection carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Small only for the printer that takes nothing: the others end by what they do.
        transport::limits().stall = c.how == Taking::Nothing ? std::chrono::milliseconds(200) : std::chrono::seconds(10);
        FakePrinter fake;
        // How the fake behaves is set before start(). The case that takes everything uses its
        // default.
        if (c.how != Taking::All) fake.take(c.how, 10000);
        settings = "printers:\n  desk: " + fake.entry() + "\n";
        fake.start();
        EXPECT_EQ(run({"printer", "send", file}), c.exit);
        std::smatch m;
        // The port differs from fake to fake, so it is put into the pattern here. m keeps
        // iterators into cap.err, so no other run may come between this match and the reading of
        // m[1]. The ASSERT matters too: without a match there would be no number to read.
        ASSERT_TRUE(std::regex_match(cap.err, m, std::regex(std::regex_replace(c.err, std::regex("PORT"),
                                                                              std::to_string(fake.port)))))
            << cap.err;
        if (c.exit != 0) {
            // Only an upper bound: the system's socket buffers can accept bytes the printer never
            // reads, so the count taken need not equal the 10,000, or the 0, that the fake itself
            // read.
            EXPECT_LT(std::stoll(m[1]), 51278);
        }
        const std::string got = fake.received();
        // The fake must hold an exact prefix of the job: all of it, nothing, or its first 10,000
        // bytes. Comparing inside EXPECT_TRUE keeps a mismatch from printing tens of thousands of
        // bytes.
        EXPECT_TRUE(got == job.substr(0, c.how == Taking::All ? job.size() : c.how == Taking::Nothing ? 0 : 10000));
    }
}

// A picture header that claims more data than the file holds hides nothing from the guard.
TEST_F(PrinterCmd, SendRefusesCommandsBehindAHeaderClaimingTooMuch) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    // The header claims 65,535 bytes by 65,535 rows, over 4 billion bytes, in a file of 10 +
    // 4,000. A guard that skipped the claimed data would run past the end and never see the
    // commands behind the header.
    std::string blinded = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 1000; ++i) blinded += bytes({0x1B, 0x42, 0x03, 0x02});
    const std::string file = t.put("blinded.bin", blinded);
    // The first element is written out as a vector so that the type of the list can be deduced; a
    // bare {} could not supply it.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"-n"}}) {
        std::vector<std::string> words = {"printer", "send", file};
        words.insert(words.end(), flags.begin(), flags.end());
        EXPECT_EQ(run(words), 2);
        // Searched for rather than compared whole, as the real run and the dry run end in
        // different words. The full stop after "(1000 times)" is part of the search, so ESC B has
        // to be the last finding.
        EXPECT_NE(cap.err.find("holds commands scrivlet never sends: 1D 76 30 00 FF FF FF FF (parameter out of range) at "
                               "byte 2, ESC B (buzzer) at byte 10 (1000 times)."),
                  std::string::npos)
            << cap.err;
    }
    EXPECT_TRUE(fake.untouched());
}

// The ids of an SPRT/MHT-P80E refuse settings even with --force; other ids and models do not.
TEST(SendGuard, WhatIsAnSPRT) {
    struct Case {
        std::string entry;
        bool sprt;
    };
    // 1155 and 22304 are 0x0483 and 0x5720 in decimal, so both spellings of the ids must match,
    // while a product id one higher must not. For models, case and hyphens make no difference:
    // "Sprt TL-80", "mhtp80" and "MHT-P80E" all count. An entry with no model and no such ids does
    // not.
    const std::vector<Case> cases = {
        {"{type: usb, vendor_id: 0x0483, product_id: 0x5720}", true},
        {"{type: usb, vendor_id: 1155, product_id: 22304}", true},
        {"{type: usb, vendor_id: 0x0483, product_id: 0x5721}", false},
        {"{type: network, host: a, model: Sprt TL-80}", true},
        {"{type: network, host: a, model: mhtp80}", true},
        {"{type: network, host: a, model: MHT-P80E}", true},
        {"{type: network, host: a, model: netum-nt-861}", false},
        {"{type: network, host: a}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::isSPRT(clitest::printerEntry(c.entry)), c.sprt) << c.entry;
}

// Each refusal shows which check comes first: the arguments, then the file, then the choice of
// printer. The exit codes follow that order, 1 for usage, 4 for the file and 3 for the printer.
TEST_F(PrinterCmd, SendChecksInOrder) {
    // Nothing is configured: every refusal that comes before choosing the printer shows.
    t.put("empty.bin", "");
    // A valid job, so that the last case gets past the file checks and reaches the missing
    // printer.
    t.put("job.bin", kJob);
    struct Case {
        std::vector<std::string> words;
        int exit;
        std::string err;
    };
    // missing.bin appears twice: with -o the run fails on the option, exit 1, before it looks for
    // the file; without it the same name gives exit 4. t.p("") is the test folder itself, which
    // stands in for a directory given as a file.
    const std::vector<Case> cases = {
        {{"printer", "send"}, 1, "scrivlet: scrivlet printer send FILE.bin [-P NAME]\n"},
        {{"printer", "send", t.p("missing.bin"), "-o", "x.bin"}, 1,
         "scrivlet: printer send only sends a file to a printer, so it takes no -o; use -n to check it without "
         "sending\n"},
        {{"printer", "send", t.p("missing.bin")}, 4,
         "scrivlet: open " + t.p("missing.bin") + ": no such file or directory\n"},
        {{"printer", "send", t.p("empty.bin")}, 4, "scrivlet: " + t.p("empty.bin") + " is empty\n"},
        {{"printer", "send", t.p("")}, 4, "scrivlet: read " + t.p("") + ": is a directory\n"},
        // A device is read for ever; only files and pipes are read.
        {{"printer", "send", "/dev/zero"}, 4, "scrivlet: read /dev/zero: not a regular file or pipe\n"},
        {{"printer", "send", t.p("job.bin")}, 3, "scrivlet: no printer set up. Plug in"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), c.exit) << c.words.back();
        // Compares only as much as the case states, since the message about the missing printer is
        // given by its beginning. A message shorter than expected still fails, because substr then
        // returns all of it.
        EXPECT_EQ(cap.err.substr(0, c.err.size()), c.err);
    }
    // More than a job can be is refused before it is read.
    std::filesystem::resize_file(t.put("huge.bin", ""), (std::uintmax_t(64) << 20) + 1);
    // The file is 67,108,865 bytes long, one over 64 MiB, made by resizing an empty file instead
    // of writing the data. The error names the file although no printer is configured, so the size
    // is checked before the printer is chosen.
    EXPECT_EQ(run({"printer", "send", t.p("huge.bin")}), 4);
    EXPECT_EQ(cap.err, "scrivlet: read " + t.p("huge.bin") + ": file too large\n");
}

// A file printer whose file is the one being sent would write it over itself: refused as
// print refuses an input of its run, under any name of the file (a link to it too).
TEST_F(PrinterCmd, SendNeverWritesAFileOverItself) {
    t.put("job.bin", kJob);
    std::filesystem::create_symlink(t.p("job.bin"), t.p("link.bin"));
    for (const std::string& target : {t.p("job.bin"), t.p("link.bin")}) {
        // The dry run has to refuse as well, with the same exit code and message, so that it never
        // approves a command the real run would turn down.
        for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"-n"}}) {
            SCOPED_TRACE(target + " " + testing::PrintToString(flags));
            settings = "printers:\n  out: {type: file, path: " + target + "}\n";
            // The input is named relative to the folder while the printer's path is absolute, so
            // comparing the two names as text would not find that they are one file.
            std::vector<std::string> words = {"printer", "send", "job.bin"};
            words.insert(words.end(), flags.begin(), flags.end());
            // A named object, so that it lasts until the end of the turn; run() needs the folder
            // in effect for "job.bin" to be found.
            const support::InFolder in(t.root);
            EXPECT_EQ(run(words), 4);
            EXPECT_EQ(cap.err, "scrivlet: \"" + target +
                                   "\" is an input of this run, so it is not overwritten; point printers.out.path at "
                                   "another file\n");
            EXPECT_EQ(t.read("job.bin"), kJob);
            // Checked besides the contents, because writing a new file and renaming it over the
            // target would turn the link into a plain file and leave job.bin as it was.
            EXPECT_TRUE(std::filesystem::is_symlink(t.p("link.bin")));
        }
    }
}

TEST_F(PrinterCmd, SendReadsAPipe) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    // A named pipe has no size to ask for in advance, so the program has to read it to its end to
    // get the job.
    ASSERT_EQ(::mkfifo(t.p("pipe").c_str(), 0600), 0);
    // The job waits in the pipe, its writer gone; a reader of ours keeps it there.
    const int r = ::open(t.p("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // This open would wait for ever without a reader, so r has to be opened first; r itself
    // returns at once thanks to O_NONBLOCK.
    const int w = ::open(t.p("pipe").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(r >= 0 && w >= 0);
    // 19 bytes fit in a pipe's buffer, so the write finishes although nobody has read yet.
    ASSERT_EQ(::write(w, kJob.data(), kJob.size()), ssize_t(kJob.size()));
    ::close(w);
    fake.start();
    // By now no writer is left. The program gets the 19 bytes and then the end of the file, but a
    // blocking open for reading would hang here, waiting for a writer that never comes. r stays
    // open until after this run, since the system drops a pipe's unread data once its last
    // descriptor is closed.
    EXPECT_EQ(run({"printer", "send", t.p("pipe"), "-P", "desk"}), 0) << cap.err;
    ::close(r);
    EXPECT_EQ(fake.received(), kJob);
}

}  // namespace

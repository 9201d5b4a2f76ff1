// The printer command's words, the listing of configured printers and the USB setup, with
// USB devices of the test's choosing and the global folder in the test's own home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "json/read.h"
#include "printers.h"
#include "support/run.h"

namespace {

using clitest::PrinterCmd;
namespace fs = std::filesystem;

// Compared with the whole output, so the line break at its end counts. The scan tests build their
// expected text by adding to it.
const std::string kNone = "no printers configured (scrivlet printer setup finds a USB one)\n";
// Ends in a line break, which the cases with a suggestion cut off with substr before they add ";
// did you mean".
const std::string kUsage =
    "scrivlet: scrivlet printer [setup [N] | list [--scan] | status [NAME] | test [NAME] [-o FILE] | send FILE.bin "
    "[NAME] | buzzer off|on [NAME]]\n";

// These ids read 1046 and 20497 in decimal, which is how they come back from Python in the setup
// tests.
const transport::USBDevice kNetum{0x0416, 0x5011, "NETUM", "NT-861 Receipt"};
// Has ids but no name strings, so it exercises the fallback name built from the ids.
const transport::USBDevice kBlank{0x0fe6, 0x811e, "", ""};

// Builds the exact text setup is expected to append. It opens with a line break, so it starts on a
// fresh line even when the file's last line has no line break. The ids are padded to four hex
// digits, as in 0x0416. The name goes in as given, so callers pass the cleaned and shortened form,
// not the raw device strings.
std::string snippet(const std::string& name, const transport::USBDevice& d) {
    return text::Format(
        "\n# Added by scrivlet printer setup: %s. For 58 mm paper add paper: 58 inside the braces.\nprinter: receipt\n"
        "printers:\n  receipt: {type: usb, vendor_id: 0x%04x, product_id: 0x%04x}\n",
        name, d.VID, d.PID);
}

// An empty word list after printer means list, and ls takes extra words without complaint.
// Matching is case-sensitive, so LIST gets the usage text. A near miss such as stats also gets a
// suggestion, while print is answered with the usage alone.
TEST_F(PrinterCmd, Words) {
    struct Case {
        std::vector<std::string> words;
        int exit;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"printer"}, 0, kNone, ""},
        {{"printers"}, 0, kNone, ""},
        {{"printer", "ls", "and", "more"}, 0, kNone, ""},
        {{"printers", "list"}, 0, kNone, ""},
        {{"printer", "LIST"}, 1, "", kUsage},
        {{"printer", "print"}, 1, "", kUsage},
        {{"printer", "stats"}, 1, "", kUsage.substr(0, kUsage.size() - 1) + "; did you mean status?\n"},
        {{"printer", "bzzer"}, 1, "", kUsage.substr(0, kUsage.size() - 1) + "; did you mean buzzer?\n"},
        {{"printer", "send"}, 1, "", "scrivlet: scrivlet printer send FILE.bin [-P NAME]\n"},
    };
    // Both streams are compared whole in each case, so a message sent to the wrong one fails the
    // test too.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), c.exit) << c.words.back();
        EXPECT_EQ(cap.out, c.out);
        EXPECT_EQ(cap.err, c.err);
    }
    // No run so far may have looked for USB devices: listing without --scan must work from the
    // settings alone.
    EXPECT_EQ(scans, 0);
    // A flag with no word after printer still lists, and no printers gives an empty array rather
    // than the advice sentence.
    EXPECT_EQ(run({"printer", "--json"}), 0);
    EXPECT_EQ(cap.out, "{\n  \"printers\": []\n}\n");
}

// Entries come out sorted by name, not in the order of the settings. An entry that doesn't load
// keeps its row, with the error where the address would be, and doesn't stop the others or change
// the exit code.
TEST_F(PrinterCmd, ListShowsEveryEntry) {
    settings =
        "printer: wide\n"
        "printers:\n"
        "  wide: {type: network, host: 10.0.0.5}\n"
        "  narrow: {type: usb, vendor_id: 0x0416, product_id: 0x5011, paper: 58}\n"
        "  broken: {type: serial}\n";
    ASSERT_EQ(run({"printer", "list"}), 0);
    // Each column is as wide as its widest cell, here the 51 characters of the error, plus two
    // spaces. The broken row has neither paper nor layer, so it ends in padding that must match as
    // well. Port 9100 is filled in, since the settings give only a host.
    EXPECT_EQ(cap.out,
              "  broken  error: printers.broken: a serial printer needs port         \n"
              "  narrow  usb:0416:5011                                        58 mm  config\n"
              "* wide    network:10.0.0.5:9100                                       config\n");
    ASSERT_EQ(run({"printer", "list", "--json"}), 0);
    // Comparing parsed values leaves spacing and key order out of the test. A paper of 0 means the
    // entry sets none, and the broken entry has an empty layer.
    EXPECT_EQ(json::Read(cap.out), json::Read(R"j({"printers": [
        {"default": false, "layer": "", "name": "broken", "paper": 0,
         "where": "error: printers.broken: a serial printer needs port"},
        {"default": false, "layer": "config", "name": "narrow", "paper": 58, "where": "usb:0416:5011"},
        {"default": true, "layer": "config", "name": "wide", "paper": 0, "where": "network:10.0.0.5:9100"}]})j"));
}

// With no entry setting a paper width, that column shrinks to nothing but keeps its gap, which is
// why four spaces stand between the longest address and the layer.
TEST_F(PrinterCmd, ListMarksTheDefault) {
    struct Case {
        std::string settings;
        std::string out;
    };
    const std::vector<Case> cases = {
        // The printer: setting names no entry: none is marked.
        {"printer: gone\nprinters:\n  a: {type: file, path: /tmp/a.bin}\n  b: {type: cups, queue: q}\n",
         "  a  file:/tmp/a.bin    config\n  b  cups:q             config\n"},
        // The only entry is the default.
        {"printers:\n  only: {type: cups, queue: q}\n", "* only  cups:q    config\n"},
        // Two and no choice: none.
        {"printers:\n  a: {type: cups, queue: q}\n  b: {type: cups, queue: r}\n",
         "  a  cups:q    config\n  b  cups:r    config\n"},
    };
    for (const Case& c : cases) {
        settings = c.settings;
        EXPECT_EQ(run({"printer", "list"}), 0);
        EXPECT_EQ(cap.out, c.out) << c.settings;
    }
}

// Covers a scan that finds devices, one that finds none and one that fails. All three exit with 0,
// because the listing of configured printers is still good.
TEST_F(PrinterCmd, ListScan) {
    // The third device tries to break the listing with a line break, YAML keys, an overlong
    // product name and a terminal escape.
    devices = {kNetum, kBlank, {0x1234, 0xabcd, "Bad\nprinters: {x: 1}", std::string(300, 'w') + "\x1b[31m"}};
    ASSERT_EQ(run({"printer", "list", "--scan"}), 0);
    // The third name is cut to 80 characters: "Bad printers: {x: 1}" is 20, a space makes 21, and
    // 59 of the 300 letters fit. The nameless device gets an empty name here, while the JSON below
    // uses the fallback name.
    EXPECT_EQ(cap.out, kNone +
                           "\n"
                           "usb 0416:5011  NETUM NT-861 Receipt\n"
                           "    printers: {NAME: {type: usb, vendor_id: 0x0416, product_id: 0x5011}}\n"
                           "usb 0fe6:811e  \n"
                           "    printers: {NAME: {type: usb, vendor_id: 0x0fe6, product_id: 0x811e}}\n"
                           "usb 1234:abcd  Bad printers: {x: 1} " +
                           std::string(59, 'w') +
                           "\n"
                           "    printers: {NAME: {type: usb, vendor_id: 0x1234, product_id: 0xabcd}}\n");
    ASSERT_EQ(run({"printer", "list", "--scan", "--json"}), 0);
    const json::Value v = json::Read(cap.out);
    // The key must be absent after a good scan, not present and empty, so that a reader can test
    // for it.
    EXPECT_EQ(v.Find("scan_error"), nullptr);
    // The ids are strings, because JSON has no hex numbers and the settings are written in hex.
    EXPECT_EQ(v.At("usb").At(size_t(0)), json::Read(R"({"name": "NETUM NT-861 Receipt", "product_id": "0x5011",
                                                       "vendor_id": "0x0416"})"));
    EXPECT_EQ(v.At("usb").At(size_t(1)).At("name").AsString(), "the printer at usb 0fe6:811e");

    devices.clear();
    ASSERT_EQ(run({"printer", "list", "--scan"}), 0);
    EXPECT_EQ(cap.out, kNone + "\nno USB printer-class devices found\n");
    // The usb array stays in the output when empty, which tells "looked and found none" from a
    // listing without a scan.
    ASSERT_EQ(run({"printer", "list", "--scan", "--json"}), 0);
    EXPECT_EQ(cap.out, "{\n  \"printers\": [],\n  \"usb\": []\n}\n");

    // A failed scan also gives an empty usb array, so scan_error is what tells it from a scan that
    // found nothing.
    scanError = "USB is not there";
    ASSERT_EQ(run({"printer", "list", "--scan"}), 0);
    EXPECT_EQ(cap.out, kNone + "\nUSB scan failed: USB is not there\n");
    ASSERT_EQ(run({"printer", "list", "--scan", "--json"}), 0);
    EXPECT_EQ(cap.out, "{\n  \"printers\": [],\n  \"scan_error\": \"USB is not there\",\n  \"usb\": []\n}\n");
}

// Calls the name function directly. Device strings come from outside the program and end up in a
// terminal, in JSON and in a YAML comment, so what comes back has to be a single line of limited
// length.
TEST(USBName, OutsideInputBecomesOneLine) {
    struct Case {
        transport::USBDevice d;
        std::string name;
    };
    // The limit counts characters, not bytes: 78 letters, a space and one é make 80 characters in
    // 81 bytes. With 79 letters the space would be the 80th and is dropped, as a name doesn't end
    // in one. The ids 1 and 2 play no part while some name is left. Literals such as "A\x85" "B"
    // are split because B is a hex digit and would otherwise join the escape.
    const std::vector<Case> cases = {
        {{1, 2, "  NETUM ", " NT-861  "}, "NETUM NT-861"},
        {{1, 2, "", "POS-80"}, "POS-80"},
        {{0x0fe6, 0x811e, "", ""}, "the printer at usb 0fe6:811e"},
        {{0x0fe6, 0x811e, " \t", "\n"}, "the printer at usb 0fe6:811e"},
        {{1, 2, "Acme", "X\nprinter: evil\r\n"}, "Acme X printer: evil"},
        {{1, 2, "A\x85" "B", "C\xe2\x80\xa8" "D\xe2\x80\xa9" "E"}, "A\xef\xbf\xbd" "B C D E"},  // a stray byte, line and paragraph separators
        {{1, 2, "A\xc2\x85" "B", "\xef\xbb\xbf" "C\xc2\xa0" "D"}, "A B C D"},      // NEL, a byte-order mark, NBSP
        {{1, 2, "\x1b[2J", "\xe2\x80\xae" "gnp.exe"}, "[2J gnp.exe"},             // escape, right-to-left override
        {{1, 2, "Grüße", "打印机"}, "Grüße 打印机"},
        {{1, 2, std::string(100, 'x'), "y"}, std::string(80, 'x')},
        {{1, 2, std::string(79, 'x'), "éé"}, std::string(79, 'x')},  // no room for the space and a letter
        {{1, 2, std::string(78, 'x'), "éé"}, std::string(78, 'x') + " é"},
    };
    // PrintToString escapes control characters, so a failure message shows the odd bytes instead
    // of sending them to the terminal.
    for (const Case& c : cases) EXPECT_EQ(cli::usbName(c.d), c.name) << testing::PrintToString(c.d.Product);
}

// Starts each test with one USB printer plugged in. Tests that need none, several or an odd one
// replace the device list before they run the command.
class Setup : public PrinterCmd {
protected:
    // This override replaces the base version, so it has to call it, or the fixture's own
    // preparation would be skipped.
    void SetUp() override {
        PrinterCmd::SetUp();
        devices = {kNetum};
    }
    // What PyYAML makes of the global file: the printer setting and the receipt entry.
    std::string pyyaml() {
        // Without PyYAML this text comes back and the comparison fails with a readable reason; the
        // check is not skipped.
        if (!support::havePython("yaml")) return "no PyYAML";
        // A second YAML reader, independent of the program's own, judges the file. Printing the
        // sorted top-level keys makes any extra key show up in the comparison.
        return support::python(
                   "import sys, yaml\nd = yaml.safe_load(open(sys.argv[1]))\n"
                   "print(d['printer'], d['printers']['receipt'], sorted(d))",
                   {globalFile()})
            .out;
    }
};

// Follows one folder from nothing to a configured printer, then runs setup twice more to show that
// repeating it changes nothing.
TEST_F(Setup, AFreshFolder) {
    ASSERT_FALSE(fs::exists(t.p("home/.config")));
    ASSERT_EQ(run({"printer", "setup"}), 0) << cap.err;
    EXPECT_EQ(cap.err, "set up NETUM NT-861 Receipt as your printer, \"receipt\", in " + globalFile() +
                           "\nnext: scrivlet hello\n");
    // The starter files first, then the printer after the commented starter settings.
    const std::string file = t.read("home/.config/scrivlet/config.yaml");
    const std::string added = snippet("NETUM NT-861 Receipt", kNetum);
    // Stops here if the file is too short, because the unsigned subtraction below would wrap round
    // and substr would throw.
    ASSERT_GE(file.size(), added.size());
    EXPECT_EQ(file.substr(file.size() - added.size()), added);
    // 43 is the length of the expected opening, so the rest of the starter line is left out of the
    // comparison.
    EXPECT_EQ(file.substr(0, 43), "# Scrivlet settings. Every line is optional");
    EXPECT_TRUE(fs::is_regular_file(t.p("home/.config/scrivlet/README.md")));
    for (const char* kind : {"templates", "blocks", "brands", "locales", "assets"})
        EXPECT_TRUE(fs::is_directory(t.p("home/.config/scrivlet/") + kind)) << kind;
    // Expects mode 0644. The mask keeps just the nine read, write and execute bits.
    EXPECT_EQ(fs::status(globalFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(pyyaml(), "receipt {'type': 'usb', 'vendor_id': 1046, 'product_id': 20497} ['printer', 'printers']\n");

    // The program now sees the printer as the default, and set up.
    ASSERT_EQ(run({"printer", "list"}), 0);
    EXPECT_EQ(cap.out, "* receipt  usb:0416:5011    global\n");
    // Finding a printer already there counts as success: ok is true, changed is false, and the
    // names found are listed instead of the fields a new entry reports.
    ASSERT_EQ(run({"printer", "setup", "--json"}), 0);
    EXPECT_EQ(cap.out, "{\n  \"changed\": false,\n  \"ok\": true,\n  \"printers\": [\n    \"receipt\"\n  ]\n}\n");
    ASSERT_EQ(run({"printer", "setup"}), 0);
    EXPECT_EQ(cap.err, "a printer is already set up (receipt); scrivlet printer list shows it. Nothing changed\n");
    // The file must be byte for byte what the first setup wrote, after both repeats.
    EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), file);
}

// An existing file keeps every byte, and no starter text is added even when it is empty. Three of
// the texts end without a line break and rely on the one that opens the snippet. In the last, the
// snippet's unindented lines are what end the block of text.
TEST_F(Setup, AppendsAfterOtherSettings) {
    for (const std::string old : {"style: handwritten\n", "# mine\nstyle: hand  # a comment", "", "# only a comment",
                                  "notes: |\n  a block\n    of text"}) {
        t.put("home/.config/scrivlet/config.yaml", old);
        ASSERT_EQ(run({"printer", "setup", "--json"}), 0) << cap.out;
        EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), old + snippet("NETUM NT-861 Receipt", kNetum));
        EXPECT_EQ(json::Read(cap.out), json::Read(R"({"changed": true, "file": ")" + globalFile() + R"(",
            "name": "NETUM NT-861 Receipt", "ok": true, "printer": "receipt", "product_id": "0x5011",
            "vendor_id": "0x0416"})"));
        // Reads the result back through the program, to show the added entry is not just in the
        // file but is the default.
        ASSERT_EQ(run({"printer", "list", "--json"}), 0);
        EXPECT_EQ(json::Read(cap.out).At("printers").At(size_t(0)).At("default"), json::Value(true));
        fs::remove(globalFile());
    }
}

// A file the snippet can't go into cleanly is refused and left as it was.
TEST_F(Setup, RefusesFilesItCantAddTo) {
    // The refusal hands over the entry to paste, with the ids of the device that was found, so the
    // user can finish by hand.
    const std::string entry = "; add this under printers: yourself:\n  receipt: {type: usb, vendor_id: 0x0416, product_id: 0x5011}\n";
    const std::string has = " already has printer settings" + entry;
    const std::string wouldNot = " would not read as settings with a printer added at its end" + entry;
    struct Case {
        std::string old;
        int exit;
        std::string err;  // after "scrivlet: " and the file's path
    };
    // What counts is that the printer or printers key is there, whatever its value: null, empty
    // and {} are all refused. A refusal exits with 1, settings that don't load with 2.
    const std::vector<Case> cases = {
        {"printers: {}\n", 1, has},
        {"printers: null\n", 1, has},  // the first key would win: setup would report a printer that isn't there
        {"printers:\n", 1, has},
        {"printer: null\nstyle: hand\n", 1, has},
        {"printer: desk\n", 1, has},
        {"{style: hand}\n", 1, wouldNot},  // a flow mapping takes no block keys after it
        {"style: hand\n...\n", 1, wouldNot},  // the snippet would be a second document
        // Settings that don't load stop the command before it looks.
        {"style: [unclosed\n", 2, ": line 2: did not find expected ',' or ']' (scrivlet config doctor shows more)\n"},
        {"- style\n", 2, ": expected key: value settings (scrivlet config doctor shows more)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        t.put("home/.config/scrivlet/config.yaml", c.old);
        // A dry run has to meet the same refusals with the same words, or it would promise a
        // change that the real run then declines.
        for (const char* dry : {"", "-n"}) {
            std::vector<std::string> words = {"printer", "setup"};
            if (*dry) words.push_back(dry);
            EXPECT_EQ(run(words), c.exit);
            EXPECT_EQ(cap.err, "scrivlet: " + globalFile() + c.err);
            EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), c.old);
        }
    }
}

// With one device the number may be left out; with several, setup lists them numbered from 1 and
// asks. A failing case expects the message, a successful one the name written to the file.
TEST_F(Setup, ChoosingTheDevice) {
    const transport::USBDevice second{0x0fe6, 0x811e, "", "POS-58"};
    struct Case {
        std::vector<transport::USBDevice> found;
        std::string number;  // "" for none
        int exit;
        std::string err;  // or, on success, the device's display name
    };
    const std::string range2 = "scrivlet: scrivlet printer setup N takes the number of a printer: 1 to 2\n";
    // The number is read leniently: " +2nd" counts as 2. A word with no digits, a negative number,
    // and one too big for 64 bits all get the range message, so -1 is not taken for a flag and the
    // long one doesn't wrap round to a valid choice.
    const std::vector<Case> cases = {
        {{}, "", 3,
         "scrivlet: no USB receipt printer found. Check that it is plugged in and switched on, then run scrivlet printer "
         "setup again\n"},
        {{kNetum, second}, "", 1,
         "scrivlet: found 2 USB printers; run scrivlet printer setup N with the one to use:\n"
         "  1  NETUM NT-861 Receipt (usb 0416:5011)\n  2  POS-58 (usb 0fe6:811e)\n"},
        {{kNetum, second}, "2", 0, "POS-58"},
        {{kNetum, second}, " +2nd", 0, "POS-58"},
        {{kNetum, second}, "1", 0, "NETUM NT-861 Receipt"},
        {{kNetum, second}, "0", 1, range2},
        {{kNetum, second}, "3", 1, range2},
        {{kNetum, second}, "-1", 1, range2},
        {{kNetum, second}, "x", 1, range2},
        {{kNetum, second}, "99999999999999999999", 1, range2},
        {{kNetum}, "2", 1, "scrivlet: scrivlet printer setup N takes the number of a printer: 1 to 1\n"},
        {{kNetum}, "1", 0, "NETUM NT-861 Receipt"},
        {{kBlank}, "", 0, "the printer at usb 0fe6:811e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.number));
        // Each case needs a home without a printer, or setup would stop at the one the previous
        // case added.
        fs::remove_all(t.p("home/.config"));
        devices = c.found;
        std::vector<std::string> words = {"printer", "setup"};
        if (!c.number.empty()) words.push_back(c.number);
        EXPECT_EQ(run(words), c.exit);
        if (c.exit != 0) {
            EXPECT_EQ(cap.err, c.err);
            // A failed choice must not leave even the folder behind.
            EXPECT_FALSE(fs::exists(t.p("home/.config")));
            continue;
        }
        const std::string file = t.read("home/.config/scrivlet/config.yaml");
        // Searching up to ". For 58 mm" pins the end of the name as well as its start.
        EXPECT_NE(file.find("# Added by scrivlet printer setup: " + c.err + ". For 58 mm"), std::string::npos);
    }

    // The last case left a printer set up, and setup would report that one before it reached the
    // scan.
    fs::remove_all(t.p("home/.config"));
    scanError = "libusb: no access";
    // Shares exit code 3 with finding no printer, but the message points to the kinds of printer
    // that need no USB.
    EXPECT_EQ(run({"printer", "setup"}), 3);
    EXPECT_EQ(cap.err,
              "scrivlet: can't look for USB printers: libusb: no access. A network, serial or CUPS printer goes under "
              "printers: in config.yaml (see scrivlet help config)\n");
}

// A product name that holds a line break and keys stays inside the comment line.
TEST_F(Setup, HostileNamesStayInTheComment) {
    // Written as it stands, this name would end the comment line and add a printer setting and an
    // entry of its own. The ids are those of kNetum, so snippet can be reused for the expected
    // text.
    devices = {{0x0416, 0x5011, "Evil\nprinter: hacked\nprinters:\n  hacked: {type: file, path: /tmp/x}\n#",
                std::string(200, 'z')}};
    ASSERT_EQ(run({"printer", "setup"}), 0) << cap.err;
    // One line, cut to 80 characters.
    const std::string start = "Evil printer: hacked printers: hacked: {type: file, path: /tmp/x} #";
    // The start is 67 characters and the space makes 68, which leaves room for 12 of the 200
    // letters. The line breaks, with any indent after them, have each become one space.
    const std::string name = start + " " + std::string(80 - start.size() - 1, 'z');
    EXPECT_EQ(cap.err, "set up " + name + " as your printer, \"receipt\", in " + globalFile() + "\nnext: scrivlet hello\n");
    const std::string file = t.read("home/.config/scrivlet/config.yaml");
    EXPECT_EQ(file.substr(file.size() - snippet(name, kNetum).size()), snippet(name, kNetum));
    // The proof that nothing escaped the comment: the default is still receipt, and there are no
    // top-level keys beyond the two that setup adds.
    EXPECT_EQ(pyyaml(), "receipt {'type': 'usb', 'vendor_id': 1046, 'product_id': 20497} ['printer', 'printers']\n");
}

// The printer comes from the fixture's settings, not the global file. It still counts, and setup
// stops before it scans or creates the global folder.
TEST_F(Setup, AlreadySetUpAnywhere) {
    settings = "printers:\n  desk: {type: cups, queue: q}\n";
    ASSERT_EQ(run({"printer", "setup"}), 0);
    EXPECT_EQ(cap.err, "a printer is already set up (desk); scrivlet printer list shows it. Nothing changed\n");
    EXPECT_EQ(scans, 0);
    EXPECT_FALSE(fs::exists(t.p("home/.config")));
}

// The JSON names the same file, printer and ids as a real run, with changed false and dry_run
// true. The second run would still add the printer, which shows that the first left nothing
// behind.
TEST_F(Setup, DryRunWritesNothing) {
    ASSERT_EQ(run({"printer", "setup", "-n", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out), json::Read(R"({"changed": false, "dry_run": true, "file": ")" + globalFile() + R"(",
        "name": "NETUM NT-861 Receipt", "ok": true, "printer": "receipt", "product_id": "0x5011",
        "vendor_id": "0x0416"})"));
    ASSERT_EQ(run({"printer", "setup", "-n"}), 0);
    EXPECT_EQ(cap.err, "would add NETUM NT-861 Receipt (receipt) to " + globalFile() +
                           " as the default printer; nothing written\n");
    EXPECT_FALSE(fs::exists(t.p("home/.config")));
}

TEST_F(Setup, FailedWritesLeaveTheFileAsItWas) {
    // A folder where the file should be is a settings file that can't be read: nothing is written.
    fs::create_directories(t.p("home/.config/scrivlet/config.yaml"));
    EXPECT_EQ(run({"printer", "setup"}), 2);
    EXPECT_EQ(cap.err, "scrivlet: read " + globalFile() + ": is a directory (scrivlet config doctor shows more)\n");
    // The folder in the way is still the only thing there, so no starter files were written beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.p("home/.config/scrivlet")), fs::directory_iterator()), 1);
    fs::remove(t.p("home/.config/scrivlet/config.yaml"));

    // A write cut short by the file size limit is taken back (the folder set up first, so that
    // the append is the only write).
    ASSERT_EQ(run({"init"}), 0) << cap.err;
    const std::string old = "style: hand\n";
    t.put("home/.config/scrivlet/config.yaml", old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, the
    // write fails instead and the command can report it.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The file holds 12 bytes, so the limit is 32 and the first 20 bytes of the snippet fit: the
    // write is cut in the middle and not refused at the start. Lowering just the soft limit lets
    // the test raise it again.
    small.rlim_cur = old.size() + 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = run({"printer", "setup"});
    // The limit holds for the whole process, so it is lifted before any check that might write
    // output of its own.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(cap.err, "scrivlet: writing " + globalFile() + ": short write\n");
    // The bytes that did fit must be gone again, or the file would end in half a comment.
    EXPECT_EQ(t.read("home/.config/scrivlet/config.yaml"), old);

    // A folder that can't be made.
    fs::remove_all(t.p("home/.config"));
    // A plain file where the folder should go makes creating the folder fail, whoever runs the
    // test.
    t.put("home/.config", "a file in the way");
    EXPECT_EQ(run({"printer", "setup"}), 4);
    // Compares the 16 characters of the prefix and leaves out the path and the system's own
    // wording.
    EXPECT_EQ(cap.err.substr(0, 16), "scrivlet: mkdir ");
}

// With no printer set up, each printer command says what it can do instead: only the test
// page can be written to a file with -o (status, send and buzzer talk to a printer; send
// refuses -o).
TEST_F(PrinterCmd, WithoutAPrinterTheAdviceFitsTheCommand) {
    // A real file to send, so that the answer is about the printer and not about a missing file.
    t.put("job.bin", std::string("\x1B\x40", 2));
    const std::string setUp =
        "scrivlet: no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, or add one under "
        "printers: in config.yaml\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // A dry run with -n doesn't get round the need for a printer: status and send give the same
    // advice with it as without.
    const std::vector<Case> cases = {
        {{"printer", "status"}, setUp},
        {{"printer", "status", "-n"}, setUp},
        {{"printer", "send", t.p("job.bin")}, setUp},
        {{"printer", "send", t.p("job.bin"), "-n"}, setUp},
        {{"printer", "buzzer", "off"}, setUp},
        {{"printer", "test"},
         "scrivlet: no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, add one under "
         "printers: in config.yaml, or write a file with -o out.png or -o out.bin\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(run(c.words), 3);
        EXPECT_EQ(cap.err, c.err);
    }
}

}  // namespace

// printer buzzer: who counts as a NETUM NT-861, the bytes a fake printer on 127.0.0.1
// receives, and the question asked at a pseudo-terminal.
#include <gtest/gtest.h>

#include <regex>

#include "cli/errors.h"
#include "json/read.h"
#include "printers.h"

namespace {

using clitest::bytes;
using clitest::FakePrinter;
using clitest::PrinterCmd;

// Two commands back to back, 9 + 12 = 21 bytes. They are built from a list of numbers because both
// hold 0x00: a std::string made from a plain literal would end at the first one, after 8 bytes.
const std::string kOff = bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x02, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13,
                                0x14, 0x00, 0x04, 0x02, 0x03, 0x0A, 0x00});
// The two commands of kOff with one byte changed in each (02 to 03, 00 to 01), then a third of 12
// bytes for the idle reminder: 9 + 12 + 12 = 33.
const std::string kOnIdle =
    bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x13, 0x14, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE0, 0x13, 0x14, 0x01, 0x04,
           0x02, 0x03, 0x0A, 0x00, 0x1F, 0x1B, 0x1F, 0xE2, 0x13, 0x14, 0x01, 0x06, 0x0A, 0x14, 0x0A, 0x00});

TEST(Netum, Models) {
    struct Case {
        std::string model;
        bool netum;
    };
    // A bare "861" or "netum" is too little; the number needs "nt" or "netum" in front. Case,
    // spaces and hyphens vary freely and a suffix may follow (nt861w), but a letter before "nt"
    // spoils the match (xnt-861).
    const std::vector<Case> cases = {
        {"netum-nt-861", true}, {"NT-861", true},  {"Netum 861", true}, {"NETUM NT-861", true},
        {"nt861w", true},      {"861", false},     {"netum", false},    {"TM-m30II", false},
        {"xnt-861", false},    {"", false},        {"ｎｔ861", false},  // only ASCII letters count
    };
    for (const Case& c : cases) EXPECT_EQ(cli::isNetumModel(c.model), c.netum) << c.model;
}

TEST(Netum, Identification) {
    struct Case {
        std::string entry;
        bool force;
        std::string by;  // empty: refused with exit 3
        std::string text;  // the warning, or the refusal
    };
    // Shared by the rows where only the USB ids speak for the printer. It is a warning and not a
    // refusal, and force doesn't silence it.
    const std::string epson =
        "a genuine Epson TM-m30II has the same ids; go on only if this is a NETUM NT-861 (add model: netum-nt-861 to "
        "its config to say so)";
    // The rows fix which evidence wins. A matching model line settles it without a warning, unless
    // the USB ids contradict it. Matching ids alone pass with the Epson warning; 3616 is 0x0e20 in
    // decimal, so both spellings must give the same text. --force helps only where nothing is
    // known, as with a network entry without a model; it never overrides ids or a model that name
    // something else.
    const std::vector<Case> cases = {
        {"{type: usb, vendor_id: 0x04b8, product_id: 0x0e20}", false, "usb 04b8:0e20", epson},
        {"{type: usb, vendor_id: 0x04B8, product_id: 3616}", true, "usb 04b8:0e20", epson},
        {"{type: usb, vendor_id: 0x04b8, product_id: 0x0e20, model: netum-nt-861}", false, "model: netum-nt-861", ""},
        {"{type: network, host: h, model: NETUM NT-861}", false, "model: NETUM NT-861", ""},
        {"{type: usb, model: nt-861}", false, "model: nt-861", ""},
        {"{type: network, host: h}", true, "--force",
         "--force: scrivlet can't check that p (network:h:9100) is a NETUM NT-861. Sending these to another printer can "
         "change its settings or make it print garbage"},
        {"{type: network, host: h}", false, "",
         "can't tell whether p (network:h:9100) is a NETUM NT-861, and these settings are NETUM-only. Add model: "
         "netum-nt-861 to its config entry, or pass --force if you're sure. Nothing was sent"},
        {"{type: usb, vendor_id: 0x0483, product_id: 0x5720}", true, "",
         "p (usb:0483:5720) is an SPRT/MHT-P80E (usb 0483:5720), not a NETUM NT-861. Settings commands make it print "
         "garbage, so nothing was sent, even with --force"},
        {"{type: usb, vendor_id: 0x0416, product_id: 0x5011}", true, "",
         "p (usb:0416:5011) (usb 0416:5011) isn't a NETUM NT-861 (usb 04b8:0e20). These settings are NETUM-only, so "
         "nothing was sent, even with --force"},
        {"{type: usb, vendor_id: 0x04b8, product_id: 0x0e20, model: TM-m30II}", true, "",
         "p (usb:04b8:0e20) is model: TM-m30II, not a NETUM NT-861. These settings are NETUM-only, so nothing was "
         "sent"},
        {"{type: usb, vendor_id: 0x0416, product_id: 0x5011, model: netum-nt-861}", true, "",
         "p (usb:0416:5011) says model: netum-nt-861 but its usb ids are 0416:5011, not a NETUM NT-861's 04b8:0e20. "
         "Nothing was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const scrivcfg::Printer p = clitest::printerEntry(c.entry);
        if (c.by.empty()) {
            // A refusal is an exception, kept here so that both its exit code and its exact
            // message can be compared. The continue below then skips the checks on a returned
            // result.
            const std::exception_ptr err = support::capture([&] { cli::netumCheck(p, c.force); });
            EXPECT_EQ(cli::exitCode(err), 3);
            EXPECT_EQ(text::Message(err), c.text);
            continue;
        }
        const cli::NetumCheck id = cli::netumCheck(p, c.force);
        EXPECT_EQ(id.identifiedBy, c.by);
        EXPECT_EQ(id.warning, c.text);
    }
}

// Upper-case pairs with single spaces between them and none at the end; zero bytes are shown like
// the rest, and no bytes give an empty string.
TEST(Netum, HexBytes) {
    EXPECT_EQ(cli::hexBytes(bytes({0x1F, 0x1B, 0x1F, 0xBC, 0x00, 0x0A})), "1F 1B 1F BC 00 0A");
    EXPECT_EQ(cli::hexBytes(""), "");
}

class Buzzer : public PrinterCmd {
protected:
    FakePrinter fake;
    std::string netum;  // the settings of a NETUM NT-861 called beep
    void SetUp() override {
        PrinterCmd::SetUp();
        std::string e = fake.entry();
        // The entry ends in a closing brace, so inserting at size - 1 puts the model inside it:
        // "{..., port: N}" becomes "{..., port: N, model: netum-nt-861}".
        e.insert(e.size() - 1, ", model: netum-nt-861");
        // A second copy is kept in netum because a test may overwrite settings and need the
        // original back.
        settings = netum = "printers:\n  beep: " + e + "\n";
    }
};

// No printer is named: beep is the only one set up, so it is chosen. --yes stands in for the
// question, and without --json everything said goes to standard error.
TEST_F(Buzzer, OffSendsTwentyOneBytes) {
    fake.start();
    ASSERT_EQ(run({"printer", "buzzer", "off", "--yes"}), 0) << cap.err;
    EXPECT_EQ(fake.received(), kOff);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err,
              "buzzer off for beep (network:127.0.0.1:" + std::to_string(fake.port) +
                  ") (a NETUM NT-861, by model: netum-nt-861). These bytes go to the printer, which saves them:\n"
              "  job-arrival alarm off (LED on)   1F 1B 1F BC 13 14 02 0A 00\n"
              "  cutter alarm off                 1F 1B 1F E0 13 14 00 04 02 03 0A 00\n"
              "sent. Turn the printer off and on again: the new setting takes effect only after a power cycle.\n");
}

TEST_F(Buzzer, OnWithTheIdleAlarmSendsThirtyThreeBytesAsJSON) {
    fake.start();
    ASSERT_EQ(run({"printer", "buzzer", "on", "beep", "--idle-alarm", "-y", "--json"}), 0) << cap.out;
    EXPECT_EQ(fake.received(), kOnIdle);
    // The explanation stays on standard error; standard output is the one JSON object.
    EXPECT_EQ(cap.err.substr(0, 30), "buzzer on for beep (network:12");
    // The setting's name is padded so that the bytes of every command start in the same column; a
    // longer name would move them and break these texts.
    EXPECT_NE(cap.err.find("  idle reminder on                 1F 1B 1F E2 13 14 01 06 0A 14 0A 00\n"), std::string::npos);
    const std::string port = std::to_string(fake.port);
    // Both sides are parsed before they are compared, so line breaks and indentation don't count.
    // The fake printer's port differs from run to run and is filled in for PORT.
    EXPECT_EQ(json::Read(cap.out), json::Read(std::regex_replace(R"j({
        "buzzer": "on",
        "commands": [
            {"bytes": "1F 1B 1F BC 13 14 03 0A 00", "setting": "job-arrival alarm on (LED on)"},
            {"bytes": "1F 1B 1F E0 13 14 01 04 02 03 0A 00", "setting": "cutter alarm on"},
            {"bytes": "1F 1B 1F E2 13 14 01 06 0A 14 0A 00", "setting": "idle reminder on"}],
        "dry_run": false, "identified_by": "model: netum-nt-861", "next": "power-cycle the printer", "ok": true,
        "printer": "beep", "sent": true, "warning": "", "where": "network:127.0.0.1:PORT"})j", std::regex("PORT"), port)));
}

TEST_F(Buzzer, RefusalsLeaveThePrinterAlone) {
    struct Case {
        std::vector<std::string> words;
        std::string settings;  // "" keeps the fixture's
        int exit;
        std::string err;  // the end of standard error
    };
    // The same address as the fixture's entry but without a model line, so nothing tells what the
    // printer is.
    const std::string unknown = "printers:\n  beep: {type: network, host: 127.0.0.1, port: " +
                                std::to_string(fake.port) + "}\n";
    // Exit 1 is for a wrong command line or a missing confirmation, 3 for a printer that can't be
    // found or identified. The words off and on are matched exactly, so OFF is refused, and odd
    // characters in a refused word are escaped in the message.
    const std::vector<Case> cases = {
        {{"printer", "buzzer"}, "", 1, "scrivlet: scrivlet printer buzzer off|on [NAME] (see scrivlet printer buzzer --help)\n"},
        {{"printer", "buzzer", "status"}, "", 1,
         "scrivlet: the printer can't report its buzzer setting; its self-test page (hold FEED while powering on) may "
         "show it\n"},
        {{"printer", "buzzer", "OFF"}, "", 1, "scrivlet: scrivlet printer buzzer off|on [NAME], not \"OFF\"\n"},
        {{"printer", "buzzer", "lo\"ud\x01"}, "", 1,
         "scrivlet: scrivlet printer buzzer off|on [NAME], not \"lo\\\"ud\\x01\"\n"},
        {{"printer", "buzzer", "off", "beep", "now", "please"}, "", 1,
         "scrivlet: scrivlet printer buzzer off takes one printer name, not beep now please\n"},
        {{"printer", "buzzer", "off", "other"}, "", 3, "scrivlet: no printer named \"other\" (printers: beep)\n"},
        {{"printer", "buzzer", "off", "--yes"}, unknown, 3,
         "scrivlet: can't tell whether beep (network:127.0.0.1:" + std::to_string(fake.port) +
             ") is a NETUM NT-861, and these settings are NETUM-only. Add model: netum-nt-861 to its config entry, or "
             "pass --force if you're sure. Nothing was sent\n"},
        // Standard input is no terminal (as with /dev/null), so nothing can be confirmed.
        {{"printer", "buzzer", "off"}, "", 1,
         "scrivlet: this writes a setting into the printer: run it in a terminal to confirm, or pass --yes. Nothing "
         "was sent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        // Set anew for each case, since the one before may have put in its own entry.
        settings = c.settings.empty() ? netum : c.settings;
        EXPECT_EQ(run(c.words), c.exit);
        // Stops the test before the subtraction below can wrap around: with an error shorter than
        // expected, substr would get a huge start and throw.
        ASSERT_GE(cap.err.size(), c.err.size());
        EXPECT_EQ(cap.err.substr(cap.err.size() - c.err.size()), c.err);
        EXPECT_TRUE(fake.untouched());
    }
}

TEST_F(Buzzer, DryRunExplainsAndAsksNothing) {
    // An answer lies ready, and must still be there after the run: a dry run that asked would have
    // used it up.
    cap.answer = "y\n";
    EXPECT_EQ(run({"printer", "buzzer", "on", "-n"}), 0);
    EXPECT_NE(cap.err.find("  cutter alarm on                  1F 1B 1F E0 13 14 01 04 02 03 0A 00\n"), std::string::npos);
    EXPECT_EQ(cap.err.substr(cap.err.size() - 22), "dry run: nothing sent\n");
    EXPECT_EQ(cap.answer, "y\n");
    EXPECT_EQ(run({"printer", "buzzer", "off", "-n", "--json"}), 0);
    const json::Value v = json::Read(cap.out);
    EXPECT_TRUE(v.At("dry_run").AsBool());
    EXPECT_FALSE(v.At("sent").AsBool());
    // Without --idle-alarm there are two commands; the idle reminder is a third.
    EXPECT_EQ(v.At("commands").Size(), 2u);
    EXPECT_TRUE(fake.untouched());
}

TEST_F(Buzzer, TheEpsonWarning) {
    // Only the ids identify this printer, so the warning applies. With -n nothing is sent, so no
    // USB device has to be there.
    settings = "printers:\n  beep: {type: usb, vendor_id: 0x04b8, product_id: 0x0e20}\n";
    EXPECT_EQ(run({"printer", "buzzer", "off", "-n", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out).At("identified_by").AsString(), "usb 04b8:0e20");
    EXPECT_EQ(json::Read(cap.out).At("warning").AsString().substr(0, 36), "a genuine Epson TM-m30II has the sam");
    // With --json the warning appears twice: as a field of the object, and on a line of its own on
    // standard error.
    EXPECT_NE(cap.err.find("\nwarning: a genuine Epson TM-m30II has the same ids;"), std::string::npos);
}

// The question, answered at a pseudo-terminal as a person would.
TEST_F(Buzzer, AskedAtATerminal) {
    struct Case {
        std::string keys;
        bool sent;
    };
    // Only y or yes counts as consent, in either case and with spaces around it. An empty line
    // means no, as [y/N] promises, and so does \x04, which a terminal turns into end of input.
    const std::vector<Case> cases = {
        {"Y\n", true}, {" yes \n", true}, {"YES\n", true}, {"ye\n", false},
        {"n\n", false}, {"\n", false}, {"\x04", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        clitest::Terminal term;
        if (term.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
        // Both hooks use this round's terminal, so they are replaced in every round, before the
        // command runs.
        cli::proc().stdinTerminal = [&] { return ::isatty(term.slave) == 1; };
        cli::proc().readSomeStdin = cli::fdReader(term.slave, "stdin");
        FakePrinter printer;
        settings = "printers:\n  beep: {type: network, host: 127.0.0.1, port: " + std::to_string(printer.port) +
                   ", model: nt-861}\n";
        if (c.sent) printer.start();
        // Typed before the command starts: the terminal holds the keys until the question is read,
        // so no second thread is needed.
        term.type(c.keys);
        EXPECT_EQ(run({"printer", "buzzer", "off"}), c.sent ? 0 : 1);
        EXPECT_NE(cap.err.find("Save these settings in the printer? [y/N] "), std::string::npos);
        if (c.sent) {
            EXPECT_EQ(printer.received(), kOff);
        } else {
            // 38 is the length of the expected last line, newline included; change both together.
            EXPECT_EQ(cap.err.substr(cap.err.size() - 38), "scrivlet: cancelled; nothing was sent\n");
            EXPECT_TRUE(printer.untouched());
        }
    }
}

}  // namespace

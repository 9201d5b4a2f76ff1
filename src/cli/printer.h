#pragma once
// The printer command family: list and setup of the configured printers, the paper status,
// the test page, sending a job file behind the settings-command guard, and the NETUM NT-861
// buzzer settings.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "cli/commands.h"
#include "escpos/escpos.h"
#include "json/value.h"
#include "scrivcfg/printer.h"
#include "transport/transport.h"

namespace cli {

// scrivlet printer [list|setup|status|test|send|buzzer] and the words after it.
void cmdPrinter(Opts& o, const Words& args);

// The attached USB printers; replaceable (a test puts its own devices here).
using PrinterFinder = std::function<std::vector<transport::USBDevice>()>;
PrinterFinder& findPrinters();

// How long printer status waits for the reply; tests shorten it.
std::chrono::nanoseconds& statusWait();

// How printer status lets what a printer sends unasked settle before its query (some send a
// byte a moment after the connection opens): it waits up to first for such a byte, then
// until none came for quiet, at most most in all. Tests change them.
struct StatusSettle {
    std::chrono::nanoseconds first = std::chrono::milliseconds(250);
    std::chrono::nanoseconds quiet = std::chrono::milliseconds(100);
    std::chrono::nanoseconds most = std::chrono::seconds(1);
};
StatusSettle& statusSettle();

void printerList(Opts& o);
void printerSetup(Opts& o, const std::string& number);
void printerStatus(Opts& o, const std::string& name);
void printerTest(Opts& o, const std::string& name);
void printerSend(Opts& o, const std::string& file, const std::string& name);
void printerBuzzer(Opts& o, const Words& words);

// The device's manufacturer and product as one line fit for a terminal, a message and a
// comment in config.yaml (controls and line breaks become spaces, the length is bounded);
// empty when the device names nothing.
std::string deviceText(const transport::USBDevice& d);
// deviceText, else "the printer at usb VVVV:PPPP".
std::string usbName(const transport::USBDevice& d);

// The test page of a printer, made as a node tree so that any name or description prints as
// written.
yaml::NodePtr testPage(const std::string& name, const std::string& where, int64_t paperMM, int64_t dots);

// An SPRT/MHT-P80E, which prints garbage after any settings command: by its usb ids or model.
bool isSPRT(const scrivcfg::Printer& p);
// The findings as JSON: command, count and offset each.
json::Value findingList(const std::vector<escpos::Finding>& found);
// Allows the file or raises ExitError 2 (on an SPRT even with --force).
void sendCheck(const Opts& o, const scrivcfg::Printer& p, const std::string& file,
               const std::vector<escpos::Finding>& found);

// Says, as warnings, what the entry's connection is given otherwise than written (its pacing
// brought within what a printer takes); nothing with --json.
void printerNotes(const Opts& o, const scrivcfg::Printer& p);

// How a printer was recognised as a NETUM NT-861, and what the user should know about it.
struct NetumCheck {
    std::string identifiedBy;
    std::string warning;
};
// Raises ExitError 3 unless the entry is (or, with force and nothing to go by, may be) a
// NETUM NT-861.
NetumCheck netumCheck(const scrivcfg::Printer& p, bool force);
bool isNetumModel(std::string_view model);
// "1F 1B 1F": each byte as two upper-case digits, spaced.
std::string hexBytes(std::string_view b);

}  // namespace cli

// The printer command's dispatch, the listing of configured printers and the USB setup.
#include "cli/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/settle.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/align.h"
#include "text/strings.h"
#include "text/suggest.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "yaml/yaml.h"

namespace cli {

namespace {

// Names a device gives itself are outside input; longer ones are cut to this many characters.
constexpr std::size_t kMaxDeviceText = 80;
// The settings loader reads no more of a file than this, so setup doesn't either.
constexpr std::size_t kMaxSettings = std::size_t(8) << 20;

// One name serves as the entry's key under printers:, as the value of printer: and as the name
// appendsCleanly expects back, so the three can't drift apart. It goes into the YAML unquoted and
// has to stay a plain word.
constexpr const char* kDefaultName = "receipt";

// An environment given in the options wins over the process's own, so setup writes to the folder
// that environment leads to.
const sys::Env& envOf(const Opts& o) { return o.env ? *o.env : sys::ProcessEnv(); }

std::string usbIds(const transport::USBDevice& d) { return text::Format("usb %04x:%04x", d.VID, d.PID); }

// One line in flow style, so the same text fits below printers: in the snippet and in a refusal
// for the user to paste. Vendor 0x04B8 with product 0x0E20 gives "receipt: {type: usb, vendor_id:
// 0x04b8, product_id: 0x0e20}".
std::string entryText(const transport::USBDevice& d) {
    return text::Format("%s: {type: usb, vendor_id: 0x%04x, product_id: 0x%04x}", kDefaultName, d.VID, d.PID);
}

// A decimal number at the start of the word: spaces and a sign may come first, anything may
// follow the digits. Beyond the int range it reads as the range's end.
std::optional<int64_t> leadingNumber(std::string_view w) {
    size_t i = 0;
    while (i < w.size() && (w[i] == ' ' || (w[i] >= '\t' && w[i] <= '\r'))) ++i;
    bool negative = false;
    // The sign is stepped over whichever it is, and only a minus is remembered: "-3" reads as -3
    // and gets printerSetup's range message.
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    const size_t start = i;
    int64_t n = 0;
    // Capping after each digit keeps n * 10 + 9 far inside int64_t however long the word is, while
    // the rest of the digits are still consumed: "99999999999" ends as 2147483647.
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (w[i] - '0'), INT_MAX);
    // No digit was consumed, as in "abc", "+" or an empty word. "2abc" does have one and reads as
    // 2.
    if (i == start) return std::nullopt;
    return negative ? -n : n;
}

// The key is in the mapping, whatever its value (null too: the first of two equal keys wins,
// so a printer appended after "printers: null" would not count).
bool hasKey(const yaml::NodePtr& root, std::string_view key) {
    // False here is not yet approval: an empty file or a list at the top also has no such key, and
    // checkTarget leaves those to appendsCleanly.
    if (!root || root->Kind != yaml::MappingNode) return false;
    for (const auto& [k, v] : yaml::Pairs(*root)) {
        // A YAML key may itself be a list or a mapping, so only scalar keys are compared by their
        // value.
        const yaml::NodePtr name = yaml::Follow(k);
        if (name && name->Kind == yaml::ScalarNode && name->Value == key) return true;
    }
    return false;
}

// Whether the file's text with the snippet after it reads as settings whose default printer
// is the new one: a flow mapping, a list or a second document at the top would not.
bool appendsCleanly(const std::string& path, const std::string& old, const std::string& snippet) {
    // A text that doesn't parse and settings that don't give a default printer both arrive as
    // exceptions, and both mean the snippet can't be appended.
    try {
        scrivcfg::Layer l;
        l.Name = "global";
        l.File = path;
        l.Dir = sys::Dir(path);
        // Old text and snippet are parsed as one string, just as the file would read after the
        // append, so indentation or an open bracket at the old end shows its effect here.
        l.Root = yaml::Follow(yaml::Parse(old + snippet));
        if (!l.Root || l.Root->Kind != yaml::MappingNode) return false;
        scrivcfg::Config cfg;
        cfg.Layers.push_back(std::move(l));
        // This file is the only layer in the Config, so a default printer of that name can only
        // have come from the joined text and not from other settings.
        return cfg.Printer("").Name == kDefaultName;
    } catch (const std::exception&) {
        return false;
    }
}

// Both messages carry the ready entry, so the user can finish by hand. The flag only picks the
// reason given.
[[noreturn]] void refuseFile(const std::string& path, const transport::USBDevice& d, bool hasSettings) {
    if (hasSettings)
        throw fail(Exit::Usage, "%s already has printer settings; add this under printers: yourself:\n  %s", path,
                   entryText(d));
    throw fail(Exit::Usage, "%s would not read as settings with a printer added at its end; add this under printers: yourself:\n  %s",
               path, entryText(d));
}

// Checks the file as it is now (none: missing or unreadable, nothing to check).
void checkTarget(const std::string& path, const std::optional<std::string>& old, const std::string& snippet,
                 const transport::USBDevice& d) {
    if (!old) return;
    yaml::NodePtr root;
    try {
        root = yaml::Follow(yaml::Parse(*old));
    } catch (const std::exception&) {
        refuseFile(path, d, true);
    }
    // Either key alone is enough to refuse, since the snippet writes both and its copy would be
    // the second of two equal keys.
    if (hasKey(root, "printer") || hasKey(root, "printers")) refuseFile(path, d, true);
    if (!appendsCleanly(path, *old, snippet)) refuseFile(path, d, false);
}

// A failed read counts as no file, so the early check in printerSetup passes over it. When setup
// really writes, appendSnippet opens and reads the file again and reports the failure.
std::optional<std::string> readIfPossible(const std::string& path) {
    try {
        return sys::ReadFileIfExists(path, kMaxSettings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Appends the snippet in one write to the file that check approves of, as read through the
// same descriptor; a write that fails or falls short is cut off again, so the file is as
// it was.
void appendSnippet(const std::string& path, const std::string& snippet, const transport::USBDevice& d) {
    // Without O_CREAT the file has to exist already, which is why scrivcfg::Init runs first.
    // O_APPEND places the write at the end of the file as it is at that moment, wherever reading
    // left the offset.
    sys::Fd f(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY));
    if (!f) throw fail(Exit::IO, "%v", sys::Error("open", path, errno).what());
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) throw fail(Exit::IO, "%v", sys::Error("stat", path, errno).what());
    // Undoing a failed write relies on cutting the file back to its old length, which a pipe or a
    // device doesn't offer.
    if (!S_ISREG(st.st_mode)) throw fail(Exit::IO, "%v", sys::Error("open", path, 0, "not a regular file").what());
    std::string old;
    try {
        old = sys::ReadAll(f.get(), path, kMaxSettings);
    } catch (const std::exception& e) {
        throw fail(Exit::IO, "%v", e.what());
    }
    // printerSetup checked the path earlier, but Init ran since and another program may have
    // edited the file. This check covers the content the snippet is about to follow.
    checkTarget(path, old, snippet, d);

    // The length of what was read and approved is the length to go back to.
    const off_t size = static_cast<off_t>(old.size());
    // Returns the error for the caller to throw. errno is passed in as an argument, so it is taken
    // before ftruncate can change it.
    auto failed = [&](int err, const char* reason) {
        // Nothing half-written stays behind.
        if (::ftruncate(f.get(), size) != 0) {
            // The write's own failure is the one to report.
        }
        const sys::Error e = reason ? sys::Error("write", path, 0, reason) : sys::Error("write", path, err);
        return fail(Exit::IO, "writing %s: %v", path, e.Reason());
    };
    const ssize_t n = ::write(f.get(), snippet.data(), snippet.size());
    if (n < 0) throw failed(errno, nullptr);
    // A short write sets no errno, so the reason is given in words.
    if (static_cast<size_t>(n) != snippet.size()) throw failed(0, "short write");
    // EINVAL means this kind of file can't be synced, which says nothing against the data, so it
    // passes. Other errors, such as a full disk noticed late, cut the snippet off again.
    if (::fsync(f.get()) != 0 && errno != EINVAL) throw failed(errno, nullptr);
    if (const int e = f.close()) throw fail(Exit::IO, "writing %s: %v", path, sys::ErrnoText(e));
}

}  // namespace

// Hands out a reference to one shared function object, so assigning to the result changes what
// printerList and printerSetup find. The scan itself needs the second pair of parentheses:
// findPrinters()().
PrinterFinder& findPrinters() {
    static PrinterFinder find = transport::FindPrinters;
    return find;
}

// A gap is only remembered, and written just before the next printable character, so none is left
// at either end. Manufacturer "ACME\n" and product " P80 " come out as "ACME P80".
std::string deviceText(const transport::USBDevice& d) {
    const std::string joined = text::ToValidUTF8(d.Manufacturer + " " + d.Product);
    // Controls, line breaks and odd spaces become one space each run: a line break in a
    // product name would otherwise start a line of settings in config.yaml.
    std::string out;
    size_t runes = 0;
    bool space = false;
    for (char32_t cp : text::Decode(joined)) {
        if (!text::IsPrint(cp) || cp == ' ') {
            // With nothing written yet the gap is dropped, which also covers an empty
            // manufacturer, where the joined text starts with a space.
            space = !out.empty();
            continue;
        }
        // A pending space counts towards the limit with the character after it. At 79 characters a
        // plain letter still fits and makes 80, but a space and a letter would make 81, so the
        // text ends there and not on a space.
        if (runes + (space ? 1 : 0) >= kMaxDeviceText) break;
        if (space) {
            out += ' ';
            ++runes;
            space = false;
        }
        text::AppendRune(out, cp);
        ++runes;
    }
    return out;
}

std::string usbName(const transport::USBDevice& d) {
    std::string name = deviceText(d);
    return name.empty() ? "the printer at " + usbIds(d) : name;
}

void cmdPrinter(Opts& o, const Words& args) {
    const std::string sub = args.empty() ? "list" : args[0];
    // Only setup, status and test use this word. For send the second word is a file and for buzzer
    // it is on or off, and both take their words from args themselves.
    const std::string arg = args.size() > 1 && sub != "send" && sub != "buzzer" ? args[1] : "";
    if (sub == "list" || sub == "ls") return printerList(o);
    if (sub == "setup" || sub == "add") return printerSetup(o, arg);
    if (sub == "status") return printerStatus(o, arg);
    if (sub == "test") return printerTest(o, arg);
    if (sub == "send") {
        if (args.size() < 2) throw fail(Exit::Usage, "scrivlet printer send FILE.bin [-P NAME]");
        return printerSend(o, args[1], args.size() > 2 ? args[2] : "");
    }
    // Stepping past the first word is in range, because an empty args has already become "list".
    if (sub == "buzzer") return printerBuzzer(o, Words(args.begin() + 1, args.end()));
    throw fail(Exit::Usage,
               "scrivlet printer [setup [N] | list [--scan] | status [NAME] | test [NAME] [-o FILE] | send FILE.bin "
               "[NAME] | buzzer off|on [NAME]]%s",
               text::DidYouMean(sub, {"setup", "list", "status", "test", "send", "buzzer"}));
}

void printerList(Opts& o) {
    const scrivcfg::Config& cfg = road::conf(o);
    // Stays empty when no default can be determined. The list is then still printed, with no
    // printer starred.
    std::optional<std::string> def;
    try {
        def = cfg.Printer("").Name;
    } catch (const std::exception&) {
    }

    struct Row {
        std::string name, where, layer;
        int64_t paper = 0;
        bool isDefault = false;
    };
    std::vector<Row> rows;
    for (const std::string& name : cfg.PrinterNames()) {
        Row r{name, "", "", 0, def && *def == name};
        // An entry that can't be read shows its error in the place of its description, with paper
        // 0 and no layer, so one bad entry doesn't hide the others.
        try {
            const scrivcfg::Printer p = cfg.Printer(name);
            r.where = p.Describe();
            r.paper = p.Paper;
            r.layer = p.Layer ? p.Layer->Name : "";
        } catch (const std::exception& e) {
            r.where = std::string("error: ") + e.what();
        }
        rows.push_back(std::move(r));
    }

    std::vector<transport::USBDevice> devices;
    std::exception_ptr scanErr;
    // A scan failure is kept for later and not raised, so the configured printers are listed all
    // the same.
    if (o.scan) {
        try {
            devices = findPrinters()();
        } catch (...) {
            scanErr = std::current_exception();
        }
    }

    if (o.json) {
        json::Value list = json::Array();
        for (const Row& r : rows)
            list.Push(json::Object({{"default", r.isDefault},
                                    {"layer", r.layer},
                                    {"name", r.name},
                                    {"paper", r.paper},
                                    {"where", r.where}}));
        json::Value v = json::Object({{"printers", list}});
        // The usb key appears only with --scan. After a failed scan the list is empty and
        // scan_error is there too, which tells it apart from a scan that found nothing.
        if (o.scan) {
            json::Value usb = json::Array();
            for (const transport::USBDevice& d : devices)
                usb.Push(json::Object({{"name", usbName(d)},
                                       {"product_id", text::Format("0x%04x", d.PID)},
                                       {"vendor_id", text::Format("0x%04x", d.VID)}}));
            v.Set("usb", usb);
            if (scanErr) v.Set("scan_error", text::Message(scanErr));
        }
        writeJSON(v);
        return;
    }

    std::string out;
    if (rows.empty()) {
        out = "no printers configured (scrivlet printer setup finds a USB one)\n";
    } else {
        // Tabs part the columns for the aligner: star and name, description, paper width, layer. A
        // paper of 0 means unknown and leaves its column blank.
        text::Aligner a;
        for (const Row& r : rows)
            a.Write((r.isDefault ? "* " : "  ") + r.name + "\t" + r.where + "\t" +
                    (r.paper ? text::Format("%d mm", r.paper) : "") + "\t" + r.layer + "\n");
        out = a.Flush();
    }
    if (o.scan) {
        out += "\n";
        // A failed scan leaves devices empty as well, so the failure is tested first; otherwise
        // the output would claim that none were found.
        if (scanErr) out += text::Format("USB scan failed: %v\n", text::Message(scanErr));
        else if (devices.empty()) out += "no USB printer-class devices found\n";
        for (const transport::USBDevice& d : devices)
            out += text::Format("%s  %s\n    printers: {NAME: {type: usb, vendor_id: 0x%04x, product_id: 0x%04x}}\n",
                                usbIds(d), deviceText(d), d.VID, d.PID);
    }
    proc().writeOut(out);
}

// Works in a fixed order: stop if a printer is configured, pick a device, check the file, then
// create and append. A refusal from the first file check comes before anything is written.
void printerSetup(Opts& o, const std::string& number) {
    const scrivcfg::Config& cfg = road::conf(o);
    // Having a printer already is a success with changed false, so running setup again does no
    // harm. A number given with it is not looked at.
    if (const std::vector<std::string> names = cfg.PrinterNames(); !names.empty()) {
        json::Value list = json::Array();
        for (const std::string& n : names) list.Push(n);
        result(o, json::Object({{"changed", false}, {"ok", true}, {"printers", list}}),
               "a printer is already set up (" + text::Join(std::span<const std::string>(names), ", ") +
                   "); scrivlet printer list shows it. Nothing changed");
        return;
    }

    std::vector<transport::USBDevice> devices;
    try {
        devices = findPrinters()();
    } catch (const std::exception& e) {
        throw fail(Exit::Printer,
                   "can't look for USB printers: %v. A network, serial or CUPS printer goes under printers: in "
                   "config.yaml (see scrivlet help config)",
                   e.what());
    }
    if (devices.empty())
        throw fail(Exit::Printer,
                   "no USB receipt printer found. Check that it is plugged in and switched on, then run scrivlet "
                   "printer setup again");

    transport::USBDevice d = devices[0];
    // One device and no number needs no choice. A number is checked even with a single device, so
    // "setup 2" is refused then and doesn't quietly take the first.
    if (devices.size() > 1 || !number.empty()) {
        if (number.empty()) {
            std::string msg = text::Format("found %d USB printers; run scrivlet printer setup N with the one to use:",
                                           devices.size());
            for (size_t i = 0; i < devices.size(); ++i)
                msg += text::Format("\n  %d  %s (%s)", i + 1, usbName(devices[i]), usbIds(devices[i]));
            throw fail(Exit::Usage, "%s", msg);
        }
        const std::optional<int64_t> n = leadingNumber(number);
        // The range is checked before the cast to an unsigned index: 0 and negative numbers stop
        // here, and with two devices 2 picks index 1.
        if (!n || *n < 1 || *n > static_cast<int64_t>(devices.size()))
            throw fail(Exit::Usage, "scrivlet printer setup N takes the number of a printer: 1 to %d", devices.size());
        d = devices[static_cast<size_t>(*n - 1)];
    }

    const std::string dir = scrivcfg::GlobalDir(envOf(o));
    const std::string target = sys::Join(dir, "config.yaml");
    const std::string name = usbName(d);
    // The leading newline keeps the snippet off a last line that lacks its line end. The device's
    // name lands in a YAML comment, which holds only because usbName gives a single line.
    const std::string snippet = text::Format(
        "\n# Added by scrivlet printer setup: %s. For 58 mm paper add paper: 58 inside the braces.\nprinter: %s\n"
        "printers:\n  %s\n",
        name, kDefaultName, entryText(d));
    // Checking ahead of the dry run lets --dry-run report the same refusals, and ahead of Init
    // leaves the folder untouched when the file is refused.
    checkTarget(target, readIfPossible(target), snippet, d);

    json::Value res = json::Object({{"changed", !o.dryRun},
                                    {"file", target},
                                    {"name", name},
                                    {"ok", true},
                                    {"printer", kDefaultName},
                                    {"product_id", text::Format("0x%04x", d.PID)},
                                    {"vendor_id", text::Format("0x%04x", d.VID)}});
    if (o.dryRun) {
        res.Set("dry_run", true);
        result(o, res,
               text::Format("would add %s (%s) to %s as the default printer; nothing written", name, kDefaultName,
                            target));
        return;
    }
    try {
        // Has to come before appendSnippet, which doesn't create the file it opens.
        scrivcfg::Init(dir);
    } catch (const std::exception& e) {
        throw fail(Exit::IO, "%v", e.what());
    }
    appendSnippet(target, snippet, d);
    // The result says changed: true, so it is reported only once the append has returned without
    // an error.
    result(o, res, text::Format("set up %s as your printer, %q, in %s\nnext: scrivlet hello", name, kDefaultName, target));
}

}  // namespace cli

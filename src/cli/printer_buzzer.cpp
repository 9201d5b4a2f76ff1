// printer buzzer: the NETUM NT-861's beeps, saved in the printer itself. These bytes change
// other printers' settings or print garbage on them, so the printer must first be known to
// be a NETUM, and the user sees the bytes and confirms them.
#include "cli/confirm.h"
#include "cli/errors.h"
#include "cli/printer.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/print.h"
#include "sys/ascii.h"
#include "text/strings.h"

namespace cli {

namespace {

// netumCheck compares a printer's USB ids with these pairs. Its SPRT refusal spells the second
// pair out in the message text, so a change here needs one there.
constexpr int64_t kNetumVendor = 0x04B8, kNetumProduct = 0x0E20;
constexpr int64_t kSPRTVendor = 0x0483, kSPRTProduct = 0x5720;

}  // namespace

// Keeps only letters and digits, lower-cased, so spelling and punctuation don't matter: "NETUM
// NT-861" becomes "netumnt861" and "NT 861" becomes "nt861", and both match. "861" alone doesn't,
// as it lacks the name or the nt at the start.
bool isNetumModel(std::string_view model) {
    std::string s;
    for (char c : sys::LowerASCII(model))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += c;
    return s.find("861") != std::string::npos && (s.find("netum") != std::string::npos || s.starts_with("nt"));
}

std::string hexBytes(std::string_view b) {
    std::string s;
    // Taken as unsigned char so that a byte from 0x80 up stays two digits and isn't extended from
    // a negative value.
    for (unsigned char c : b) {
        if (!s.empty()) s += ' ';
        s += text::Format("%02X", c);
    }
    return s;
}

// The configured model is weighed first, then the USB ids, and force last. Returning at all is the
// permission to send; a refusal leaves by exception.
NetumCheck netumCheck(const scrivcfg::Printer& p, bool force) {
    const std::string label = road::printerLabel(p);
    const std::string model = p.Model();
    const scrivcfg::USBIds id = p.USBID();
    const bool netumIds = id.Ok && id.Vendor == kNetumVendor && id.Product == kNetumProduct;
    if (model.empty()) {
        // Matching ids are accepted, but the warning goes along because they don't settle which
        // printer it is.
        if (netumIds)
            return {text::Format("usb %04x:%04x", kNetumVendor, kNetumProduct),
                    "a genuine Epson TM-m30II has the same ids; go on only if this is a NETUM NT-861 (add model: "
                    "netum-nt-861 to its config to say so)"};
        if (id.Ok && id.Vendor == kSPRTVendor && id.Product == kSPRTProduct)
            throw fail(Exit::Printer,
                       "%s is an SPRT/MHT-P80E (usb 0483:5720), not a NETUM NT-861. Settings commands make it print "
                       "garbage, so nothing was sent, even with --force",
                       label);
        // Known ids of another device are evidence against it, so this comes before force is
        // looked at.
        if (id.Ok)
            throw fail(Exit::Printer,
                       "%s (usb %04x:%04x) isn't a NETUM NT-861 (usb %04x:%04x). These settings are NETUM-only, so "
                       "nothing was sent, even with --force",
                       label, id.Vendor, id.Product, kNetumVendor, kNetumProduct);
        // Reached only with neither a model nor USB ids, as nothing is left to contradict the
        // user.
        if (force)
            return {"--force", "--force: scrivlet can't check that " + label +
                                   " is a NETUM NT-861. Sending these to another printer can change its settings or "
                                   "make it print garbage"};
        throw fail(Exit::Printer,
                   "can't tell whether %s is a NETUM NT-861, and these settings are NETUM-only. Add model: "
                   "netum-nt-861 to its config entry, or pass --force if you're sure. Nothing was sent",
                   label);
    }
    // A model that is written down decides by itself. Force isn't consulted from here on, so
    // correcting the entry is the way forward.
    if (!isNetumModel(model))
        throw fail(Exit::Printer, "%s is model: %s, not a NETUM NT-861. These settings are NETUM-only, so nothing was sent", label,
                   model);
    // Model and ids must agree where both exist. An entry without USB ids passes on its model
    // alone.
    if (id.Ok && !netumIds)
        throw fail(Exit::Printer, "%s says model: %s but its usb ids are %04x:%04x, not a NETUM NT-861's %04x:%04x. Nothing was sent",
                   label, model, id.Vendor, id.Product, kNetumVendor, kNetumProduct);
    return {"model: " + model, ""};
}

void printerBuzzer(Opts& o, const Words& words) {
    if (words.empty())
        throw fail(Exit::Usage, "scrivlet printer buzzer off|on [NAME] (see scrivlet printer buzzer --help)");
    const std::string& setting = words[0];
    // Answered separately from other wrong words, because asking for the state is reasonable and
    // the user gets another way to find it.
    if (setting == "status")
        throw fail(Exit::Usage,
                   "the printer can't report its buzzer setting; its self-test page (hold FEED while powering on) may "
                   "show it");
    if (setting != "on" && setting != "off")
        throw fail(Exit::Usage, "scrivlet printer buzzer off|on [NAME], not %q", setting);
    // At most the setting and one name: "off kitchen bar" is refused with "kitchen bar" quoted
    // back.
    if (words.size() > 2) {
        const Words rest(words.begin() + 1, words.end());
        throw fail(Exit::Usage, "scrivlet printer buzzer %s takes one printer name, not %s", setting,
                   text::Join(std::span<const std::string>(rest), " "));
    }
    const scrivcfg::Printer p = road::pickPrinter(o, words.size() > 1 ? words[1] : "", false);
    // Raises unless the printer is accepted, so everything below, the dry run included, deals with
    // one that passed.
    const NetumCheck id = netumCheck(p, o.force);
    const std::string label = road::printerLabel(p);

    const std::vector<escpos::NetumSetting> rows = escpos::NetumBuzzer(setting == "on", o.idleAlarm);
    std::string bytes;
    json::Value commands = json::Array();
    std::string explain = text::Format(
        "buzzer %s for %s (a NETUM NT-861, by %s). These bytes go to the printer, which saves them:\n", setting, label,
        id.identifiedBy);
    for (const escpos::NetumSetting& r : rows) {
        // The bytes to send, the JSON list and the explanation grow in the same loop from the same
        // rows, so what the user is shown is what will be sent, in that order.
        bytes += r.Bytes;
        commands.Push(json::Object({{"bytes", hexBytes(r.Bytes)}, {"setting", r.Name}}));
        explain += text::Format("  %-32s %s\n", r.Name, hexBytes(r.Bytes));
    }
    if (!id.warning.empty()) explain += "warning: " + id.warning + "\n";
    json::Value res = json::Object({{"buzzer", setting},
                                    {"commands", commands},
                                    {"identified_by", id.identifiedBy},
                                    {"printer", p.Name},
                                    {"warning", id.warning},
                                    {"where", p.Describe()}});
    // The explanation goes to standard error with --json too: the user sees what is sent.
    proc().writeErr(explain);

    // Comes after the check and the explanation but before the question, so a dry run shows the
    // bytes and needs neither a terminal nor --yes.
    if (o.dryRun) {
        res.Set("ok", true);
        res.Set("dry_run", true);
        res.Set("sent", false);
        result(o, res, "dry run: nothing sent");
        return;
    }
    if (!o.yes) {
        // With no terminal there is nobody to ask, and silence isn't taken for consent: a script
        // has to pass --yes.
        if (!proc().stdinTerminal())
            throw fail(Exit::Usage,
                       "this writes a setting into the printer: run it in a terminal to confirm, or pass --yes. "
                       "Nothing was sent");
        proc().writeErr("Save these settings in the printer? [y/N] ");
        // Declining ends as a usage error and not as a success, so a calling script can tell that
        // nothing was saved.
        if (!confirmed(proc().readSomeStdin)) throw fail(Exit::Usage, "cancelled; nothing was sent");
    }
    // All rows go out in one send. If it raises, the lines below don't run and no result claims
    // that the settings were sent.
    road::send(p, bytes);
    res.Set("ok", true);
    res.Set("dry_run", false);
    res.Set("sent", true);
    res.Set("next", "power-cycle the printer");
    result(o, res, "sent. Turn the printer off and on again: the new setting takes effect only after a power cycle.");
}

}  // namespace cli

#pragma once
// Printer entries: choosing the entry for one print, merging it over the layers, checking it
// field by field, and the views the transports, listings and USB look-ups take of it.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/py.h"
#include "scrivcfg/scrivcfg.h"
#include "yaml/yaml.h"

namespace scrivcfg {

// The error of an empty choice: no entry at all, or several and none picked. The two
// errors of Config::Printer for those cases wrap ErrNoPrinter(), so text::Is<NoPrinterError>
// recognises them; an unknown name or a broken entry does not.
class NoPrinterError : public Error {
public:
    using Error::Error;
};

// The error of a name that no entry has ("no printer named ..."), so that a caller can say
// where the name came from.
class UnknownPrinterError : public Error {
public:
    using Error::Error;
};

// The one no-printer error; its text is "no printer is set up".
const std::exception_ptr& ErrNoPrinter();

struct USBIds {
    int64_t Vendor = 0;
    int64_t Product = 0;
    bool Ok = false;  // both ids were there and read as numbers
};

// A resolved printer entry.
struct Printer {
    // The name under printers:; empty for an inline printer: mapping.
    std::string Name;
    // The entry merged over the layers, a relative path made relative to its file. It may
    // share nodes with the layers' trees, which stay as loaded.
    yaml::NodePtr Node;
    // 80 or 58 when the entry sets paper, else 0.
    int Paper = 0;
    // The layer that set printer: when the choice came from it, else the highest layer
    // holding the entry.
    const scrivcfg::Layer* Layer = nullptr;
    // What the connection is given otherwise than written, for a print to warn about: a pacing
    // a printer can't need, brought within what it can ("printers.desk.chunk_delay: 100000 is
    // outside 0 to 1 seconds, so 1 is used (FILE:LINE)").
    std::vector<std::string> Notes;

    // The transports' settings: every field but paper, description and model, typed by
    // pyValue, in the merged entry's order, the pacing within what a printer takes (Notes).
    py::Dict Settings() const;
    // The type text, "network" when empty.
    std::string Type() const;
    // The model text; empty when absent.
    std::string Model() const;
    // "type:address", e.g. "usb:0483:5840", "usb:auto", "network:10.0.0.5:9100",
    // "network:[::1]:9100", "file:?".
    std::string Describe() const;
    // The vendor and product ids of a usb entry; not Ok for any other type.
    USBIds USBID() const;
};

// One problem of an entry and the field it is about, so that a merged entry's problem can be
// told at the layer and line that wrote that field.
struct PrinterProblem {
    std::string Field;
    // The field is not there (a required one): the problem is the entry's, or its type's.
    bool Missing = false;
    std::string Text;
};

struct PrinterProblems {
    std::vector<PrinterProblem> Errors;
    std::vector<PrinterProblem> Warnings;  // unknown fields, pacing; they never stop a print
};

// The problems of one entry, errors in checking order.
PrinterProblems checkPrinter(const yaml::NodePtr& entry);

// The typed value of a node by its resolved tag: none, a boolean, an integer, a float, or
// the text when it is none of these or does not fit.
py::Value pyValue(const yaml::Node& value);

// An integer with an optional sign: decimal, 0x hexadecimal, 0o or leading-0 octal, 0b binary;
// single underscores between digits and after a prefix. Nothing when it is not one or does
// not fit 64 bits.
std::optional<int64_t> parseInt(std::string_view s);

// A USB id as at least four lower-case hexadecimal digits; a text that is no number unchanged.
std::string hex4(std::string_view s);


// The fields every entry may have, in the order messages list them.
const std::vector<std::string>& commonPrinterFields();

}  // namespace scrivcfg

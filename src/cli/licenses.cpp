// scrivlet licenses [NAME]: the outside components and their licences.
#include <algorithm>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "licenses/licenses.h"
#include "text/suggest.h"

namespace cli {

namespace {

// Widths count bytes. The size test also keeps the unsigned subtraction from wrapping round when s
// is longer than the width; such a string comes back whole, not cut.
std::string padded(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// Without a name it lists the table, with one it prints that component and its licence text; each
// form has a JSON variant that returns early. More than one name is refused before the table is
// read.
void cmdLicenses(Opts& o, const Words& args) {
    if (args.size() > 1) throw fail(Exit::Usage, "scrivlet licenses takes at most one name");
    const std::vector<licenses::Component>& table = licenses::Table();
    if (args.empty()) {
        if (o.json) {
            // These rows carry the file but not the licence text, which only the form with a name
            // gives.
            json::Value rows = json::Array();
            for (const licenses::Component& c : table)
                rows.Push(json::Object({{"name", c.Name},
                                        {"kind", c.Kind},
                                        {"version", c.Version},
                                        {"source", c.Source},
                                        {"copyright", c.Copyright},
                                        {"license", c.License},
                                        {"file", c.File},
                                        {"covers", c.Covers}}));
            writeJSON(rows);
            return;
        }
        // Widths in bytes: every name and licence is ASCII.
        size_t nameW = 0, licW = 0;
        // A first pass finds the widest name and licence, so the second can line up the columns.
        // With names of 4 and 8 bytes nameW is 8: the shorter gets four spaces of padding, then
        // the gap of two, and both licences start at byte 10.
        for (const licenses::Component& c : table) {
            nameW = std::max(nameW, c.Name.size());
            licW = std::max(licW, c.License.size());
        }
        std::string out;
        for (const licenses::Component& c : table)
            out += padded(c.Name, nameW) + "  " + padded(c.License, licW) + "  " + c.Covers + "\n";
        // The two notices close the text listing only; the JSON array has returned above without
        // them.
        out += text::Format("\n%s\n%s\n\nscrivlet licenses NAME prints one in full.\n", licenses::kFreeTypeNotice,
                            licenses::kJPEGNotice);
        proc().writeOut(out);
        return;
    }
    const std::optional<licenses::Component> c = licenses::Find(args[0]);
    // Past this check c holds a value, which every later dereference relies on. The names are
    // gathered only here, for the suggestion.
    if (!c) {
        std::vector<std::string> names;
        for (const licenses::Component& t : table) names.push_back(t.Name);
        throw fail(Exit::Usage, "no component %q%s", args[0],
                   text::DidYouMean(args[0], std::span<const std::string>(names)));
    }
    const std::string_view licence = licenses::Text(*c);
    if (o.json) {
        writeJSON(json::Object({{"name", c->Name},
                                {"kind", c->Kind},
                                {"version", c->Version},
                                {"source", c->Source},
                                {"copyright", c->Copyright},
                                {"license", c->License},
                                {"covers", c->Covers},
                                {"text", licence}}));
        return;
    }
    // The licence is a view, so it is made a string before it can be joined to the heading. No
    // newline is added after it: the output ends as the licence text does.
    proc().writeOut(text::Format("%s %s (%s)\n%s\n\n", c->Name, c->Version, c->License, c->Source) +
                    std::string(licence));
}

}  // namespace cli

#include "cli/validate.h"

#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "cli/source.h"
#include "road/print.h"
#include "road/render.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "text/strings.h"

namespace cli {

namespace {

// Every later line indented by two more spaces.
std::string indent(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

// Standard input, for the length of one check, as the bytes read once at the start: every
// "-" source and every check of one sees the same input.
class StdinAs {
public:
    explicit StdinAs(const std::string& bytes) : saved_(proc().readStdin) {
        proc().readStdin = [&bytes](std::size_t) { return bytes; };
    }
    ~StdinAs() { proc().readStdin = saved_; }
    StdinAs(const StdinAs&) = delete;
    StdinAs& operator=(const StdinAs&) = delete;

private:
    std::function<std::string(std::size_t)> saved_;
};

json::Value entry(const blocks::Error& e, const std::string& example) {
    json::Value v = json::Object({{"message", e.Msg}});
    if (!e.Path.empty()) v.Set("path", e.Path);
    if (e.Line > 0) v.Set("line", e.Line);
    if (!e.Hint.empty()) v.Set("hint", e.Hint);
    if (!example.empty()) v.Set("example", example);
    return v;
}

// The exit code a failed check stands for: its own (no such file or template, an unreadable
// file, --strict, a receipt too long to print), else that of an invalid source.
Exit codeOf(const std::exception_ptr& err) {
    const ExitError* e = text::As<ExitError>(err);
    return e != nullptr ? static_cast<Exit>(e->Code) : Exit::Invalid;
}

// How bad a code is, for the one the command ends with: a source that couldn't be read (4)
// is worse than a printer or a name that is wrong (3, 1), which leave it unchecked; those
// are worse than an invalid one (2), and that than one that renders with characters missing
// (5). Any other code ranks above them all.
int severity(Exit code) {
    switch (code) {
    case Exit::Ok: return 0;
    case Exit::MissingCharacters: return 1;
    case Exit::Invalid: return 2;
    case Exit::Usage: return 3;
    case Exit::Printer: return 4;
    case Exit::IO: return 5;
    default: return 6;
    }
}

}  // namespace

std::shared_ptr<const blocks::Template> templateSource(const std::string& word, const std::string& stdinBytes) {
    std::string bytes;
    if (word == "-") {
        bytes = stdinBytes;
    } else if (fileExists(word)) {
        try {
            bytes = readInput(word);
        } catch (const std::exception&) {
            // The document road says why it can't be read.
        }
    } else {
        try {
            return scrivtmpl::Lookup(word).Template;
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    yaml::NodePtr tree;
    try {
        tree = yaml::Parse(bytes);
    } catch (const std::exception&) {
        return nullptr;
    }
    const yaml::Node* root = rootOf(tree);
    if (root == nullptr || root->Kind != yaml::MappingNode) return nullptr;
    const yaml::NodePtr kind = yaml::Lookup(*root, "kind");
    if (kind == nullptr || kind->Kind != yaml::ScalarNode || kind->Value != "template") return nullptr;
    try {
        return blocks::ParseTemplate(bytes, word);
    } catch (const std::exception&) {
        return nullptr;  // loaded as a document, whose road reports the template's problems
    }
}

yaml::NodePtr sampleData(const blocks::Template& t) {
    yaml::NodePtr m = yaml::NewMapping();
    for (const blocks::Param& p : t.Params) {
        if (!p.Required || p.Default) continue;
        yaml::NodePtr v;
        if (!p.Enum.empty()) {
            v = yaml::NewScalar(p.Enum.front());
        } else if (p.Type == "integer" || p.Type == "number") {
            v = yaml::NewScalar("1", "!!int");
        } else if (p.Type == "boolean" || p.Type == "date") {
            v = yaml::NewScalar("true", "!!bool");
        } else if (p.Type == "list") {
            v = yaml::NewSequence();
            v->Content.push_back(yaml::NewScalar("Sample"));
        } else {
            v = yaml::NewScalar("Sample");
        }
        m->Content.push_back(yaml::NewScalar(p.Name));
        m->Content.push_back(v);
    }
    return m;
}

std::vector<Check> templateChecks(const blocks::Template& t, std::string& checked) {
    std::vector<Check> checks;
    if (t.Examples.empty()) {
        checked = "sample values";
        checks.push_back(Check{"", sampleData(t)});
        return checks;
    }
    checked = "examples";
    for (const blocks::Example& e : t.Examples) checks.push_back(Check{e.Name, nullptr});
    return checks;
}

std::string checkedNote(const blocks::Template& t, const std::vector<Check>& checks) {
    (void)t;
    if (checks.empty()) return "";
    if (const yaml::NodePtr& sample = checks.front().sample) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : yaml::Pairs(*sample)) keys.push_back(k->Value);
        if (keys.empty()) return " (no examples; rendered with the defaults)";
        return " (no examples; rendered with sample values for " + text::Join(keys, ", ") + ")";
    }
    std::vector<std::string> names;
    for (const Check& c : checks) names.push_back(c.example);
    return text::Format(" (%d example%s: %s)", checks.size(), checks.size() == 1 ? "" : "s", text::Join(names, ", "));
}

std::vector<blocks::Error> checkOnce(Opts& o, const std::string& src, int64_t printerPaper, int64_t* paper) {
    Source s = load(o, src, {});
    blocks::Document& doc = *s.doc;
    // Laid out as print would lay it out: a document that leaves the paper open takes the
    // printer's, so what is checked is what prints.
    const blocks::Options opts =
        road::settle(o, road::DocSettings{doc.Style, doc.lang, doc.Paper, &doc.Warnings}, printerPaper);
    // Rendered for its warnings alone: the rows are dropped as they are done, no page is held.
    blocks::NoRows none;
    road::PageRows page = road::renderRows(o, doc, opts, none);
    // What the print road says of the page, and what it refuses to print.
    for (blocks::Error& w : road::pageWarnings(doc, page.H)) page.warnings.push_back(std::move(w));
    if (!o.force && road::overSendLimit(page.H))
        throw fail(Exit::Usage,
                   "this receipt is about %s long, so it would be refused by print: scrivlet sends more than %d m "
                   "only with --force",
                   road::overMetres(page.H), road::kSendLimitMM / 1000);
    if (paper != nullptr) *paper = blocks::PageOf(doc, opts).Paper;
    return page.warnings;
}

void validate(Opts& o, const Words& sources) {
    renderMemory();
    useLayers(o);
    // The printer a print would choose: the same for every source and check.
    const std::optional<scrivcfg::Printer> printer = road::likelyPrinter(o);
    std::string in;
    for (const std::string& w : sources) {
        if (w != "-") continue;
        try {
            in = proc().readStdin(kMaxSource);
        } catch (const std::exception&) {
            // Checked as empty input, which the document road then names.
        }
        break;
    }

    json::Value results = json::Array();
    Exit worst = Exit::Ok;
    for (const std::string& word : sources) {
        std::vector<Check> checks;
        std::string checked = "document", note;
        std::vector<blocks::Error> lint;  // the template's own slips, said once for all its checks
        if (const auto t = templateSource(word, in)) {
            lint = t->Lint();
            if (!o.example.empty() || !o.data.empty()) {
                checked = "template";
                checks.push_back(Check{});
            } else {
                checks = templateChecks(*t, checked);
                note = checkedNote(*t, checks);
            }
        } else {
            checks.push_back(Check{});
        }

        json::Value errors = json::Array(), warnings = json::Array();
        std::vector<std::string> lines;
        for (const blocks::Error& w : lint) {
            warnings.Push(entry(w, ""));
            lines.push_back("  warning: " + w.Text());
        }
        Exit code = Exit::Ok;  // the worst of this source's checks
        int64_t paper = 0;  // of the first check that rendered
        for (const Check& c : checks) {
            Opts run = o;
            run.lintSaid = true;
            if (!c.example.empty()) run.example = c.example;
            run.sample = c.sample;
            std::string prefix;
            if (!c.example.empty()) {
                prefix = "example " + c.example + ": ";
            } else if (c.sample && !c.sample->Content.empty()) {
                prefix = "with sample values: ";
            }
            std::vector<blocks::Error> warned;
            std::exception_ptr err;
            try {
                std::optional<StdinAs> piped;
                if (word == "-") piped.emplace(in);
                int64_t p = 0;
                warned = checkOnce(run, word, printer ? printer->Paper : 0, &p);
                if (paper == 0) paper = p;
            } catch (...) {
                err = std::current_exception();
            }
            if (err) {
                if (const Exit c = codeOf(err); severity(c) > severity(code)) code = c;
                for (const blocks::Error& e : asErrors(err)) errors.Push(entry(e, c.example));
                const InvalidError* inv = text::As<InvalidError>(err);
                std::string msg = inv != nullptr ? text::Message(inv->Cause()) : text::Message(err);
                if (!prefix.empty()) msg = prefix.substr(0, prefix.size() - 1) + "\n  " + indent(msg);
                lines.push_back("  " + indent(msg));
                continue;
            }
            for (const blocks::Error& w : warned) {
                warnings.Push(entry(w, c.example));
                lines.push_back("  warning: " + prefix + w.Text());
            }
        }

        // A width the document (or a variable) sets wins over the printer's: where the printer
        // takes another, print needs -p, and that is said once, with the source.
        if (!o.paperSaid && paper != 0 && errors.Size() == 0) {
            if (auto note = road::paperNote(o, paper, printer)) {
                warnings.Push(entry(*note, ""));
                lines.push_back("  warning: " + note->Text());
                o.paperSaid = true;
            }
        }
        const bool ok = errors.Size() == 0;
        if (severity(code) > severity(worst)) worst = code;
        json::Value result = json::Object({{"source", word}, {"ok", ok}, {"checked", checked}});
        if (!ok && code != Exit::Invalid) result.Set("exit", exitNumber(code));
        if (checked == "examples") {
            std::vector<std::string> names;
            for (const Check& c : checks) names.push_back(c.example);
            result.Set("examples", json::Array(names));
        }
        result.Set(ok ? "warnings" : "errors", ok ? warnings : errors);
        results.Push(std::move(result));
        if (o.json) continue;

        try {
            if (ok) {
                std::vector<std::string> parts;
                if (!note.empty()) parts.push_back(note.substr(2, note.size() - 3));
                if (warnings.Size() > 0)
                    parts.push_back(text::Format("%d warning%s", warnings.Size(), warnings.Size() == 1 ? "" : "s"));
                std::string out = word + ": ok";
                if (!parts.empty()) out += " (" + text::Join(parts, "; ") + ")";
                out += "\n";
                for (const std::string& l : lines) out += l + "\n";
                // Verdicts are messages, on standard output too: nothing in them drives the terminal.
                proc().writeOut(text::EscapeControls(out));
            } else {
                // Invalid, or not checked at all (a missing file, an unknown name), or refused.
                proc().writeErr(text::Format("%s: %s%s\n%s\n", word, code == Exit::Invalid ? "invalid" : "failed",
                                             note, text::Join(lines, "\n")));
            }
        } catch (const std::exception&) {
            // The verdict still decides the exit code.
        }
    }
    if (o.json) {
        json::Value all = json::Object({{"ok", worst == Exit::Ok}, {"results", results}});
        if (worst != Exit::Ok) all.Set("exit", exitNumber(worst));
        writeJSON(all);
    }
    // Each source's verdict is said; the code is the worst of them.
    if (worst != Exit::Ok) throw quiet(worst);
}

}  // namespace cli

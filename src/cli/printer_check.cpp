// printer status (the paper sensor) and printer test (a page that shows the printer works).
#include <algorithm>
#include <chrono>
#include <optional>

#include "blocks/output.h"
#include "cli/errors.h"
#include "cli/print.h"
#include "cli/printer.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/print.h"
#include "road/render.h"
#include "road/settle.h"
#include "style/paper.h"
#include "style/style.h"
#include "text/strings.h"
#include "text/unicode.h"

namespace cli {

namespace {

// The entry's type, lower-cased as the opener reads it; empty when it can't be read.
std::string typeOf(const scrivcfg::Printer& p) {
    try {
        return text::Lower(p.Type());
    } catch (const std::exception&) {
        return "";
    }
}

// A file printer that is a file rather than a device cannot answer, and opening it would
// empty it (and "-" would put the query in front of the JSON on standard output).
bool oneWayFile(const scrivcfg::Printer& p) {
    try {
        if (typeOf(p) != "file") return false;
        const py::Dict d = p.Settings();
        if (!d.Has("path")) return false;
        const std::string path = py::Str(d.GetOr("path", nullptr));
        return path == "-" || !path.starts_with("/dev/");
    } catch (const std::exception&) {
        // The opener reports what is wrong with the entry.
        return false;
    }
}

// The first byte within the wait that can be the answer to DLE EOT 4, whose bits 0 and 7
// are always clear: a flow-control byte (XON 0x11, XOFF 0x13) or other line noise that
// arrives first is passed over. Empty when none came.
std::string statusReply(transport::Transport& c, std::chrono::nanoseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int skipped = 0; skipped < 4096;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) break;
        const std::string got = c.Read(1, left);
        if (got.empty()) break;
        for (unsigned char b : got) {
            if ((b & 0x81) == 0) return std::string(1, static_cast<char>(b));
            ++skipped;
        }
    }
    return "";
}

std::string hexLower(std::string_view b) {
    std::string s;
    for (unsigned char c : b) s += text::Format("%02x", c);
    return s;
}

// How many times the paper status is asked at most, for two answers in a row that agree.
constexpr int kStatusAsks = 4;

// The printer's answer to DLE EOT 4. A byte the printer sends unasked (a greeting, a status
// of its own) has the bits of an answer, and may come just after a question, so one byte
// alone is never taken for the answer: the question is asked until two answers in a row
// agree. Each question first drops what waits unread, so that no byte that came before it
// counts. Empty when the first question gets no answer (a one-way connection); raises when
// the answers never agree.
std::string askStatus(transport::Transport& c, const std::string& label) {
    std::string last;
    std::vector<std::string> heard;
    bool silent = false;
    for (int asked = 0; asked < kStatusAsks && !silent; ++asked) {
        c.DropInput();
        c.Write(escpos::kPaperStatusQuery);
        const std::string got = statusReply(c, statusWait());
        if (got.empty() && asked == 0) return "";
        if (got == last) return got;
        silent = got.empty();
        if (!silent) heard.push_back(hexLower(got));
        last = got;
    }
    throw fail(Exit::Printer, "%s: no clear status reply (it answered %s, %s), so its paper state is unknown; ask again",
               label, text::Join(std::span<const std::string>(heard), ", "),
               silent ? "then nothing" : "never the same twice in a row");
}

// Drops what the printer sends unasked until it has been quiet for a while (a byte some send
// when the connection opens comes a moment after it), so that only a reply that comes after
// the query is taken. Bounded, for a printer that keeps talking.
void settleInput(transport::Transport& c) {
    const StatusSettle& s = statusSettle();
    const auto until = std::chrono::steady_clock::now() + s.most;
    std::chrono::nanoseconds wait = s.first;
    for (int64_t dropped = 0; dropped < (int64_t(1) << 20);) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) return;
        const std::string got = c.Read(4096, std::min<std::chrono::nanoseconds>(wait, left));
        if (got.empty()) return;
        dropped += static_cast<int64_t>(got.size());
        wait = s.quiet;
    }
}

// A print queue has no paper sensor to ask: its state is what it can tell. A stopped queue
// keeps every job, which is no working printer.
void queueStatus(Opts& o, const scrivcfg::Printer& p) {
    const std::string label = road::printerLabel(p);
    const std::string q = road::queueName(p);
    if (o.dryRun) {
        result(o, json::Object({{"dry_run", true}, {"ok", true}, {"printer", p.Name}, {"queue", q}}),
               text::Format("would ask CUPS for the state of the print queue %s; nothing sent", q));
        return;
    }
    const transport::QueueState st = transport::QueueStateOf(q);
    if (!st.Known) throw fail(Exit::Printer, "%s: %s", label, st.Problem);
    const json::Value v = json::Object({{"note", "a print queue has no paper status"},
                                        {"ok", !st.Stopped},
                                        {"online", nullptr},
                                        {"printer", p.Name},
                                        {"queue", q},
                                        {"stopped", st.Stopped}});
    if (st.Stopped) {
        if (o.json) {
            writeJSON(v);
            throw quiet(Exit::Printer);
        }
        throw fail(Exit::Printer, "%s: the print queue %s is stopped: it keeps its jobs until it is enabled (cupsenable %s)",
                   label, q, q);
    }
    result(o, v, text::Format("%s: the print queue %s takes jobs (a print queue has no paper status)", label, q));
}

yaml::NodePtr scalar(std::string v, std::string tag = "!!str") { return yaml::NewScalar(std::move(v), std::move(tag)); }

void put(const yaml::NodePtr& m, const std::string& key, yaml::NodePtr value) {
    m->Content.push_back(scalar(key));
    m->Content.push_back(std::move(value));
}

yaml::NodePtr block(const std::string& type, std::vector<std::pair<std::string, yaml::NodePtr>> fields) {
    yaml::NodePtr m = yaml::NewMapping();
    put(m, "type", scalar(type));
    for (auto& [k, v] : fields) put(m, k, std::move(v));
    return m;
}

}  // namespace

std::chrono::nanoseconds& statusWait() {
    static std::chrono::nanoseconds wait = std::chrono::seconds(2);
    return wait;
}

StatusSettle& statusSettle() {
    static StatusSettle s;
    return s;
}

yaml::NodePtr testPage(const std::string& name, const std::string& where, int64_t paperMM, int64_t dots) {
    yaml::NodePtr rows = yaml::NewMapping();
    put(rows, "Printer", scalar(where));
    put(rows, "Paper", scalar(text::Format("%d mm, %d dots", paperMM, dots)));
    put(rows, "Unicode", scalar("Grüße · Ça va · ✓"));

    yaml::NodePtr blocks = yaml::NewSequence();
    blocks->Content = {
        block("header", {{"icon", scalar("zap")},
                         {"kicker", scalar("Printer test")},
                         {"meta", scalar("true", "!!bool")},
                         {"title", scalar("Hello, " + name)}}),
        block("kv", {{"rows", rows}}),
    };
    for (const char* style : {"solid", "dashed", "dotted", "double", "zigzag"})
        blocks->Content.push_back(block("divider", {{"style", scalar(style)}}));
    blocks->Content.push_back(block("qr", {{"data", scalar("scrivlet printer test")}, {"size", scalar("160", "!!int")}}));
    blocks->Content.push_back(block("end", {{"text", scalar("If this looks crisp, you're all set.")}}));

    yaml::NodePtr doc = yaml::NewMapping();
    put(doc, "version", scalar("1", "!!int"));
    put(doc, "blocks", blocks);
    return doc;
}

void printerStatus(Opts& o, const std::string& name) {
    const scrivcfg::Printer p = road::pickPrinter(o, name, false);
    const std::string label = road::printerLabel(p);
    // A file keeps what it is given and answers nothing: there is nothing to ask.
    if (oneWayFile(p)) {
        json::Value v = json::Object({{"note", "a file has no status"}, {"ok", true}, {"online", nullptr}, {"printer", p.Name}});
        if (o.dryRun) v.Set("dry_run", true);
        result(o, v, text::Format("%s: a file has no status; nothing was written to it", label));
        return;
    }
    if (typeOf(p) == "cups") return queueStatus(o, p);
    const int64_t size = static_cast<int64_t>(escpos::kPaperStatusQuery.size());
    if (o.dryRun) {
        result(o, json::Object({{"bytes", size}, {"dry_run", true}, {"ok", true}, {"printer", p.Name}}),
               text::Format("would ask %s for its paper status (%d bytes); nothing sent", label, size));
        return;
    }

    std::string reply;
    {
        std::unique_ptr<transport::Transport> c;
        try {
            c = road::open(p);
        } catch (const std::exception& e) {
            throw fail(Exit::Printer, "can't open %s: %v", label, e.what());
        }
        std::exception_ptr err;
        try {
            // A byte that waited before the query (an earlier reply, XOFF), or that the printer
            // sends when the connection opens, is no answer to it.
            c->DropInput();
            settleInput(*c);
            reply = askStatus(*c, label);
        } catch (const road::ExitError&) {
            err = std::current_exception();
        } catch (...) {
            err = std::make_exception_ptr(fail(Exit::Printer, "%s: %v", label, std::current_exception()));
        }
        try {
            c->Close();
        } catch (const std::exception&) {
            // The answer (or the write's failure) is what counts.
        }
        if (err) std::rethrow_exception(err);
    }

    if (reply.empty()) {
        result(o,
               json::Object({{"note", "no status reply (the transport may be one-way)"},
                             {"ok", true},
                             {"online", nullptr},
                             {"printer", p.Name}}),
               text::Format("%s: sent, no status reply (this transport may be one-way)", label));
        return;
    }
    const escpos::PaperStatus s = escpos::DecodePaperStatus(static_cast<uint8_t>(reply[0]));
    const json::Value v = json::Object({{"ok", !s.Out},
                                        {"online", true},
                                        {"paper_near_end", s.NearEnd},
                                        {"paper_out", s.Out},
                                        {"printer", p.Name},
                                        {"raw", hexLower(reply)}});
    if (s.Out) {
        if (o.json) {
            writeJSON(v);
            throw quiet(Exit::Printer);
        }
        throw fail(Exit::Printer, "%s: online, paper out", label);
    }
    result(o, v, text::Format("%s: online, %s", label, s.Text));
}

void printerTest(Opts& o, const std::string& name) {
    if (!o.output.empty()) outFormat(o, o.output);

    std::optional<scrivcfg::Printer> p;
    try {
        p = road::pickPrinter(o, name);
    } catch (const std::exception&) {
        if (o.output.empty() && !o.dryRun) throw;
    }
    const std::string shownName = p && !p->Name.empty() ? p->Name : "printer";
    const std::string where = p ? p->Describe() : "none";
    const int64_t printerPaper = p ? p->Paper : 0;

    blocks::Document empty;
    const blocks::Options first = road::settle(o, road::DocSettings{empty.Style, empty.lang, empty.Paper}, printerPaper);
    // The settings may give the paper in dots (384, 576) as well as in millimetres.
    const int64_t paper = first.Paper != 0 ? first.Paper : empty.Paper;
    const int64_t paperMM = style::MMFromPaper(paper);
    const int64_t dots = style::DotsForPaper(paper);

    blocks::Document doc;
    try {
        doc = blocks::FromNode(testPage(shownName, where, paperMM, dots));
    } catch (const std::exception& e) {
        throw fail(Exit::Invalid, "test page: %v", e.what());
    }
    const blocks::Options opts = road::settle(o, road::DocSettings{doc.Style, doc.lang, doc.Paper}, printerPaper);
    road::Page page;
    try {
        page = road::renderDoc(o, doc, opts);
    } catch (const std::exception& e) {
        throw fail(Exit::Invalid, "test page: %v", e.what());
    }

    std::optional<style::Style> st;
    try {
        const blocks::PageSettings ps = blocks::PageOf(doc, opts);
        st = style::Get(ps.Style, ps.Paper);
    } catch (const std::exception&) {
    }
    const pil::Image im = blocks::Print(page.image, road::threshold(o, st ? &*st : nullptr));

    if (!o.output.empty()) {
        write(o, o.output, im);
        result(o, json::Object({{"ok", true}, {"output", o.output}}), "wrote " + o.output);
        return;
    }
    // A page wider than the printer's paper is refused as print refuses it.
    if (p) {
        if (auto w = road::paperFits(*p, "the test page", im.W, o.force, o.dryRun); w && !o.json)
            proc().writeErr("warning: " + *w + "\n");
        printerNotes(o, *p);
    }
    const std::string bytes = road::job(o, {im});
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (o.dryRun) {
        json::Value v = json::Object({{"bytes", size}, {"dry_run", true}, {"ok", true}});
        if (p) v.Set("printer", p->Name);
        result(o, v,
               text::Format("would send a test page to %s (%d bytes); nothing sent",
                            p ? road::printerLabel(*p) : std::string("a printer"), size));
        return;
    }
    const road::Sent sent = road::send(*p, bytes);
    json::Value v = json::Object({{"bytes", size}, {"ok", true}, {"printer", p->Name}});
    if (sent.Queued) {
        const std::string q = road::queueName(*p);
        if (sent.Job.empty()) {
            result(o, v, text::Format("sent a test page to the print queue %s (%d bytes)", q, size));
            return;
        }
        v.Set("job", sent.Job);
        result(o, v, text::Format("sent a test page to the print queue %s (job %s, %d bytes)", q, sent.Job, size));
        return;
    }
    result(o, v, text::Format("sent a test page to %s (%d bytes)", road::printerLabel(*p), size));
}

}  // namespace cli

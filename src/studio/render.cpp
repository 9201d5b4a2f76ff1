// The render route: the browser's text decoded, settled and rendered with an ink probe, cut
// to one bit at the printing threshold and answered with everything the editor shows. It
// never fails as a route: problems go into the reply.
#include "studio/render.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "blocks/render.h"
#include "blocks/template.h"
#include "road/print.h"
#include "road/problems.h"
#include "road/render.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "studio/doc.h"
#include "studio/server.h"
#include "style/style.h"
#include "sys/path.h"
#include "text/base64.h"
#include "text/format.h"
#include "text/utf8.h"

namespace studio {

namespace {

json::Value boxJSON(const Box& b) { return json::Array({b[0], b[1], b[2], b[3]}); }

Box onPage(const blocks::PixelBox& b, const blocks::ProbeBlock& at) {
    return {b.X0 + at.X, b.Y0 + at.Y, b.X1 + at.X, b.Y1 + at.Y};
}

// Whether the text is exactly one character.
bool oneCharacter(std::string_view s) { return text::RuneCount(s) == 1; }

// The folder of the tab's file, or the studio folder for an untitled receipt: where relative
// picture paths are looked up.
std::string sourceDir(const Server& s, const DocFile& f) { return f.path.empty() ? s.root : sys::Dir(f.path); }

// Whether the top mapping's first "kind" key says template.
bool isTemplate(const StudioDoc& d) {
    if (!d.top || d.top->Kind != yaml::MappingNode) return false;
    const yaml::NodePtr kind = yaml::Lookup(*d.top, "kind");
    return kind && kind->Kind == yaml::ScalarNode && kind->Value == "template";
}

// A size for a message: whole megabytes, or kilobytes below one.
std::string sizeText(size_t bytes) {
    if (bytes >= (size_t(1) << 20)) return text::Format("%d MB", static_cast<int64_t>(bytes >> 20));
    return text::Format("%d KB", static_cast<int64_t>(bytes >> 10));
}

// A reply that would carry more than the studio sends: the error alone, with the settings and
// the text, as for a document that doesn't render.
StudioResult tooLarge(StudioResult r, size_t bytes, size_t most) {
    StudioResult out;
    out.yaml = std::move(r.yaml);
    out.stripped = r.stripped;
    out.blocks = std::move(r.blocks);
    out.settings = std::move(r.settings);
    out.errors.emplace_back("", 0,
                            text::Format("the receipt is too large to show: its picture and texts come to more than "
                                         "%s, and the studio sends at most %s",
                                         sizeText(bytes), sizeText(most)),
                            "split it into several documents, or use fewer pictures and shorter texts");
    return out;
}

}  // namespace

json::Value StudioSpan::JSON() const {
    json::Value v = json::Object({{"box", boxJSON(box)}, {"field", field}, {"text", text}});
    if (turn != 0) v.Set("turn", turn);
    return v;
}

json::Value StudioBlock::JSON() const {
    json::Value t = json::Array(), sp = json::Array();
    for (const Box& b : text) t.Push(boxJSON(b));
    for (const StudioSpan& s : spans) sp.Push(s.JSON());
    return json::Object(
        {{"index", index}, {"kind", kind}, {"y", y}, {"h", h}, {"text", std::move(t)}, {"spans", std::move(sp)}});
}

json::Value StudioResult::JSON() const {
    json::Value bx = json::Array();
    for (const StudioBlock& b : boxes) bx.Push(b.JSON());
    json::Value v = json::Object({{"ok", ok},
                                  {"yaml", yaml},
                                  {"boxes", std::move(bx)},
                                  {"blocks", blocks},
                                  {"settings", settings},
                                  {"warnings", road::ProblemsJSON(warnings)},
                                  {"errors", road::ProblemsJSON(errors)}});
    if (!png.empty()) v.Set("png", png);
    if (stripped && ok) {
        json::Value st = json::Array();
        for (const Strip& x : strips) st.Push(x.JSON());
        v.Set("strips", std::move(st));
    }
    if (w != 0) v.Set("w", w);
    if (h != 0) v.Set("h", h);
    if (paper != 0) v.Set("paper", paper);
    if (!style.empty()) v.Set("style", style);
    if (templ) v.Set("template", true);
    return v;
}

const re2::RE2& lineRe() {
    static const re2::RE2 re("line (\\d+)");
    return re;
}

std::optional<int64_t> topIndex(std::string_view path) {
    if (path.size() < 7 || !path.starts_with("blocks[") || !path.ends_with("]")) return std::nullopt;
    const std::string_view digits = path.substr(7, path.size() - 8);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

std::vector<StudioSpan> spansOf(const blocks::ProbeBlock& b) {
    std::vector<StudioSpan> spans;
    auto add = [&](const blocks::TextInk& t) {
        const Box box = onPage(t.Box, b);
        if (!spans.empty()) {
            StudioSpan& last = spans.back();
            if (last.field == t.Field && last.turn == t.Turn) {
                // Turned a quarter, a line runs down the page.
                const bool down = t.Turn == 90 || t.Turn == 270;
                const int along0 = down ? 1 : 0, across0 = down ? 0 : 1;
                const int64_t thick = std::min(box[across0 + 2] - box[across0], last.box[across0 + 2] - last.box[across0]);
                const int64_t overlap =
                    std::min(box[across0 + 2], last.box[across0 + 2]) - std::max(box[across0], last.box[across0]);
                const int64_t gap = std::max(box[along0] - last.box[along0 + 2], last.box[along0] - box[along0 + 2]);
                if (thick <= 2 * overlap && gap < 4 * std::max<int64_t>(thick, 8)) {
                    last.box = {std::min(last.box[0], box[0]), std::min(last.box[1], box[1]),
                                std::max(last.box[2], box[2]), std::max(last.box[3], box[3])};
                    // A single letter set close to the text before it belongs to the word.
                    const bool close = oneCharacter(t.Text) && !last.text.empty() && 9 * thick > 20 * gap;
                    last.text += (close ? "" : " ") + t.Text;
                    return;
                }
            }
        }
        spans.push_back(StudioSpan{box, t.Field, t.Text, t.Turn});
    };
    for (const blocks::TextInk& t : b.Text) add(t);
    for (const blocks::TextInk& t : b.Inner) add(t);
    return spans;
}

Painted Server::paint(blocks::Document& d, int64_t printerPaper, const RowsFor& rowsFor) {
    road::Run& run = fe->run();
    blocks::Options opts = road::settle(run, road::DocSettings{d.Style, d.lang, d.Paper, &d.Warnings}, printerPaper);
    // The receipt's own style, paper and language: the command line and the environment
    // never override them in the studio.
    opts.Style.clear();
    opts.Paper = 0;
    opts.Lang.clear();
    if (lan) opts.Within = pictureFolders();
    std::optional<style::Style> st;
    try {
        st = style::Get(d.Style, d.Paper);
    } catch (const std::exception&) {
        // No built-in style: the threshold falls back to the settings or 150.
    }
    blocks::RowSink& sink = rowsFor(road::threshold(run, st ? &*st : nullptr));
    Painted p;
    p.probe = std::make_unique<blocks::Probe>();
    opts.Probe = p.probe.get();
    road::PageRows page = road::renderRows(run, d, opts, sink);
    p.w = page.W;
    p.h = page.H;
    p.warnings = std::move(page.warnings);
    return p;
}

std::vector<std::string> Server::pictureFolders() {
    std::vector<std::string> dirs = {rootReal};
    try {
        for (const scrivcfg::Layer& l : fe->config().Layers)
            if (!l.Dir.empty()) dirs.push_back(l.Dir);
    } catch (const std::exception&) {
        // Without a configuration only the studio folder is open.
    }
    return dirs;
}

StudioResult Server::render(const DocFile& f, const std::string& yaml, const std::set<std::string>* have) {
    StudioResult r;
    r.yaml = yaml;
    r.stripped = have != nullptr;
    StudioDoc d;
    try {
        d = parseStudioDoc(yaml);
    } catch (const std::exception& e) {
        blocks::Error p("", 0, e.what());
        int64_t line = 0;
        if (re2::RE2::PartialMatch(p.Msg, lineRe(), &line)) p.Line = line;
        r.errors.push_back(std::move(p));
        return r;
    }
    for (const BlockInfo& b : d.info()) r.blocks.Push(b.JSON());
    r.settings = d.settings();
    const std::string dir = sourceDir(*this, f);

    blocks::Document doc;
    try {
        if (isTemplate(d)) {
            r.templ = true;
            std::shared_ptr<blocks::Template> t = blocks::ParseTemplate(yaml, "studio");
            t->Dir = dir;
            yaml::NodePtr params;
            if (!t->Examples.empty() && t->Examples.front().Data) params = t->Examples.front().Data;
            if (!params) params = yaml::NewMapping();
            doc = blocks::FromNode(t->Expand(params, scrivtmpl::Get));
        } else {
            doc = blocks::FromNode(d.root);
        }
        doc.Dir = dir;
    } catch (...) {
        r.errors = road::Problems(std::current_exception());
        return r;
    }

    Painted p;
    // The rows go straight into the PNG encoder: no page is held or grown. Strips wait, at one
    // bit a pixel, for the tops of the blocks they are cut at.
    std::optional<road::PNGRows> png;
    std::optional<StripRows> strips;
    try {
        p = paint(doc, 0, [&](int64_t threshold) -> blocks::RowSink& {
            if (have) return strips.emplace(threshold);
            return png.emplace(threshold);
        });
        if (have) {
            std::vector<int64_t> tops;
            for (const blocks::ProbeBlock& b : p.probe->Blocks)
                if (topIndex(b.Path)) tops.push_back(b.Y);
            r.strips = strips->cut(std::move(tops), *have, stripMinRows, stripMaxRows);
        } else {
            r.png = text::Base64Encode(png->Finish());
        }
    } catch (...) {
        r.errors = road::Problems(std::current_exception());
        return r;
    }
    r.ok = true;
    r.w = p.w;
    r.h = p.h;
    r.paper = doc.Paper;
    r.style = doc.Style;
    r.warnings = std::move(p.warnings);
    if (auto w = road::lengthWarning(p.h)) r.warnings.push_back(*w);

    // The picture, then each block's boxes and texts, counted as they are added: what can't be
    // sent is not gathered.
    size_t bytes = r.png.size();
    for (const Strip& s : r.strips) bytes += s.png.size() + s.id.size() + 64;
    for (const blocks::ProbeBlock& b : p.probe->Blocks) {
        if (r.templ) break;
        if (bytes > maxReply) break;
        const std::optional<int64_t> index = topIndex(b.Path);
        if (!index) continue;
        StudioBlock sb{*index, b.Kind, b.Y, b.H, {}, spansOf(b)};
        for (const blocks::TextInk& t : b.Text) sb.text.push_back(onPage(t.Box, b));
        bytes += 64 + 64 * sb.text.size();
        for (const StudioSpan& s : sb.spans) bytes += 96 + s.field.size() + s.text.size();
        r.boxes.push_back(std::move(sb));
    }
    for (const blocks::Error& w : r.warnings) bytes += 64 + w.Path.size() + w.Msg.size() + w.Hint.size();
    // A render reply is bounded like the render: one larger than the studio sends is answered
    // with an error instead.
    if (bytes > maxReply) return tooLarge(std::move(r), bytes, maxReply);
    return r;
}

}  // namespace studio

// The text group: the records of header, kicker, heading, text, fit, section, divider, spacer,
// end, signature, callout and quote, with the stamp and count values they hold, and the
// painters of the text kinds.
#include <algorithm>
#include <cmath>
#include <map>

#include "assets/assets.h"
#include "blocks/ctx.h"
#include "blocks/decoder.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "pil/font.h"
#include "render/chain.h"
#include "render/faces.h"
#include "style/paper.h"
#include "style/style.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

void Stamp::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        // A quoted true word is text, not a switch.
        if (node->ShortTag() != "!!str") {
            if (auto b = parseBool(node)) {
                On = *b;
                Text.clear();
                return;
            }
        }
        Text = node->Value;
        On = !Text.empty();
        return;
    }
    const std::string braces = bracesHint(node, true);
    d.fail(node, path, braces.empty() ? "use true or text" : "use true or text; " + braces, "expected true or text, got %s",
           kindName(node));
}

std::string Stamp::value(std::string_view token) const {
    if (!On) return "";
    if (Text.empty()) return std::string(token);
    return Text;
}

namespace {

struct countRecord {
    static constexpr std::string_view kTypeName = "blocks.countRecord";
    std::string label;
    int64_t n = 0;
    static void Describe(Fields<countRecord>& f) {
        f.Add<&countRecord::label>("label");
        f.Add<&countRecord::n>("n");
    }
};

}  // namespace

void Count::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::MappingNode) {
        countRecord r;
        d.decodeStruct(node, r, path);
        label = r.label;
        n = r.n;
        text = std::string(text::TrimSpace(r.label + " " + std::to_string(r.n)));
        return;
    }
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        if (node->Value == "auto") {
            auto_ = true;
        } else {
            text = node->Value;
        }
        return;
    }
    d.fail(node, path, "use auto, text, or {label, n}", "expected a count, got a list");
}

void Header::Describe(Fields<Header>& f) {
    f.Embed<Common>();
    f.Add<&Header::Icon>("icon", {.desc = "Icon name, e.g. list-checks.", .keyword = true});
    f.Add<&Header::Kicker>("kicker", {.desc = "Small-caps label beside the icon."});
    f.Add<&Header::Meta>("meta", {.desc = "Right-hand text; true prints today's date."});
    f.Add<&Header::Title>("title", {.desc = "The big title. It shrinks to fit one line, then wraps."});
    f.Add<&Header::Size>("size", {.desc = "Title size: a step or dots.", .def = kSize, .keyword = true});
    f.Add<&Header::Rule>("rule", {.desc = "Draw the heavy rule under the header.", .def = kRule});
}

void Kicker::Describe(Fields<Kicker>& f) {
    f.Embed<Common>();
    f.Add<&Kicker::Text>("text", {.desc = "The label.", .req = true});
    f.Add<&Kicker::Icon>("icon", {.desc = "Icon name.", .keyword = true});
    f.Add<&Kicker::Style>("style", {.desc = "mark: a short bar under it; bar: inverted full width; rules: lines "
                                            "either side; plain: text only.",
                                    .def = kStyle,
                                    .enums = "mark,bar,rules,plain"});
}

void Heading::Describe(Fields<Heading>& f) {
    f.Embed<Common>();
    f.Add<&Heading::Text>("text", {.req = true});
    f.Add<&Heading::Level>("level", {.desc = "1 (34 dots), 2 (28) or 3 (24).", .def = kLevel});
    f.Add<&Heading::Size>("size", {.desc = "Overrides the level's size: a step or dots.", .keyword = true});
}

void Heading::check(decoder& d, const yaml::Node* node) {
    // 0 is a left-out level.
    if (Level < 0 || Level > 3) d.failAt(*this, node, "level", "use 1, 2 or 3", "level %d doesn't exist", Level);
}

void Text::Describe(Fields<Text>& f) {
    f.Embed<Common>();
    f.Add<&Text::text>("text", {.desc = "The words. **bold** and *italic* work; @key prints a label.", .req = true});
    f.Add<&Text::Size>("size", {.desc = "A step (xs, s, m, lead, l, xl, xxl) or dots.", .def = kSize, .keyword = true});
    f.Add<&Text::Weight>("weight", {.def = kWeight, .enums = "regular,medium,semibold,bold,black,italic"});
    f.Add<&Text::LH>("lh", {.desc = "Line height as a multiple of the size.", .def = kLH});
}

void Fit::Describe(Fields<Fit>& f) {
    f.Embed<Common>();
    f.Add<&Fit::Text>("text", {.req = true});
    f.Add<&Fit::Max>("max", {.desc = "Largest size in dots.", .def = kMax});
    f.Add<&Fit::Min>("min", {.desc = "Smallest size in dots; below it the text wraps past lines.", .def = kMin});
    f.Add<&Fit::Lines>("lines", {.desc = "Most lines to use.", .def = kLines});
}

void Section::Describe(Fields<Section>& f) {
    f.Embed<Common>();
    f.Add<&Section::Text>("text", {.desc = "The label.", .req = true});
    f.Add<&Section::Count>("count", {.desc = "auto counts the next list (left/total); or any text."});
    f.Add<&Section::Icon>("icon", {.desc = "Icon before the label.", .keyword = true});
    f.Skip();  // countAt
}

void Divider::Describe(Fields<Divider>& f) {
    f.Embed<Common>();
    f.Add<&Divider::Style>("style", {.def = kStyle, .enums = "solid,dotted,dashed,double,zigzag,wave,stars,heavy"});
    f.Add<&Divider::Weight>("weight", {.desc = "Line weight in dots.", .def = kWeight});
    f.Add<&Divider::Pad>("pad", {.desc = "Space above and below in dots.", .def = kPad});
}

void Spacer::Describe(Fields<Spacer>& f) {
    f.Embed<Common>();
    f.Add<&Spacer::Size>("size",
                         {.desc = "xs, s, m, l, xl or dots.", .def = kSize, .alias = "height", .keyword = true});
}

void End::Describe(Fields<End>& f) {
    f.Embed<Common>();
    f.Add<&End::Text>("text", {.desc = "A closing line. **bold** works."});
    f.Add<&End::Small>("small", {.desc = "A small mono line under it."});
    f.Add<&End::Mark>("mark", {.desc = "Draw the three dots.", .def = kMark});
}

void Signature::Describe(Fields<Signature>& f) {
    f.Embed<Common>();
    f.Add<&Signature::Name>("name", {.desc = "Who it's from; printed as \"— name\"."});
    f.Add<&Signature::Time>("time", {.desc = "true prints the time now; or any text."});
    f.Add<&Signature::Prefix>("prefix", {.desc = "Text before the name.", .def = kPrefix});
}

void Callout::Describe(Fields<Callout>& f) {
    f.Embed<Common>();
    f.Add<&Callout::Text>("text", {.req = true});
    f.Add<&Callout::Tone>("tone", {.def = kTone, .enums = "note,tip,goal,alert"});
    f.Add<&Callout::Title>("title", {.desc = "A bold lead-in; tip defaults to the Tip label."});
    f.Add<&Callout::Icon>("icon", {.desc = "Overrides the tone's icon.", .keyword = true});
}

void Quote::Describe(Fields<Quote>& f) {
    f.Embed<Common>();
    f.Add<&Quote::Text>("text", {.req = true});
    f.Add<&Quote::Cite>("cite", {.desc = "Who said it.", .alias = "author"});
    f.Add<&Quote::Source>("source", {.desc = "Where it's from, in italics."});
    f.Add<&Quote::Date>("date", {.desc = "true prints today's date under it; or any text."});
    f.Add<&Quote::Mark>("mark", {.desc = "Draw the big quotation mark.", .def = kMark});
    f.Add<&Quote::Lines>("lines", {.desc = "Most lines before the size drops.", .def = kLines});
}

// ---- painters ------------------------------------------------------------------------------

fitResult fitSize(std::string_view text, std::string_view face, double start, double smallest, double width,
                  int64_t most, int64_t* work) {
    // The search takes (start - smallest) / 2 steps: keep it to sizes a page can hold.
    if (!(std::fabs(start) <= 1e4 && std::fabs(smallest) <= 1e4 && std::isfinite(width)))
        throw pil::Error("a text size out of range");
    const std::vector<render::Span> spans{render::Span{std::string(text), std::string(face)}};
    const std::vector<std::string_view> words = text::Fields(text);
    // Every size measures the words and lays the text out once; the last layout at the
    // smallest size is paid for too.
    const auto cost = static_cast<int64_t>(text.size()) + 1;
    auto spend = [&] {
        if (work == nullptr) return true;
        if (*work < cost) return false;
        *work -= cost;
        return true;
    };
    for (double s = start; s > smallest - 1; s -= 2) {
        if (!spend()) return {s, {}, false, true};
        // One line past most tells that the text doesn't fit at this size; the layout stops
        // there, so a size far too large loads no glyphs past that line. Only a size whose
        // lines fit has its words checked for width.
        std::vector<render::Line> lines =
            render::LayoutSpans(spans, s, width, static_cast<size_t>(std::max<int64_t>(most, 0)));
        if (static_cast<int64_t>(lines.size()) > most) continue;
        const pil::FontPtr font = render::Font(face, s);
        const bool wordTooWide = std::any_of(words.begin(), words.end(), [&](std::string_view w) {
            return render::wordLength(*font, w, width) > width;
        });
        if (!wordTooWide) return {s, std::move(lines), true};
    }
    if (!spend()) return {smallest, {}, false, true};
    return {smallest, render::LayoutSpans(spans, smallest, width), false};
}

bool iconCheck(Ctx& ctx, std::string_view name) {
    if (name.empty()) return false;
    if (assets::Find("icons/" + std::string(name) + ".png")) return true;
    ctx.Warn("no icon %q; leaving it out (run `scrivlet icons` for the list)", excerpt(name));
    return false;
}

namespace {

// The block's own alignment (sides swapped on a mirrored canvas), else where the text starts.
std::string alignOr(Ctx& ctx, const Common& c, std::string_view text) {
    return c.align.empty() ? ctx.startAlign(text) : ctx.align(c, "");
}

// fitSize, done once per render for each text, face, sizes, width and line count. A reuse
// spends what the search spent, so the budget runs out where it would without the reuse.
fitResult fitOnce(Ctx& ctx, std::string_view text, std::string_view face, double start, double smallest,
                  double width, int64_t most) {
    int64_t* work = ctx.fitWork.get();
    // Sizes that are not numbers can't be ordered as keys; fitSize refuses them.
    if (ctx.fits == nullptr || !std::isfinite(start) || !std::isfinite(smallest) || !std::isfinite(width))
        return fitSize(text, face, start, smallest, width, most, work);
    fitKey key{std::string(text), std::string(face), start, smallest, width, most};
    if (auto it = ctx.fits->find(key); it != ctx.fits->end() && (work == nullptr || *work >= it->second.work)) {
        if (work != nullptr) *work -= it->second.work;
        return {it->second.size, it->second.lines, it->second.fits};
    }
    const int64_t before = work != nullptr ? *work : 0;
    fitResult r = fitSize(text, face, start, smallest, width, most, work);
    if (!r.spent)
        ctx.fits->insert_or_assign(std::move(key), fitMemo{r.size, r.lines, r.fits, work != nullptr ? before - *work : 0});
    return r;
}

// Share of the size by which a face's letters may reach past their advance.
double overhang(std::string_view face) {
    const auto it = render::FitAllowance.find(face);
    return it == render::FitAllowance.end() ? 0 : it->second;
}

}  // namespace

void Header::Paint(Ctx& ctx, render::Canvas& c) {
    const style::Style& st = *ctx.St;
    c.Space(ctx.D(14));
    std::string kicker = ctx.Caps(ctx.Text(Kicker));
    const std::string meta = ctx.Text(Meta.value("{today}"));
    const bool hasIcon = iconCheck(ctx, Icon);

    if (!kicker.empty() || !meta.empty() || hasIcon) {
        const double top = c.Y;
        double x = static_cast<double>(c.M);
        const double ks = st.T("kicker.size");
        const double kt = st.T("kicker.tracking");
        const std::string kface = ctx.Font("kicker");
        c.Ensure(ctx.D(30));
        if (hasIcon) {
            c.Icon(Icon, static_cast<int64_t>(std::trunc(st.T("icon"))), x, top - 1, 0);
            x += ctx.D(34);
        }
        // A kicker wider than the line would run off the paper: it ends with "…" where the
        // meta begins, or at the margin when even a letter of it has no room beside the meta.
        const double line = static_cast<double>(c.Right()) - x;
        if (c.Measure(kicker, kface, ks, kt) > line) {
            const double beside =
                meta.empty() ? line : line - c.Measure(meta, ctx.Font("mono"), ctx.D(18), 0) - ctx.D(16);
            std::string cut = shortened(c, kicker, kface, ks, kt, beside);
            if (c.Measure(cut, kface, ks, kt) > beside) cut = shortened(c, kicker, kface, ks, kt, line);
            kicker = std::move(cut);
        }
        c.D.Field = "kicker";
        c.DrawText(x, top + ctx.D(20), kicker, kface, ks, 0, kt);
        c.Y = top + ctx.D(30);
        if (!meta.empty()) {
            // The meta ends at the right edge and must not start left of this.
            const double left = kicker.empty() ? x : x + c.Measure(kicker, kface, ks, kt) + ctx.D(16);
            const double right = static_cast<double>(c.Right());
            const std::string mface = ctx.Font("mono");
            double ms = ctx.D(18);
            const double least = ctx.D(15);
            double mw = c.Measure(meta, mface, ms, 0);
            while (ms > least && right - mw < left) {
                ms -= 1;
                mw = c.Measure(meta, mface, ms, 0);
            }
            double y = top + ctx.D(20);
            if (right - mw < left) {
                // A line of its own under the top line, at full size.
                ms = ctx.D(18);
                mw = c.Measure(meta, mface, ms, 0);
                y = c.Y + ctx.D(14);
                c.Space(ctx.D(22));
            }
            c.D.Field = "meta";
            c.DrawText(right - mw, y, meta, mface, ms, 0, 0);
        }
    }

    const std::string title = ctx.T(*this, Title);
    if (!title.empty()) {
        c.Space(ctx.D(6));
        const double size = ctx.Size(Size, kSize);
        const double least = std::min(size, st.T("header.title.min"));
        const std::string face = ctx.Font("display");
        // Shrink to one line, but not far below the floor: past it the title wraps.
        double s = size;
        while (s > least && c.Measure(title, face, s, 0) > static_cast<double>(c.Inner())) s -= 2;
        c.D.Field = "title";
        paraLines(c, title, face, s, 1.08, alignOr(ctx, *this, title));
    }

    if (Rule.value_or(kRule)) {
        c.Rule(st.T("rule.header"), ctx.D(10), "solid");
        c.Space(ctx.D(4));
    }
}

void Heading::Paint(Ctx& ctx, render::Canvas& c) {
    static constexpr double kLevelSize[] = {0, 34, 28, 24};
    if (Level < 0 || Level > 3) ctx.Fail("use 1, 2 or 3", "level %d doesn't exist", Level);
    // Level 0 is a left-out level.
    const double size = Size.empty() ? ctx.D(kLevelSize[Level == 0 ? kLevel : Level]) : ctx.Size(Size, "");
    c.Space(ctx.D(6));
    std::string store;
    const std::string_view t = ctx.T(*this, Text, store);
    paraLines(c, t, ctx.Font("display"), size, 1.15, alignOr(ctx, *this, t));
    c.Space(ctx.D(8));
}

void Text::Paint(Ctx& ctx, render::Canvas& c) {
    static const std::map<std::string, std::string, std::less<>> kRoles = {
        {"regular", "body"}, {"medium", "medium"}, {"semibold", "semibold"},
        {"bold", "bold"},    {"black", "black"},   {"italic", "italic"},
    };
    const double size = ctx.Size(Size, kSize);
    const auto role = kRoles.find(Weight.empty() ? kWeight : std::string_view(Weight));
    render::Para p = ctx.Para(size, role == kRoles.end() ? "body" : role->second);
    p.LineHeight = LH > 0 ? LH : kLH;
    std::string store;
    const std::string_view t = ctx.T(*this, text, store);
    p.Align = alignOr(ctx, *this, t);
    c.Paragraph(t, p);
    c.Space(ctx.D(6));
}

void Fit::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string t = ctx.T(*this, Text);
    const std::string sizeHint = text::Format("use 1 to %d dots (a template's max_size sets max)", style::kDots80);
    // Written so that NaN fails too.
    if (!(Max >= 0 && Max <= style::kDots80)) ctx.Fail(sizeHint, "%s: %g isn't a text size", "max", Max);
    if (!(Min >= 0 && Min <= style::kDots80)) ctx.Fail(sizeHint, "%s: %g isn't a text size", "min", Min);
    if (Lines < 0) ctx.Fail("use a number of lines, like 3", "lines: %d isn't a number of lines", Lines);
    const double max = Max == 0 ? kMax : Max;
    // A max under the default floor (a note's max_size=20) brings the floor down with it, but
    // never under the smallest legible size: a smaller max prints there, with a warning.
    const bool illegible = Min == 0 && max < kLegible;
    const double min = Min == 0 ? std::min(kMin, std::max(max, kLegible)) : Min;
    const int64_t lines = Lines == 0 ? kLines : Lines;

    // A max written under the min tries no size: the text is set at the floor (fitSize).
    const bool crossed = !illegible && max < min;
    const double top = 2 * std::round(ctx.D(max) / 2);
    const double floor = 2 * std::round(ctx.D(min) / 2);
    const std::string face = ctx.Font("display");
    const double inner = static_cast<double>(c.W - 2 * c.M);
    const fitResult r = fitOnce(ctx, t, face, top, floor, inner - overhang(face) * top, lines);
    if (r.spent) {
        ctx.Fail("shorten the fitted texts, or use text blocks for long ones",
                 "fitting takes too long: the fit blocks lay out more than %d MB of text over the sizes they try",
                 kMaxFitWork >> 20);
    }
    if (r.fits && !(r.size > floor) && top > floor) {
        ctx.Warn("the text only fits at the smallest size (%v dots), so it won't print big; shorten it, or use a "
                 "text block",
                 floor);
    }
    bool fits = r.fits;
    if (illegible) {
        // Said also where rounding lifts max to the floor (15 to 16): that is not the size asked for.
        ctx.Warn("max %g is smaller than any legible text, so the text prints at %v dots", Max, floor);
        // When no size was tried the text is set at the floor, where it may well fit.
        if (top < floor) fits = static_cast<int64_t>(r.lines.size()) <= lines;
    }
    if (crossed) {
        ctx.Warn("max %g is below min %g, so min is used and the text prints at %v dots", max, min, floor);
        if (top < floor) fits = static_cast<int64_t>(r.lines.size()) <= lines;
    }
    if (!fits) ctx.Warn("the text doesn't fit %d lines even at %v dots; shorten it or allow more lines", lines, floor);

    // Ascent from a sample with an accent, so lines with and without accents start alike.
    titleLines g;
    g.pitch = std::round(1.08 * r.size);
    g.asc = glyphInk("ÁH", face, r.size).first;
    g.desc = g.pitch - g.asc + std::max(0.0, std::round(0.12 * r.size));
    g.x = static_cast<double>(c.M);
    g.w = inner - overhang(face) * r.size;
    g.align = ctx.align(*this, "center");
    g.paint(c, r.lines, r.size);
}

}  // namespace blocks

// Records of the text kinds: header, kicker, heading, text, fit, section, divider, spacer,
// end and signature, with the stamp and count values they hold.
#include <algorithm>
#include <cmath>

#include "blocks/decoder.h"
#include "blocks/paint.h"
#include "blocks/records.h"
#include "pil/font.h"
#include "render/chain.h"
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
    d.fail(node, path, "use true or text", "expected true or text, got %s", kindName(node));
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
        text = std::string(text::TrimSpace(std::to_string(r.n) + " " + r.label));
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
    f.Add<&Header::Icon>("icon", {.desc = "Icon name, e.g. list-checks."});
    f.Add<&Header::Kicker>("kicker", {.desc = "Small-caps label beside the icon."});
    f.Add<&Header::Meta>("meta", {.desc = "Right-hand text; true prints today's date."});
    f.Add<&Header::Title>("title", {.desc = "The big title. It shrinks to fit one line, then wraps."});
    f.Add<&Header::Size>("size", {.desc = "Title size: a step or dots.", .def = "xxl"});
    f.Add<&Header::Rule>("rule", {.desc = "Draw the heavy rule under the header.", .def = "true"});
}

void Kicker::Describe(Fields<Kicker>& f) {
    f.Embed<Common>();
    f.Add<&Kicker::Text>("text", {.desc = "The label.", .req = true});
    f.Add<&Kicker::Icon>("icon", {.desc = "Icon name."});
    f.Add<&Kicker::Style>("style", {.desc = "mark: a short bar under it; bar: inverted full width; rules: lines "
                                            "either side; plain: text only.",
                                    .def = "mark",
                                    .enums = "mark,bar,rules,plain"});
}

void Heading::Describe(Fields<Heading>& f) {
    f.Embed<Common>();
    f.Add<&Heading::Text>("text", {.req = true});
    f.Add<&Heading::Level>("level", {.desc = "1 (34 dots), 2 (28) or 3 (24).", .def = "1"});
    f.Add<&Heading::Size>("size", {.desc = "Overrides the level's size: a step or dots."});
}

void Heading::check(decoder& d, const yaml::Node* node) {
    // 0 is a left-out level.
    if (Level < 0 || Level > 3) d.fail(node, joinPath(path, "level"), "use 1, 2 or 3", "level %d doesn't exist", Level);
}

void Text::Describe(Fields<Text>& f) {
    f.Embed<Common>();
    f.Add<&Text::text>("text", {.desc = "The words. **bold** and *italic* work; @key prints a label.", .req = true});
    f.Add<&Text::Size>("size", {.desc = "A step (xs, s, m, lead, l, xl, xxl) or dots.", .def = "m"});
    f.Add<&Text::Weight>("weight", {.def = "regular", .enums = "regular,medium,semibold,bold,black,italic"});
    f.Add<&Text::LH>("lh", {.desc = "Line height as a multiple of the size.", .def = "1.38"});
}

void Fit::Describe(Fields<Fit>& f) {
    f.Embed<Common>();
    f.Add<&Fit::Text>("text", {.req = true});
    f.Add<&Fit::Max>("max", {.desc = "Largest size in dots.", .def = "150"});
    f.Add<&Fit::Min>("min", {.desc = "Smallest size in dots; below it the text wraps past lines.", .def = "36"});
    f.Add<&Fit::Lines>("lines", {.desc = "Most lines to use.", .def = "6"});
}

void Section::Describe(Fields<Section>& f) {
    f.Embed<Common>();
    f.Add<&Section::Text>("text", {.desc = "The label.", .req = true});
    f.Add<&Section::Count>("count", {.desc = "auto counts the next list (left/total); or any text."});
    f.Add<&Section::Icon>("icon", {.desc = "Icon before the label."});
    f.Skip();  // countAt
}

void Divider::Describe(Fields<Divider>& f) {
    f.Embed<Common>();
    f.Add<&Divider::Style>("style", {.def = "solid", .enums = "solid,dotted,dashed,double,zigzag,wave,stars,heavy"});
    f.Add<&Divider::Weight>("weight", {.desc = "Line weight in dots.", .def = "2"});
    f.Add<&Divider::Pad>("pad", {.desc = "Space above and below in dots.", .def = "14"});
}

void Spacer::Describe(Fields<Spacer>& f) {
    f.Embed<Common>();
    f.Add<&Spacer::Size>("size", {.desc = "xs, s, m, l, xl or dots.", .def = "m", .alias = "height"});
}

void End::Describe(Fields<End>& f) {
    f.Embed<Common>();
    f.Add<&End::Text>("text", {.desc = "A closing line. **bold** works."});
    f.Add<&End::Small>("small", {.desc = "A small mono line under it."});
    f.Add<&End::Mark>("mark", {.desc = "Draw the three dots.", .def = "true"});
}

void Signature::Describe(Fields<Signature>& f) {
    f.Embed<Common>();
    f.Add<&Signature::Name>("name", {.desc = "Who it's from; printed as \"— name\"."});
    f.Add<&Signature::Time>("time", {.desc = "true prints the time now; or any text."});
    f.Add<&Signature::Prefix>("prefix", {.desc = "Text before the name.", .def = "— "});
}

// ---- painters ------------------------------------------------------------------------------

fitResult fitSize(std::string_view text, std::string_view face, double start, double smallest, double width,
                  int64_t most) {
    // The search takes (start - smallest) / 2 steps: keep it to sizes a page can hold.
    if (!(std::fabs(start) <= 1e4 && std::fabs(smallest) <= 1e4 && std::isfinite(width)))
        throw pil::Error("a text size out of range");
    const std::vector<render::Span> spans{render::Span{std::string(text), std::string(face)}};
    const std::vector<std::string_view> words = text::Fields(text);
    for (double s = start; s > smallest - 1; s -= 2) {
        const pil::FontPtr font = render::Font(face, s);
        const bool wordTooWide =
            std::any_of(words.begin(), words.end(), [&](std::string_view w) { return font->GetLength(w) > width; });
        if (wordTooWide) continue;
        std::vector<render::Line> lines = render::LayoutSpans(spans, s, width);
        if (static_cast<int64_t>(lines.size()) <= most) return {s, std::move(lines), true};
    }
    return {smallest, render::LayoutSpans(spans, smallest, width), false};
}

}  // namespace blocks

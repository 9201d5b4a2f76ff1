// What the render context offers painters: sizes and spaces in dots, faces and paragraph
// settings, labels and date tokens, capitals, alignment on mirrored canvases and the pen's
// amplitude.
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>

#include "blocks/ctx.h"
#include "blocks/probe.h"
#include "render/rich.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

namespace {

const re2::RE2& textTokens() {
    static const re2::RE2 re(R"(\{(today|now|time|date|label)(?::([^{}]*))?\})");
    return re;
}

// The clock moves at most this far, so that the instant stays inside the clock's range.
constexpr int64_t kMaxOffsetHours = int64_t(200) * 366 * 24;

}  // namespace

double Ctx::Size(std::string_view value, std::string_view def) {
    try {
        return St->Size(value, def);
    } catch (const style::Error& e) {
        fail("", e.what());
    }
}

double Ctx::space(std::string_view value) {
    if (auto it = St->Tokens.find("space." + std::string(value)); it != St->Tokens.end()) return D(it->second);
    const std::optional<double> v = sys::ParseFloat(value);
    if (!v || *v < 0) Fail("use xs, s, m, l, xl or a number of dots", "space %q isn't a size", excerpt(value));
    return D(*v);
}

double Ctx::D(double dots) const { return St->D(dots); }

double Ctx::P(int64_t n) const { return static_cast<double>(St->Px(n)); }

std::string Ctx::Font(std::string_view role) const { return St->Font(Face, role); }

render::Para Ctx::Para(double size, std::string_view role) const {
    render::Para p = render::P();
    p.Size = size;
    p.Face = Font(role);
    p.Bold = (role == "body" || role == "medium" || role == "italic") ? Font("bold") : Font("black");
    p.Italic = Font("italic");
    p.MinGap = 3;
    return p;
}

std::string excerpt(std::string_view userText) { return text::Shorten(userText, kExcerptRunes); }

std::string Ctx::label(std::string_view key) {
    if (auto it = Labels->find(std::string(key)); it != Labels->end()) return it->second;
    if (Loc->HasLabel(key)) return Loc->Label(key);
    Warn("no label %q in %s; printing it as is", excerpt(key), Loc->Tag());
    return std::string(key);
}

std::optional<std::chrono::system_clock::duration> parseOffset(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    int64_t unit = 0;
    switch (text.back()) {
        case 'd': unit = 24; break;
        case 'h': unit = 1; break;
        case 'w': unit = 168; break;
        default: return std::nullopt;
    }
    const std::optional<int64_t> n = sys::ParseInt(text.substr(0, text.size() - 1));
    if (!n || *n > kMaxOffsetHours / unit || *n < -kMaxOffsetHours / unit) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::hours(*n * unit));
}

// The value of one date token; whole is the token as written.
std::string Ctx::token(std::string_view name, std::string_view arg, std::string_view whole) {
    std::chrono::system_clock::time_point t = Now;
    std::string_view format = arg;
    // The clock's own tokens show the time unless they name a format, which they read as the
    // date tokens do.
    if ((name == "now" || name == "time") && arg.empty()) return Loc->FormatDate(t, "time");
    if (name == "label") return label(arg);
    if (name == "date") {
        const size_t colon = arg.find(':');
        const std::string_view offset = arg.substr(0, colon);
        format = colon == std::string_view::npos ? std::string_view() : arg.substr(colon + 1);
        const auto d = parseOffset(offset);
        if (!d) {
            // {date}, {date:long}: no offset, so no token.
            if (!offset.empty() && offset != "long")
                Warn("%s: %q is no offset (+1d, -2w, 12h); printed as written", excerpt(whole), excerpt(offset));
            return std::string(whole);
        }
        t += *d;
    }
    if (format.empty() || format == "short") return Loc->FormatDate(t, "today");
    if (format == "iso") return Loc->FormatDate(t, "{yyyy}-{MM}-{dd}");
    // A token's format holds no braces, so it is a named format or none.
    if (const locale::Dates dates = Loc->dates(); !dates.Formats.contains(format)) {
        std::vector<std::string> names = {"short", "iso"};
        for (const auto& [n, pattern] : dates.Formats)
            if (n != "today") names.push_back(n);
        Warn("%s: %q is no date format, so that word is printed as it stands; use one of %s", excerpt(whole),
             excerpt(format), text::Join(names, ", "));
    }
    return Loc->FormatDate(t, format);
}

std::string Ctx::Text(std::string_view s) {
    if (s.starts_with("@@")) return std::string(s.substr(1));
    if (s.size() > 1 && s[0] == '@' && s.find_first_of(" \t\n") == std::string_view::npos) return label(s.substr(1));
    if (s.find('{') == std::string_view::npos) return std::string(s);
    std::string out;
    size_t from = 0;
    re2::StringPiece m[3];
    while (from <= s.size() &&
           textTokens().Match(re2::StringPiece(s.data(), s.size()), from, s.size(), re2::RE2::UNANCHORED, m, 3)) {
        const size_t at = static_cast<size_t>(m[0].data() - s.data());
        out.append(s.substr(from, at - from));
        out += token(std::string_view(m[1].data(), m[1].size()), std::string_view(m[2].data(), m[2].size()),
                     std::string_view(m[0].data(), m[0].size()));
        from = at + m[0].size();  // a token is never empty
    }
    out.append(s.substr(std::min(from, s.size())));
    return out;
}

std::string Ctx::T(const Common& c, std::string_view s) {
    std::string t = Text(s);
    if (c.upper) return Caps(t);
    return t;  // moved, not copied: a long text is not copied again
}

std::string_view Ctx::T(const Common& c, std::string_view s, std::string& store) {
    // Text changes only a label reference or a text with date tokens.
    if (!c.upper && !s.starts_with('@') && s.find('{') == std::string_view::npos) return s;
    store = T(c, s);
    return store;
}

std::string Ctx::Caps(std::string_view s) const { return Set->Caps(s); }

std::string Ctx::side(std::string_view word) const {
    if (mirror && word == "left") return "right";
    if (mirror && word == "right") return "left";
    return std::string(word);
}

std::string Ctx::align(const Common& c, std::string_view def) const {
    if (c.align.empty()) return std::string(def);
    return side(c.align);
}

std::string Ctx::startAlign(std::string_view s) const {
    std::string a(render::StartAlign(s));
    // Numbers and signs alone follow the document's direction.
    if (rtl && !rtl::Has(s) && !rtl::Strong(s).Found) a = "right";
    return side(a);
}

double Ctx::wobble() const {
    double a = St->Rough;
    if (Face == "hand") a = std::max(a, St->HandRough);
    // On a magnified page Rough already carries the screen factor and D applies it again
    // through Scale; take it out once so the preview wobbles like the print, only larger.
    if (St->Screen > 1) a /= static_cast<double>(St->Screen);
    return D(a);
}

void Ctx::leadIn(const render::Canvas& canvas, std::string_view field, std::string_view lead) {
    if (probe != nullptr) probe->lead(canvas, field, lead);
}

}  // namespace blocks

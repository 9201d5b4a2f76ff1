// Reading the legibility settings.
#include "blocks/tune.h"

#include <cmath>
#include <string_view>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "pil/font.h"
#include "render/chain.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"
#include "text/suggest.h"

namespace blocks {

const std::vector<std::pair<std::string, std::vector<std::string>>>& tuneWords() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
        {"section", {"pill", "bold", "outline", "rule", "bar", "tab"}},
        {"chip", {"solid", "bold", "heavy", "dot"}},
    };
    return words;
}

namespace {

const std::vector<std::string>* wordsOf(std::string_view key) {
    for (const auto& [k, words] : tuneWords()) {
        if (k == key) return &words;
    }
    return nullptr;
}

// The floors end up as pixel sizes: only finite numbers from 0 to 80 dots pass.
std::optional<double> dots(const std::string& value) {
    const std::optional<double> v = sys::ParseFloat(value);
    if (!v || !(*v >= 0 && *v <= kMaxTuneDots)) return std::nullopt;
    return v;
}

}  // namespace

tuning parseTune(const std::map<std::string, std::string>& pairs) {
    tuning t;
    // Every bad pair is said, so one run mends them all.
    std::vector<Error> bad;
    // std::map keeps its keys in byte order, the order the keys are judged in.
    for (const auto& [key, raw] : pairs) {
        const std::string value(text::TrimSpace(raw));
        if (const std::vector<std::string>* words = wordsOf(key)) {
            bool ok = false;
            for (const std::string& w : *words) ok = ok || w == value;
            if (!ok) {
                bad.emplace_back("", 0,
                                 text::Format("tune.%s is %s, not %q%s", key, text::Join(*words, ", "), value,
                                              text::DidYouMean(value, std::span<const std::string>(*words))));
                continue;
            }
            (key == "section" ? t.section : t.chip) = value;
        } else if (key == "knockout" || key == "hand" || key == "hand.script") {
            const std::optional<double> v = dots(value);
            if (!v) {
                bad.emplace_back("", 0,
                                 text::Format("tune.%s is a number of dots from 0 to %g, not %q", key, kMaxTuneDots,
                                              value));
                continue;
            }
            (key == "knockout" ? t.knockout : key == "hand" ? t.hand : t.handScript) = *v;
        } else {
            static const std::vector<std::string> kKeys = {"section", "chip", "knockout", "hand", "hand.script"};
            bad.emplace_back("", 0,
                             text::Format("unknown tune key %q%s (%s)", key,
                                          text::DidYouMean(key, std::span<const std::string>(kKeys)),
                                          text::Join(kKeys, ", ")));
        }
    }
    if (!bad.empty()) throw Errors(std::move(bad));
    return t;
}

double capHeight(std::string_view font, double size) {
    const pil::FontPtr f = render::Font(font, size);
    const auto box = f->GetBBox("H", "", 0, "la");
    return box[3] - box[1];
}

double sizeForCap(std::string_view font, double cap) {
    // Every size measured opens a font: keep the walk to sizes a font opens at.
    if (!(cap >= 0 && cap <= pil::kMaxFontSize)) throw pil::Error("a capital height out of range");
    const double c = capHeight(font, 100) / 100;
    if (c <= 0) return cap;
    double s = std::ceil(cap / c);
    while (s > 1 && capHeight(font, s - 1) >= cap) s -= 1;
    // Cap heights grow with the size; the bound only stops a font that never reaches cap.
    while (capHeight(font, s) < cap && s < pil::kMaxFontSize) s += 1;
    return s;
}

bool Ctx::smallKnockout(std::string_view face, double size) const {
    if (!(tune.knockout > 0)) return false;
    return tune.knockout - 0.5 > capHeight(face, size);
}

}  // namespace blocks

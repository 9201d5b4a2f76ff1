#pragma once
// The render options the front end (or the studio) hands to one render: what wins over
// the document's own settings, the clock, the locale files, the brand kit finder, the
// legibility settings and the built-in picture overrides. A plain record passed by value;
// every field is empty until set.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace locale {
class Set;
}
namespace pil {
class Budget;
}
namespace brand {
struct Brand;
}

namespace blocks {

struct Document;
struct Probe;

// A brand kit by name; raises an error whose text says why there is none.
using BrandFinder = std::function<std::shared_ptr<const brand::Brand>(const std::string& name)>;

struct Options {
    std::string Style;  // wins over the document's style when not empty
    int64_t Paper = 0;  // 58 or 80 mm, 384 or 576 dots; wins when not 0
    std::string Lang;   // wins when not empty
    // Where the language was set when the document didn't set it or Lang wins (a flag, a
    // variable, a settings file and line), for its messages; empty otherwise.
    std::string LangFrom;
    std::string Dir;    // auto, rtl or ltr; wins when not empty
    std::string Seed;   // wins when not empty
    // The render clock; none means read the system clock when the render starts.
    std::optional<std::chrono::system_clock::time_point> Now;
    // The locale files; none means the built-in set.
    std::shared_ptr<const ::locale::Set> Locales;
    // None means no brand kits.
    BrandFinder Brands;
    // Legibility settings laid over the document's tune, key by key.
    std::map<std::string, std::string> Tune;
    // Built-in picture name to a picture file that stands in for it.
    std::map<std::string, std::string> Art;
    // The studio's ink probe; owned by the caller, outlives the render.
    ::blocks::Probe* Probe = nullptr;
    // Pixels a dot of a screen preview; 0 and 1 mean print scale.
    int64_t Screen = 0;
    // When not empty, a picture file that the document names is read only when it lies
    // inside one of these folders (links followed); built-in pictures and data: addresses
    // are always read. For a studio open to the network.
    std::vector<std::string> Within;
    // The work budget the render spends, owned by the caller, who may read what was spent
    // (or share it between renders of one page); none: a budget of its own,
    // pil::kRenderBudget units.
    pil::Budget* Work = nullptr;
};

// The style, paper and language a render of the document under the options uses.
struct PageSettings {
    std::string Style;
    int64_t Paper = 0;
    std::string Lang;
};

// The one rule of option against document: an option that is set wins; the language is
// "en" when neither gives one.
PageSettings PageOf(const Document& doc, const Options& opts);

}  // namespace blocks

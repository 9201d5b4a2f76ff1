#pragma once
// The two built-in styles, "modern" and "handwritten", at 576 dots (80 mm) or 384 dots
// (58 mm): faces per text role, face families, size steps, named tokens, margin, scale and
// the pen amplitude. Lengths are given in dots of 80 mm paper and scaled by Scale.
// A style never changes once built, so one may be read from any number of threads.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace style {

// An unknown style, an unusable paper or size, or a token the style lacks.
class Error : public text::Error {
public:
    explicit Error(const std::string& msg) : text::Error(msg) {}
};

// Role ("body", "quote.mark", ...) to face name ("sans", "serif-bold", ...).
using Roles = std::map<std::string, std::string, std::less<>>;

struct Style {
    std::string Name;           // "modern" or "handwritten"
    int64_t Paper = 0;          // 576 or 384 dots (times Screen after ForScreen)
    int64_t Margin = 0;         // 28 at 576, 24 at 384 (times Screen)
    double Scale = 1;           // 80 mm dots to actual dots: 1.0 or 0.72 (times Screen)
    Roles Fonts;                // the face of each role
    std::map<std::string, Roles, std::less<>> Faces;  // per-family overrides of Fonts
    std::map<std::string, double, std::less<>> Steps;   // named text sizes, 80 mm dots
    std::map<std::string, double, std::less<>> Tokens;  // named lengths and settings
    double Rough = 0;           // pen amplitude of every block; 0 draws exact shapes
    double HandRough = 0;       // pen amplitude of blocks set in the "hand" family
    int64_t Screen = 0;         // screen magnification; 0 or 1 for print

    // The token in dots; "threshold" and the ".tracking" tokens are never scaled. Raises
    // Error for a token the style lacks (a programming error).
    double T(std::string_view token) const;
    // A length in 80 mm dots in this style's dots, rounded half away from zero unless the
    // scale is exactly 1.
    double D(double length) const;
    // A step name or a positive number of 80 mm dots (at most 576) in dots; an empty value
    // takes the fallback. Raises Error for anything else.
    double Size(std::string_view value, std::string_view fallback) const;
    // The step names, smallest size first.
    std::vector<std::string> StepNames() const;
    // A length in screen pixels: n times the magnification.
    int64_t Px(int64_t n) const;
    // The printable width: Paper less both margins.
    int64_t Inner() const;
    // The paper width in printer dots.
    int64_t PrintPaper() const;
    // The face of a role in a family (empty: none); roles Fonts lacks take "body".
    std::string Font(std::string_view family, std::string_view role) const;
    // The style for a screen picture at k pixels a dot; k <= 1 gives the style itself.
    Style ForScreen(int64_t k) const;
};

// A new style: name "" or "modern", "hand" or "handwritten" (any case); paper 0 or 80 for
// 576 dots, 58 for 384 dots, or 576 or 384 themselves. Raises Error otherwise, checking the
// paper first.
Style Get(std::string_view name, int64_t paper);

// The role-to-face map of the handwritten look, shared by both styles.
const Roles& HandRoles();

}  // namespace style

/*
 * Reads a version text into its parts and ranks two such versions. ParseVersion works from the end
 * of the text: it cuts off the build part, then the pre-release part, and what is left must be
 * exactly three numbers. Compare goes from the most significant field down and stops at the first
 * difference; it doesn't look at the build part.
 */
#include "update/version.h"

#include <charconv>

#include "text/format.h"
#include "text/strings.h"

namespace update {

namespace {

bool digitsOnly(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number of the core or a numeric identifier: digits, no leading zero, within 64 bits.
bool number(std::string_view s, int64_t& out) {
    // digitsOnly accepts an empty text, so the empty test has to stand on its own; it also guards
    // s[0].
    if (s.empty() || !digitsOnly(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated identifiers of letters, digits and "-"; in a pre-release part a numeric
// identifier has no leading zero.
bool idents(std::string_view s, bool pre) {
    for (std::string_view p : text::Split(s, ".")) {
        if (p.empty()) return false;
        for (char c : p) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (pre && p.size() > 1 && p[0] == '0' && digitsOnly(p)) return false;
    }
    return true;
}

// Comparing instead of subtracting can't overflow, whatever the two values.
int sign(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

Version ParseVersion(std::string_view given) {
    std::string_view s = text::TrimSpace(given);
    if (s.starts_with('v')) s.remove_prefix(1);
    Version v;
    // The "+" goes first because a build part may hold "-": "1.2.3+a-b" has build "a-b" and no
    // pre-release part.
    if (size_t plus = s.find('+'); plus != std::string_view::npos) {
        std::string_view build = s.substr(plus + 1);
        if (!idents(build, false)) throw text::Errorf("%q isn't a version: bad build part %q", given, build);
        v.Build = std::string(build);
        s = s.substr(0, plus);
    }
    // Only the first "-" separates: "1.2.3-x-y" gives the single identifier "x-y".
    if (size_t dash = s.find('-'); dash != std::string_view::npos) {
        std::string_view pre = s.substr(dash + 1);
        if (!idents(pre, true)) throw text::Errorf("%q isn't a version: bad pre-release part %q", given, pre);
        for (std::string_view p : text::Split(pre, ".")) v.Pre.emplace_back(p);
        s = s.substr(0, dash);
    }
    std::vector<std::string_view> core = text::Split(s, ".");
    if (core.size() != 3 || !number(core[0], v.Major) || !number(core[1], v.Minor) || !number(core[2], v.Patch))
        throw text::Errorf("%q isn't a version like 1.2.3", given);
    return v;
}

int Compare(const Version& a, const Version& b) {
    if (int c = sign(a.Major, b.Major)) return c;
    if (int c = sign(a.Minor, b.Minor)) return c;
    if (int c = sign(a.Patch, b.Patch)) return c;
    // With equal numbers, a release ranks above its pre-releases: 1.0.0 is higher than 1.0.0-rc.
    if (a.Pre.empty() || b.Pre.empty()) return a.Pre.empty() == b.Pre.empty() ? 0 : a.Pre.empty() ? 1 : -1;
    const size_t n = std::min(a.Pre.size(), b.Pre.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t x = 0, y = 0;
        const bool nx = number(a.Pre[i], x), ny = number(b.Pre[i], y);
        int c = 0;
        if (nx && ny) c = sign(x, y);
        else if (nx != ny) c = nx ? -1 : 1;  // numeric identifiers come first
        else c = a.Pre[i] < b.Pre[i] ? -1 : a.Pre[i] > b.Pre[i] ? 1 : 0;
        if (c) return c;
    }
    // All shared identifiers are equal, so the longer list ranks higher: 1.0.0-rc is below
    // 1.0.0-rc.1.
    return sign(int64_t(a.Pre.size()), int64_t(b.Pre.size()));
}

}  // namespace update

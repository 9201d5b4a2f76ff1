// Amounts as a receipt prints them: two decimals, thousands grouped, the few currencies written
// before the number in the English way ($1,234.50) and every other one after it in the
// continental way (1.234,50 €).
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "blocks/paint.h"

namespace blocks {

namespace {

// Compared byte for byte: " $" or "usd" goes after the amount.
constexpr std::array<std::string_view, 7> kPrefixCurrencies = {"$", "£", "¥", "A$", "C$", "US$", "₹"};

constexpr std::string_view kMinus = "\u2212";

bool prefixed(std::string_view currency) {
    for (std::string_view p : kPrefixCurrencies)
        if (p == currency) return true;
    return false;
}

}  // namespace

std::string groupThousands(std::string_view digits, std::string_view sep) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; i++) {
        const bool starts = (static_cast<unsigned char>(digits[i]) & 0xC0) != 0x80;
        if (starts && i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

std::string money(double value, std::string_view currency) {
    // The sign is read before rounding: -0.004 keeps its minus, -0 has none.
    const std::string sign = value < 0 ? std::string(kMinus) : "";
    std::string whole, cents;
    if (std::isnan(value)) {
        whole = "?";
    } else if (std::isinf(value)) {
        whole = "∞";
    } else {
        // to_chars writes the exact binary value rounded to the hundredth, ties to the even
        // digit, and never in exponent form; the largest double has 309 integer digits.
        std::array<char, 320> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed, 2);
        const std::string_view text(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
        const size_t dot = text.find('.');
        whole = std::string(text.substr(0, dot));
        cents = std::string(text.substr(dot + 1));
    }
    if (prefixed(currency)) {
        std::string out = sign + std::string(currency) + groupThousands(whole, ",");
        if (!cents.empty()) out += "." + cents;
        return out;
    }
    std::string out = sign + groupThousands(whole, ".");
    if (!cents.empty()) out += "," + cents;
    return out + " " + std::string(currency);
}

}  // namespace blocks

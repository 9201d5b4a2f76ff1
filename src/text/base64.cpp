// Standard Base64 with padding.
#include "text/base64.h"

#include <array>
#include <cstdint>

#include "text/error.h"
#include "text/format.h"

namespace text {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for a letter of the alphabet, -1 for anything else.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> v{};
    // Zero is a real value, that of "A", so the other bytes need a mark of their own.
    v.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); i++) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return v;
}();

[[noreturn]] void illegal(size_t at) { throw Error(Format("illegal base64 data at input byte %d", at)); }

bool lineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string Base64Decode(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    uint32_t acc = 0;
    int have = 0;  // letters of the current group of four
    size_t i = 0;
    for (; i < in.size(); i++) {
        const char ch = in[i];
        if (lineBreak(ch)) continue;
        if (ch == '=') break;
        // The cast keeps a byte above 127 from becoming a negative index where char is signed.
        const int8_t v = kValues[static_cast<uint8_t>(ch)];
        if (v < 0) illegal(i);
        // Each letter adds six bits, so four fill 24 bits, given out high byte first: "TWFu" gives
        // the bytes 77, 97 and 110, "Man".
        acc = acc << 6 | static_cast<uint32_t>(v);
        if (++have == 4) {
            out.push_back(static_cast<char>(acc >> 16));
            out.push_back(static_cast<char>(acc >> 8));
            out.push_back(static_cast<char>(acc));
            acc = 0;
            have = 0;
        }
    }
    if (i == in.size()) {
        // No padding: the text must end on a whole group.
        if (have != 0) illegal(in.size());
        return out;
    }
    // Padding: "xx==" or "xxx=", then only line breaks.
    if (have < 2) illegal(i);
    // have is 2 or 3 here, so two or one "=" must follow, and line breaks may stand before each.
    const int pads = 4 - have;
    for (int p = 0; p < pads; p++) {
        while (i < in.size() && lineBreak(in[i])) i++;
        if (i >= in.size()) illegal(in.size());
        if (in[i] != '=') illegal(i);
        i++;
    }
    for (; i < in.size(); i++)
        if (!lineBreak(in[i])) illegal(i);
    // Two letters hold 12 bits, one byte and 4 spare bits that are shifted away; three hold 18,
    // two bytes and 2 spare. For "TQ==" acc is 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, "M".
    if (have == 2) {
        out.push_back(static_cast<char>(acc >> 4));
    } else {
        out.push_back(static_cast<char>(acc >> 10));
        out.push_back(static_cast<char>(acc >> 2));
    }
    return out;
}

std::string Base64Encode(std::string_view in) {
    std::string out;
    // Each started group of three bytes takes four letters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    if (const size_t rest = in.size() - i; rest > 0) {
        // Bits past the end count as zero. One byte gives two letters and "==", two give three
        // letters and "=": "M" becomes "TQ==".
        uint32_t n = uint32_t(uint8_t(in[i])) << 16;
        if (rest == 2) n |= uint32_t(uint8_t(in[i + 1])) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace text

// Code 128 (ISO/IEC 15417) and EAN-13 (ISO/IEC 15420) module strings, and the barcode
// block's painter.
#include "blocks/barcode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "blocks/pictures.h"
#include "render/canvas.h"
#include "text/format.h"
#include "text/utf8.h"

namespace blocks {

// The index is the symbol value. Each pattern starts with a bar and ends with a space, so symbols
// can be joined without a separator.
const std::array<std::string_view, 106> code128Bars = {
    "11011001100", "11001101100", "11001100110", "10010011000",
    "10010001100", "10001001100", "10011001000", "10011000100",
    "10001100100", "11001001000", "11001000100", "11000100100",
    "10110011100", "10011011100", "10011001110", "10111001100",
    "10011101100", "10011100110", "11001110010", "11001011100",
    "11001001110", "11011100100", "11001110100", "11101101110",
    "11101001100", "11100101100", "11100100110", "11101100100",
    "11100110100", "11100110010", "11011011000", "11011000110",
    "11000110110", "10100011000", "10001011000", "10001000110",
    "10110001000", "10001101000", "10001100010", "11010001000",
    "11000101000", "11000100010", "10110111000", "10110001110",
    "10001101110", "10111011000", "10111000110", "10001110110",
    "11101110110", "11010001110", "11000101110", "11011101000",
    "11011100010", "11011101110", "11101011000", "11101000110",
    "11100010110", "11101101000", "11101100010", "11100011010",
    "11101111010", "11001000010", "11110001010", "10100110000",
    "10100001100", "10010110000", "10010000110", "10000101100",
    "10000100110", "10110010000", "10110000100", "10011010000",
    "10011000010", "10000110100", "10000110010", "11000010010",
    "11001010000", "11110111010", "11000010100", "10001111010",
    "10100111100", "10010111100", "10010011110", "10111100100",
    "10011110100", "10011110010", "11110100100", "11110010100",
    "11110010010", "11011011110", "11011110110", "11110110110",
    "10101111000", "10100011110", "10001011110", "10111101000",
    "10111100010", "11110101000", "11110100010", "10111011110",
    "10111101110", "11101011110", "11110101110", "11010000100",
    "11010010000", "11010011100",
};

// The first digit gets no bars of its own; the choice of L and G in the left half carries it.
const std::array<std::string_view, 10> eanParity = {
    "LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL",
};

const std::array<std::string_view, 10> eanL = {
    "0001101", "0011001", "0010011", "0111101", "0100011",
    "0110001", "0101111", "0111011", "0110111", "0001011",
};

namespace {

// The start values index code128Bars and also open the checksum.
constexpr int kStartB = 104;
constexpr int kStartC = 105;
// Kept out of the table because it has 13 modules, not 11: it needs a final bar to close the last
// space.
constexpr std::string_view kStop = "1100011101011";  // widths 2 3 3 1 1 1 2

// The place stays empty because the encoders don't know the block; Paint passes the message on
// through ctx.Fail.
[[noreturn]] void refuse(std::string msg) { throw Error("", 0, std::move(msg)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Set C packs two digits into a symbol, so an odd count can't use it. "1234" qualifies; "12" and
// "123" go to set B.
bool setC(std::string_view data) {
    if (data.size() < 4 || data.size() % 2 != 0) return false;
    for (char c : data) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// The first letters of data quoted in a message, "…" after them when there are more: a
// refusal must not repeat megabytes of data.
constexpr size_t kQuotedRunes = 32;
// Steps by whole runes, so the cut never splits a multi-byte character.
std::string quotedStart(std::string_view data) {
    size_t end = 0;
    for (size_t k = 0; k < kQuotedRunes && end < data.size(); ++k) end += text::DecodeRune(data.substr(end)).size;
    if (end >= data.size()) return text::Format("%q", data);
    return text::Format("%q…", data.substr(0, end));
}

// Inverts the L code: 0 is 0001101 in L and 1110010 in R. Reading R backwards gives G, 0100111,
// which ean13 uses in the left half.
std::string eanR(int digit) {
    std::string r(eanL[digit]);
    for (char& c : r) c = c == '1' ? '0' : '1';
    return r;
}

}  // namespace

barcode barcodeModules(std::string_view kind, std::string_view data) {
    return kind == "ean13" ? ean13(data) : code128(data);
}

barcode code128(std::string_view data) {
    if (data.empty()) refuse("nothing to encode");
    const bool c = setC(data);
    if (!c) {
        for (size_t i = 0; i < data.size();) {
            const text::Rune r = text::DecodeRune(data.substr(i));
            // Set B has no control characters below the space. 0x7F is allowed, as 127 - 32 = 95
            // is still a set B value.
            if (r.cp < 0x20 || r.cp > 0x7F) {
                refuse(text::Format("code128 takes plain ASCII; %q isn't (use a qr block)", r.cp));
            }
            i += r.size;
        }
    }
    if (data.size() > kMaxBarcodeData) {
        refuse(text::Format("code128 takes at most %d characters, got %d", kMaxBarcodeData, data.size()));
    }
    // From here on the data is ASCII, one symbol per character or per pair of digits.
    std::vector<int> values;
    if (c) {
        values.push_back(kStartC);
        // "1234" gives the values 105, 12, 34.
        for (size_t i = 0; i < data.size(); i += 2) values.push_back((data[i] - '0') * 10 + (data[i + 1] - '0'));
    } else {
        values.push_back(kStartB);
        for (char ch : data) values.push_back(ch - 32);
    }
    // The start value counts once and each later value is weighted by its position. For "1234" the
    // sum is 105 + 12 × 1 + 34 × 2 = 185, and 185 % 103 = 82 is the check symbol.
    int64_t sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) sum += int64_t(values[i]) * int64_t(i);
    values.push_back(int(sum % 103));

    barcode out;
    // For "1234" that is four symbols of 11 modules plus the stop, 57 in all.
    out.modules.reserve(11 * values.size() + kStop.size());
    for (int v : values) out.modules += code128Bars[v];
    out.modules += kStop;
    out.text = std::string(data);
    return out;
}

barcode ean13(std::string_view data) {
    std::string digits;
    for (char c : data) {
        if (c != ' ' && c != '-') digits.push_back(c);
    }
    // Nothing but digits may pass, since the characters index eanParity and eanL below.
    bool ok = digits.size() == 12 || digits.size() == 13;
    for (char c : digits) ok = ok && isDigit(c);
    if (!ok) refuse("ean13 takes 12 or 13 digits, got " + quotedStart(digits));

    int sum = 0;
    // Weights alternate 1 and 3 from the left. 123456789012 sums to 92, so the check digit is 8.
    // The outer % 10 below turns a result of 10 into 0.
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    const int check = (10 - sum % 10) % 10;
    const char want = char('0' + check);
    if (digits.size() == 13 && digits[12] != want) {
        refuse(text::Format("ean13 check digit should be %c, not %c", char32_t(want), char32_t(digits[12])));
    }
    // Cutting to 12 first makes both input lengths end as the same 13 digits.
    digits.resize(12);
    digits.push_back(want);

    barcode out;
    // The symbol has 3 + 6 × 7 + 5 + 6 × 7 + 3 = 95 modules: guards at both ends and in the
    // middle, with six digits between each pair.
    out.modules = "101";
    const std::string_view parity = eanParity[digits[0] - '0'];
    for (int k = 0; k < 6; ++k) {
        const int d = digits[k + 1] - '0';
        if (parity[k] == 'L') {
            out.modules += eanL[d];
        } else {
            const std::string r = eanR(d);
            out.modules.append(r.rbegin(), r.rend());
        }
    }
    out.modules += "01010";
    for (int k = 7; k < 13; ++k) out.modules += eanR(digits[k] - '0');
    out.modules += "101";
    out.text = std::move(digits);
    return out;
}

}  // namespace blocks

namespace blocks {

// ---- painter

void Barcode::Paint(Ctx& ctx, render::Canvas& c) {
    barcode code;
    try {
        code = barcodeModules(Kind, ctx.Text(Data));
    } catch (const Error& e) {
        ctx.Fail("", "%v", e.Msg);
    }

    // Widths in units of the screen's magnification, so a preview shows the printed bars.
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);
    const int64_t avail = c.Inner() / u;
    const int64_t marg = c.M / u;
    const auto modules = static_cast<int64_t>(code.modules.size());
    // Ten modules of quiet zone on each side count towards the width; they may reach into
    // the side margins, where nothing is drawn anyway.
    const int64_t n = modules + 20;
    // Passed to ctx.Fail as the advice wherever the data is too long for the paper.
    const char* shorten = "shorten the data";
    double module = 0;
    if (Module > 0) {
        if (Module < 1) {
            ctx.Fail("use 1 or more, or leave module out for as wide as fits",
                     "module: %g is less than a dot; bars can't be that thin", Module);
        }
        // Whole dots only: a fraction would make bars of one width come out unequal.
        module = std::floor(Module);
        // A width asked for may spend the side margins on the quiet zone; the automatic width
        // below must fit the content box alone.
        const int64_t reach = avail + 2 * marg;
        if (static_cast<double>(n) * module > static_cast<double>(reach)) {
            ctx.Fail(shorten, "the barcode needs %d modules; only %d fit", n,
                     static_cast<int64_t>(std::floor(static_cast<double>(reach) / module)));
        }
    } else {
        // The widest whole number of dots that fits, at most 4. An EAN-13 needs 95 + 20 = 115
        // modules, so 400 units give floor(3.47) = 3, while 115 to 229 units give 1 and the
        // warning below.
        module = std::min(4.0, std::floor(static_cast<double>(avail) / static_cast<double>(n)));
        if (module < 1) ctx.Fail(shorten, "the barcode needs %d modules; only %d fit", n, avail);
    }
    if (module < 2) ctx.Warn("barcode bars are 1 dot wide; scanners may struggle (shorten the data)");

    // Back from screen units to canvas dots.
    const double mw = module * static_cast<double>(u);
    const double h = ctx.D(Height > 0 ? Height : kHeight);
    const double bw = static_cast<double>(modules) * mw;
    // Never mirrored, so align keeps its meaning in a right-to-left document too.
    const std::string_view a = align.empty() ? std::string_view("center") : std::string_view(align);
    // Any align other than left or right centres the bars. Rounding keeps x0 whole, so that every
    // bar edge lands on a dot.
    const double x0 = std::round(a == "left"    ? static_cast<double>(c.M)
                                 : a == "right" ? static_cast<double>(c.W - c.M) - bw
                                                : std::floor((static_cast<double>(c.W) - bw) / 2));

    c.Space(ctx.D(8));
    // Asks for the room before drawing, with some to spare for the text line under the bars.
    c.Ensure(h + ctx.D(40));
    // Exact bars: the hand-drawn pen never gets them.
    pil::Draw plain = c.D.Exact();
    // Each run of bar modules becomes one rectangle, so no seam can show inside a wide bar.
    for (int64_t i = 0; i < modules;) {
        if (code.modules[i] != '1') {
            ++i;
            continue;
        }
        int64_t j = i;
        while (j < modules && code.modules[j] == '1') ++j;
        // The right edge is inclusive, hence the - 1: a run of two modules 3 dots wide covers x0
        // to x0 + 5, six dots.
        plain.Rectangle({x0 + static_cast<double>(i) * mw, c.Y, x0 + static_cast<double>(j) * mw - 1, c.Y + h}, 0,
                        -1, 1);
        i = j;
    }
    c.Y += h;

    if (Text.value_or(kText)) {
        c.Space(ctx.D(4));
        render::LineOpts o = render::L(ctx.D(19));
        o.Face = ctx.Font("mono");
        o.Align = "center";
        o.Tracking = 2.0;
        const double room = static_cast<double>(c.Inner());
        const render::FaceSize fs = c.Typed(o.Face, o.Size, -1);
        // The width decides both tracking and placement below, so it is measured with the face and
        // size that Typed returns.
        double tw = c.Measure(code.text, fs.Face, fs.Size, o.Tracking);
        if (tw > room) {
            // Too long for one tracked line: set tight, and wrapped when even that is too wide.
            o.Tracking = 0;
            tw = c.Measure(code.text, fs.Face, fs.Size, 0);
        }
        // Text no wider than the bars is centred under them, wherever align put them.
        if (tw <= bw) {
            o.X = x0;
            o.W = bw;
        } else if (tw <= room) {
            // Wider than the bars: centred on them, but kept inside the content box.
            o.X = std::clamp(x0 + (bw - tw) / 2, static_cast<double>(c.M), static_cast<double>(c.W - c.M) - tw);
            o.W = tw;
        } else {
            o.X = static_cast<double>(c.M);
            o.W = room;
        }
        c.TextLine(code.text, o);
    }
    c.Space(ctx.D(8));
}

}  // namespace blocks

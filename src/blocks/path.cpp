// The path language of draw shapes.
#include "blocks/path.h"

#include <cmath>
#include <string>

#include "blocks/decoder.h"
#include "blocks/document.h"
#include "sys/number.h"
#include "text/format.h"

namespace blocks {

namespace {

// Turns path text into polylines in two passes. pathTokens splits the text into letters and
// numbers, then parsePath takes one step at a time, gathers that step's numbers and drives a
// walker. The walker holds the current point, the start of the piece and the last control point,
// and moves finished pieces into done. The first problem throws an Error that carries just a
// message, so the caller has to add the place.
constexpr std::string_view kLetters = "MmLlHhVvCcSsQqTtZzAa";
// Tied to the 0.0625 in cubic and quad, which is 1/16: change them together or curves end short of
// or beyond their end point. At k = 16, t is exactly 1 and u is 0, so the last point is the end
// point itself.
constexpr int kCurveSteps = 16;

[[noreturn]] void refuse(std::string msg) { throw Error("", 0, std::move(msg)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A comma separates just as a blank does, so "10,20" and "10 20" give the same tokens.
bool isSpace(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char upper(char c) { return isLower(c) ? char(c - 'a' + 'A') : c; }

// How many numbers one step takes, for an upper-case letter. Z takes none through the default; the
// largest count, 6, is the size of the array in parsePath.
int argCount(char cmd) {
    switch (cmd) {
        case 'M': case 'L': case 'T': return 2;
        case 'H': case 'V': return 1;
        case 'C': return 6;
        case 'S': case 'Q': return 4;
        default: return 0;
    }
}

// The interpreter's state between steps.
class walker {
public:
    std::vector<subpath> done;

    void moveTo(pil::Point p) {
        finish(false);
        building.pts.clear();
        cur = start = p;
        add(p);
    }
    void lineTo(pil::Point p) {
        cur = p;
        add(p);
    }
    // Adds 16 points and leaves out the curve's start, which an earlier step has already put last
    // in the piece. cur moves after the loop, and ctrl keeps the second control point for a
    // following S.
    void cubic(pil::Point p1, pil::Point p2, pil::Point p3) {
        const pil::Point p0 = cur;
        for (int k = 1; k <= kCurveSteps; ++k) {
            const double t = k * 0.0625, u = 1 - t;
            add({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                 u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
        }
        ctrl = p2;
        cur = p3;
    }
    void quad(pil::Point p1, pil::Point p2) {
        const pil::Point p0 = cur;
        for (int k = 1; k <= kCurveSteps; ++k) {
            const double t = k * 0.0625, u = 1 - t;
            add({u * u * p0.X + 2 * u * t * p1.X + t * t * p2.X, u * u * p0.Y + 2 * u * t * p1.Y + t * t * p2.Y});
        }
        ctrl = p1;
        cur = p2;
    }
    void close() {
        if (!building.pts.empty()) {
            // Repeats the first point: "M0 0 L10 0 L10 10 Z" yields four points, the last again
            // 0,0.
            add(start);
            finish(true);
        }
        building.pts.clear();
        cur = start;
        // Steps after Z without a new M go on from the start of the closed piece. If none follow,
        // finish drops this lone point.
        add(start);
    }
    void end() { finish(false); }

    size_t* counted = nullptr;  // also counts every point here, when set

    // lineTo and moveTo leave ctrl as it was, so it means something just after a curve; parsePath
    // looks at prev before using it.
    pil::Point cur, start, ctrl;

private:
    subpath building;
    // Runs on across pieces, so the limit holds for the whole path.
    size_t points = 0;  // every point added, kept or not

    void add(pil::Point p) {
        // Relative steps add up; stay with the sizes the painter can map.
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) refuse("a point is out of range");
        if (counted != nullptr) ++*counted;
        if (++points > kMaxPathPoints) refuse(text::Format("more than %d points", kMaxPathPoints));
        building.pts.push_back(p);
    }
    // Keeps the piece being built when it has two or more points; a lone point is dropped.
    void finish(bool closed) {
        if (building.pts.size() >= 2) {
            building.closed = closed;
            done.push_back(std::move(building));
        }
        // Also needed when nothing was kept: a dropped lone point would otherwise lead the next
        // piece.
        building = subpath{};
    }
};

}  // namespace

std::vector<pathTok> pathTokens(std::string_view d) {
    if (d.size() > kMaxPathBytes) refuse(text::Format("longer than %d bytes", kMaxPathBytes));
    std::vector<pathTok> out;
    size_t i = 0;
    while (i < d.size()) {
        const char c = d[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        // The arc letters are let through here so that parsePath can refuse them with a message of
        // their own.
        if (kLetters.find(c) != std::string_view::npos) {
            out.push_back({c, 0});
            ++i;
            continue;
        }
        const size_t from = i;
        if (d[i] == '+' || d[i] == '-') ++i;
        // A second dot or a sign ends the number, so "1.5.5-2" splits into 1.5, .5 and -2.
        bool dot = false;
        while (i < d.size() && (isDigit(d[i]) || (d[i] == '.' && !dot))) {
            dot = dot || d[i] == '.';
            ++i;
        }
        if (i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
            ++i;
            if (i < d.size() && (d[i] == '+' || d[i] == '-')) ++i;
            while (i < d.size() && isDigit(d[i])) ++i;
        }
        // At an unknown character num is empty and i has not moved, so the refusal below is also
        // what stops the loop from turning forever.
        const std::string_view num = d.substr(from, i - from);
        const auto v = sys::ParseFloat(num);
        if (!v) refuse(text::Format("can't read %q", d.substr(from, 8)));
        if (std::fabs(*v) > kMaxNumber) refuse(text::Format("%q is too large", num.substr(0, 24)));
        out.push_back({0, *v});
    }
    return out;
}

std::vector<subpath> parsePath(std::string_view d, size_t* added) {
    const std::vector<pathTok> toks = pathTokens(d);
    walker w;
    // Counted as they come, so a refused path still says how much work it was.
    w.counted = added;
    if (added != nullptr) *added = 0;
    char letter = 0;  // the current command as written
    char prev = 0;    // the previous step's command, upper case
    size_t i = 0;
    while (i < toks.size()) {
        if (toks[i].cmd != 0) {
            // The letter stays in force until the next one, so "L1 2 3 4" draws two lines.
            letter = toks[i++].cmd;
        } else if (letter == 0) {
            refuse("path must start with M");
        } else if (upper(letter) == 'Z') {
            // Repeating Z would use up no token, and the loop would never end.
            refuse("Z takes no numbers; start the next piece with M");
        }
        const char cmd = upper(letter);
        if (cmd == 'A') refuse(text::Format("unknown command %c (arcs aren't supported; use C or Q)", char32_t(letter)));
        double a[6] = {};
        const int n = argCount(cmd);
        for (int k = 0; k < n; ++k) {
            if (i >= toks.size() || toks[i].cmd != 0) {
                refuse(text::Format("missing a number after %c", char32_t(cmd)));
            }
            a[k] = toks[i++].v;
        }
        // Copied before the step moves cur, so control and end points share one offset: from
        // 10,10, "q5 0 10 0" has its control point at 15,10 and its end at 20,10.
        const pil::Point off = isLower(letter) ? w.cur : pil::Point{};
        auto at = [&](int k) { return pil::Point{a[k] + off.X, a[k + 1] + off.Y}; };
        // The last control point mirrored through the current point: cur 10,0 and ctrl 8,3 give
        // 12,-3.
        auto reflected = [&] { return pil::Point{2 * w.cur.X - w.ctrl.X, 2 * w.cur.Y - w.ctrl.Y}; };
        switch (cmd) {
            case 'M':
                w.moveTo(at(0));
                letter = isLower(letter) ? 'l' : 'L';  // numbers after a move are lines
                break;
            case 'L': w.lineTo(at(0)); break;
            case 'H': w.lineTo({a[0] + off.X, w.cur.Y}); break;
            case 'V': w.lineTo({w.cur.X, a[0] + off.Y}); break;
            case 'C': w.cubic(at(0), at(2), at(4)); break;
            // Mirrors just after a curve of the same kind; otherwise the first control point is
            // the current point.
            case 'S': w.cubic(prev == 'C' || prev == 'S' ? reflected() : w.cur, at(0), at(2)); break;
            case 'Q': w.quad(at(0), at(2)); break;
            case 'T': w.quad(prev == 'Q' || prev == 'T' ? reflected() : w.cur, at(0)); break;
            case 'Z': w.close(); break;
        }
        prev = cmd;
    }
    // Must come before the test for nothing drawn, as the last open piece reaches done here.
    w.end();
    if (w.done.empty()) refuse("draws nothing");
    return std::move(w.done);
}

}  // namespace blocks

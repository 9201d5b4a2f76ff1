// Anchored, stroked, multi-line text on a drawing state, and the upright recorder.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/font.h"
#include "pil/internal.h"
#include "pil/upright.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace pil {
namespace {

// Text is split at newlines, and each line is rendered to a mask and filled onto the image, stroke
// before fill. A text yields at least one line, and a trailing newline adds an empty one. When the
// drawing state has a mirroring recorder, Draw::Text only measures the lines and hands Upright a
// closure that calls Text again later. Upright collects such closures with their extents, alone or
// in a group, and Replay runs them after the flip with a shift, while Draft previews them
// unshifted on a copy.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// Made only of Unicode white space (or empty). A byte outside valid UTF-8 is ink.
bool blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        if (!text::IsSpace(r.cp)) return false;
        i += r.size;
    }
    return true;
}

int64_t clampInk(int v) { return std::clamp(v, 0, 255); }

// Whole pixels and fraction of a pen coordinate, the fraction keeping the sign.
void splitCoord(double v, int64_t& whole, double& frac) {
    if (!std::isfinite(v)) throw Error("coordinate is not a finite number");
    // Far beyond any picture; keeps the whole part inside 64 bits.
    if (std::fabs(v) > 1e15) throw Error("text position out of range");
    // Truncation rather than floor: -2.25 splits into -2 and -0.25.
    double t = std::trunc(v);
    whole = static_cast<int64_t>(t);
    frac = v - t;
}

}  // namespace

// The recorder is consulted before the anchor and image checks, so for mirrored text those errors
// surface on replay, and for skipped text not at all.
void Draw::Text(double x, double y, std::string_view text, Font& font, int fill, std::string_view anchor,
                double strokeWidth, int strokeFill) {
    if (anchor.empty()) anchor = "la";
    if (Up) {
        if (Up->Skip) return;
        if (Up->Mirror) {
            double x0 = std::numeric_limits<double>::infinity();
            double x1 = -std::numeric_limits<double>::infinity();
            for (std::string_view line : splitLines(text)) {
                double w = font.GetLength(line);
                double left = x;
                // The anchor has not been validated yet, hence the size test. With x at 100 and a
                // width of 40, 'm' covers 80 to 120 and 'r' covers 60 to 100.
                if (anchor.size() == 2) {
                    if (anchor[0] == 'm') left = x - 0.5 * w;
                    else if (anchor[0] == 'r') left = x - w;
                }
                x0 = std::min(x0, left);
                x1 = std::max(x1, left + w);
            }
            // The closure outlives this call, so it owns copies of the text and anchor and a
            // shared reference to the font. Field is captured too, because the replaying state may
            // hold another value.
            Up->Defer(x0, x1,
                      [x, y, text = std::string(text), f = font.shared_from_this(), fill,
                       anchor = std::string(anchor), strokeWidth, strokeFill,
                       field = Field](Draw& d, double shift) {
                          d.Field = field;
                          d.Text(x + shift, y, text, *f, fill, anchor, strokeWidth, strokeFill);
                      });
            return;
        }
    }
    if (anchor.size() != 2) throw Error("anchor must be a 2 character string");
    if (!Im) throw Error("no image to draw on");
    int64_t ink = clampInk(fill);
    // -1 means no stroke pass; real inks are clamped to 0..255.
    int64_t strokeInk = -1;
    if (strokeWidth != 0) strokeInk = strokeFill == -1 ? ink : clampInk(strokeFill);

    auto drawLine = [&](std::string_view line, double lx, double ly) {
        // OnText fires once per non-blank line, with the mask of the first pass, even when stroke
        // and fill are drawn separately.
        bool due = static_cast<bool>(OnText) && !blank(line);
        auto pass = [&](int64_t k, double s) {
            int64_t ix, iy;
            double fx, fy;
            splitCoord(lx, ix, fx);
            splitCoord(ly, iy, fy);
            // Only the image's part of a mask far larger than the image is made.
            const Window onImage{-ix, -iy, Im->W, Im->H};
            FontMask m = font.render(line, s, anchor, fx, fy, &onImage, Work);
            int64_t X = ix + m.X, Y = iy + m.Y;
            if (due) {
                due = false;
                OnText(line, m.Mask, X, Y);
            }
            if (Work != nullptr) {
                // The mask is laid on the image where they meet.
                const int64_t cols = std::min(X + m.Mask.W, Im->W) - std::max<int64_t>(X, 0);
                const int64_t rows = std::min(Y + m.Mask.H, Im->H) - std::max<int64_t>(Y, 0);
                Work->Charge(Spend::Glyphs, Dots(static_cast<double>(cols) / 2, static_cast<double>(rows)));
            }
            fill2(*Im, static_cast<uint32_t>(k), m.Mask, X, Y);
        };
        // The fill goes on top of the stroke. With equal inks the single stroked pass stands for
        // both.
        if (strokeInk >= 0) {
            pass(strokeInk, strokeWidth);
            if (ink != strokeInk) pass(ink, 0);
        } else {
            pass(ink, 0);
        }
    };

    std::vector<std::string_view> lines = splitLines(text);
    // A single line is placed by its anchor alone, so 't' and 'b' are accepted here but rejected
    // below.
    if (lines.size() == 1) {
        drawLine(lines[0], x, y);
        return;
    }
    if (anchor[1] == 't' || anchor[1] == 'b') throw Error("anchor not supported for multiline text");
    // Line pitch is the bottom of the box of "A" plus the stroke width and 4: a bottom of 11 with
    // stroke 2 gives 17.
    double spacing = font.GetBBox("A", FontMode, strokeWidth, "")[3] + strokeWidth + 4;
    std::vector<double> widths;
    double maxWidth = 0;
    for (std::string_view line : lines) {
        widths.push_back(font.GetLength(line));
        maxWidth = std::max(maxWidth, widths.back());
    }
    double n = static_cast<double>(lines.size());
    double top = y;
    // With three lines, spacing 20 and y at 100, 'd' starts at 60 so the last line lands on y, and
    // 'm' starts at 80.
    if (anchor[1] == 'd') top = y - (n - 1) * spacing;
    else if (anchor[1] == 'm') top = y - ((n - 1) * spacing) * 0.5;
    for (std::size_t i = 0; i < lines.size(); i++) {
        // Each line is anchored again when rendered, so this offset makes all lines share the left
        // edge of the widest. For 'm' with widths 100 and 60, the short line is centred at x - 20
        // and spans x - 50 to x + 10.
        double diff = maxWidth - widths[i];
        double left = x;
        if (anchor[0] == 'm') left = x - diff * 0.5;
        else if (anchor[0] == 'r') left = x - diff;
        drawLine(lines[i], left, top);
        top += spacing;
    }
}

// ---- the upright recorder ----

void Upright::Defer(double x0, double x1, UprightDraw draw) {
    // A group's extent grows to the union of its draws, so they later share one shift and keep
    // their relative places.
    if (group_) {
        group_->X0 = std::min(group_->X0, x0);
        group_->X1 = std::max(group_->X1, x1);
        group_->draws.push_back(std::move(draw));
        return;
    }
    Items.push_back({x0, x1, {std::move(draw)}});
}

void Upright::Group() {
    // Groups do not nest: a second call while one is open changes nothing, and the first End
    // closes it.
    if (!Mirror || group_) return;
    // The inverted infinite extent lets the first recorded draw set both edges.
    group_ = UprightItem{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), {}};
}

void Upright::End() {
    if (!group_) return;
    if (!group_->draws.empty()) Items.push_back(std::move(*group_));
    // Moving the contents out leaves the optional engaged, so it must be reset explicitly.
    group_.reset();
}

// An open group is not replayed, so End has to come first. The state d must not mirror itself, or
// Text would record again instead of drawing.
void Upright::Replay(Draw& d, int64_t width) const {
    for (const UprightItem& it : Items) {
        // The mirror image of X0..X1 starts at width - X1. With width 200 and extent 20 to 60 the
        // shift is 120, placing the draw at 140 to 180.
        double shift = (static_cast<double>(width) - it.X1) - it.X0;
        for (const UprightDraw& draw : it.draws) draw(d, shift);
    }
}

// The result refers to either im or scratch, so both must outlive its use.
const Image& Upright::Draft(const Image& im, Image& scratch) const {
    if (!Mirror || (Items.empty() && !group_)) return im;
    scratch = im.Copy();
    Draw d = NewDraw(scratch);
    for (const UprightItem& it : Items)
        for (const UprightDraw& draw : it.draws) draw(d, 0);
    if (group_)
        for (const UprightDraw& draw : group_->draws) draw(d, 0);
    return scratch;
}

}  // namespace pil

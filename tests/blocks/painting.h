#pragma once
// The harness of the painter tests: a block painted on a block canvas as the road prepares
// one, with every text line it draws and every warning it gives; papers and styles; the error a
// painter stops with; ink measures; and the kept pictures of reviewed pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/output.h"
#include "blocks/paint.h"
#include "blocks/render.h"
#include "blocks/render_internal.h"
#include "blocks/tune.h"
#include "render/chain.h"
#include "render/decode.h"
#include "support/usage.h"
#include "sys/file.h"

namespace blocks {

// One text line drawn: its field, text, and the ink box of its mask on the canvas.
struct Drawn {
    std::string field, text;
    int64_t x0 = 0, x1 = 0;  // ink columns, x1 excluded
    int64_t y0 = 0, y1 = 0;  // ink rows, y1 excluded
    int64_t h() const { return y1 - y0; }
};

struct Painted {
    std::vector<Drawn> texts;
    std::vector<Error> warnings;
    double y0 = 0, y = 0;         // pen before and after
    int64_t left = 0, right = 0;  // content edges
    std::string display;          // the display face of the style
    pil::Image img;

    std::vector<Drawn> of(std::string_view field) const {
        std::vector<Drawn> out;
        for (const Drawn& d : texts)
            if (d.field == field) out.push_back(d);
        return out;
    }
    std::vector<std::string> warned() const {
        std::vector<std::string> out;
        for (const Error& e : warnings) out.push_back(e.Msg);
        return out;
    }
};

constexpr int64_t kPen = 100;

// The canvas a block is painted on: w wide (0: the style's inner width) plus room on both
// sides, whose margin is that room; a block that bleeds gets room 0 and its bleed as margin.
struct Room {
    int64_t w = 0;
    int64_t pad = 16;
    int64_t bleed = 0;
};

// Paints the document's first block on a block canvas as the road prepares one (by default
// side room 16; text hook, the hand style's pen), recording every text line drawn.
inline Painted paint(Document doc, Options opts = {}, Room room = {}) {
    Ctx ctx = NewCtx(doc, opts);
    Block& b = doc.Blocks[0];
    ctx.cur = &b.common();
    ctx.bleed = room.bleed;
    const int64_t w = room.w > 0 ? room.w : ctx.St->Inner();
    blockCanvas bc = ctx.canvasRoom(w + 2 * room.bleed, room.pad);
    render::Canvas& c = bc.C;
    c.M = room.pad + room.bleed;
    c.Y = kPen;
    c.Ensure(kPen);
    c.D.Field = std::string(mainField(b.common().kind));
    Painted out;
    // Pieces of one line (rows overlapping, same field) are joined into one line.
    c.D.OnText = [&out, &c](std::string_view text, const pil::Image& mask, int64_t x, int64_t y) {
        Drawn d{c.D.Field, std::string(text)};
        int64_t top = -1, bottom = -1, left = mask.W, right = -1;
        for (int64_t r = 0; r < mask.H; r++) {
            for (int64_t q = 0; q < mask.W; q++) {
                if (mask.row(r)[q] == 0) continue;
                if (top < 0) top = r;
                bottom = r;
                left = std::min(left, q);
                right = std::max(right, q);
            }
        }
        d.x0 = x + left;
        d.x1 = x + right + 1;
        d.y0 = y + top;
        d.y1 = y + bottom + 1;
        if (!out.texts.empty()) {
            Drawn& last = out.texts.back();
            if (last.field == d.field && d.y0 < last.y1 && last.y0 < d.y1 && d.x0 >= last.x0) {
                last.text += d.text;
                last.x1 = std::max(last.x1, d.x1);
                last.y0 = std::min(last.y0, d.y0);
                last.y1 = std::max(last.y1, d.y1);
                return;
            }
        }
        out.texts.push_back(d);
    };
    out.y0 = c.Y;
    out.left = c.Left();
    out.right = c.Right();
    out.display = ctx.Font("display");
    b.Paint(ctx, c);
    out.y = c.Y;
    out.warnings = *ctx.warnings;
    out.img = c.Img;
    return out;
}

inline Painted paint(const std::string& yaml, Options opts = {}, Room room = {}) {
    return paint(Parse("version: 1\n" + yaml), std::move(opts), room);
}

inline Options paper(int64_t mm, std::string style = "modern") {
    Options o;
    o.Paper = mm;
    o.Style = std::move(style);
    o.Now = std::chrono::system_clock::time_point(std::chrono::seconds(1765900000));  // 16 Dec 2025
    return o;
}

// The error a painter stops the render with.
inline std::string failure(const std::string& yaml, Options opts = {}) {
    try {
        paint(yaml, opts);
    } catch (const Error& e) {
        return e.Text();
    }
    return "";
}

// The cap height that the face at the size really draws with, after the style's text hook.
inline double drawnCap(const std::string& face, double size, Options opts) {
    Document doc = Parse("version: 1\nblocks: []\n");
    Ctx ctx = NewCtx(doc, opts);
    const render::TypeFunc hook = ctx.typeHookFor(ctx.tune);
    const render::FaceSize fs = hook ? hook(face, size, 0) : render::FaceSize{face, size};
    return capHeight(fs.Face, fs.Size);
}

// The ink width of the text drawn alone in the face at the size.
inline int64_t inkWidth(const std::string& text, const std::string& face, double size) {
    pil::Image im = pil::New("L", 2000, static_cast<int64_t>(size * 2), 255);
    pil::Draw d = pil::NewDraw(im);
    d.Text(100, size * 1.5, text, *render::Font(face, size), 0, "ls", 0, -1);
    const auto [x0, x1] = inkCols(im);
    return x1 - x0 + 1;
}

// The page's ink columns of the blocks after the first (a blank spacer shows nothing).
inline std::pair<int64_t, int64_t> pageInk(const std::string& yaml, Options o = {}) {
    const Rendered r = Render(Parse("version: 1\n" + yaml), o);
    return inkCols(r.Page);
}

// A length of 80 mm paper at the paper width: n at 80 mm, n x 0.72 rounded at 58 mm.
inline double D(double n, int64_t mm) { return mm == 80 ? n : std::round(n * 0.72); }

// Whether the pixel is inked; false outside the picture.
inline bool isDark(const pil::Image& im, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < im.W && y < im.H && im.row(y)[x] < 128;
}

using Runs = std::vector<std::pair<int64_t, int64_t>>;  // first and last of each run, both inked

// The dark runs along row `at` (across) or down column `at`, from `from` to `to` (excluded; -1
// for the picture's edge): first and last of each.
inline Runs darkRuns(const pil::Image& im, int64_t at, bool across, int64_t from, int64_t to) {
    if (to < 0) to = across ? im.W : im.H;
    Runs out;
    bool in = false;
    for (int64_t i = from; i < to; i++) {
        const bool d = across ? isDark(im, i, at) : isDark(im, at, i);
        if (d && !in) out.push_back({i, i});
        if (d) out.back().second = i;
        in = d;
    }
    return out;
}

// The dark runs along row y between columns x0 and x1 (excluded).
inline Runs runsAcross(const pil::Image& im, int64_t y, int64_t x0 = 0, int64_t x1 = -1) {
    return darkRuns(im, y, true, x0, x1);
}

// The dark runs down column x between rows y0 and y1 (excluded).
inline Runs runsDown(const pil::Image& im, int64_t x, int64_t y0 = 0, int64_t y1 = -1) {
    return darkRuns(im, x, false, y0, y1);
}

// Groups of inked columns in x0..x1 over rows y0..y1 (all included): each group's first and
// last column.
inline std::vector<std::pair<int64_t, int64_t>> columnGroups(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0,
                                                             int64_t y1) {
    std::vector<std::pair<int64_t, int64_t>> out;
    bool in = false;
    for (int64_t x = x0; x <= x1; x++) {
        bool ink = false;
        for (int64_t y = y0; y <= y1 && !ink; y++) ink = isDark(im, x, y);
        if (ink && !in) out.push_back({x, x});
        if (ink) out.back().second = x;
        in = ink;
    }
    return out;
}

// The same across the whole width.
inline std::vector<std::pair<int64_t, int64_t>> columnGroups(const pil::Image& im, int64_t y0, int64_t y1) {
    return columnGroups(im, 0, im.W - 1, y0, y1);
}

// The ink box of the region (ends excluded), -1s when it holds none.
struct InkBox {
    int64_t x0 = -1, x1 = -1, y0 = -1, y1 = -1;  // first and last, included
};
inline InkBox inkIn(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    InkBox b;
    for (int64_t y = std::max<int64_t>(0, y0); y < std::min(y1, im.H); ++y) {
        const uint8_t* row = im.row(y);
        for (int64_t x = std::max<int64_t>(0, x0); x < std::min(x1, im.W); ++x) {
            if (row[x] >= 128) continue;
            if (b.y0 < 0) b.y0 = y;
            b.y1 = y;
            if (b.x0 < 0 || x < b.x0) b.x0 = x;
            b.x1 = std::max(b.x1, x);
        }
    }
    return b;
}

// Compares a rendered page with the kept picture tests/blocks/testdata/DIR/NAME.png. A changed
// page is written beside the test's temporary files for review; SCRIVLET_UPDATE_GOLDEN=1
// rewrites the kept picture instead.
inline void expectKept(const std::string& dir, const std::string& name, const pil::Image& page) {
    const std::string path = std::string(SCRIVLET_SOURCE_DIR) + "/tests/blocks/testdata/" + dir + "/" + name + ".png";
    if (const char* update = std::getenv("SCRIVLET_UPDATE_GOLDEN");
        update != nullptr && std::string_view(update) == "1") {
        std::ofstream(path, std::ios::binary) << PNG(page);
        return;
    }
    const std::string kept = sys::ReadFile(path);
    const pil::Image want = render::Decode({reinterpret_cast<const uint8_t*>(kept.data()), kept.size()}).ToL();
    const bool same = want.W == page.W && want.H == page.H && want.Bytes() == page.Bytes();
    if (!same) {
        const std::string got = ::testing::TempDir() + name + ".png";
        std::ofstream(got, std::ios::binary) << PNG(page);
        ADD_FAILURE() << name << " changed; the new page is " << got;
    }
}

// What a render of the document spends, rendered in a child of its own: the child's processor
// time and peak memory, the units its budget spent (all of them, and those of shapes and of
// glyphs), and the error it stopped with (empty when it rendered).
struct Spent {
    support::Usage usage;
    int64_t spent = -1, shapes = -1, glyphs = -1;
    std::string error;
};
inline Spent spending(const std::string& yaml, Options opts = {}) {
    Spent s;
    s.usage = support::MeasureForked([&] {
        pil::Budget b;
        opts.Work = &b;
        std::string error;
        try {
            Render(Parse(yaml), opts);
        } catch (const Error& e) {
            error = e.Text();
        }
        return std::to_string(b.Spent()) + " " + std::to_string(b.SpentOn(pil::Spend::Shapes)) + " " +
               std::to_string(b.SpentOn(pil::Spend::Glyphs)) + "\n" + error;
    });
    std::istringstream in(s.usage.result);
    in >> s.spent >> s.shapes >> s.glyphs;
    in.ignore();
    std::getline(in, s.error, '\0');
    return s;
}
// The same, weighed against the reference document's render: at most `times` its processor time.
inline Spent spendingWeighed(const std::string& yaml, const std::string& reference, double times,
                             const std::string& name, Options opts = {}) {
    Spent s;
    const support::Weighed w = support::Weigh(
        [&] {
            s = spending(yaml, opts);
            return s.usage;
        },
        [&] {
            const Spent r = spending(reference, opts);
            EXPECT_EQ(r.error, "") << name << ": the reference";
            return r.usage;
        },
        times);
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << name << ": " << w.describe();
    }
    return s;
}

}  // namespace blocks

// The callout painter: each tone's text column, its lead-in and whose letters those are, the
// alert's black box and white text, the tip's box, the note's dashes at both paper widths and
// on a screen, the goal's exact bands in the hand-drawn style, mirrored notes, and callouts too
// narrow for their text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "blocks/probe.h"
#include "pil/draw.h"
#include "render/chain.h"
#include "painting.h"

namespace blocks {
namespace {

// Forty short words: every line of them ends within a word of its column's right end.
std::string words() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += i % 2 ? "ab " : "cd ";
    return s + "ef";
}

// The white ink inside the alert's black box, the rounded corners left out: the box's ink
// rows first, then the light pixels in rows and columns clear of the corners.
struct AlertBox {
    InkBox box;    // the black box (every ink of the block)
    InkBox white;  // light pixels inside it, from column `from` on
};
AlertBox alertBox(const Painted& p, int64_t from, int64_t radius) {
    AlertBox a;
    a.box = inkIn(p.img, 0, p.img.W, static_cast<int64_t>(p.y0), static_cast<int64_t>(p.y));
    for (int64_t y = a.box.y0 + radius; y <= a.box.y1 - radius; ++y) {
        for (int64_t x = from; x <= a.box.x1 - radius; ++x) {
            if (p.img.row(y)[x] < 128) continue;
            if (a.white.y0 < 0) a.white.y0 = y;
            a.white.y1 = y;
            if (a.white.x0 < 0 || x < a.white.x0) a.white.x0 = x;
            a.white.x1 = std::max(a.white.x1, x);
        }
    }
    return a;
}

TEST(CalloutPaint, TextColumnsOfEveryTone) {
    // At 80 mm the content is 520 dots wide. Start and width of the text column: the alert's
    // 442 after its icon (484 without, text D(18) in), the tip's 446 from 58, the goal's 480
    // from 26, the note's 484 from 18.
    struct Case {
        const char* name;
        std::string extra;
        int64_t start, width;
        bool alert;
    };
    const Case cases[] = {
        {"alert", "tone: alert", 60, 442, true},
        {"alert without its icon", "tone: alert\n    icon: no-such-icon", 18, 484, true},
        {"tip", "tone: tip\n    title: X", 58, 446, false},
        {"goal", "tone: goal", 26, 480, false},
        {"note", "tone: note\n    align: left", 18, 484, false},
    };
    for (const Case& k : cases) {
        const Painted p = paint("blocks:\n  - type: callout\n    " + k.extra + "\n    text: " + words() + "\n", paper(80));
        ASSERT_EQ(p.right - p.left, 520);
        const int64_t x0 = p.left + k.start, x1 = x0 + k.width;
        int64_t first = 1 << 20, last = -1, lines = 0;
        if (k.alert) {
            const AlertBox a = alertBox(p, p.left + (k.start == 60 ? 50 : 1), 14);
            first = a.white.x0;
            last = a.white.x1 + 1;
            lines = 2;  // several, as the box's height shows below
            EXPECT_GT(a.box.y1 - a.box.y0 + 1, 64 + 29) << k.name;
        } else {
            for (const Drawn& d : p.of("text")) {
                first = std::min(first, d.x0);
                last = std::max(last, d.x1);
                ++lines;
            }
        }
        EXPECT_GE(lines, 2) << k.name;
        // The first letter's side bearing is a dot or two; a line ends within a word and a
        // space of the column's end, never past it.
        EXPECT_GE(first, x0) << k.name;
        EXPECT_LE(first, x0 + 3) << k.name;
        EXPECT_LE(last, x1) << k.name;
        EXPECT_GT(last, x1 - 40) << k.name;
    }
}

TEST(CalloutPaint, LeadInsAndWhoseLettersTheyAre) {
    struct Case {
        const char* name;
        std::string yaml;
        std::string first;  // the first line as drawn, starting with the lead-in
        std::string field;  // the field the probe gives the lead-in's letters; empty: none
        int64_t runes;
    };
    const Case cases[] = {
        {"a tip says Tip", "tone: tip\n    text: Soak the beans.", "Tip: Soak the beans.", "tone", 4},
        {"a tip's own title", "tone: tip\n    title: Heads up\n    text: Soak the beans.",
         "Heads up: Soak the beans.", "title", 8},
        {"a note's title has no colon", "title: Why\n    align: left\n    text: It rests.", "Why It rests.", "title",
         3},
        {"a goal's title", "tone: goal\n    title: Aim\n    text: Run.", "Aim: Run.", "title", 4},
        {"a note without a title", "align: left\n    text: It rests.", "It rests.", "", 0},
        // upper capitalises the text, never the title or the label.
        {"upper leaves the label", "tone: tip\n    upper: true\n    text: soak them.", "Tip: SOAK THEM.", "tone", 4},
        {"upper leaves the title", "tone: goal\n    upper: true\n    title: Aim\n    text: run.", "Aim: RUN.", "title",
         4},
    };
    for (const Case& k : cases) {
        Probe probe;
        Options o = paper(80);
        o.Probe = &probe;
        const Painted p = paint("blocks:\n  - type: callout\n    " + k.yaml + "\n", o);
        const std::vector<Drawn> text = p.of("text");
        ASSERT_FALSE(text.empty()) << k.name;
        // Pieces of a line are joined without their spaces.
        std::string want;
        for (char ch : k.first)
            if (ch != ' ') want += ch;
        std::string got;
        for (char ch : text[0].text)
            if (ch != ' ') got += ch;
        EXPECT_EQ(got, want) << k.name;
        if (k.field.empty()) {
            EXPECT_TRUE(probe.leads.empty()) << k.name;
            continue;
        }
        ASSERT_EQ(probe.leads.size(), 1u) << k.name;
        EXPECT_EQ(probe.leads.begin()->second.field, k.field) << k.name;
        EXPECT_EQ(probe.leads.begin()->second.runes, k.runes) << k.name;
    }
}

// How many pixels of ink the text has, drawn alone in the face at the size.
int64_t inkPixels(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    int64_t n = 0;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) n += im.row(y)[x] < 128;
    return n;
}
int64_t inkPixels(const std::string& text, const std::string& face, double size) {
    pil::Image im = pil::New("L", 600, 80, 255);
    pil::Draw d = pil::NewDraw(im);
    d.Text(10, 60, text, *render::Font(face, size), 0, "ls", 0, -1);
    return inkPixels(im, 0, im.W, 0, im.H);
}

TEST(CalloutPaint, LeadInIsInTheBoldFace) {
    // The tip's lead-in has the ink of the bold face, not of the body face.
    const Options o = paper(80);
    const Painted p = paint("blocks:\n  - type: callout\n    tone: tip\n    title: Heads up\n    text: x\n", o);
    Document doc = Parse("version: 1\nblocks: []\n");
    const Ctx ctx = NewCtx(doc, o);
    const std::vector<Drawn> t = p.of("text");
    ASSERT_EQ(t.size(), 1u);
    const int64_t bold = inkPixels("Heads up:", ctx.Font("bold"), 21);
    const int64_t body = inkPixels("Heads up:", ctx.Font("body"), 21);
    ASSERT_GT(bold, body + body / 10);
    // The line less its last letter, an "x" in the body face.
    const int64_t line = inkPixels(p.img, t[0].x0, t[0].x1, t[0].y0, t[0].y1);
    EXPECT_EQ(line - inkPixels("x", ctx.Font("body"), 21), bold);
}

TEST(CalloutPaint, AlertBoxIsAtLeast64DotsAndCentresItsWhiteText) {
    for (const int64_t mm : {80, 58}) {
        const std::string doc = "blocks:\n  - type: callout\n    tone: alert\n    text: ";
        const Painted one = paint(doc + "Hot.\n", paper(mm));
        const AlertBox a = alertBox(one, one.left + static_cast<int64_t>(D(60, mm)) - 4, static_cast<int64_t>(D(14, mm)));
        // Both corners of the box are inked: D(64) + 1 rows, D(6) below the pen.
        EXPECT_EQ(a.box.y1 - a.box.y0, D(64, mm)) << mm;
        EXPECT_EQ(a.box.y0, kPen + D(6, mm)) << mm;
        EXPECT_EQ(a.box.x0, one.left) << mm;
        EXPECT_EQ(a.box.x1, one.right) << mm;
        EXPECT_EQ(one.y, a.box.y1 + D(10, mm)) << mm;
        // The white text sits in the middle of the box, within a row or two.
        ASSERT_GE(a.white.y0, 0) << mm;
        EXPECT_NEAR(a.white.y0 - a.box.y0, a.box.y1 - a.white.y1, 8) << mm;
        // The icon is white, D(18) in and D(28) square, vertically centred.
        const AlertBox icon = alertBox(one, one.left + static_cast<int64_t>(D(18, mm)), static_cast<int64_t>(D(14, mm)));
        ASSERT_GE(icon.white.x0, 0) << mm;
        EXPECT_LT(icon.white.x0, one.left + D(18, mm) + 4) << mm;
        EXPECT_NEAR(icon.white.y0 - a.box.y0, a.box.y1 - icon.white.y1, 4) << mm;
        // A text of several lines makes the box taller than the text by 2 × D(18) - D(4),
        // which is more than the white ink it holds.
        const Painted three = paint(doc + words() + words() + "\n", paper(mm));
        const AlertBox b = alertBox(three, three.left + static_cast<int64_t>(D(60, mm)), static_cast<int64_t>(D(14, mm)));
        EXPECT_GT(b.box.y1 - b.box.y0, D(64, mm) + 40) << mm;
        EXPECT_GE(b.box.y1 - b.box.y0, b.white.y1 - b.white.y0 + D(32, mm)) << mm;
    }
}

TEST(CalloutPaint, AlertTextMeetsTheHandwritingFloor) {
    // At 58 mm the alert's D(22) is 16 dots; the hand-drawn style's floor sets it at 20 on
    // the alert's own canvas as on the block's (tune hand: 0 turns the floor off).
    const std::string doc = "blocks:\n  - type: callout\n    tone: alert\n    text: Hot hot hot.\n";
    Options off = paper(58, "handwritten");
    off.Tune["hand"] = "0";
    const Painted floored = paint(doc, paper(58, "handwritten"));
    const Painted plain = paint(doc, off);
    const AlertBox a = alertBox(floored, floored.left + 40, 10);
    const AlertBox b = alertBox(plain, plain.left + 40, 10);
    ASSERT_GE(a.white.x0, 0);
    ASSERT_GE(b.white.x0, 0);
    EXPECT_GT(a.white.x1 - a.white.x0, (b.white.x1 - b.white.x0) * 11 / 10);
    EXPECT_TRUE(floored.warnings.empty());
}

TEST(CalloutPaint, UnknownAlertIconWarnsOnceAndTheTextStartsAtThePad) {
    const Painted p = paint("blocks:\n  - type: callout\n    tone: alert\n    icon: nope\n    text: Hot.\n", paper(80));
    EXPECT_EQ(p.warned(), std::vector<std::string>{"no icon \"nope\"; leaving it out (run `scrivlet icons` for the list)"});
    const AlertBox a = alertBox(p, p.left + 1, 14);
    EXPECT_GE(a.white.x0, p.left + 18);
    EXPECT_LE(a.white.x0, p.left + 21);
}

TEST(CalloutPaint, NotesAndGoalsIgnoreTheirIcon) {
    for (const char* tone : {"note", "goal"}) {
        const std::string doc = std::string("blocks:\n  - type: callout\n    tone: ") + tone + "\n    text: Run.\n";
        const Painted plain = paint(doc, paper(80));
        for (const char* icon : {"lightbulb", "no-such-icon"}) {
            const Painted with = paint(doc + "    icon: " + icon + "\n", paper(80));
            EXPECT_TRUE(with.warnings.empty()) << tone << " " << icon;
            EXPECT_EQ(with.img.Bytes(), plain.img.Bytes()) << tone << " " << icon;
        }
    }
}

TEST(CalloutPaint, TipBoxHoldsItsBulbWhateverTheText) {
    const Painted p = paint("blocks:\n  - type: callout\n    tone: tip\n    text: Go.\n", paper(80));
    const InkBox box = inkIn(p.img, 0, p.img.W, kPen, static_cast<int64_t>(p.y));
    // No gap above the box; at least D(74) tall (both corners inked), then D(10) below it.
    EXPECT_EQ(box.y0, kPen);
    EXPECT_GE(box.y1 - box.y0, 74);
    EXPECT_EQ(p.y, box.y1 + 10);
    // The outline is trunc(D(3)) thick along the top, clear of the corners.
    const int64_t mid = (p.left + p.right) / 2;
    EXPECT_LT(p.img.row(kPen + 2)[mid], 128);
    EXPECT_GE(p.img.row(kPen + 3)[mid], 128);
    // The bulb lies inside the box, D(14) in and D(16) down.
    const InkBox bulb = inkIn(p.img, p.left + 5, p.left + 50, kPen + 14, box.y1 - 14);
    EXPECT_GE(bulb.x0, p.left + 14);
    EXPECT_GE(bulb.y0, kPen + 16);
    EXPECT_LE(bulb.y1, kPen + 16 + 30);
}

// A designed length in the options' style.
double dots(const Options& o, double n) {
    Document doc = Parse("version: 1\nblocks: []\n");
    return NewCtx(doc, o).D(n);
}

// Ink and white runs along the note's top edge, between its corners.
std::vector<int64_t> runLengths(const pil::Image& im, int64_t y, int64_t x0, int64_t x1, bool ink) {
    std::vector<int64_t> out;
    int64_t n = 0;
    for (int64_t x = x0; x < x1; ++x) {
        if ((im.row(y)[x] < 128) == ink) {
            ++n;
        } else if (n > 0) {
            out.push_back(n);
            n = 0;
        }
    }
    return out;
}

TEST(CalloutPaint, NoteDashesAtBothWidthsAndOnAScreen) {
    Options screen = paper(80);
    screen.Screen = 3;
    struct Case {
        const char* name;
        Options opts;
        int64_t dash, gap, thick;
    };
    const Case cases[] = {
        {"80 mm", paper(80), 11, 6, 2},
        {"58 mm", paper(58), 8, 4, 2},
        {"screen", screen, 31, 20, 6},
    };
    for (const Case& k : cases) {
        const Painted p = paint("blocks:\n  - type: callout\n    text: Rest it.\n", k.opts);
        const InkBox box = inkIn(p.img, 0, p.img.W, kPen, static_cast<int64_t>(p.y));
        // The box starts D(6) below the pen, at the margin.
        EXPECT_EQ(box.x0, p.left) << k.name;
        const int64_t top = box.y0;
        const std::vector<int64_t> ink = runLengths(p.img, top, p.left, p.right - 40, true);
        const std::vector<int64_t> white = runLengths(p.img, top, p.left, p.right - 40, false);
        ASSERT_GE(ink.size(), 3u) << k.name;
        for (const int64_t n : ink) EXPECT_EQ(n, k.dash) << k.name;
        for (const int64_t n : white) EXPECT_EQ(n, k.gap) << k.name;
        int64_t rows = 0;
        // Clear of the left side's dashes, inside the first top dash.
        while (p.img.row(top + rows)[p.left + k.dash - 2] < 128) ++rows;
        EXPECT_EQ(rows, k.thick) << k.name;
        // The bottom dashes hang below the box's bottom; the pen ends D(6) under it.
        EXPECT_EQ(static_cast<int64_t>(p.y), box.y1 - k.thick + 1 + static_cast<int64_t>(dots(k.opts, 6)))
            << k.name;
    }
}

TEST(CalloutPaint, GoalBandsStayExactWhileItsBarWobbles) {
    const std::string doc = "blocks:\n  - type: callout\n    tone: goal\n    text: Run a mile.\n";
    for (const char* style : {"modern", "handwritten"}) {
        const Painted p = paint(doc, paper(80, style));
        const int64_t top = kPen + 10;
        // Three rows of checkerboard from D(6) past the margin to the far edge: dots every
        // other column, shifted by one from row to row.
        const int64_t x0 = p.left + 6;
        // The bar's own last column is D(6) in; the bands start past it.
        for (int64_t y = top; y < top + 3; ++y) {
            for (int64_t x = x0 + 1; x < p.right; ++x) {
                ASSERT_EQ(p.img.row(y)[x] < 128, (x - x0) % 2 == y % 2) << style << " at " << x << "," << y;
            }
        }
        EXPECT_GE(p.img.row(top)[p.right], 128) << style;
    }
    // The bar is exact in the modern style, a wobbly stroke of the pen in the hand-drawn one:
    // where its ink starts along its rows.
    auto starts = [&](const Painted& p) {
        std::set<int64_t> at;
        for (int64_t y = kPen + 16; y < static_cast<int64_t>(p.y) - 16; ++y) {
            const std::vector<int64_t> ink = runLengths(p.img, y, 0, p.left + 20, true);
            int64_t x = 0;
            while (p.img.row(y)[x] >= 128) ++x;
            at.insert(x);
            EXPECT_EQ(ink.size(), 1u) << y;
        }
        return at;
    };
    EXPECT_EQ(starts(paint(doc, paper(80))), std::set<int64_t>{16});
    EXPECT_GT(starts(paint(doc, paper(80, "handwritten"))).size(), 1u);
}

TEST(CalloutPaint, ARightAlignedNoteIsFlushRightInBothDirections) {
    for (const char* dir : {"ltr", "rtl"}) {
        const Rendered r = Render(Parse(std::string("version: 1\ndir: ") + dir +
                                        "\nblocks:\n  - type: callout\n    align: right\n    text: Rest.\n"),
                                  paper(80));
        const InkBox all = inkIn(r.Page, 0, r.Page.W, 0, r.Page.H);
        // The text's ink, inside the dashes: its right end is D(18) inside the box.
        const InkBox text = inkIn(r.Page, all.x0 + 4, all.x1 - 4, all.y0 + 6, all.y1 - 6);
        EXPECT_GE(text.x1, all.x1 - 18 - 3) << dir;
        EXPECT_LE(text.x1, all.x1 - 18) << dir;
        EXPECT_GT(text.x0, (all.x0 + all.x1) / 2) << dir;
    }
}

TEST(CalloutPaint, TooNarrowForItsTextFailsPlainly) {
    // At 80 mm: the alert needs 79 dots with its icon (78 is too few), the tip 75, the goal
    // 41, a note 37.
    struct Case {
        const char* tone;
        int64_t narrow, enough;
    };
    const Case cases[] = {{"alert", 78, 79}, {"tip", 74, 75}, {"goal", 40, 41}, {"note", 36, 37}};
    for (const Case& k : cases) {
        const std::string doc = std::string("blocks:\n  - type: callout\n    tone: ") + k.tone + "\n    text: Hi.\n";
        try {
            paint(doc, paper(80), Room{.w = k.narrow});
            ADD_FAILURE() << k.tone << " painted at " << k.narrow;
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), std::string("blocks[0]: the ") + k.tone + " callout is " + std::to_string(k.narrow) +
                                    " dots wide: too narrow for its text (give the callout a wider column) [line 3]");
        }
        EXPECT_NO_THROW(paint(doc, paper(80), Room{.w = k.enough})) << k.tone;
    }
}

}  // namespace
}  // namespace blocks

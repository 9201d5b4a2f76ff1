// The row painter: column widths and starts, the rules in the gaps, vertical alignment, what
// a column lets its blocks reach, right to left, tesseract reading the columns in order, and
// the refusals of rows without room.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blocks/layout.h"
#include "painting.h"
#include "picture_files.h"
#include "problems.h"
#include "render/icons.h"
#include "text/format.h"

namespace blocks {
namespace {

// The first row at or below `from` with ink in column x; -1 when none.
int64_t firstInk(const pil::Image& im, int64_t x, int64_t from = 0) {
    for (int64_t y = std::max<int64_t>(from, 0); y < im.H; ++y)
        if (im.row(y)[x] < 128) return y;
    return -1;
}

std::string row(const std::string& keys, const std::string& cols) {
    return "blocks:\n  - {type: row, " + keys + (keys.empty() ? "" : ", ") + "cols: " + cols + "}\n";
}

const std::string kRule = "{type: divider, style: solid}";

// Where the scissors icon's ink starts in its 24-dot box (a mask: ink is light).
int64_t scissorsInk() { return inkColumns(invert(render::Icon("scissors", 24))).first; }

// The worked row: a canvas of 608 with a margin of 16, ratio [2, 1, 1], the default gap.
TEST(RowPaint, WorkedWidthsStartsAndRules) {
    struct Case {
        const char* keys;
        int cols;
        Runs want;  // along a divider's row; a solid divider inks both ends of its box
    };
    const Case cases[] = {
        {"ratio: [2, 1, 1]", 3, {{16, 16 + 268}, {304, 304 + 134}, {458, 458 + 134}}},
        {"ratio: [2, 1, 1], rule: true", 3,
         {{16, 16 + 268}, {293, 294}, {304, 304 + 134}, {447, 448}, {458, 458 + 134}}},
        // A gap of 0 is the default 20; ratio entries of 0 or less count as 1.
        {"ratio: [2, 1, 1], gap: 0", 3, {{16, 16 + 268}, {304, 304 + 134}, {458, 458 + 134}}},
        {"ratio: [2, 0, -4]", 3, {{16, 16 + 268}, {304, 304 + 134}, {458, 458 + 134}}},
        {"ratio: [0, 1]", 2, {{16, 16 + 278}, {314, 314 + 278}}},
        // Each column floored on its own: 185.3 and 370.7 give 185 and 370, the spare dot
        // left at the right end.
        {"ratio: [1, 2]", 2, {{16, 16 + 185}, {221, 221 + 370}}},
        {"gap: 10", 3, {{16, 16 + 185}, {211, 211 + 185}, {406, 406 + 185}}},
    };
    for (const Case& k : cases) {
        std::string cols;
        for (int i = 0; i < k.cols; ++i) cols += (i ? ", [" : "[") + kRule + "]";
        const Painted p = paint(row(k.keys, "[" + cols + "]"), paper(80), Room{576, 16, 0});
        ASSERT_EQ(p.img.W, 608);
        const int64_t y = firstInk(p.img, 100, static_cast<int64_t>(p.y0));
        ASSERT_GE(y, 0) << k.keys;
        EXPECT_EQ(runsAcross(p.img, y), k.want) << k.keys;
    }
}

// The rules stand from the pen row down to the tallest column's bottom (both ends inked), a
// screen unit either side of the gap's middle; a single column has no gap and no rule.
TEST(RowPaint, RulesSpanTheRowAndSingleColumnsHaveNone) {
    const std::string cols = "[[{type: spacer, size: 60}], [{type: spacer, size: 30}]]";
    const Painted p = paint(row("rule: true", cols), paper(80), Room{576, 16, 0});
    const int64_t mid = 16 + 278 + 10;  // (576 - 20) / 2 = 278 wide
    EXPECT_EQ(p.y - p.y0, 60);
    EXPECT_EQ(firstInk(p.img, mid), static_cast<int64_t>(p.y0));
    int64_t last = -1;
    for (int64_t y = 0; y < p.img.H; ++y)
        if (p.img.row(y)[mid] < 128) last = y;
    EXPECT_EQ(last, static_cast<int64_t>(p.y0) + 60);
    EXPECT_EQ(runsAcross(p.img, static_cast<int64_t>(p.y0) + 5), (Runs{{mid - 1, mid}}));

    const Painted one = paint(row("rule: true", "[[" + kRule + "]]"), paper(80), Room{576, 16, 0});
    const Painted plain = paint(row("", "[[" + kRule + "]]"), paper(80), Room{576, 16, 0});
    EXPECT_EQ(one.img.Bytes(), plain.img.Bytes());
    EXPECT_EQ(runsAcross(one.img, firstInk(one.img, 100)), (Runs{{16, 16 + 576}}));

    // On a screen page the rule is a screen unit either side of the middle.
    Options screen = paper(80);
    screen.Screen = 3;
    const Painted s = paint(row("rule: true", cols), screen, Room{1728, 48, 0});
    const int64_t smid = 48 + (1728 - 60) / 2 + 30;
    EXPECT_EQ(runsAcross(s.img, static_cast<int64_t>(s.y0) + 5), (Runs{{smid - 3, smid + 2}}));
}

// Columns of unequal height: the row takes the tallest; the others stand at the top, the
// middle (the whole part of the pen row plus half the difference) or the bottom.
TEST(RowPaint, VerticalAlignment) {
    const std::string cols = "[[{type: spacer, size: 101}], [" + kRule + "]]";
    int64_t top[3] = {};
    const char* aligns[] = {"top", "middle", "bottom"};
    for (int i = 0; i < 3; ++i) {
        const Painted p = paint(row(std::string("valign: ") + aligns[i], cols), paper(80), Room{576, 16, 0});
        EXPECT_EQ(p.y - p.y0, 101) << aligns[i];
        top[i] = firstInk(p.img, 400) - static_cast<int64_t>(p.y0);
    }
    // The divider's image is h high, with its rule at top[0] in it.
    const int64_t diff = top[2] - top[0];  // 101 - h
    EXPECT_GT(diff, 0);
    EXPECT_EQ(top[1] - top[0], diff / 2);
}

// What a column lets its blocks reach: a cut or a frame in a row stays inside its column.
TEST(RowPaint, BlocksInAColumnNeverReachTheMargin) {
    struct Case {
        const char* col;
        int64_t mm;
        int64_t left;  // the page's first ink column
    };
    const Case cases[] = {
        {"[{type: frame, style: double, blocks: [Inside]}]", 80, 28},
        {"[{type: frame, style: double, bleed: 50, blocks: [Inside]}]", 58, 24},
        {"[{type: cut}]", 80, 28 + 4 + scissorsInk()},
        {"[{type: kicker, text: Bar, style: bar}]", 80, 28},
    };
    for (const Case& k : cases) {
        const std::string doc = text::Format("blocks:\n  - {type: row, cols: [%s, [Other]]}\n", k.col);
        const auto [left, right] = pageInk(doc, paper(k.mm));
        EXPECT_EQ(left, k.left) << k.col << " " << k.mm;
    }
    // The second column (250 wide from 298): dashes from 36 every 15 before 246, the last
    // from 231 to 240.
    const pil::Image page = Render(Parse("version: 1\nblocks:\n  - {type: row, cols: [[a], [{type: cut}]]}\n"),
                                   paper(80)).Page;
    EXPECT_EQ(inkCols(page).second, 298 + 240);
}

TEST(RowPaint, Refusals) {
    EXPECT_EQ(problems("blocks:\n  - {type: row, gap: -1, cols: [[a], [b]]}\n"),
              "blocks[0].gap: -1 is negative (use 0 or more dots) [line 2]");
    EXPECT_EQ(problems("blocks:\n  - {type: row, cols: [[a], [b]], ratio: [3]}\n"),
              "blocks[0].ratio: has 1 numbers for 2 columns [line 2]");
    struct Case {
        const char* row;
        const char* want;
    };
    const Case cases[] = {
        {"{type: row, ratio: [1e15, 1], cols: [[a], [b]]}",
         "blocks[0]: cols[1] would be 0 dots wide; the row has 500 dots for 2 columns"},
        {"{type: row, gap: 20000, cols: [[a], [b]]}",
         "blocks[0]: cols[0] would be -9740 dots wide; the row has -19480 dots for 2 columns"},
        // In a frame: the frame's inner width, 472.
        {"{type: frame, blocks: [{type: row, gap: 500, cols: [[a], [b]]}]}",
         "blocks[0].blocks[0]: cols[0] would be -14 dots wide; the row has -28 dots for 2 columns"},
    };
    for (const Case& k : cases) {
        try {
            Render(Parse(std::string("version: 1\nblocks:\n  - ") + k.row + "\n"), paper(80));
            ADD_FAILURE() << k.row;
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), std::string(k.want) + " (use a smaller gap, fewer columns or a less uneven ratio) [line 3]");
        }
    }
}

// The words tesseract reads on a page, in reading order.
std::string ocr(const pil::Image& page) {
    PictureDir d;
    d.put("page.png", PNG(page));
    const std::string cmd = "/usr/bin/python3 " + std::string(SCRIVLET_SOURCE_DIR) +
                            "/tests/blocks/pictures_pillow.py ocr " + d.path("page.png") + " " + d.path("page.txt");
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "tesseract failed (tools/setup-deps installs it)";
    std::istringstream in(d.read("page.txt"));
    std::string words, w;
    while (in >> w) words += (words.empty() ? "" : " ") + w;
    return words;
}

// Two columns read in order: the first on the left, or on the right in a right-to-left
// document, its words upright either way.
TEST(RowPaint, TesseractReadsTheColumnsInOrder) {
    for (const char* dir : {"ltr", "rtl"}) {
        const std::string doc = std::string("version: 1\ndir: ") + dir +
                                "\nblocks:\n  - {type: row, rule: true, cols: [[{type: text, text: Morning coffee, "
                                "size: l}], [{type: text, text: Evening walk, size: l}]]}\n";
        const std::string words = ocr(Render(Parse(doc), paper(80)).Page);
        const size_t morning = words.find("Morning coffee"), evening = words.find("Evening walk");
        ASSERT_NE(morning, std::string::npos) << words;
        ASSERT_NE(evening, std::string::npos) << words;
        if (std::string(dir) == "ltr") EXPECT_LT(morning, evening) << words;
        else EXPECT_GT(morning, evening) << words;
    }
}

}  // namespace
}  // namespace blocks

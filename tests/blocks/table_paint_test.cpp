// The table painter: its lengths at 80 and 58 mm, numeric columns found by their cells, set in
// the monospace faces and sharing a right edge, the first text column's stretch and narrowing,
// explicit sides through mirroring, the rules and the total; and the rows check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/lists.h"
#include "blocks/paint.h"
#include "painting.h"
#include "problems.h"
#include "style/style.h"
#include "text/format.h"

namespace blocks {
namespace {

std::string table(const std::string& keys) { return "blocks:\n  - type: table\n" + keys; }

const std::string kCafe = "    columns: [Item, Qty, Price]\n    rows: [[Coffee, 2, '7.00'], [Bagel, 1, '3.50']]\n";

// Rows where ink runs from the left content edge to the right one: the solid rules.
std::vector<int64_t> solidRows(const Painted& p) {
    std::vector<int64_t> out;
    for (int64_t y = 0; y < p.img.H; ++y) {
        const InkBox b = inkIn(p.img, p.left, p.right + 1, y, y + 1);
        if (b.x0 == p.left && b.x1 == p.right) {
            bool solid = true;
            for (int64_t x = p.left; x <= p.right && solid; ++x) solid = p.img.row(y)[x] < 128;
            if (solid) out.push_back(y);
        }
    }
    return out;
}

TEST(TablePaint, LengthsAtBothWidths) {
    struct Case {
        int64_t mm;
        const char* style;
        double rowH;  // one line of body text: size x 1.3, the hand face drawn at 20 at least
    };
    const Case cases[] = {{80, "modern", 26}, {58, "modern", 18}, {80, "handwritten", 26}, {58, "handwritten", 26}};
    for (const Case& k : cases) {
        const Options o = paper(k.mm, k.style);
        const Painted p = paint(table(kCafe + "    total: [Total, 3, '10.50']\n"), o);
        auto d = [&](double n) { return D(n, k.mm); };
        const double headerBase = kPen + d(8) + d(6) + d(16);
        const std::string bold = style::Get(k.style, k.mm).Font("", "bold");
        for (int j : {0, 2}) {  // ITEM and PRICE: capitals on the baseline
            const Drawn h = p.of(text::Format("columns[%d].text", j)).at(0);
            EXPECT_NEAR(h.y1, headerBase, 1) << k.style << k.mm << j;
            EXPECT_NEAR(h.h(), drawnCap(bold, d(16), o), 1) << k.style << k.mm << j;
        }
        EXPECT_EQ(p.of("columns[0].text")[0].text, "ITEM");
        // The two solid rules: under the header and over the total, D(2) thick.
        const std::vector<int64_t> solid = solidRows(p);
        const double rule1 = headerBase + d(8);
        const double body = rule1 + d(2) + d(4);
        const double dotted = body + k.rowH + d(3);
        const double rule2 = dotted + 1 + d(3) + k.rowH + d(4);
        std::vector<int64_t> want;
        for (double y : {rule1, rule2})
            for (int i = 0; i < d(2); ++i) want.push_back(static_cast<int64_t>(y) + i);
        if (k.style[0] == 'm') {
            EXPECT_EQ(solid, want) << k.style << k.mm;  // the hand-drawn pen wobbles
        }
        EXPECT_EQ(p.y, rule2 + d(2) + d(4) + k.rowH + d(8)) << k.style << k.mm;
        // One dotted rule, between the body rows: discs of P(1) every 7 dots.
        const int64_t dy = static_cast<int64_t>(dotted);
        if (k.style[0] == 'm') {
            EXPECT_EQ(inkIn(p.img, p.left, p.left + 7, dy, dy + 1).x0, p.left) << k.mm;
            EXPECT_EQ(inkIn(p.img, p.left + 3, p.left + 7, dy, dy + 1).x0, -1) << k.mm;
            EXPECT_EQ(inkIn(p.img, p.left + 7, p.left + 8, dy, dy + 1).x0, p.left + 7) << k.mm;
        }
    }
}

TEST(TablePaint, NumericCells) {
    struct Case {
        const char* cell;
        bool numeric;
    };
    const Case cases[] = {
        {"-5", true}, {"+1,200.50", true}, {"€3", true}, {"12 %", true}, {"3x", true}, {"2×", true},
        {"500 g", true}, {"1.5 kg", true}, {"250 ml", true}, {"...", true}, {"−5", true}, {"−€3", true},
        {"£3", true}, {"¥1000", true}, {"3€", true}, {"$ 5", true}, {"5 l", true}, {" 7 ", true},
        {"\u00a07\u2003", true},  // trimmed of Unicode white space
        {"1/2", false}, {"10:30", false}, {"n/a", false}, {"5 pcs", false}, {"3,-", false},
        {"7\u00a0%", false},       // no-break space between: \s is ASCII
        {"\u0663", false},         // an Arabic-Indic digit: \d is ASCII
        {"5 L", false}, {"5  g", false}, {"--5", false}, {"", false}, {"€", false}, {"x", false},
    };
    for (const Case& k : cases) EXPECT_EQ(numericCell(k.cell), k.numeric) << "'" << k.cell << "'";
}

TEST(TablePaint, NumericColumnsAreMonoAndRight) {
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            const Painted p = paint(table(kCafe), paper(mm, style));
            const bool modern = style[0] == 'm';
            // Qty and Price: mono, right aligned, sharing a right ink edge with their header.
            for (int j : {1, 2}) {
                const Drawn a = p.of(text::Format("rows[0][%d]", j)).at(0);
                const Drawn b = p.of(text::Format("rows[1][%d]", j)).at(0);
                const Drawn h = p.of(text::Format("columns[%d].text", j)).at(0);
                EXPECT_NEAR(a.x1, b.x1, 1) << style << mm << j;
                EXPECT_NEAR(a.x1, h.x1, modern ? 2 : 3) << style << mm << j;
                if (j == 2) {  // 7.00 is wider in the monospace face
                    const int64_t w = a.x1 - a.x0;
                    EXPECT_LT(std::abs(w - inkWidth(a.text, "mono", D(20, mm))),
                              std::abs(w - inkWidth(a.text, "sans", D(20, mm))))
                        << a.text;
                }
            }
            // The last column ends at R, and Item takes all the spare width: its cells at L.
            EXPECT_NEAR(p.of("rows[0][2]").at(0).x1, p.right, 2) << style << mm;
            EXPECT_NEAR(p.of("rows[0][0]").at(0).x0, p.left, 2) << style << mm;
            EXPECT_NEAR(p.of("columns[0].text").at(0).x0, p.left, 2) << style << mm;
            if (modern) {
                const Drawn coffee = p.of("rows[0][0]").at(0);
                EXPECT_NEAR(coffee.x1 - coffee.x0, inkWidth("Coffee", "sans", D(20, mm)), 3);
            }
        }
    }
    // One cell that isn't a number makes its column a text column; blank cells don't count;
    // a column of blank cells is text.
    const Painted p = paint(table("    columns: [A, B, C, D]\n"
                                  "    rows: [[x, '1', '1', ''], [y, 'n/a', '', ' '], [z, '3', '22', '']]\n"));
    EXPECT_NEAR(p.of("rows[0][1]").at(0).x0, p.of("rows[1][1]").at(0).x0, 3);  // left aligned: text
    EXPECT_NEAR(p.of("rows[0][2]").at(0).x1, p.of("rows[2][2]").at(0).x1, 1);  // right aligned: numbers
    EXPECT_NE(p.of("rows[0][2]").at(0).x0, p.of("rows[2][2]").at(0).x0);
}

TEST(TablePaint, AllNumericTablesAreNotStretched) {
    const Painted p = paint(table("    columns: [A, B]\n    rows: [['1', '2'], ['33', '44']]\n"));
    // Each column as wide as its widest text; the table starts at L and stops short of R.
    const Drawn b = p.of("rows[1][1]").at(0);
    EXPECT_LT(b.x1, p.left + 120);
    EXPECT_NEAR(p.of("rows[1][0]").at(0).x0, p.left, 2);
    const std::vector<int64_t> solid = solidRows(p);
    EXPECT_FALSE(solid.empty()) << "the rules still run from L to R";
}

TEST(TablePaint, TheFirstTextColumnGivesRoomBack) {
    const std::string long_ = "A long description of the thing bought that cannot fit on one line of paper at all";
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(table("    columns: [Qty, Item, Note, Price]\n    rows: [['2', '" + long_ +
                                      "', short, '7.00'], ['1', Tea, tea, '3.50']]\n"),
                                paper(mm));
        // Item wraps; Note (a later text column) keeps its width; numbers stay on the first line.
        const std::vector<Drawn> item = p.of("rows[0][1]");
        ASSERT_GT(item.size(), 1u);
        const Drawn qty = p.of("rows[0][0]").at(0), price = p.of("rows[0][3]").at(0), note = p.of("rows[0][2]").at(0);
        for (const char* cell : {"rows[0][0]", "rows[0][2]", "rows[0][3]"}) {
            ASSERT_EQ(p.of(cell).size(), 1u) << cell;
            EXPECT_LT(p.of(cell)[0].y0, item[1].y0) << cell;
        }
        // The next row starts below the tallest cell.
        EXPECT_GT(p.of("rows[1][1]").at(0).y0, item.back().y1);
        for (const Drawn& d : item) EXPECT_LT(d.x1, note.x0);
        EXPECT_NEAR(price.x1, p.right, 2);
        EXPECT_TRUE(p.warnings.empty());
    }
    // Never below D(60): a table whose other columns are too wide runs past R, and says so.
    const std::string wide = "123456789012345678901234567890";
    const Painted w = paint(table("    columns: [Item, A, B]\n    rows: [[Tea, '" + wide + "', '" + wide + "']]\n"));
    render::Canvas probe(576, 0, 16, 1);
    const double num = probe.Measure(wide, "mono", 20, 0);
    const double total = 60 + 16 + num + 16 + num;
    ASSERT_GT(total, 520);
    EXPECT_EQ(w.warned(), std::vector<std::string>{text::Format(
                              "the table is %d dots wide but only 520 fit; it runs past the edge",
                              static_cast<int64_t>(std::ceil(total)))});
    const Drawn tea = w.of("rows[0][0]").at(0), a = w.of("rows[0][1]").at(0);
    EXPECT_NEAR(a.x0 - tea.x0, 60 + 16, 2);
}

// The warnings about headers (a table too wide is said apart from them).
std::vector<std::string> headerWarnings(const Painted& p) {
    std::vector<std::string> out;
    for (const std::string& w : p.warned())
        if (w.find("header") != std::string::npos) out.push_back(w);
    return out;
}

// A header wider than its narrowed column is cut with "…" to the column, so its ink never
// reaches the next header ("PRODUCTSKU"), and the warning names both.
TEST(TablePaint, AHeaderWiderThanItsColumnIsCutAndSaid) {
    const std::string code = "ABC-1234567-XYZ-0001-LONG", name = "Stoneware mug, glazed";
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(table("    columns: [Product, SKU, Name]\n    rows: [[Mug, '" + code + "', '" + name +
                                      "']]\n"),
                                paper(mm));
        const Drawn product = p.of("columns[0].text").at(0), sku = p.of("columns[1].text").at(0);
        ASSERT_GT(product.text.size(), 3u);
        EXPECT_EQ(product.text.substr(product.text.size() - 3), "…") << product.text;
        EXPECT_EQ(product.text.substr(0, 2), "PR") << product.text;
        // The column is the narrowing floor; the cut header stays inside it, the gap stays white.
        EXPECT_LE(product.x1, p.left + D(60, mm) + 1) << mm;
        EXPECT_GE(sku.x0 - product.x1, D(16, mm) - 2) << mm;
        EXPECT_EQ(sku.text, "SKU");
        EXPECT_EQ(headerWarnings(p), std::vector<std::string>{text::Format(
                                         "the headers \"PRODUCT\" and \"SKU\" would overlap; \"PRODUCT\" is cut to "
                                         "%q to fit its column of %d dots",
                                         product.text, static_cast<int64_t>(D(60, mm)))})
            << mm;
    }
    // The last column cut: said without a neighbour.
    const Painted last = paint(table("    columns: [Quantities, Description]\n"
                                     "    rows: [['1234567890123456789012345678901234567890', Mug]]\n"));
    const Drawn d = last.of("columns[1].text").at(0);
    EXPECT_EQ(d.text.substr(d.text.size() - 3), "…") << d.text;
    EXPECT_EQ(headerWarnings(last), std::vector<std::string>{text::Format(
                                        "the header \"DESCRIPTION\" is wider than its column of 60 dots; it is cut "
                                        "to %q",
                                        d.text)});
    // Headers that fit are left whole and unsaid.
    const Painted fits = paint(table(kCafe));
    EXPECT_EQ(fits.of("columns[0].text").at(0).text, "ITEM");
    EXPECT_TRUE(fits.warnings.empty());
}

TEST(TablePaint, ColumnsPastTheCanvasAreCutWithTheWarning) {
    // 300 columns of one letter: some 9,000 dots of them on 520.
    std::string columns, cells;
    for (int j = 0; j < 300; ++j) {
        columns += (j ? ", " : "") + std::string(1, char('a' + j % 26));
        cells += (j ? ", " : "") + std::to_string(j % 10);
    }
    const Painted p = paint(table("    columns: [" + columns + "]\n    rows: [[" + cells + "], [" + cells + "]]\n"));
    size_t shown = 0;
    while (!p.of(text::Format("columns[%d].text", shown)).empty()) ++shown;
    ASSERT_GT(shown, 5u);
    ASSERT_LT(shown, 40u);
    // Every column that starts on the canvas is drawn, header and cells; none after it.
    EXPECT_LT(p.of(text::Format("columns[%d].text", shown - 1)).at(0).x0, p.img.W);
    for (size_t j = 0; j < 300; ++j)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(p.of(text::Format("rows[%d][%d]", i, j)).size(), j < shown ? 1u : 0u) << i << " " << j;
    EXPECT_TRUE(p.of(text::Format("columns[%d].text", shown + 1)).empty());
    // Its whole width is still told.
    ASSERT_EQ(p.warned().size(), 1u);
    const std::string w = p.warned()[0];
    EXPECT_GT(std::stol(w.substr(std::string("the table is ").size())), 8000) << w;
    EXPECT_NE(w.find(" dots wide but only 520 fit; it runs past the edge"), std::string::npos) << w;
}

TEST(TablePaint, AlignmentsAndMirroring) {
    // The numeric column N's cell "1" under a wide total, for each alignment: where it starts.
    auto start = [](const std::string& align, bool rtl) {
        const std::string col = align.empty() ? "N" : "{text: N, align: " + align + "}";
        const std::string doc = std::string("version: 1\n") + (rtl ? "dir: rtl\n" : "") +
                                "blocks:\n  - type: table\n    columns: [Name, " + col +
                                "]\n    rows: [[a, '1']]\n    total: [b, '2222222']\n";
        const Rendered r = Render(Parse(doc), paper(80));
        // Between the two solid rules, on the side of the page where N prints.
        std::vector<int64_t> rules;
        for (int64_t y = 0; y < r.Page.H; ++y) {
            const InkBox row = inkIn(r.Page, 28, 548, y, y + 1);
            if (row.x0 == 28 && row.x1 == 547) rules.push_back(y);
        }
        EXPECT_GE(rules.size(), 2u);
        const int64_t x0 = rtl ? 0 : 400, x1 = rtl ? 176 : 576;
        return inkIn(r.Page, x0, x1, rules.front() + 3, rules.back() - 1).x0;
    };
    for (bool rtl : {false, true}) {
        const int64_t left = start("left", rtl), right = start("right", rtl), def = start("", rtl), centre = start("center", rtl);
        EXPECT_GT(right - left, 40) << rtl;
        EXPECT_GT(centre, left + 10) << rtl;
        EXPECT_LT(centre, right - 10) << rtl;
        // The default follows the reading direction: right, or left once mirrored.
        EXPECT_EQ(def, rtl ? left : right) << rtl;
    }
}

TEST(TablePaint, RulesTotalAndMarkup) {
    // Without lines: no dotted rule; a single row never has one.
    const Painted lines = paint(table(kCafe));
    const Painted none = paint(table(kCafe + "    lines: false\n"));
    const Painted one = paint(table("    columns: [Item, Qty]\n    rows: [[Coffee, 2]]\n"));
    auto dottedRows = [](const Painted& p) {
        // Bands of rows with ink at L and L + 7 and white between.
        int n = 0;
        bool in = false;
        for (int64_t y = 0; y < p.img.H; ++y) {
            const uint8_t* row = p.img.row(y);
            const bool dots = row[p.left] < 128 && row[p.left + 4] >= 128 && row[p.left + 7] < 128;
            if (dots && !in) ++n;
            in = dots;
        }
        return n;
    };
    EXPECT_EQ(dottedRows(lines), 1);
    EXPECT_EQ(dottedRows(none), 0);
    EXPECT_EQ(dottedRows(one), 0);
    EXPECT_EQ(none.y, lines.y - (3 + 1 + 3));
    // No total: one solid rule. A total: a second one, and its cells in bold and mono.bold,
    // measured for the widths.
    EXPECT_EQ(solidRows(lines).size(), 2u);  // one rule of D(2) rows
    const Painted total = paint(table(kCafe + "    total: [Total, 3, '10000.50', ignored]\n"));
    EXPECT_EQ(solidRows(total).size(), 4u);
    const Drawn t0 = total.of("total[0]").at(0), t2 = total.of("total[2]").at(0);
    EXPECT_NEAR(t0.x1 - t0.x0, inkWidth("Total", "sans-bold", 20), 1);
    EXPECT_NEAR(t2.x1 - t2.x0, inkWidth("10000.50", "mono-bold", 20), 1);
    EXPECT_TRUE(total.of("total[3]").empty());
    EXPECT_LT(total.of("columns[1].text").at(0).x0, lines.of("columns[1].text").at(0).x0);
    // Markup: read in text cells, printed as written in a numeric column.
    const Painted m = paint(table("    columns: [A, B]\n    rows: [['**big** deal', '1']]\n    total: [x, '**2**']\n"));
    EXPECT_EQ(m.of("rows[0][0]").at(0).text, "bigdeal");  // the words drawn, without the space
    EXPECT_EQ(m.of("total[1]").at(0).text, "**2**");
    // upper has no effect; headers are always capitals; labels and dates are filled in.
    const Painted up = paint(table("    upper: true\n    columns: [Day]\n    rows: [['{date:+1d}']]\n"), paper(80));
    EXPECT_EQ(up.of("columns[0].text").at(0).text, "DAY");
    EXPECT_EQ(up.of("rows[0][0]").at(0).text, "Wed17Dec2025");
}

TEST(TablePaint, ShortRowsAndNoColumns) {
    // A row of fewer cells paints the rest blank.
    const Painted p = paint(table("    columns: [A, B, C]\n    rows: [[x, y], [x, y, z]]\n"));
    EXPECT_TRUE(p.of("rows[0][2]").empty());
    EXPECT_EQ(p.of("rows[1][2]").at(0).text, "z");
    // No columns at all: the header rule alone.
    const Painted n = paint(table("    columns: []\n    rows: [[]]\n"));
    EXPECT_EQ(solidRows(n).size(), 2u);  // D(2) rows
    EXPECT_TRUE(n.texts.empty());
}

TEST(TableCheck, RowsOfTooManyCells) {
    EXPECT_EQ(problems("blocks:\n  - type: table\n    columns: [A, B, C]\n    rows:\n      - [1, 2, 3, 4]\n"
                       "      - [1, 2]\n      - [1, 2, 3, 4, 5]\n    total: [1, 2, 3, 4, 5, 6]\n"),
              "blocks[0].rows[0]: has 4 cells but there are 3 columns [line 5]\n"
              "blocks[0].rows[2]: has 5 cells but there are 3 columns [line 7]");
    // A row too long for a list gets the same message beside the list's.
    const std::string two = "blocks:\n  - type: table\n    columns: [A, B, C]\n    rows:\n      - [a, b]\n      - [1]\n";
    EXPECT_EQ(grownProblems(two, "blocks[0].rows[1]", 10000),
              "blocks[0].rows[1]: more than 10000 items [line 6]\n"
              "blocks[0].rows[1]: has 10001 cells but there are 3 columns [line 6]");
    // Other problems of the block still keep the check quiet for ordinary rows.
    EXPECT_EQ(problems("blocks:\n  - {type: table, columns: [A], rows: [[1, 2]], sizes: 3}\n"),
              "blocks[0].sizes: unknown field (did you mean size?) [line 2]");
}

}  // namespace
}  // namespace blocks

// The line-items painter: the shop receipt's texts and rules, the header's two looks and its
// count, the extras and the printed total, the switches, wrapping names, the chip row beside
// the unit price, the probe fields, the 58 mm sizes and the block's upper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/commerce.h"
#include "blocks/render.h"
#include "painting.h"

namespace blocks {
namespace {

// The texts drawn under the field, top to bottom, their blank pieces left out (a tracked text
// is drawn letter by letter, so its spaces draw nothing).
std::vector<std::string> texts(const Painted& p, const std::string& field) {
    std::vector<std::string> out;
    for (const Drawn& d : p.of(field)) {
        std::string t = d.text;
        std::erase(t, ' ');
        out.push_back(t);
    }
    return out;
}

using Texts = std::vector<std::string>;

const char* kShop =
    "blocks:\n"
    "  - type: line-items\n"
    "    currency: $\n"
    "    shipping: 4.5\n"
    "    discount: 5\n"
    "    tax: 3.21\n"
    "    items:\n"
    "      - {name: Paper rolls, meta: 80 mm thermal, badge: 10 pack, chips: [Bestseller], price: 24.99}\n"
    "      - {name: Sticker sheet, variant: Glossy, price: 6}\n"
    "      - {name: Penny sleeves, qty: 3, price: 1.25}\n";

// Rows whose ink crosses the block from margin to margin: each run of such rows as its first
// row and whether it is solid (every column inked) or dotted.
struct Rule {
    int64_t y;
    bool solid;
};
std::vector<Rule> rules(const Painted& p, int64_t from) {
    std::vector<Rule> out;
    bool in = false;
    for (int64_t y = from; y < p.img.H; y++) {
        int64_t n = 0;
        for (int64_t x = p.left; x < p.right; x++) n += isDark(p.img, x, y);
        const int64_t w = p.right - p.left;
        const bool across = n * 10 > w * 4 && isDark(p.img, p.left + 1, y) + isDark(p.img, p.left + 2, y) >= 1 &&
                            isDark(p.img, p.right - 2, y) + isDark(p.img, p.right - 3, y) >= 1;
        if (across && !in) out.push_back({y, n == w});
        in = across;
    }
    return out;
}

TEST(LineItems, TheShopReceipt) {
    const Painted p = paint(kShop, paper(80));
    EXPECT_EQ(texts(p, "header"), Texts{"ITEM·5ITEMSPRICE"});
    EXPECT_EQ(texts(p, "items[0].name"), Texts{"Paperrolls"});
    EXPECT_EQ(texts(p, "items[0].price"), Texts{"$24.99"});
    EXPECT_EQ(texts(p, "items[0].meta"), Texts{"80mmthermal"});
    EXPECT_EQ(texts(p, "items[0].badge"), Texts{"10pack"});
    EXPECT_EQ(texts(p, "items[0].chips[0]"), Texts{"Bestseller"});
    EXPECT_EQ(texts(p, "items[1].price"), Texts{"$6.00"});
    EXPECT_EQ(texts(p, "items[1].variant"), Texts{"Glossy"});
    EXPECT_EQ(texts(p, "items[2].price"), (Texts{"$3.75", "$1.25ea"}));
    EXPECT_EQ(texts(p, "items[2].qty"), Texts{"QTY3"});
    EXPECT_TRUE(p.of("items[1].qty").empty());
    EXPECT_EQ(texts(p, "totals"), Texts{"Subtotal$34.74"});
    EXPECT_EQ(texts(p, "shipping"), Texts{"Shipping$4.50"});
    EXPECT_EQ(texts(p, "discount"), Texts{"Discount−$5.00"});
    EXPECT_EQ(texts(p, "tax"), Texts{"Tax$3.21"});
    EXPECT_EQ(texts(p, "total"), Texts{"TOTAL$37.45"});
    EXPECT_TRUE(p.warned().empty());

    // Dotted rules between the three lines only, then the solid rule over the totals; the
    // unit price sits under the amount, ending at the right edge like it.
    const std::vector<Rule> r = rules(p, p.of("items[0].name")[0].y0);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].solid);
    EXPECT_FALSE(r[1].solid);
    EXPECT_TRUE(r[2].solid);
    EXPECT_LT(p.of("items[0].name")[0].y1, r[0].y);
    EXPECT_GT(p.of("items[1].name")[0].y0, r[0].y);
    EXPECT_GT(p.of("items[2].name")[0].y0, r[1].y);
    EXPECT_GT(p.of("totals")[0].y0, r[2].y);
    const auto price = p.of("items[2].price");
    EXPECT_NEAR(price[0].x1, p.right, 2);
    EXPECT_NEAR(price[1].x1, p.right, 2);
    // The badge and the chip share one row under the meta line.
    const Drawn badge = p.of("items[0].badge")[0], chip = p.of("items[0].chips[0]")[0];
    EXPECT_GT(badge.y0, p.of("items[0].meta")[0].y1);
    EXPECT_LT(badge.x1, chip.x0);
    EXPECT_LT(badge.y0, chip.y1);
    EXPECT_LT(chip.y0, badge.y1);
}

TEST(LineItems, TheAmountSitsBesideTheNamesFirstLine) {
    const Painted p = paint("blocks:\n  - type: line-items\n    items:\n      - {name: 'A name long enough to wrap "
                            "over two or even three lines of the column', meta: Below, price: 12}\n",
                            paper(80));
    const auto name = p.of("items[0].name");
    ASSERT_GE(name.size(), 2u);
    const Drawn amount = p.of("items[0].price")[0];
    // Same baseline: the digits' bottoms line up with the first line's capitals, not the last.
    EXPECT_NEAR(amount.y1, name[0].y1, 1);
    EXPECT_LT(name[0].x1, amount.x0 - 14 + 1);
    EXPECT_GT(p.of("items[0].meta")[0].y0, name.back().y1 + 2);
}

TEST(LineItems, HeaderLooks) {
    struct Case {
        const char* knockout;
        bool band;
    };
    const Case cases[] = {{"", false}, {"20", false}, {"0", true}};
    for (const Case& k : cases) {
        Options o = paper(80);
        if (*k.knockout != 0) o.Tune = {{"knockout", k.knockout}};
        const Painted p = paint("blocks:\n  - {type: line-items, items: [{name: A, price: 1}]}\n", o);
        const Drawn label = p.of("header")[0];
        const int64_t top = kPen + 4;
        // The band is black around the labels; the dark look prints them black over a bar of
        // max(3, D(3)) rows at the band's bottom.
        EXPECT_EQ(isDark(p.img, p.left + 6, (label.y0 + label.y1) / 2), k.band) << k.knockout;
        EXPECT_EQ(isDark(p.img, (p.left + p.right) / 2, top + 36 - 1), true) << k.knockout;
        EXPECT_EQ(isDark(p.img, (p.left + p.right) / 2, top + 36 - 4), k.band) << k.knockout;
        EXPECT_EQ(isDark(p.img, (p.left + p.right) / 2, top + 36 - 3), true) << k.knockout;
        EXPECT_NEAR(label.x0, p.left + (k.band ? 14 : 0), 2) << k.knockout;
        EXPECT_NEAR(label.x1, p.right - (k.band ? 14 : 0), 2) << k.knockout;
        EXPECT_EQ(p.of("items[0].name")[0].y0 > top + 36 + 12, true);
    }
}

TEST(LineItems, ThePieceCount) {
    struct Case {
        const char* lang;
        const char* items;
        const char* want;
    };
    const Case cases[] = {
        {"en", "[{name: A, qty: 2, price: 1}, {name: B, qty: 0, price: 1}, {name: C, price: 1}]",
         "ITEM·4ITEMSPRICE"},
        {"en", "[{name: A, qty: -3}]", "ITEM·1ITEMPRICE"},
        {"en", "[A]", "ITEM·1ITEMPRICE"},
        {"en", "[{name: A, qty: 21}]", "ITEM·21ITEMSPRICE"},
        {"en", "[]", "ITEM·0ITEMSPRICE"},
        {"el", "[{name: A, qty: 2}]", "ΕΙΔΟΣ·2ΕΙΔΗΤΙΜΗ"},
    };
    for (const Case& k : cases) {
        const Painted p = paint(std::string("lang: ") + k.lang + "\nblocks:\n  - {type: line-items, items: " + k.items +
                                "}\n",
                                paper(80));
        EXPECT_EQ(texts(p, "header")[0], k.want) << k.items;
    }
}

TEST(LineItems, QuantitiesAndPrices) {
    const Painted p = paint("blocks:\n  - type: line-items\n    items:\n      - {name: Two, qty: 2, price: 1.5}\n"
                            "      - {name: None, qty: 0, price: 7}\n      - {name: Free, qty: 4}\n",
                            paper(80));
    EXPECT_EQ(texts(p, "items[0].price"), (Texts{"$3.00", "$1.50ea"}));
    EXPECT_EQ(texts(p, "items[0].qty"), Texts{"QTY2"});
    EXPECT_EQ(texts(p, "items[1].price"), Texts{"$7.00"});
    EXPECT_TRUE(p.of("items[1].qty").empty());
    EXPECT_TRUE(p.of("items[2].price").empty());  // no amount and no unit price without a price
    EXPECT_EQ(texts(p, "items[2].qty"), Texts{"QTY4"});
    EXPECT_EQ(texts(p, "totals"), Texts{"Subtotal$10.00"});
    EXPECT_EQ(texts(p, "total"), Texts{"TOTAL$10.00"});
}

TEST(LineItems, ANameWithoutAmountRunsToTheEdge) {
    const std::string name = "Word word word word word word word word word word word word word word word";
    const Painted priced = paint("blocks:\n  - {type: line-items, items: [{name: " + name + ", price: 1000}]}\n");
    const Painted free = paint("blocks:\n  - {type: line-items, items: [{name: " + name + "}]}\n");
    int64_t widest[2] = {0, 0};
    for (int i = 0; i < 2; i++)
        for (const Drawn& d : (i == 0 ? priced : free).of("items[0].name")) widest[i] = std::max(widest[i], d.x1);
    EXPECT_LE(widest[0], priced.of("items[0].price")[0].x0 - 14);
    EXPECT_LE(widest[1], free.right - 14);
    EXPECT_GT(widest[1], widest[0]);
}

TEST(LineItems, ExtrasAndTheTotal) {
    struct Case {
        const char* extras;
        Texts rows;  // shipping, discount and tax rows in order
        const char* total;
    };
    const Case cases[] = {
        {"discount: 5", {"Discount−$5.00"}, "$5.00"},
        {"discount: -5", {"Discount−$5.00"}, "$5.00"},
        {"shipping: 0, tax: 0, discount: 0", {}, "$10.00"},
        {"shipping: -2", {"Shipping−$2.00"}, "$8.00"},
        {"tax: 1.5, shipping: 2", {"Shipping$2.00", "Tax$1.50"}, "$13.50"},
        {"total: 0, shipping: 3", {"Shipping$3.00"}, "$0.00"},
        {"total: 99.5", {}, "$99.50"},
        {"currency: '', tax: 1", {"Tax$1.00"}, "$11.00"},
        {"currency: €, discount: 1234", {"Discount−1.234,00€"}, "−1.224,00€"},
    };
    for (const Case& k : cases) {
        const Painted p =
            paint(std::string("blocks:\n  - {type: line-items, items: [{name: A, price: 10}], ") + k.extras + "}\n");
        Texts rows;
        for (const char* f : {"shipping", "discount", "tax"})
            for (const std::string& t : texts(p, f)) rows.push_back(t);
        EXPECT_EQ(rows, k.rows) << k.extras;
        EXPECT_EQ(texts(p, "total"), Texts{std::string("TOTAL") + k.total}) << k.extras;
        const std::string sub = std::string(k.extras).find("€") != std::string::npos ? "Subtotal10,00€" : "Subtotal$10.00";
        EXPECT_EQ(texts(p, "totals"), Texts{sub}) << k.extras;
    }
}

// What prints but can't be what was meant is said: a quantity that counts as 1, a total
// below zero, a currency that is a number.
TEST(LineItems, WarnsOfWhatPrintsAmiss) {
    struct Case {
        const char* fields;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"items: [{name: A, qty: 0, price: 1}, {name: B, qty: -2, price: 1}, {name: C, price: 1}, "
         "{name: D, qty: 1, price: 1}]",
         {"items[0] has qty 0, which counts as 1; a quantity is 1 or more",
          "items[1] has qty -2, which counts as 1; a quantity is 1 or more"}},
        {"currency: €, discount: 5000, items: [{name: A, price: 2430}]",
         {"the total comes to −2.570,00 €, below zero; check the discount and the prices"}},
        {"shipping: -20, items: [{name: A, price: 10}]",
         {"the total comes to −$10.00, below zero; check the discount and the prices"}},
        {"total: -5, items: [{name: A, price: 10}]", {"total is −$5.00, below zero"}},
        {"currency: 5, items: [{name: A, price: 10}]",
         {"currency \"5\" is a number, not a currency; write its sign or code, like € or EUR"}},
        {"currency: '2.5', items: [{name: A, price: 10}]",
         {"currency \"2.5\" is a number, not a currency; write its sign or code, like € or EUR"}},
        // Nothing amiss: a total of exactly zero, a code, no price at all.
        {"currency: EUR, discount: 10, items: [{name: A, price: 10}]", {}},
        {"currency: kr, total: 0, items: [{name: A, qty: 3}]", {}},
        {"totals: false, discount: 50, items: [{name: A, price: 10}]", {}},
    };
    for (const Case& k : cases) {
        const Painted p = paint(std::string("blocks:\n  - {type: line-items, ") + k.fields + "}\n");
        EXPECT_EQ(p.warned(), k.want) << k.fields;
    }
    // A quantity below 1 still prints as one piece at full price.
    const Painted p = paint("blocks:\n  - {type: line-items, items: [{name: A, qty: -2, price: 3}]}\n");
    EXPECT_EQ(texts(p, "items[0].price"), Texts{"$3.00"});
    EXPECT_EQ(texts(p, "header")[0], "ITEM·1ITEMPRICE");
}

TEST(LineItems, NoItems) {
    const Painted p = paint("blocks:\n  - {type: line-items, items: []}\n", paper(80));
    EXPECT_EQ(texts(p, "header")[0], "ITEM·0ITEMSPRICE");
    EXPECT_EQ(texts(p, "totals"), Texts{"Subtotal$0.00"});
    EXPECT_EQ(texts(p, "total"), Texts{"TOTAL$0.00"});
    // The solid rule follows the header at once: D(12) after the band, then its gap of D(12).
    const std::vector<Rule> r = rules(p, kPen + 4 + 36 + 1);
    ASSERT_GE(r.size(), 1u);
    EXPECT_TRUE(r[0].solid);
    EXPECT_EQ(r[0].y, kPen + 4 + 36 + 12 + 12);
}

TEST(LineItems, Switches) {
    const std::string items = "items: [{name: Aa, chips: [Red], price: 2, qty: 2}, {name: Bb, price: 1}]";
    const Painted all = paint("blocks:\n  - {type: line-items, " + items + "}\n");
    const Painted noTotals = paint("blocks:\n  - {type: line-items, totals: false, " + items + "}\n");
    const Painted noHeader = paint("blocks:\n  - {type: line-items, header: false, " + items + "}\n");
    const Painted noCheck = paint("blocks:\n  - {type: line-items, check: false, " + items + "}\n");

    // Without totals: no rows, no box, no rule under the last line, which ends D(6) below.
    EXPECT_TRUE(noTotals.of("totals").empty());
    EXPECT_TRUE(noTotals.of("total").empty());
    EXPECT_EQ(rules(noTotals, noTotals.of("items[0].name")[0].y0).size(), 1u);
    int64_t lastText = 0;
    for (const Drawn& d : noTotals.texts) lastText = std::max(lastText, d.y1);
    const int64_t lastInk = inkRows(noTotals.img, 0, noTotals.img.H).second;
    EXPECT_EQ(lastInk, lastText - 1);
    EXPECT_GE(noTotals.y - lastInk, 6);

    // Without the header the first line starts at the pen: its tick box D(5) below.
    EXPECT_TRUE(noHeader.of("header").empty());
    EXPECT_EQ(inkRows(noHeader.img, 0, noHeader.img.H).first, kPen + 5);
    EXPECT_EQ(noHeader.of("items[0].name")[0].x0 - all.of("items[0].name")[0].x0, 0);

    // Without tick boxes names, chips and the quantity chip start at the left margin.
    const int64_t indent = all.of("items[0].name")[0].x0 - noCheck.of("items[0].name")[0].x0;
    EXPECT_EQ(indent, 36);
    EXPECT_EQ(all.of("items[0].chips[0]")[0].x0 - noCheck.of("items[0].chips[0]")[0].x0, 36);
    EXPECT_LE(noCheck.of("items[0].name")[0].x0, noCheck.left + 3);
    EXPECT_FALSE(isDark(noCheck.img, noCheck.left + 12, all.of("items[1].name")[0].y1 + 1));
}

TEST(LineItems, ProbeFieldsInDrawingOrder) {
    const Painted p = paint("blocks:\n  - type: line-items\n    items:\n      - A\n      - B\n"
                            "      - {name: C, meta: M, variant: V, badge: G, chips: [x, y], qty: 2, price: 1}\n");
    std::vector<std::string> order;
    for (const Drawn& d : p.texts)
        if (d.field.rfind("items[2]", 0) == 0 && (order.empty() || order.back() != d.field)) order.push_back(d.field);
    EXPECT_EQ(order, (std::vector<std::string>{"items[2].name", "items[2].price", "items[2].meta", "items[2].variant",
                                               "items[2].badge", "items[2].chips[0]", "items[2].chips[1]",
                                               "items[2].qty", "items[2].price"}));
}

TEST(LineItems, ChipsStopShortOfTheUnitPrice) {
    const Painted p = paint("blocks:\n  - type: line-items\n    items:\n      - {name: A, qty: 12, price: 1234.5, "
                            "chips: [Ab, Cd, Ef, Gh, Ij, Kl, Mn, Op, Qr, St, Uv]}\n");
    const Drawn each = p.of("items[0].price")[1];
    EXPECT_EQ(each.text, "$1,234.50 ea");
    // No chip ink in the unit price's rows reaches within D(14) of it.
    for (int64_t y = each.y0; y < each.y1; y++)
        for (int64_t x = each.x0 - 13; x < each.x0; x++) EXPECT_FALSE(isDark(p.img, x, y)) << x << "," << y;
    // The chips wrapped onto a second row.
    EXPECT_GT(p.of("items[0].qty")[0].y0, p.of("items[0].chips[0]")[0].y1);
}

TEST(LineItems, UpperReachesTheItemsTextsOnly) {
    const Painted p = paint("blocks:\n  - type: line-items\n    upper: true\n    shipping: 1\n    items:\n"
                            "      - {name: Pen, meta: blue, variant: fine, chips: [new], price: 2}\n");
    EXPECT_EQ(texts(p, "items[0].name"), Texts{"PEN"});
    EXPECT_EQ(texts(p, "items[0].meta"), Texts{"BLUE"});
    EXPECT_EQ(texts(p, "items[0].variant"), Texts{"FINE"});
    EXPECT_EQ(texts(p, "items[0].chips[0]"), Texts{"NEW"});
    EXPECT_EQ(texts(p, "shipping"), Texts{"Shipping$1.00"});
    EXPECT_EQ(texts(p, "totals"), Texts{"Subtotal$2.00"});
}

TEST(LineItems, At58mm) {
    Options o = paper(58);
    o.Tune = {{"knockout", "0"}};
    const Painted p = paint("blocks:\n  - {type: line-items, items: [{name: Hd, price: 1}]}\n", o);
    Document doc = Parse("version: 1\nblocks: []\n");
    const Ctx ctx = NewCtx(doc, o);
    // The band: D(36) = 26 high, corners included, from the pen D(4) = 3 down.
    const int64_t mid = (p.left + p.right) / 2;
    int64_t band = 0;
    for (int64_t y = kPen; y < kPen + 60; y++) band += isDark(p.img, mid, y);
    EXPECT_EQ(band, 27);
    EXPECT_TRUE(isDark(p.img, mid, kPen + 3));
    struct Size {
        const char* field;
        std::string face;
        double size;
    };
    const Size sizes[] = {
        {"header", ctx.Font("bold"), 12},         // ITEM · 1 ITEM and PRICE, all capitals
        {"items[0].name", ctx.Font("bold"), 17},  // Hd
    };
    for (const Size& s : sizes) {
        const Drawn d = p.of(s.field)[0];
        EXPECT_EQ(d.y1 - d.y0, capHeight(s.face, s.size)) << s.field;
    }
    // The total box: D(56) = 40 high, corners included, its middle column free of text.
    const Drawn total = p.of("total")[0];
    int64_t top = total.y0, bottom = total.y1;
    while (!isDark(p.img, mid, top)) top--;
    while (isDark(p.img, mid, top - 1)) top--;  // through the outline, D(3) = 2 thick
    while (!isDark(p.img, mid, bottom)) bottom++;
    while (isDark(p.img, mid, bottom + 1)) bottom++;
    EXPECT_EQ(bottom - top + 1, 41);
    // In the box, the label's capitals at D(24) = 17 and the amount's at D(30) = 22: the
    // capitals of TOTAL from D(16) = 12 inside the left edge, those of EUR ending as far
    // inside the right edge.
    const Painted eur = paint("blocks:\n  - {type: line-items, currency: EUR, items: [{name: Hd, price: 1}]}\n", o);
    const auto inkHeight = [&eur, top, bottom](int64_t x0, int64_t x1) {
        int64_t first = -1, last = -1;
        for (int64_t y = top + 4; y < bottom - 3; y++)
            for (int64_t x = x0; x < x1; x++)
                if (isDark(eur.img, x, y)) {
                    if (first < 0) first = y;
                    last = y;
                }
        return last - first + 1;
    };
    EXPECT_EQ(inkHeight(eur.left + 12, eur.left + 60), capHeight(ctx.Font("black"), 17));
    EXPECT_EQ(inkHeight(eur.right - 12 - 20, eur.right - 12), capHeight(ctx.Font("mono.bold"), 22));
}

}  // namespace
}  // namespace blocks

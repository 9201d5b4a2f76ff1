// A checklist, key-value rows and a table read back by tesseract, at 80 mm and on the 3x
// screen picture at 58 mm: the words, counts, quantities and figures a person reads there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/render.h"
#include "ocr.h"
#include "painting.h"

namespace blocks {
namespace {

const char* kDoc = R"(version: 1
blocks:
  - type: checklist
    sections:
      - title: Produce
        items: [Apples, {text: Lemons, qty: "6"}, {text: Pears, done: true}]
  - type: kv
    rows: {Network: Garden, Password: swordfish}
  - type: table
    columns: [Item, Qty, Price]
    rows: [[Croissant, 2, "7.00"], [Espresso, 1, "3.50"]]
    total: [Total, 3, "10.50"]
)";

TEST(ListsPage, TesseractReadsChecklistKeyValueAndTable) {
    Options narrow = paper(58);
    narrow.Screen = 3;
    struct Case {
        const char* name;
        Options opts;
        bool magnify;
    };
    const Case cases[] = {{"80 mm", paper(80), true}, {"58 mm screen", narrow, false}};
    for (const Case& k : cases) {
        const Rendered r = Render(Parse(kDoc), k.opts);
        EXPECT_TRUE(r.Warnings.empty()) << k.name;
        // Read as one block of text, the lines keep their columns; read as sparse text, the
        // leader dots no longer run into the words beside them.
        const std::string block = ocr(r.Page, k.magnify, 6);
        for (const char* want : {"PRODUCE", "2/3", "Apples", "Lemons 6", "ITEM QTY PRICE", "Croissant 2 7.00",
                                 "Espresso 1 3.50", "Total 3 10.50"}) {
            EXPECT_NE(block.find(want), std::string::npos) << k.name << ": " << want << " in:\n" << block;
        }
        const std::string sparse = ocr(r.Page, k.magnify, 11);
        for (const char* want : {"Network", "Garden", "Password", "swordfish"}) {
            EXPECT_NE(sparse.find(want), std::string::npos) << k.name << ": " << want << " in:\n" << sparse;
        }
    }
}

}  // namespace
}  // namespace blocks

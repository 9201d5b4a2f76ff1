// Callouts, quotes and banners read back by tesseract: the page in docs/blocks (every tone's
// text, the quote and its cite), the alert's white text, and banners turned back the way a
// person turns the paper to read them (the opposite turn, as a control, reads nothing).
#include <gtest/gtest.h>

#include <string>

#include "blocks/render.h"
#include "ocr.h"
#include "painting.h"
#include "sys/file.h"

namespace blocks {
namespace {

// Tesseract's words with white space runs made single spaces.
std::string words(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const bool space = ch == ' ' || ch == '\n' || ch == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : ch;
    }
    return out;
}

TEST(CalloutsPage, TesseractReadsEveryToneAndTheQuote) {
    std::string path = SCRIVLET_SOURCE_DIR;
    path += "/docs/blocks/callouts.yaml";
    const std::string yaml = sys::ReadFile(path);
    const Rendered r = Render(Parse(yaml), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    // Above the banner, which reads along the paper.
    const pil::Image top = r.Page.Crop(0, 0, r.Page.W, 960);
    const std::string text = words(ocr(top));
    for (const char* want : {"The dough should double by morning.", "Why", "A long, cool rise gives the crust its",
                             "Tip: Wet your hands before you fold the", "Today: Shape two loaves and bake them",
                             "before noon.", "Careful: The oven and the pot are very", "Good bread takes",
                             "ELIZABETH DAVID", "English Bread and Yeast Cookery"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
}

TEST(CalloutsPage, TheAlertsWhiteTextReadsOnceTurnedDark) {
    const Painted p =
        paint("blocks:\n  - type: callout\n    tone: alert\n    title: Careful\n    text: The pan is hot.\n", paper(80));
    const std::string text = words(ocr(invert(p.img)));
    EXPECT_NE(text.find("Careful: The pan is hot."), std::string::npos) << text;
}

TEST(CalloutsPage, AMirroredAlertKeepsItsTextUpright) {
    // In a right-to-left document the box is mirrored, the icon stands on the right, and the
    // white text is pasted upright: it still reads.
    const Rendered r = Render(Parse("version: 1\ndir: rtl\nblocks:\n  - type: callout\n    tone: alert\n"
                                    "    title: Careful\n    text: The pan is hot.\n"),
                              paper(80));
    const pil::Image dark = invert(r.Page);
    EXPECT_NE(words(ocr(dark)).find("Careful: The pan is hot."), std::string::npos);
    // The icon, white, D(18) inside the box's right edge; the text keeps to the left.
    const auto [x0, x1] = inkCols(r.Page);
    const auto [y0, y1] = inkRows(r.Page, 0, r.Page.H);
    auto light = [&](int64_t from, int64_t to) {
        int64_t n = 0;
        for (int64_t y = y0 + 14; y <= y1 - 14; ++y)
            for (int64_t x = from; x < to; ++x) n += r.Page.row(y)[x] >= 128;
        return n;
    };
    EXPECT_GT(light(x1 - 18 - 28, x1 - 18), 50);
    EXPECT_EQ(light(x1 - 18 - 28 - 14, x1 - 18 - 28), 0);
    EXPECT_GT(light(x0 + 18, x0 + 60), 50);
}

TEST(CalloutsPage, BannersReadWhenTurnedBack) {
    struct Case {
        const char* direction;
        int back, wrong;  // the turn that makes it read, and the opposite one
    };
    const Case cases[] = {{"down", 2, 4}, {"up", 4, 2}};
    for (const Case& k : cases) {
        const Rendered r = Render(
            Parse(std::string("version: 1\nblocks:\n  - type: banner\n    text: HELLO\n    direction: ") + k.direction +
                  "\n"),
            paper(80));
        // Letters hundreds of dots tall: a quarter of that suits tesseract.
        const pil::Image small = r.Page.Resize(r.Page.W / 4, r.Page.H / 4, 1);
        const std::string right = ocr(small.TransposeOp(k.back), false, 7);
        EXPECT_NE(right.find("HELLO"), std::string::npos) << k.direction << ": " << right;
        const std::string wrong = ocr(small.TransposeOp(k.wrong), false, 7);
        EXPECT_EQ(wrong.find("HELLO"), std::string::npos) << k.direction << ": " << wrong;
    }
}

}  // namespace
}  // namespace blocks

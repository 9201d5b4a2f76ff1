// The banner, barcode, logo, qr, callout and quote records.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/records.h"
#include "text/format.h"

namespace blocks {
namespace {

// Minimal and full blocks of the banner, barcode, logo, image, qr, callout and quote kinds, and each check
// made while decoding.
TEST(MediaKinds, Blocks) {
    // Each case is one block in YAML flow form, and want is the full text of its problems, empty
    // when it decodes without one. Two keys that fill the same field, such as src with path or
    // cite with author, are refused at the second key. Dashes and spaces are dropped from ean13
    // data before its digits are counted, so '400-638 133393' passes as 12 digits. The check digit
    // for 400638133393 weighs the digits 1 and 3 in turn: 20 + 3 x 23 = 89, and 1 more reaches 90,
    // so a final 0 is refused.
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: banner, text: Hi}", ""},
        {"{type: banner, text: Hi, style: serif, border: false, ornament: heart, direction: up, caps: false}", ""},
        {"{type: banner}", "blocks[0].text: required [line 2]"},
        {"{type: banner, text: Hi, direction: left}",
         "blocks[0].direction: \"left\" is not allowed (one of down, up) [line 2]"},
        {"{type: barcode, data: SCRIV-2026}", ""},
        {"{type: barcode, data: '123456789012', kind: ean13, height: 80, module: 3, text: false}", ""},
        {"{type: barcode}", "blocks[0].data: required [line 2]"},
        {"{type: barcode, data: café}", "blocks[0].data: code128 takes plain ASCII; 'é' isn't (use a qr block) [line 2]"},
        {"{type: barcode, data: ''}", "blocks[0].data: nothing to encode [line 2]"},
        {"{type: barcode, data: '4006381333930', kind: ean13}",
         "blocks[0].data: ean13 check digit should be 1, not 0 [line 2]"},
        {"{type: barcode, data: '400-638 133393', kind: ean13}", ""},
        {"{type: barcode, data: SCRIV-2026, kind: ean13}",
         "blocks[0].data: ean13 takes 12 or 13 digits, got \"SCRIV2026\" [line 2]"},
        // A placeholder is expanded when painted; the data is tested then.
        {"{type: barcode, data: 'café {today}'}", ""},
        {"{type: barcode, data: '{sku}', kind: ean13}", ""},
        {"{type: barcode, data: x, kind: qr}",
         "blocks[0].kind: \"qr\" is not allowed (one of code128, ean13) [line 2]"},
        {"{type: logo}", ""},
        {"{type: logo, brand: acme, show: mark, width: 200, text: acme.example}", ""},
        {"{type: logo, show: icon}", "blocks[0].show: \"icon\" is not allowed (one of logo, mark, name) [line 2]"},
        {"{type: image, src: scrivlet:photo}", ""},
        {"{type: image, path: scrivlet:photo, width: native, dither: ordered, threshold: 128, invert: true, "
         "caption: c, edge: true}",
         ""},
        {"{type: image}", "blocks[0].src: required [line 2]"},
        {"{type: image, src: scrivlet:photo, path: scrivlet:mascot}", "blocks[0].path: set twice [line 2]"},
        {"{type: image, src: scrivlet:photo, width: 0%}",
         "blocks[0].width: \"0%\" isn't a width (a percentage from 1% to 100%) [line 2]"},
        {"{type: image, src: scrivlet:photo, width: [1]}",
         "blocks[0].width: expected a width (use full, native, a number of dots, or a percentage like 60%) [line 2]"},
        {"{type: qr, data: x}", ""},
        {"{type: qr, data: x, size: 200, caption: c, ec: H, title: T, layout: side}", ""},
        {"{type: qr}", "blocks[0].data: required [line 2]"},
        {"{type: qr, data: x, ec: m}", "blocks[0].ec: \"m\" is not allowed (one of L, M, Q, H; did you mean M?) [line 2]"},
        {"{type: callout, text: Hi}", ""},
        {"{type: callout, text: Hi, tone: alert, title: T, icon: bell}", ""},
        {"{type: callout}", "blocks[0].text: required [line 2]"},
        {"{type: callout, text: Hi, tone: warn}",
         "blocks[0].tone: \"warn\" is not allowed (one of note, tip, goal, alert) [line 2]"},
        {"{type: quote, text: Hi}", ""},
        {"{type: quote, text: Hi, author: A, source: S, date: true, mark: false, lines: 5}", ""},
        {"{type: quote}", "blocks[0].text: required [line 2]"},
        {"{type: quote, text: Hi, cite: A, author: B}", "blocks[0].author: set twice [line 2]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of these kinds decode to what they say.
TEST(MediaKinds, Examples) {
    // The blocks stand in the order in which the checks below index them, so a block added in the
    // middle shifts every index after it.
    Document d = Parse(
        "blocks:\n"
        "  - type: banner\n    text: Happy birthday\n    ornament: heart\n"
        "  - type: barcode\n    data: SCRIV-2026\n"
        "  - type: logo\n    src: scrivlet:mascot\n    width: 200\n"
        "  - type: image\n    src: scrivlet:photo\n    width: 80%\n    caption: The view\n"
        "  - type: qr\n    data: https://example.com\n    caption: example.com\n"
        "  - type: callout\n    tone: tip\n    text: Soak the beans overnight.\n"
        "  - type: quote\n    text: Simplicity is the ultimate sophistication.\n    cite: Leonardo da Vinci\n");
    // A cast to a reference throws std::bad_cast when the block is of another kind, so a wrong
    // kind ends the test here instead of reading fields that aren't there.
    const auto& b = dynamic_cast<Banner&>(d.Blocks[0]);
    EXPECT_EQ(b.Text, "Happy birthday");
    EXPECT_EQ(b.Ornament, "heart");
    // A border left out stays without a value, which keeps it apart from a written "border:
    // false".
    EXPECT_FALSE(b.Border.has_value());
    const auto& bc = dynamic_cast<Barcode&>(d.Blocks[1]);
    EXPECT_EQ(bc.Data, "SCRIV-2026");
    EXPECT_EQ(bc.Kind, "");
    const auto& l = dynamic_cast<Logo&>(d.Blocks[2]);
    EXPECT_EQ(l.Src, "scrivlet:mascot");
    EXPECT_EQ(l.Width, 200);
    const auto& im = dynamic_cast<Image&>(d.Blocks[3]);
    // The percentage is kept as written, 80 and not 0.8, and isn't turned into dots while
    // decoding.
    EXPECT_EQ(im.Width.pct, 80);
    EXPECT_FALSE(im.Width.full);
    EXPECT_EQ(im.Caption, "The view");
    const auto& q = dynamic_cast<QR&>(d.Blocks[4]);
    EXPECT_EQ(q.Data, "https://example.com");
    EXPECT_EQ(q.Caption, "example.com");
    // No size is given above, and decoding leaves 0 instead of choosing one.
    EXPECT_EQ(q.Size, 0);
    const auto& c = dynamic_cast<Callout&>(d.Blocks[5]);
    EXPECT_EQ(c.Tone, "tip");
    EXPECT_EQ(c.Text, "Soak the beans overnight.");
    const auto& qu = dynamic_cast<Quote&>(d.Blocks[6]);
    EXPECT_EQ(qu.Cite, "Leonardo da Vinci");
    EXPECT_FALSE(qu.Date.On);
    // Mark can tell "left out" from "false", while the date's On flag simply reads false when the
    // key is missing.
    EXPECT_FALSE(qu.Mark.has_value());
}

// Covers spellings and values that the examples above leave out: author in place of cite, a date
// switched on, an error correction level, and a flag written as false.
TEST(MediaKinds, Fields) {
    Document d = Parse(
        "blocks:\n  - {type: quote, text: Hi, author: Ada, date: true}\n  - {type: qr, data: x, ec: H}\n"
        "  - {type: logo, src: a.png}\n  - {type: banner, text: Hi, caps: false}\n");
    auto& q = dynamic_cast<Quote&>(d.Blocks[0]);
    // author is stored in the same field as cite, so a quote that gives both is refused as set
    // twice.
    EXPECT_EQ(q.Cite, "Ada");
    EXPECT_TRUE(q.Date.On);
    EXPECT_EQ(dynamic_cast<QR&>(d.Blocks[1]).EC, "H");
    auto& l = dynamic_cast<Logo&>(d.Blocks[2]);
    EXPECT_EQ(l.Src, "a.png");
    EXPECT_TRUE(l.dirs.empty());  // folders come only from x- blocks around it
    // An optional without a value doesn't equal one holding false, so this fails if a written
    // "caps: false" is lost and reads as left out.
    EXPECT_EQ(dynamic_cast<Banner&>(d.Blocks[3]).Caps, std::optional<bool>(false));
}

}  // namespace
}  // namespace blocks

namespace blocks {
namespace {

// Takes each form of an image width through decoding and compares either the problem or the four
// fields of the result.
TEST(MediaKinds, Width) {
    struct Row {
        const char* width;
        const char* want;  // the problem, or the reading as "full native dots pct"
    };
    // The rows sit on both sides of each limit: 20000 dots pass and 20001 don't, 100% passes while
    // 0% and 101% don't. Words are matched by case, so Full is refused. 1e999 is beyond what a
    // double holds and is reported as no width at all, not as too large.
    const Row rows[] = {
        {"full", "1 0 0 0"},
        {"''", "1 0 0 0"},
        {"native", "0 1 0 0"},
        {"60%", "0 0 0 60"},
        {"100%", "0 0 0 100"},
        {"200.5", "0 0 200.5 0"},
        {"~", "0 0 0 0"},  // left out: the painter draws full width
        {"20000", "0 0 20000 0"},
        {"20001", "blocks[0].width: \"20001\" is too large (use at most 20000 dots) [line 2]"},
        {"Full", "blocks[0].width: \"Full\" isn't a width (use full, native, a number of dots, or a percentage like "
                 "60%) [line 2]"},
        {"0", "blocks[0].width: \"0\" isn't a width (use full, native, a number of dots, or a percentage like 60%) "
              "[line 2]"},
        {"0%", "blocks[0].width: \"0%\" isn't a width (a percentage from 1% to 100%) [line 2]"},
        {"101%", "blocks[0].width: \"101%\" isn't a width (a percentage from 1% to 100%) [line 2]"},
        {"1e999", "blocks[0].width: \"1e999\" isn't a width (use full, native, a number of dots, or a percentage like "
                  "60%) [line 2]"},
        {"[1]", "blocks[0].width: expected a width (use full, native, a number of dots, or a percentage like 60%) "
                "[line 2]"},
    };
    for (const Row& r : rows) {
        // The width goes in without added quotes, so YAML gives it its type: ~ arrives as null and
        // [1] as a list.
        const std::string doc = std::string("blocks:\n  - {type: image, path: a.png, width: ") + r.width + "}\n";
        std::string got = problems(doc);
        // A refused width keeps its problem text as the result; only an accepted one is parsed
        // again to read its fields.
        if (got.empty()) {
            const Document d = Parse(doc);
            const Width& w = dynamic_cast<Image&>(d.Blocks[0]).Width;
            // The order is full, native, dots, pct, as in the rows. %g prints no trailing zeros,
            // so 60% gives "0 0 0 60" and 200.5 gives "0 0 200.5 0".
            got = text::Format("%d %d %g %g", int(w.full), int(w.native), w.dots, w.pct);
        }
        EXPECT_EQ(got, r.want) << r.width;
    }
}

}  // namespace
}  // namespace blocks

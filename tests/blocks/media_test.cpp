// The banner, barcode, logo, qr, callout and quote records.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"
#include "text/format.h"

namespace blocks {
namespace {

// Parses short YAML documents and checks the typed records that come out. One test casts blocks by
// position to their record types and reads the fields. The other runs many spellings of a width
// through a helper that turns thrown errors into text, so accepted and refused values are both
// compared as one string.
TEST(MediaKinds, Fields) {
    Document d = Parse(
        "blocks:\n  - {type: quote, text: Hi, author: Ada, date: true}\n  - {type: qr, data: x, ec: H}\n"
        "  - {type: logo, src: a.png}\n  - {type: banner, text: Hi, caps: false}\n");
    // A cast to a reference throws std::bad_cast when the block is of another type, so a wrong
    // record can't be read by mistake.
    auto& q = dynamic_cast<Quote&>(d.Blocks[0]);
    EXPECT_EQ(q.Cite, "Ada");
    EXPECT_TRUE(q.Date.On);
    EXPECT_EQ(dynamic_cast<QR&>(d.Blocks[1]).EC, "H");
    auto& l = dynamic_cast<Logo&>(d.Blocks[2]);
    EXPECT_EQ(l.Src, "a.png");
    EXPECT_TRUE(l.dirs.empty());  // folders come only from x- blocks around it
    // Compared as an optional, so an unset value fails here too, not only true.
    EXPECT_EQ(dynamic_cast<Banner&>(d.Blocks[3]).Caps, std::optional<bool>(false));
}

}  // namespace
}  // namespace blocks

namespace blocks {
namespace {

// Gives "" when the document parses; exceptions other than Errors pass through.
std::string problems(const std::string& doc) {
    try {
        Parse(doc);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

TEST(MediaKinds, Width) {
    struct Row {
        const char* width;
        const char* want;  // the problem, or the reading as "full native dots pct"
    };
    const Row rows[] = {
        {"full", "1 0 0 0"},
        {"''", "1 0 0 0"},
        {"native", "0 1 0 0"},
        {"60%", "0 0 0 60"},
        {"100%", "0 0 0 100"},
        {"200.5", "0 0 200.5 0"},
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
        const std::string doc = std::string("blocks:\n  - {type: image, path: a.png, width: ") + r.width + "}\n";
        std::string got = problems(doc);
        if (got.empty()) {
            // Parsed again because problems() drops its document; w refers into d.
            const Document d = Parse(doc);
            const Width& w = dynamic_cast<Image&>(d.Blocks[0]).Width;
            got = text::Format("%d %d %g %g", int(w.full), int(w.native), w.dots, w.pct);
        }
        EXPECT_EQ(got, r.want) << r.width;
    }
}

}  // namespace
}  // namespace blocks

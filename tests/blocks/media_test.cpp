// The banner, barcode, logo, qr, callout and quote records.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

TEST(MediaKinds, Fields) {
    Document d = Parse(
        "blocks:\n  - {type: quote, text: Hi, author: Ada, date: true}\n  - {type: qr, data: x, ec: H}\n"
        "  - {type: logo, src: a.png}\n  - {type: banner, text: Hi, caps: false}\n");
    auto& q = dynamic_cast<Quote&>(d.Blocks[0]);
    EXPECT_EQ(q.Cite, "Ada");
    EXPECT_TRUE(q.Date.On);
    EXPECT_EQ(dynamic_cast<QR&>(d.Blocks[1]).EC, "H");
    auto& l = dynamic_cast<Logo&>(d.Blocks[2]);
    EXPECT_EQ(l.Src, "a.png");
    EXPECT_TRUE(l.dirs.empty());  // folders come only from x- blocks around it
    EXPECT_EQ(dynamic_cast<Banner&>(d.Blocks[3]).Caps, std::optional<bool>(false));
}

}  // namespace
}  // namespace blocks

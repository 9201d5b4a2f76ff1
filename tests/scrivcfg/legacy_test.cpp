/*
 * Sends short YAML texts in the older key layout through fromLegacy and checks the tree that comes
 * back. The first test compares the whole result as one printed line, so key order counts too. The
 * second looks at the nodes themselves, at which ones are reused and which source line they
 * report.
 */
#include <gtest/gtest.h>

#include "scrivcfg/internal.h"

namespace {

// The result is dereferenced unchecked, so fromLegacy must give a tree even when no setting
// carries over; such rows expect {}.
std::string convert(const char* text) {
    auto out = scrivcfg::fromLegacy(yaml::Follow(yaml::Parse(text)));
    return scrivcfg::show(*out);
}

// Width 384 becomes paper 58. In these rows 576, the quoted '384 ' with its trailing space and the
// list [384] become 80.
TEST(Legacy, Conversions) {
    struct Row {
        const char* older;
        const char* want;
    } rows[] = {
        {"printer: {type: usb, vendor_id: 1}\nwidth: 384\ncut: false\n",
         "{printer: default, paper: 58, printers: {default: {type: usb, vendor_id: 1}}, output: {cut: false}}"},
        {"width: 576\n", "{paper: 80}"},
        {"width: '384 '\n", "{paper: 80}"},
        {"width: [384]\n", "{paper: 80}"},
        {"colour: red\nspeed: 3\n", "{}"},
        {"printer: usb-text\n", "{}"},
        {"band_height: 128\nwidth: 384\nthreshold: 100\nlang: el\ncut_feed: 3\nfeed_after: 1\n",
         "{paper: 58, lang: el, output: {band_height: 128, threshold: 100, cut_feed: 3, feed_after: 1}}"},
        // Profiles: same type merges over the top printer, another type stands alone, a
        // scalar printer is dropped.
        {"printer: {type: usb, vendor_id: 1, product_id: 2}\n"
         "profiles:\n"
         "  same: {printer: {type: usb, product_id: 9}}\n"
         "  other: {printer: {type: network, host: h}}\n"
         "  bad: {printer: text}\n"
         "  none: {cut: false}\n",
         "{printer: default, printers: {default: {type: usb, vendor_id: 1, product_id: 2}, "
         "same: {type: usb, vendor_id: 1, product_id: 9}, other: {type: network, host: h}}}"},
        // Two missing types are equal.
        {"printer: {host: a, port: 1}\nprofiles: {p: {printer: {port: 2}}}\n",
         "{printer: default, printers: {default: {host: a, port: 1}, p: {host: a, port: 2}}}"},
        {"profiles: {p: {printer: {port: 2}}}\n", "{printers: {p: {port: 2}}}"},
    };
    for (const Row& r : rows) EXPECT_EQ(convert(r.older), r.want) << r.older;
}

TEST(Legacy, ReusedNodesKeepTheirLines) {
    auto root = yaml::Follow(yaml::Parse("lang: el\nprinter:\n  type: usb\nwidth: 384\n"));
    auto out = scrivcfg::fromLegacy(root);
    auto p = scrivcfg::lookup(out, "printers.default");
    EXPECT_EQ(p.get(), scrivcfg::child(root, "printer").get());  // the same node
    EXPECT_EQ(scrivcfg::lookup(out, "paper")->Line, 4);
    EXPECT_EQ(scrivcfg::lookup(out, "paper")->Tag, "!!int");
    EXPECT_EQ(scrivcfg::lookup(out, "printer")->Line, 3);
    EXPECT_EQ(scrivcfg::lookup(out, "lang")->Line, 1);
    // printers and output come last and have no line.
    ASSERT_EQ(out->Content.size(), 8u);
    // Content alternates keys and values, so 8 nodes are four settings and index 6 is the fourth
    // key.
    EXPECT_EQ(out->Content[6]->Value, "printers");
    EXPECT_EQ(out->Content[6]->Line, 0);
}

}  // namespace

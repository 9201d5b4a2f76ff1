// The text kinds' own readings: stamps and counts.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/text.h"

namespace blocks {
namespace {

// The strings in want are compared whole, so a case pins the field path, the wording, the list of
// allowed values and the line suffix. Rewording a message in the decoder means changing it here
// too.
struct Case {
    const char* block;  // one block, written on line 2 of the document
    const char* want;   // the problems, or empty when it decodes
};

// Minimal and full blocks of every text kind, and each check made while decoding.
TEST(TextKinds, Blocks) {
    // The cases go kind by kind, the accepted blocks mostly ahead of the refused ones. Header,
    // divider, spacer, end and signature decode with nothing but their type, while kicker,
    // heading, text, fit and section need a text. Number checks differ by field: level refuses 1.5
    // because it takes whole numbers, while lh accepts 1.2. A refused word can bring a suggestion,
    // as wavy does with wave, but banner and heavy get none.
    const Case cases[] = {
        {"{type: header}", ""},
        {"{type: header, icon: list-checks, kicker: '@todo', meta: true, title: Saturday, size: 60, rule: false}", ""},
        {"{type: header, size: huge}",
         "blocks[0].size: \"huge\" isn't a size (use xs, s, m, lead, l, xl, xxl or a number of dots) [line 2]"},
        {"{type: header, meta: [a]}", "blocks[0].meta: expected true or text, got a list (use true or text) [line 2]"},
        {"{type: header, rule: maybe}",
         "blocks[0].rule: expected true or false, got \"maybe\" (use true or false) [line 2]"},
        {"{type: kicker, text: Hi}", ""},
        {"{type: kicker, text: Hi, icon: bell, style: rules}", ""},
        {"{type: kicker}", "blocks[0].text: required [line 2]"},
        {"{type: kicker, text: Hi, style: banner}",
         "blocks[0].style: \"banner\" is not allowed (one of mark, bar, rules, plain) [line 2]"},
        {"{type: heading, text: Net}", ""},
        {"{type: heading, text: Net, level: 3, size: xl}", ""},
        {"{type: heading}", "blocks[0].text: required [line 2]"},
        {"{type: heading, text: Net, level: 1.5}", "blocks[0].level: expected a whole number, got \"1.5\" [line 2]"},
        {"{type: text, text: Hi}", ""},
        {"{type: text, text: Hi, size: lead, weight: black, lh: 1.2}", ""},
        {"{type: text}", "blocks[0].text: required [line 2]"},
        {"{type: text, text: Hi, weight: heavy}",
         "blocks[0].weight: \"heavy\" is not allowed (one of regular, medium, semibold, bold, black, italic) [line 2]"},
        {"{type: text, text: Hi, lh: tall}", "blocks[0].lh: expected a number, got \"tall\" [line 2]"},
        {"{type: fit, text: Back}", ""},
        {"{type: fit, text: Back, max: 120, min: 40, lines: 3}", ""},
        {"{type: fit}", "blocks[0].text: required [line 2]"},
        // A small max decodes: the painter sets it at the floor and says so.
        {"{type: fit, text: Back, max: 0.4}", ""},
        {"{type: fit, text: Back, max: 15.9, min: 10}", ""},
        {"{type: fit, text: Back, max: 16}", ""},
        {"{type: fit, text: Back, max: 0}", ""},  // left out
        {"{type: section, text: Produce}", ""},
        {"{type: section, text: Produce, count: {label: left, n: 3}, icon: leaf}", ""},
        {"{type: section}", "blocks[0].text: required [line 2]"},
        {"{type: section, text: P, count: [1]}",
         "blocks[0].count: expected a count, got a list (use auto, text, or {label, n}) [line 2]"},
        {"{type: divider}", ""},
        {"{type: divider, style: zigzag, weight: 3, pad: 10}", ""},
        {"{type: divider, style: wavy}",
         "blocks[0].style: \"wavy\" is not allowed (one of solid, dotted, dashed, double, zigzag, wave, stars, heavy; "
         "did you mean wave?) [line 2]"},
        {"{type: spacer}", ""},
        {"{type: spacer, height: 40}", ""},
        {"{type: spacer, size: l, height: l}", "blocks[0].height: set twice [line 2]"},
        {"{type: end}", ""},
        {"{type: end, text: Bye, small: v1, mark: false}", ""},
        {"{type: signature}", ""},
        {"{type: signature, name: Mum, time: '9:00', prefix: '- '}", ""},
        {"{type: signature, time: {a: 1}}",
         "blocks[0].time: expected true or text, got an object (use true or text; a value that starts with \"{\" "
         "needs quotes) [line 2]"},
        {"{type: signature, time: [a]}", "blocks[0].time: expected true or text, got a list (use true or text) [line 2]"},
    };
    // Every case is parsed as a document of its own, so the problems of one block can't mix with
    // those of another, and the path starts with blocks[0] throughout.
    for (const Case& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of the text kinds decode to what they say.
TEST(TextKinds, Examples) {
    // All ten kinds stand in one document, and the checks below reach them by position. A block
    // added in the middle shifts every index after it.
    Document d = Parse(
        "blocks:\n"
        "  - type: header\n    icon: list-checks\n    kicker: \"@todo\"\n    meta: true\n    title: Saturday\n"
        "  - type: kicker\n    text: Do not disturb\n    icon: bell\n"
        "  - type: heading\n    text: Network\n"
        "  - type: text\n    text: Hello **there**\n"
        "  - type: fit\n    text: Back in 10 minutes\n"
        "  - type: section\n    text: Produce\n    count: auto\n"
        "  - type: divider\n    style: dotted\n"
        "  - type: spacer\n    size: l\n"
        "  - type: end\n    text: Have a good day\n"
        "  - type: signature\n    name: Mum\n    time: true\n");
    // This has to be an ASSERT: it leaves the test when the count is off, before the lines below
    // index blocks that aren't there.
    ASSERT_EQ(d.Blocks.size(), 10u);
    // A dynamic_cast to a reference throws std::bad_cast on a mismatch, so the cast itself checks
    // that the block decoded to the right kind.
    const auto& h = dynamic_cast<Header&>(d.Blocks[0]);
    EXPECT_EQ(h.Icon, "list-checks");
    EXPECT_EQ(h.Kicker, "@todo");
    EXPECT_TRUE(h.Meta.On);
    // A plain true turns the stamp on and leaves its text empty. That is how it differs from a
    // text given by the user, where both are set.
    EXPECT_EQ(h.Meta.Text, "");
    EXPECT_EQ(h.Title, "Saturday");
    // The rule was left out, and the optional stays empty instead of taking a default. A false
    // would mean that the document said so.
    EXPECT_FALSE(h.Rule.has_value());
    const auto& k = dynamic_cast<Kicker&>(d.Blocks[1]);
    EXPECT_EQ(k.Text, "Do not disturb");
    EXPECT_EQ(k.Icon, "bell");
    EXPECT_EQ(k.Style, "");
    const auto& hd = dynamic_cast<Heading&>(d.Blocks[2]);
    EXPECT_EQ(hd.Text, "Network");
    // Level is a plain number, so 0 is what a heading without a level holds. Max of a fit block
    // works the same way below.
    EXPECT_EQ(hd.Level, 0);
    EXPECT_EQ(dynamic_cast<Text&>(d.Blocks[3]).text, "Hello **there**");
    const auto& f = dynamic_cast<Fit&>(d.Blocks[4]);
    EXPECT_EQ(f.Text, "Back in 10 minutes");
    EXPECT_EQ(f.Max, 0);
    const auto& s = dynamic_cast<Section&>(d.Blocks[5]);
    EXPECT_EQ(s.Text, "Produce");
    // The word auto sets a flag and is not kept as a text to print.
    EXPECT_TRUE(s.Count.auto_);
    EXPECT_EQ(dynamic_cast<Divider&>(d.Blocks[6]).Style, "dotted");
    EXPECT_EQ(dynamic_cast<Spacer&>(d.Blocks[7]).Size, "l");
    const auto& e = dynamic_cast<End&>(d.Blocks[8]);
    EXPECT_EQ(e.Text, "Have a good day");
    EXPECT_FALSE(e.Mark.has_value());
    const auto& sg = dynamic_cast<Signature&>(d.Blocks[9]);
    EXPECT_EQ(sg.Name, "Mum");
    EXPECT_TRUE(sg.Time.On);
    EXPECT_FALSE(sg.Prefix.has_value());
}

// A stamp has three outcomes: off, on without text, and on with a text. Plain true in either case
// and a tagged boolean give the second, while quotes turn the same word into text. An empty string
// and a null both switch it off, just as false does.
TEST(TextKinds, Stamp) {
    struct Row {
        const char* meta;
        bool on;
        const char* text;
    };
    const Row rows[] = {
        {"true", true, ""},           {"TRUE", true, ""},       {"false", false, ""},
        {"\"true\"", true, "true"},    {"Mon 3", true, "Mon 3"}, {"''", false, ""},
        {"~", false, ""},             {"yes", true, "yes"},  // plain yes is text under YAML 1.2
        {"!!bool yes", true, ""},
    };
    for (const Row& r : rows) {
        // The value goes into the YAML as it stands, with its own quotes or tag, because those
        // decide between boolean and text.
        Document d = Parse(std::string("blocks:\n  - {type: header, meta: ") + r.meta + "}\n");
        // The reference points into d, which lives until the end of this pass of the loop.
        const Stamp& s = dynamic_cast<Header&>(d.Blocks[0]).Meta;
        EXPECT_EQ(s.On, r.on) << r.meta;
        EXPECT_EQ(s.Text, r.text) << r.meta;
    }
}

// Only the exact lower-case word auto sets the flag, so Auto is an ordinary text. The object form
// is turned into a text while decoding: {n: 3} gives "3", and {label: x, n: 2} gives "x 2" with
// the label and number kept beside it.
TEST(TextKinds, Count) {
    Document d = Parse(
        "blocks:\n  - {type: section, text: a, count: auto}\n  - {type: section, text: b, count: Auto}\n"
        "  - {type: section, text: c, count: {n: 3}}\n  - {type: section, text: d, count: {label: x, n: 2}}\n");
    const Count& a = dynamic_cast<Section&>(d.Blocks[0]).Count;
    EXPECT_TRUE(a.auto_);
    const Count& b = dynamic_cast<Section&>(d.Blocks[1]).Count;
    EXPECT_FALSE(b.auto_);
    EXPECT_EQ(b.text, "Auto");
    EXPECT_EQ(dynamic_cast<Section&>(d.Blocks[2]).Count.text, "3");
    const Count& x = dynamic_cast<Section&>(d.Blocks[3]).Count;
    EXPECT_EQ(x.text, "x 2");
    EXPECT_EQ(x.label, "x");
    EXPECT_EQ(x.n, 2);
}

// An empty or false value that was written must stay distinct from a field that was left out.
// Prefix and Mark are optionals for this reason; a plain string or bool would make the two cases
// look alike.
TEST(TextKinds, OptionalFieldsRememberBeingSet) {
    Document d = Parse("blocks:\n  - {type: signature, name: A, prefix: ''}\n  - {type: signature, name: B}\n"
                       "  - {type: end, mark: false}\n  - {type: end}\n");
    // Comparing with a filled optional checks two things at once: that the field was set, and that
    // its value is the empty string. An unset Prefix would not be equal to it.
    EXPECT_EQ(dynamic_cast<Signature&>(d.Blocks[0]).Prefix, std::optional<std::string>(""));
    EXPECT_FALSE(dynamic_cast<Signature&>(d.Blocks[1]).Prefix.has_value());
    EXPECT_EQ(dynamic_cast<End&>(d.Blocks[2]).Mark, std::optional<bool>(false));
    EXPECT_FALSE(dynamic_cast<End&>(d.Blocks[3]).Mark.has_value());
}

// A field left out stays empty in the decoded block, so code that reads Size has to handle an
// empty string itself.
TEST(TextKinds, DefaultsAreNotStored) {
    Document d = Parse("blocks:\n  - {type: header, title: Hi}\n  - {type: spacer, height: l}\n");
    EXPECT_EQ(dynamic_cast<Header&>(d.Blocks[0]).Size, "");
    // For a spacer, height is another name for size and lands in the same field. That is why
    // giving both is reported as set twice in the cases above.
    EXPECT_EQ(dynamic_cast<Spacer&>(d.Blocks[1]).Size, "l");
}

}  // namespace
}  // namespace blocks
